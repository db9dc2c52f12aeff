#include "sim/ptytermios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool PtyReadLineState(int fd, PtyLineState* state)
{
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    state->outputSpeed = t.c_ospeed;
    state->inputSpeed = t.c_ispeed;
    state->parityEnabled = (t.c_cflag & PARENB) != 0;
    state->parityOdd = (t.c_cflag & PARODD) != 0;
    state->parityStick = (t.c_cflag & CMSPAR) != 0;
    state->parityChecked = (t.c_iflag & INPCK) != 0;
    state->eightBits = (t.c_cflag & CSIZE) == CS8;
    state->twoStopBits = (t.c_cflag & CSTOPB) != 0;
    state->hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
    state->softwareFlow = (t.c_iflag & (IXON | IXOFF)) != 0;
    state->canonical = (t.c_lflag & ICANON) != 0;
    state->echo = (t.c_lflag & ECHO) != 0;
    return true;
}
