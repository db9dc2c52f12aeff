#pragma once
// A scratch file in the system's temporary folder that has no name in the
// file system: it is created private (mode 0600) and already unlinked, so it
// disappears when its handle is closed, also when the program dies. It works
// on the descriptor directly with 64-bit positions; the stdio stream it
// inherits stays unused.

#include <cstdint>

#include "foundation/pfile.h"

class PFileTemporary : public PFileStdio {
public:
    PFileTemporary() = default;
    ~PFileTemporary() override;

    int GetType() override { return PFILE_TYPE_TEMPORARY; }
    // The path is ignored. Access must hold read or write and not text (12);
    // dispositions 1, 2 and 8 create the file, any other gives 13.
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;
    uint32_t Seek(int64_t offset, int origin) override;
    uint32_t Tell(int64_t* position) override;
    uint32_t GetSize(int64_t* size) override;
    uint32_t SetSize(int64_t size) override;
    // IsEof is the stdio file's: position at or past the size.
    bool IsOpen() override { return m_Handle >= 0; }
    uint32_t Flush() override;

    // Creates a new temporary file: 0, 11 when one is already held, 2 when no
    // unique file could be made, 4 when the folder refuses it.
    uint32_t Create();
    // The descriptor, -1 while closed.
    int GetHandle() const { return m_Handle; }
    // The system's reason (an errno value) for the last create, write or
    // size change that failed; 0 when none has.
    int GetSystemError() const { return m_SystemError; }

protected:
    int m_Handle = -1;
    int m_SystemError = 0;
};
