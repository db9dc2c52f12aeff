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
};
