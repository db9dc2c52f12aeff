#include "comm/platform/pfdwait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

uint64_t PFdMonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int PFdWait(int fd, short events, uint32_t timeoutMs, short* revents)
{
    uint64_t deadline = PFdMonotonicMs() + timeoutMs;
    for (;;) {
        uint64_t now = PFdMonotonicMs();
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, now >= deadline ? 0 : static_cast<int>(deadline - now));
        if (r > 0) {
            if (revents)
                *revents = p.revents;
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
