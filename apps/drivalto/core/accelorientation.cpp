/*
 * Empties the orientation record; vectors 1 to 5, vector 9 and the matrix keep their values
 * through both Clear and Reset.
 */
#include "core/accelorientation.h"

PAccelMatrix::PAccelMatrix()
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[row][column] = row == column ? 1.0 : 0.0;
}

AccelOrientation::~AccelOrientation()
{
    Clear();
}

void AccelOrientation::Clear()
{
    vector6 = vector7 = vector8 = PAccelVector();
    for (double& value : values)
        value = 0.0;
    // The array holds bare pointers, so each object is deleted before its slot is removed.
    while (objects.GetCount() > 0) {
        delete static_cast<AccelOrientationObject*>(*objects.GetAt(0));
        objects.RemoveAt(0);
    }
    times.RemoveAll();
    vector10 = vector11 = PAccelVector();
}

uint32_t AccelOrientation::Reset()
{
    Clear();
    flag2 = true;
    flag1 = false;
    stamp = 0;
    count = 0;
    return 0;
}
