#pragma once
// Replacing a file without ever leaving it half written: the new content goes
// to a temporary file beside the old one, which is flushed to disk and then
// renamed over the old one in one step. A crash, a full disk or a failed
// write before Commit leaves the old file exactly as it was; the temporary
// file a killed process left behind is removed by the next Begin for the
// same target.

#include <cstddef>

#include "foundation/pstring.h"

class PFileReplacement {
public:
    explicit PFileReplacement(const PString& path);
    // Removes the temporary file unless it was committed.
    ~PFileReplacement();
    PFileReplacement(const PFileReplacement&) = delete;
    PFileReplacement& operator=(const PFileReplacement&) = delete;

    // Creates the empty temporary file in the target's folder (a symbolic
    // link is followed, so the link stays); false when the folder refuses.
    // Temporary files of earlier replacements of the same target that no
    // live replacement holds are removed first.
    bool Begin();
    // Where to write the new content; empty before Begin.
    const PString& GetTemporaryPath() const { return m_TemporaryWide; }
    // Appends the bytes to the temporary file; false when it is not open or
    // the system refuses (a full disk).
    bool Write(const void* data, size_t size);
    // Flushes the temporary file to disk, gives it the old file's permission
    // bits (new files get the usual ones) and renames it over the target.
    // False (and the temporary file removed) when any step fails.
    bool Commit();
    // Removes the temporary file.
    void Abandon();
    // The system's error number of the step that failed last (errno), 0
    // when none did: the reason to tell the user.
    int GetErrorNumber() const { return m_Error; }

private:
    void RemoveLeftovers(const PByteString& name);
    void ReleaseLock();

    PString m_Path;
    PByteString m_Target;
    PByteString m_Folder;  // with its trailing separator
    PByteString m_Temporary;
    PString m_TemporaryWide;
    bool m_HadTarget = false;
    unsigned m_TargetMode = 0;
    int m_LockFd = -1;  // the temporary file, locked while it is in use
    int m_Error = 0;
};
