#include "foundation/platform/pthreadid.h"

#include <sys/syscall.h>
#include <unistd.h>

uint32_t PThreadGetCurrentId()
{
    // The id is asked for on every lock and per-thread lookup; the system
    // call is made once per thread.
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}
