#pragma once
// The working state of one binary log format (versions 2 to 4) during one
// Load or Save: the stream, the running byte-sum checksum, the text read
// buffer and the UTF-8 conversion buffer. Each format class owns one; the
// log's lock guards it.
//
// Reading takes the layout from an encoded container or a plain stream;
// writing always goes through a container with encoder type 6. Both sides
// buffer, so blocks of a few bytes do not each cross the container.

#include <cstdint>

#include "foundation/pmemorybuffer.h"
#include "foundation/pstring.h"

class PFile;
class PFileCrypto;

class LogFileBinaryStream {
public:
    enum : uint32_t {
        kTextBufferStart = 100,
        kTextBufferSlack = 16,
        // A damaged length must not make a reader allocate without bound;
        // no text a log carries comes near this.
        kMaxTextBytes = 16u << 20,
        kBufferBytes = 64u << 10,
    };

    LogFileBinaryStream();
    ~LogFileBinaryStream();
    LogFileBinaryStream(const LogFileBinaryStream&) = delete;
    LogFileBinaryStream& operator=(const LogFileBinaryStream&) = delete;

    // Reading. OpenRead: 0, or 12 when no stream can be opened over the file.
    uint32_t OpenRead(PFile* file);
    // Lets go of the decoded stream; the file itself stays open.
    void CloseRead();
    // Exactly n bytes, added to the checksum: 0, or 6 (error, short read).
    uint32_t Read(void* out, uint32_t n);
    // The same without the checksum (the trailer).
    uint32_t ReadUnsummed(void* out, uint32_t n);
    // A "UTF8" block: 0, 6, 8 (tag), 9 (length 0), 10 (no final 0).
    uint32_t ReadText(PString& out);
    // The body of a text whose length (its 0 byte included) came from a
    // block head: 0, 6, 9 or 10.
    uint32_t ReadTextBody(uint32_t length, PString& out);

    // Writing. OpenWrite: 0, or 12 when the container cannot be attached.
    uint32_t OpenWrite(PFile* file);
    // 0 or 7.
    uint32_t Write(const void* data, uint32_t n);
    uint32_t WriteUnsummed(const void* data, uint32_t n);
    uint32_t WriteText(const PString& text);
    // The text in UTF-8 in the conversion buffer (valid until the next call).
    const PByteString& ToUtf8(const PString& text);
    // Writes what is buffered and finishes the container (it is finished
    // whatever happened before): 0 or 7.
    uint32_t CloseWrite();

    uint32_t GetChecksum() const { return m_Checksum; }

private:
    uint32_t Fill();
    uint32_t Take(void* out, uint32_t n, bool summed);
    uint32_t Flush();
    uint32_t Put(const void* data, uint32_t n, bool summed);
    // Bytes a text may still take: the rest of a plain stream, else the cap.
    uint64_t TextRoom() const;

    PFile* m_Stream = nullptr;     // what is read or written
    PFile* m_File = nullptr;       // the caller's file under it
    PFileCrypto* m_Container = nullptr;  // the writer, owned
    uint32_t m_Checksum = 0;
    PMemoryBuffer m_TextBuffer;
    PByteString m_Utf8;

    PMemoryBuffer m_Buffer;  // read-ahead or write-behind bytes
    uint32_t m_BufferPos = 0;
    uint32_t m_BufferFill = 0;
    uint32_t m_ReadError = 0;  // the stream failed: nothing more comes
    int64_t m_PlainSize = -1;  // a plain stream's size, -1 for a container
    uint64_t m_Consumed = 0;   // bytes handed to the parser
};
