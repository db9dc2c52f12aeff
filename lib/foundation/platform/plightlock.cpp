#include "foundation/platform/plightlock.h"

#include <chrono>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "foundation/pmutex.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The program's locks are held for microseconds (a value stored or looked
// up, a queue changed). A thread that finds one held tries again for about
// that long before it sleeps: sleeping costs a wake-up through the kernel
// and the wait to be scheduled again, tens of microseconds on a busy
// machine, and the scan's worker met that between an answer and its next
// request whenever the UI thread was reading a value. With one processor
// the holder cannot run meanwhile, so nobody spins.
const int kSpinTries = 200;

bool SpinningHelps()
{
    static const bool helps = std::thread::hardware_concurrency() > 1;
    return helps;
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

struct PLightLock {
    std::recursive_timed_mutex mutex;
    uint32_t flag;  // recorded only: every lock is recursive
};

PLightLock* PLightLockCreate(uint32_t flag)
{
    PLightLock* lock = new (std::nothrow) PLightLock;
    if (lock)
        lock->flag = flag;
    return lock;
}

void PLightLockDestroy(PLightLock* lock)
{
    delete lock;
}

uint32_t PLightLockAcquire(PLightLock* lock, uint32_t ms)
{
    if (!lock)
        return PWAIT_FAILED;
    try {
        if (ms == PWAIT_INFINITE) {
            if (SpinningHelps()) {
                for (int i = 0; i < kSpinTries; ++i) {
                    if (lock->mutex.try_lock())
                        return PWAIT_OK;
                    CpuRelax();
                }
            }
            lock->mutex.lock();
            return PWAIT_OK;
        }
        if (ms == 0)
            return lock->mutex.try_lock() ? PWAIT_OK : PWAIT_TIMEOUT;
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer does not see a timed lock on the monotonic
        // clock; tell it, or every later release looks like a foreign one.
        void* handle = lock->mutex.native_handle();
        __tsan_mutex_pre_lock(handle, __tsan_mutex_try_lock);
        bool locked = lock->mutex.try_lock_for(std::chrono::milliseconds(ms));
        __tsan_mutex_post_lock(handle, __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
#else
        bool locked = lock->mutex.try_lock_for(std::chrono::milliseconds(ms));
#endif
        return locked ? PWAIT_OK : PWAIT_TIMEOUT;
    } catch (const std::system_error&) {
        return PWAIT_FAILED;
    }
}

void PLightLockRelease(PLightLock* lock)
{
    if (lock)
        lock->mutex.unlock();
}
