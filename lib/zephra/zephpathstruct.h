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
};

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
};
