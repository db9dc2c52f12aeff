#pragma once
// Gradient stops of a dashboard brush and their owned list. The offset is a
// percentage along the gradient; the colour's alpha is the stop's opacity.

#include "pgraphics/pgcolor.h"
#include "zephra/zephownedarray.h"

class ZephColorStop {
public:
    ZephColorStop() = default;
    ZephColorStop(double offset, const PGColor& color) : m_Offset(offset), m_Color(color) {}

    double m_Offset = 0.0;
    PGColor m_Color;
};

class ZephColorStopArray : public ZephOwnedArray<ZephColorStop> {
public:
    ZephColorStopArray() = default;
    ZephColorStopArray(const ZephColorStopArray& other) = default;
    ZephColorStopArray& operator=(const ZephColorStopArray& other) = default;
    ~ZephColorStopArray() = default;

    // The brush's names for appending a copy and deleting every stop.
    uint32_t AddCopy(const ZephColorStop& stop) { return AppendCopy(stop); }
    void Clear() { RemoveAll(); }
    // The same count, and stop by stop exactly the same offset and colour
    // bytes (alpha included).
    bool IsEqual(const ZephColorStopArray& other) const
    {
        if (GetCount() != other.GetCount())
            return false;
        for (uint32_t i = 0; i < GetCount(); i++) {
            const ZephColorStop* a = GetItem(i);
            const ZephColorStop* b = other.GetItem(i);
            if (a->m_Offset != b->m_Offset || a->m_Color != b->m_Color)
                return false;
        }
        return true;
    }
};
