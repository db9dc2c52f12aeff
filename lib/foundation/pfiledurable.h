#pragma once
// A named file meant to outlive the program: what it holds must still be
// there after the process is killed or the power is cut. It works on the
// descriptor with 64-bit positions like the temporary file; Flush puts its
// data on the disk, and creating or removing it puts the folder's entry on
// the disk too, so neither a new name nor a removed one comes back after a
// power cut.
//
// One process at a time works on such a file: TryLock takes an exclusive
// advisory lock that the system drops when the process ends, however it
// ends.

#include <cstdint>

#include "foundation/pfiletemporary.h"

class PFileDurable : public PFileTemporary {
public:
    PFileDurable() = default;
    ~PFileDurable() override;

    int GetType() override { return PFILE_TYPE_DURABLE; }
    // Access read, write or both, never text (12). PFILE_CREATE_NEW makes a
    // new private file (mode 0600; 15 when the name is taken);
    // PFILE_OPEN_EXISTING opens one (14 when missing); other dispositions
    // give 13. 4 when the system refuses, 11 when one is open already.
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    uint32_t Close() override;
    // A refused write is 7 here.
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;

    // The exclusive lock, held until Unlock or Close; false when another
    // open of the file (in this process or another) holds it.
    bool TryLock();
    void Unlock();
    // Whether the path this file was opened by still names this file (it
    // may have been removed or replaced since).
    bool IsStillNamed();
    // Takes the file's name away; the open file stays readable and writable.
    bool Remove();
    const PString& GetPath() const { return m_Path; }

private:
    PString m_Path;
    bool m_Locked = false;
};

// Gives a file another name in the same file system, the folder's entries
// put on the disk; false when the system refuses.
bool PFileRename(const PString& from, const PString& to);
