#pragma once
// Waiting for a file descriptor with poll() against a monotonic deadline, so
// that interrupted waits go on with the time left instead of starting over.

#include <cstdint>

// Waits at most timeoutMs (0: only looks) for events on fd. 1 ready, 0 timed
// out, -1 failed with errno set (EBADF for a descriptor poll calls invalid).
// revents, when given, receives what poll reported.
int PFdWait(int fd, short events, uint32_t timeoutMs, short* revents = nullptr);
