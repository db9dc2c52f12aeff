#pragma once
// One item of a dashboard path and the owned list of them. An item's kind
// decides how many points it carries and what they mean (the path drawing
// reads them in order).

#include <cstdint>

#include "zephra/wxarraypgpoint.h"
#include "zephra/zephownedarray.h"

// Path item kinds and the points each carries.
enum : uint32_t {
    ZEPH_PATH_MOVE_TO = 1,     // the new current point
    ZEPH_PATH_LINE_TO = 2,     // the end of the line
    ZEPH_PATH_CURVE_TO = 3,    // two control points, then the end point
    ZEPH_PATH_CLOSE_PATH = 4,  // none
    // (rx, ry), (x-axis rotation, 0), (large-arc flag, 0), (sweep flag, 0),
    // the end point; a flag is set at 1 or more
    ZEPH_PATH_ARC_TO = 5,
};

// The number of points an item of the kind needs; 0 for close_path and for
// kinds outside the table.
inline uint32_t ZephPathPointsNeeded(uint32_t type)
{
    switch (type) {
    case ZEPH_PATH_MOVE_TO:
    case ZEPH_PATH_LINE_TO:
        return 1;
    case ZEPH_PATH_CURVE_TO:
        return 3;
    case ZEPH_PATH_ARC_TO:
        return 5;
    default:
        return 0;
    }
}

class ZephPathStruct {
public:
    ZephPathStruct() = default;
    explicit ZephPathStruct(uint32_t type) : m_Type(type) {}
    // The type and a deep copy of the points.
    ZephPathStruct(const ZephPathStruct& other) = default;
    ZephPathStruct& operator=(const ZephPathStruct& other) = default;
    ~ZephPathStruct() = default;

    uint32_t m_Type = 0;
    wxArrayPGPoint m_Points;
};

class ZephPathStructArray : public ZephOwnedArray<ZephPathStruct> {
public:
    ZephPathStructArray() = default;
    ZephPathStructArray(const ZephPathStructArray& other) = default;
    ZephPathStructArray& operator=(const ZephPathStructArray& other) = default;
    ~ZephPathStructArray() = default;

    // Same count, and pairwise the same kind and equal point lists.
    bool IsEqual(const ZephPathStructArray& other) const
    {
        if (GetCount() != other.GetCount())
            return false;
        for (uint32_t i = 0; i < GetCount(); i++) {
            const ZephPathStruct* a = GetItem(i);
            const ZephPathStruct* b = other.GetItem(i);
            if (a->m_Type != b->m_Type || !a->m_Points.IsEqual(b->m_Points))
                return false;
        }
        return true;
    }
};
