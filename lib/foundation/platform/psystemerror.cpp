#include "foundation/platform/psystemerror.h"

#include <cstring>

PString PSystemErrorText(int error)
{
    char buffer[256];
    // The GNU form: the text may be a constant of the library's rather than
    // the buffer.
    return Utf8ToWideString(strerror_r(error, buffer, sizeof buffer));
}
