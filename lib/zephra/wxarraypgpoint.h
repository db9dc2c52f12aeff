#pragma once
// The dashboard's point list (polygon corners, path-item points): each point
// is its own allocation owned by the list.

#include "pgraphics/pgpoint.h"
#include "zephra/zephownedarray.h"

class wxArrayPGPoint : public ZephOwnedArray<PGPoint> {
public:
    wxArrayPGPoint() = default;
    wxArrayPGPoint(const wxArrayPGPoint& other) = default;
    wxArrayPGPoint& operator=(const wxArrayPGPoint& other) = default;
    ~wxArrayPGPoint() = default;

    // Same count and pairwise equal points (within 2 units in the last
    // place, as PGPoint compares).
    bool IsEqual(const wxArrayPGPoint& other) const
    {
        if (GetCount() != other.GetCount())
            return false;
        for (uint32_t i = 0; i < GetCount(); i++) {
            if (*GetItem(i) != *other.GetItem(i))
                return false;
        }
        return true;
    }
};
