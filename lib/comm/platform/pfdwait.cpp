/*
 * Repeats poll() after interruptions, recomputing the remaining time from a fixed deadline on each
 * round.
 */
#include "comm/platform/pfdwait.h"

#include <poll.h>

#include <cerrno>

#include "foundation/ptime.h"

int PFdWait(int fd, short events, uint32_t timeoutMs, short* revents)
{
    uint64_t deadline = PTimeGetMonotonicMs() + timeoutMs;
    for (;;) {
        uint64_t now = PTimeGetMonotonicMs();
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, now >= deadline ? 0 : static_cast<int>(deadline - now));
        if (r > 0) {
            if (revents)
                *revents = p.revents;
            // poll counts an invalid descriptor as a ready one, so without this test the caller
            // would be told to go ahead.
            if (p.revents & POLLNVAL) {
                errno = EBADF;
                return -1;
            }
            return 1;
        }
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}
