#pragma once
// Reads a terminal's line with termios2, which the C library's <termios.h>
// cannot be mixed with; kept in a translation unit of its own.

#include "sim/ptypair.h"

bool PtyReadLineState(int fd, PtyLineState* state);
