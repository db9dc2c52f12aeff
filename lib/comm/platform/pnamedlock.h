#pragma once
// A lock that one holder at a time may take by name, across threads and
// processes: an advisory lock on a file named after it. The system drops it
// with its holder, so a crashed program never leaves a device locked.

#include <cstdint>

class PNamedLock {
public:
    PNamedLock() = default;
    ~PNamedLock() { Release(); }
    PNamedLock(const PNamedLock&) = delete;
    PNamedLock& operator=(const PNamedLock&) = delete;

    // Takes the lock "<directory>/<name>.lock" without waiting; a null
    // directory means the user's runtime folder ($XDG_RUNTIME_DIR, else
    // /tmp). False when another holder has it (also another PNamedLock of
    // this process), when this one already holds a lock, or when the lock
    // file cannot be opened.
    bool TryAcquire(const char* directory, const char* name);
    void Release();
    bool IsHeld() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};
