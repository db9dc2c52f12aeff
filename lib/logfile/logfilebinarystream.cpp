/*
 * Moves the bytes of a binary log through one buffer and keeps a running sum of the bytes read or
 * written, apart from the unsummed ones. Reading pulls from a decoded stream through Fill and
 * Take; writing collects bytes in Put, and Flush passes them to a compressing PFileCrypto
 * container. Texts travel as a four-byte tag, a length and zero-terminated UTF-8. The buffer,
 * m_Stream and the checksum serve both directions, so only one can be open at a time, and a set
 * m_Container marks writing. A writer has to end with CloseWrite, which sends the last buffered
 * bytes and reports whether they arrived.
 */
#include "logfile/logfilebinarystream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/pencoder.h"
#include "foundation/pfile.h"
#include "foundation/pfilecrypto.h"
#include "logfile/logfilebase.h"

namespace {

const char kTextTag[4] = {'U', 'T', 'F', '8'};

// Plain byte sum modulo 2^32: bytes 1, 2, 3 give 6. Splitting the data over several calls gives
// the same total, so the buffer's boundaries do not affect the checksum.
uint32_t Sum(const void* data, uint32_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

// Lowest byte first, whatever the machine's own order: bytes 16, 2, 0, 0 give 16 + 2 * 256 = 528.
// The casts come before the shifts because a top byte of 128 or more would not fit a signed int.
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

LogFileBinaryStream::LogFileBinaryStream()
{
    // Texts that fit this size need no further allocation; ReadTextBody enlarges the buffer for
    // longer ones.
    m_TextBuffer.Allocate(kTextBufferStart);
}

LogFileBinaryStream::~LogFileBinaryStream()
{
    // At most one of the two calls finds something open. The result of CloseWrite is lost here, so
    // a caller who needs it must call CloseWrite before.
    CloseRead();
    CloseWrite();
}

// ---- reading ----

uint32_t LogFileBinaryStream::OpenRead(PFile* file)
{
    CloseRead();
    m_Checksum = 0;
    m_BufferPos = m_BufferFill = 0;
    m_ReadError = 0;
    m_Consumed = 0;
    // Minus 1 means the size is unknown, and TextRoom then applies only its fixed limit.
    m_PlainSize = -1;
    if (!file)
        return LOGFILE_ERR_OPEN;
    uint32_t error = 0;
    m_Stream = OpenDecodedPFile(file, false, &error);
    if (!m_Stream)
        return LOGFILE_ERR_OPEN;
    m_File = file;
    // Only when the file is read directly does its size equal the number of bytes to come. Behind
    // a decoder the two can differ, so the size stays unknown.
    if (m_Stream == file) {
        int64_t size = 0;
        if (file->GetSize(&size) == PFILE_OK && size >= 0)
            m_PlainSize = size;
    }
    if (!m_Buffer.GetData() && !m_Buffer.Allocate(kBufferBytes)) {
        CloseRead();
        return LOGFILE_ERR_OPEN;
    }
    return LOGFILE_OK;
}

void LogFileBinaryStream::CloseRead()
{
    // While writing, m_Stream is the container, which CloseWrite must finish and delete, so
    // nothing is touched here.
    if (m_Stream && !m_Container) {
        // Only a decoder made by OpenDecodedPFile is closed and deleted. The caller's own file is
        // left open.
        if (m_Stream != m_File) {
            m_Stream->Close();
            delete m_Stream;
        }
        m_Stream = nullptr;
        m_File = nullptr;
    }
}

uint32_t LogFileBinaryStream::Fill()
{
    if (m_ReadError)
        return m_ReadError;
    uint32_t got = 0;
    uint32_t rc = m_Stream->Read(m_Buffer.GetData(), m_Buffer.GetSize(), &got);
    // An end of file that still delivers bytes is a good read. No bytes at all is an error,
    // because Fill is called only when more data is needed.
    if ((rc != PFILE_OK && rc != PFILE_ERR_EOF) || got == 0) {
        // A stream that failed (a damaged container chunk) delivers nothing
        // more, so the bytes after the hole are never read as data.
        m_ReadError = LOGFILE_ERR_READ;
        return m_ReadError;
    }
    m_BufferPos = 0;
    m_BufferFill = got;
    return LOGFILE_OK;
}

// Copies n bytes out, refilling as often as needed: with 4 bytes buffered and 10 wanted, it takes
// 4, fills, then takes 6. On failure, out may be partly written, while the checksum and m_Consumed
// stay unchanged.
uint32_t LogFileBinaryStream::Take(void* out, uint32_t n, bool summed)
{
    if (!m_Stream || m_Container)
        return LOGFILE_ERR_READ;
    uint8_t* to = static_cast<uint8_t*>(out);
    uint32_t done = 0;
    while (done < n) {
        if (m_BufferPos == m_BufferFill) {
            uint32_t rc = Fill();
            if (rc != LOGFILE_OK)
                return rc;
        }
        uint32_t piece = std::min(n - done, m_BufferFill - m_BufferPos);
        std::memcpy(to + done, m_Buffer.GetData() + m_BufferPos, piece);
        m_BufferPos += piece;
        done += piece;
    }
    if (summed)
        m_Checksum += Sum(out, n);
    m_Consumed += n;
    return LOGFILE_OK;
}

uint32_t LogFileBinaryStream::Read(void* out, uint32_t n)
{
    return Take(out, n, true);
}

uint32_t LogFileBinaryStream::ReadUnsummed(void* out, uint32_t n)
{
    return Take(out, n, false);
}

uint64_t LogFileBinaryStream::TextRoom() const
{
    uint64_t room = kMaxTextBytes;
    // The comparison keeps the unsigned subtraction from wrapping if more was read than the size
    // told. With size 100 and 40 bytes consumed, 60 remain, unless kMaxTextBytes is smaller.
    if (m_PlainSize >= 0)
        room = std::min<uint64_t>(room, uint64_t(m_PlainSize) > m_Consumed ? uint64_t(m_PlainSize) - m_Consumed : 0);
    return room;
}

uint32_t LogFileBinaryStream::ReadText(PString& out)
{
    uint8_t head[8];
    uint32_t rc = Read(head, sizeof head);
    if (rc != LOGFILE_OK)
        return rc;
    if (std::memcmp(head, kTextTag, 4) != 0)
        return LOGFILE_ERR_TAG;
    return ReadTextBody(GetU32(head + 4), out);
}

// For callers that have already read the length. It counts the closing zero byte, so "AB" has
// length 3 and an empty text has length 1.
uint32_t LogFileBinaryStream::ReadTextBody(uint32_t length, PString& out)
{
    if (length == 0)
        return LOGFILE_ERR_TEXT_LENGTH;
    // Checked before anything is allocated: a damaged length cannot ask for
    // more than the stream can still hold.
    if (length > TextRoom())
        return LOGFILE_ERR_READ;
    if (length > m_TextBuffer.GetSize() && !m_TextBuffer.Allocate(length + kTextBufferSlack))
        return LOGFILE_ERR_READ;
    char* bytes = reinterpret_cast<char*>(m_TextBuffer.GetData());
    uint32_t rc = Read(bytes, length);
    if (rc != LOGFILE_OK)
        return rc;
    if (bytes[length - 1] != 0)
        return LOGFILE_ERR_TEXT_END;
    // The closing zero is left out of the conversion.
    Utf8ToWideN(bytes, out, int(length - 1));
    return LOGFILE_OK;
}

// ---- writing ----

uint32_t LogFileBinaryStream::OpenWrite(PFile* file)
{
    CloseWrite();
    m_Checksum = 0;
    m_BufferFill = 0;
    if (!file)
        return LOGFILE_ERR_OPEN;
    if ((!m_Buffer.GetData() && !m_Buffer.Allocate(kBufferBytes)) ||
        !(m_Container = new (std::nothrow) PFileCrypto))
        return LOGFILE_ERR_OPEN;
    // A container that could not be attached is dropped at once, since a non-null m_Container
    // would make Put accept data.
    if (m_Container->Attach(file, false, false, PENCODER_ZLIB) != PFILE_OK) {
        delete m_Container;
        m_Container = nullptr;
        return LOGFILE_ERR_OPEN;
    }
    m_Stream = m_Container;
    m_File = file;
    return LOGFILE_OK;
}

uint32_t LogFileBinaryStream::Flush()
{
    if (m_BufferFill == 0)
        return LOGFILE_OK;
    uint32_t written = 0;
    uint32_t rc = m_Container->Write(m_Buffer.GetData(), m_BufferFill, &written);
    // A short write counts as a failure. The buffer is emptied either way, so a later Flush does
    // not report the same failure again and callers must keep the first error they get.
    bool whole = rc == PFILE_OK && written == m_BufferFill;
    m_BufferFill = 0;
    return whole ? LOGFILE_OK : LOGFILE_ERR_WRITE;
}

uint32_t LogFileBinaryStream::Put(const void* data, uint32_t n, bool summed)
{
    if (!m_Container)
        return LOGFILE_ERR_WRITE;
    if (summed)
        m_Checksum += Sum(data, n);
    const uint8_t* from = static_cast<const uint8_t*>(data);
    while (n) {
        // A full buffer is flushed only when more bytes follow, so the tail of the data stays in
        // memory until a later Put or CloseWrite.
        if (m_BufferFill == m_Buffer.GetSize()) {
            uint32_t rc = Flush();
            if (rc != LOGFILE_OK)
                return rc;
        }
        uint32_t piece = std::min(n, m_Buffer.GetSize() - m_BufferFill);
        std::memcpy(m_Buffer.GetData() + m_BufferFill, from, piece);
        m_BufferFill += piece;
        from += piece;
        n -= piece;
    }
    return LOGFILE_OK;
}

uint32_t LogFileBinaryStream::Write(const void* data, uint32_t n)
{
    return Put(data, n, true);
}

uint32_t LogFileBinaryStream::WriteUnsummed(const void* data, uint32_t n)
{
    return Put(data, n, false);
}

// The reference points to m_Utf8, so it holds only until the next conversion by this object.
const PByteString& LogFileBinaryStream::ToUtf8(const PString& text)
{
    WideToUtf8(text.GetText(), m_Utf8);
    return m_Utf8;
}

uint32_t LogFileBinaryStream::WriteText(const PString& text)
{
    const PByteString& utf8 = ToUtf8(text);
    // Counts UTF-8 bytes, not characters, plus the closing zero that ReadTextBody checks for. "AB"
    // gives 3, stored as 3, 0, 0, 0.
    uint32_t length = uint32_t(utf8.GetLength()) + 1;
    uint8_t head[8];
    std::memcpy(head, kTextTag, 4);
    for (int i = 0; i < 4; ++i)
        head[4 + i] = uint8_t(length >> (8 * i));
    uint32_t rc = Write(head, sizeof head);
    return rc != LOGFILE_OK ? rc : Write(utf8.GetText(), length);
}

uint32_t LogFileBinaryStream::CloseWrite()
{
    if (!m_Container)
        return LOGFILE_OK;
    uint32_t rc = Flush();
    // The container's end is written even after a failure, so what reached
    // the file reads back up to the failure.
    uint32_t closed = m_Container->Close();
    delete m_Container;
    m_Container = nullptr;
    m_Stream = nullptr;
    m_File = nullptr;
    // The flush error comes first; the container's own result counts only when the last bytes went
    // through.
    if (rc != LOGFILE_OK)
        return rc;
    return closed == PFILE_OK ? LOGFILE_OK : LOGFILE_ERR_WRITE;
}
