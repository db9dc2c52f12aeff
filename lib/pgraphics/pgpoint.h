#pragma once
// The point, size and rectangle values in which drawing clients and dashboard objects
// keep their geometry. Two values are equal when every field lies within 2
// units in the last place, so a value read back from its text form compares
// equal to the one written.

#include "foundation/pnumber.h"

struct PGPoint {
    double x = 0.0;
    double y = 0.0;

    PGPoint() = default;
    PGPoint(double px, double py) : x(px), y(py) {}

    bool operator==(const PGPoint& other) const
    {
        return DoubleAlmostEqualUlps(x, other.x, 2) && DoubleAlmostEqualUlps(y, other.y, 2);
    }
    bool operator!=(const PGPoint& other) const { return !(*this == other); }
};

// x is the width, y the height (the dashboard files store them under these
// names too).
struct PGSize {
    double x = 0.0;
    double y = 0.0;

    PGSize() = default;
    PGSize(double width, double height) : x(width), y(height) {}

    bool operator==(const PGSize& other) const
    {
        return DoubleAlmostEqualUlps(x, other.x, 2) && DoubleAlmostEqualUlps(y, other.y, 2);
    }
    bool operator!=(const PGSize& other) const { return !(*this == other); }
};

// A rectangle by its origin and size.
struct PGRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    PGRect() = default;
    PGRect(double px, double py, double w, double h) : x(px), y(py), width(w), height(h) {}

    bool operator==(const PGRect& other) const
    {
        return DoubleAlmostEqualUlps(x, other.x, 2) && DoubleAlmostEqualUlps(y, other.y, 2) &&
               DoubleAlmostEqualUlps(width, other.width, 2) && DoubleAlmostEqualUlps(height, other.height, 2);
    }
    bool operator!=(const PGRect& other) const { return !(*this == other); }
};
