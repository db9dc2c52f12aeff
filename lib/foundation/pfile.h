#pragma once
// The one byte-file interface of the system. Plain files, memory buffers,
// temporary files, zip entries, the encoded container and HTTP bodies all
// come through it, so every reader and writer accepts any of them.
//
// Every operation returns a result code, 0 for success (see PFileResult).
// Positions, offsets and sizes are signed 64-bit values.

#include <cstdint>
#include <cstdio>

#include "foundation/pstring.h"

enum PFileResult : uint32_t {
    PFILE_OK = 0,
    PFILE_ERR_CREATE = 1,
    PFILE_ERR_NO_MEMORY = 2,
    PFILE_ERR_NOT_SUPPORTED = 3,
    PFILE_ERR_OPEN = 4,
    PFILE_ERR_READ = 6,
    PFILE_ERR_WRITE = 7,
    PFILE_ERR_SEEK = 8,
    PFILE_ERR_TELL = 9,
    PFILE_ERR_NOT_OPEN = 10,
    PFILE_ERR_ALREADY_OPEN = 11,
    PFILE_ERR_ACCESS = 12,
    PFILE_ERR_DISPOSITION = 13,
    PFILE_ERR_NOT_FOUND = 14,
    PFILE_ERR_EXISTS = 15,
    PFILE_ERR_FLUSH = 16,
    PFILE_ERR_BAD_BUFFER = 17,
    PFILE_ERR_EOF = 18,
    PFILE_ERR_SIZE_QUERY = 19,
    PFILE_ERR_SIZE_TOO_LARGE = 20,
    PFILE_ERR_NEGATIVE_SIZE = 21,
    PFILE_ERR_SET_SIZE = 22,
    PFILE_ERR_NULL_STREAM = 23,
};

// Access flags (bit set).
enum : uint32_t {
    PFILE_ACCESS_READ = 1,
    PFILE_ACCESS_WRITE = 2,
    PFILE_ACCESS_APPEND = 4,
    PFILE_ACCESS_TEXT = 8,
};

// Dispositions (one value).
enum : uint32_t {
    PFILE_CREATE_NEW = 1,
    PFILE_CREATE_ALWAYS = 2,
    PFILE_OPEN_EXISTING = 4,
    PFILE_OPEN_ALWAYS = 8,
    PFILE_TRUNCATE_EXISTING = 16,
};

// Kinds answered by PFile::GetType.
enum : int {
    PFILE_TYPE_BASE = 0,
    PFILE_TYPE_STDIO = 1,
    PFILE_TYPE_CRYPTO = 2,
    PFILE_TYPE_MEMORY_BUFFER = 3,
    PFILE_TYPE_TEMPORARY = 4,
    PFILE_TYPE_ARCHIVE_ZIP = 5,
    PFILE_TYPE_HTTP = 6,
    PFILE_TYPE_DURABLE = 7,
};

// Seek origins.
enum : int {
    PFILE_SEEK_SET = 0,
    PFILE_SEEK_CUR = 1,
    PFILE_SEEK_END = 2,
};

class PFile {
public:
    virtual ~PFile() {}
    virtual int GetType() { return PFILE_TYPE_BASE; }
    virtual uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) = 0;
    virtual uint32_t Close() = 0;
    virtual uint32_t Read(void* buffer, uint32_t count, uint32_t* got) = 0;
    virtual uint32_t Write(const void* data, uint32_t count, uint32_t* written) = 0;
    virtual uint32_t Seek(int64_t offset, int origin) = 0;
    virtual uint32_t Tell(int64_t* position) = 0;
    virtual uint32_t GetSize(int64_t* size);
    virtual uint32_t SetSize(int64_t size) = 0;
    virtual bool IsEof() = 0;
    virtual bool IsOpen() = 0;
    virtual uint32_t Flush() = 0;
    virtual uint32_t ReadLine(PString& line);
    virtual uint32_t ReadLine(PByteString& line);
    virtual uint32_t ReadLineUtf16(PString& line);
    virtual uint32_t ReadChar(PChar& c);
    virtual uint32_t ReadByte(char& c);
    virtual uint32_t ReadUtf16Char(PChar& c);
    virtual uint32_t WriteString(const PChar* text);
    virtual uint32_t WriteString(const PString& text);
    virtual uint32_t WriteString(const char* text);
    virtual uint32_t WriteString(const PByteString& text);
    virtual uint32_t WriteStringUtf16(const PChar* text);
    virtual uint32_t WriteStringUtf16(const PString& text);
    virtual uint32_t WriteChar(PChar c);
    virtual uint32_t WriteByte(char c);
    virtual uint32_t WriteUtf16Char(PChar c);
    // Copies the whole file to path (created or replaced): the open code, the
    // copy's code, or 16 when the new file could not be closed cleanly.
    virtual uint32_t SaveCopyToPath(const PString& path);
    // Copies the whole file from offset 0 to the destination's position in
    // pieces of 4096 bytes; the source is left at its end.
    virtual uint32_t CopyTo(PFile* destination);
};

// A disk file over a C runtime stream. Positions are 32-bit signed: files of
// 2 GB or more are outside its range.
class PFileStdio : public PFile {
public:
    PFileStdio() = default;
    ~PFileStdio() override;
    PFileStdio(const PFileStdio&) = delete;
    PFileStdio& operator=(const PFileStdio&) = delete;

    int GetType() override { return PFILE_TYPE_STDIO; }
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;
    uint32_t Seek(int64_t offset, int origin) override;
    uint32_t Tell(int64_t* position) override;
    uint32_t SetSize(int64_t size) override;
    bool IsEof() override;
    bool IsOpen() override { return m_Stream != nullptr; }
    uint32_t Flush() override;

    // Takes over an open stream (closed by Close): 11 when one is held, 23 for null.
    // Close answers 16 when closing the stream failed to write buffered bytes;
    // the stream is gone either way.
    uint32_t Attach(FILE* stream);

protected:
    // The system's seek origin for a PFILE_SEEK_* value; false for others.
    static bool ToWhence(int origin, int* whence);

    FILE* m_Stream = nullptr;

private:
    // C streams need a positioning call between a read and a following write
    // (and the other way round); this remembers which came last.
    enum LastOp : uint8_t { kNone, kRead, kWrite };
    void SwitchTo(LastOp op);
    LastOp m_LastOp = kNone;
};

// An open PFileStdio owned by the caller, or null; the result code goes to
// *result when given.
PFileStdio* PFileOpenByPath(const PString& path, uint32_t access, uint32_t disposition, uint32_t* result = nullptr);
// True for resource paths of another platform's build ("pfileandroidresource://",
// "pfileandroidasset://"), which cannot be opened here.
bool PFileIsPlatformResourcePath(const PString& path);
