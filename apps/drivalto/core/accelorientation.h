#pragma once
// The accelerometer orientation record the controller keeps for the views.
// Nothing fills it: the views read their accelerations and angles as logged
// parameters. The controller only holds it and resets it on request.

#include <cstdint>

#include "foundation/parray.h"

class PAccelVector {
public:
    PAccelVector() = default;
    PAccelVector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    virtual ~PAccelVector() = default;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class PAccelMatrix {
public:
    PAccelMatrix();
    virtual ~PAccelMatrix() = default;

    double m[4][4];
};

// An element of AccelOrientation::objects; the record deletes them.
class AccelOrientationObject {
public:
    virtual ~AccelOrientationObject() = default;
};

class AccelOrientation {
public:
    AccelOrientation() = default;
    ~AccelOrientation();
    AccelOrientation(const AccelOrientation&) = delete;
    AccelOrientation& operator=(const AccelOrientation&) = delete;

    // The working state: vectors 6 to 8, 10 and 11, the values, the owned
    // objects and the times.
    void Clear();
    // Clear, then the flags and counters back to their start; returns 0.
    uint32_t Reset();

    bool flag1 = false;
    PAccelVector vector1, vector2, vector3, vector4;
    PAccelMatrix matrix;
    PAccelVector vector5;
    PAccelVector vector6, vector7, vector8;
    double values[6] = {};
    PArrayPointer objects;  // of AccelOrientationObject, owned
    PArrayUint64 times;
    PAccelVector vector9;
    uint64_t stamp = 0;
    int32_t count = 0;
    bool flag2 = true;
    PAccelVector vector10, vector11;
};
