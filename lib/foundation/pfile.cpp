// The algorithms every PFile kind shares, the stdio-backed disk file and the
// open-by-path helper.

#include "foundation/pfile.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#include "foundation/ppath.h"

namespace {

// Size of the heap buffer CopyTo moves data through; a 10000-byte file goes over as 4096, 4096 and
// 1808 bytes.
enum : uint32_t { kCopyPiece = 4096 };

// Upper limit for the positions Tell reports and the sizes SetSize accepts, matching the signed
// 32-bit offsets Seek works with.
const int64_t kMaxStdioPosition = 0x7FFFFFFF;

// Shared by the byte and the UTF-16 line readers: reads units until a line
// feed was appended or a read fails.
template <class Text, class Unit>
uint32_t ReadLineOf(PFile& file, Text& line, uint32_t (PFile::*readUnit)(Unit&))
{
    // The line feed stays in the line, so an empty line arrives as a lone line feed and an empty
    // result comes only with an error code. For the bytes "a\nb" successive calls give "a\n", then
    // "b", then PFILE_ERR_EOF.
    line.Clear();
    bool any = false;
    Unit c;
    while ((file.*readUnit)(c) == PFILE_OK) {
        line.Append(c);
        any = true;
        if (c == Unit('\n'))
            break;
    }
    // A last line without a line feed still succeeds; the end is reported by the call that finds
    // no unit at all.
    if (any)
        return PFILE_OK;
    return file.IsEof() ? PFILE_ERR_EOF : PFILE_ERR_READ;
}

// Reads exactly one unit of n bytes.
uint32_t ReadUnit(PFile& file, void* unit, uint32_t n)
{
    uint32_t got = 0;
    uint32_t result = file.Read(unit, n, &got);
    if (result != PFILE_OK)
        return result;
    // Read may succeed with fewer bytes than asked. A UTF-16 read with one odd byte left gets 1 of
    // 2 and reports the end of the file, with that byte already consumed.
    if (got < n)
        return file.IsEof() ? PFILE_ERR_EOF : PFILE_ERR_READ;
    return PFILE_OK;
}

uint32_t WriteAll(PFile& file, const void* data, uint32_t n)
{
    uint32_t written = 0;
    return file.Write(data, n, &written);
}

}  // namespace

// ---- PFile: the shared algorithms ----

uint32_t PFile::GetSize(int64_t* size)
{
    // The size is found by moving to the end and asking for the position there, so the starting
    // position is remembered first and restored afterwards.
    int64_t position = 0;
    uint32_t result = Tell(&position);
    if (result != PFILE_OK)
        return result;
    result = Seek(0, PFILE_SEEK_END);
    if (result != PFILE_OK)
        return result;
    result = Tell(size);
    Seek(position, PFILE_SEEK_SET);
    return result;
}

uint32_t PFile::ReadLine(PString& line)
{
    return ReadLineUtf16(line);
}

uint32_t PFile::ReadLine(PByteString& line)
{
    return ReadLineOf<PByteString, char>(*this, line, &PFile::ReadByte);
}

// Units are taken in the byte order they have in memory, and a byte order mark is returned as an
// ordinary character of the line.
uint32_t PFile::ReadLineUtf16(PString& line)
{
    return ReadLineOf<PString, PChar>(*this, line, &PFile::ReadUtf16Char);
}

uint32_t PFile::ReadChar(PChar& c)
{
    return ReadUtf16Char(c);
}

uint32_t PFile::ReadByte(char& c)
{
    return ReadUnit(*this, &c, 1);
}

uint32_t PFile::ReadUtf16Char(PChar& c)
{
    return ReadUnit(*this, &c, sizeof(PChar));
}

uint32_t PFile::WriteString(const PChar* text)
{
    return WriteStringUtf16(text);
}

uint32_t PFile::WriteString(const PString& text)
{
    return WriteString(text.GetText());
}

uint32_t PFile::WriteString(const char* text)
{
    // A null text counts as empty. The length stops at the first zero byte, and neither the
    // terminator nor a line feed is written.
    return WriteAll(*this, text, text ? static_cast<uint32_t>(strlen(text)) : 0);
}

uint32_t PFile::WriteString(const PByteString& text)
{
    return WriteString(text.GetText());
}

uint32_t PFile::WriteStringUtf16(const PChar* text)
{
    // PStrLen counts units while Write wants bytes: "AB" is 2 units and goes out as 4 bytes,
    // without the terminator.
    return WriteAll(*this, text, static_cast<uint32_t>(PStrLen(text)) * sizeof(PChar));
}

uint32_t PFile::WriteStringUtf16(const PString& text)
{
    return WriteStringUtf16(text.GetText());
}

uint32_t PFile::WriteChar(PChar c)
{
    return WriteUtf16Char(c);
}

uint32_t PFile::WriteByte(char c)
{
    return WriteAll(*this, &c, 1);
}

uint32_t PFile::WriteUtf16Char(PChar c)
{
    return WriteAll(*this, &c, sizeof(PChar));
}

uint32_t PFile::SaveCopyToPath(const PString& path)
{
    uint32_t result = PFILE_OK;
    // An existing file at path is emptied here, before any byte is copied, so a copy that fails
    // later leaves a partial file behind.
    PFileStdio* target = PFileOpenByPath(path, PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, &result);
    if (!target)
        return result;
    result = CopyTo(target);
    // Bytes still buffered are written by the close; a failure there means
    // the copy on disk is short, which the caller must hear about.
    uint32_t closed = target->Close();
    delete target;
    // A copy error takes precedence over a close error, since it came first.
    return result != PFILE_OK ? result : closed;
}

uint32_t PFile::CopyTo(PFile* destination)
{
    int64_t remaining = 0;
    uint32_t result = GetSize(&remaining);
    if (result != PFILE_OK)
        return result;
    // The whole file is copied wherever the source stood, and the source ends up at its end. The
    // destination is not moved: bytes land at its current position.
    result = Seek(0, PFILE_SEEK_SET);
    if (result != PFILE_OK)
        return result;
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCopyPiece]);
    if (!piece)
        return PFILE_ERR_NO_MEMORY;
    while (remaining > 0) {
        uint32_t want = remaining < kCopyPiece ? static_cast<uint32_t>(remaining) : kCopyPiece;
        uint32_t got = 0;
        result = Read(piece.get(), want, &got);
        if (result != PFILE_OK)
            return result;
        // A Read that succeeds with nothing would leave remaining unchanged and the loop would
        // never finish.
        if (got == 0)
            return PFILE_ERR_READ;
        uint32_t written = 0;
        result = destination->Write(piece.get(), got, &written);
        if (result != PFILE_OK)
            return result;
        if (written < got)
            return PFILE_ERR_WRITE;
        // Subtracting what was read, not what was wanted, lets a short read be continued by the
        // next round.
        remaining -= got;
    }
    return PFILE_OK;
}

// ---- PFileStdio ----

PFileStdio::~PFileStdio()
{
    if (m_Stream)
        fclose(m_Stream);
}

uint32_t PFileStdio::Open(const PString& path, uint32_t access, uint32_t disposition)
{
    if (m_Stream)
        return PFILE_ERR_ALREADY_OPEN;
    bool creates = disposition == PFILE_CREATE_NEW || disposition == PFILE_CREATE_ALWAYS ||
                   disposition == PFILE_OPEN_ALWAYS || disposition == PFILE_TRUNCATE_EXISTING;
    // Checked before the switch, so a request without write access cannot create or empty a file
    // on its way to being refused.
    if (creates && !(access & PFILE_ACCESS_WRITE))
        return PFILE_ERR_ACCESS;

    // Creation and truncation happen here, so that the stream below never
    // truncates on its own: every writing open is "r+" on an existing file.
    switch (disposition) {
    case PFILE_CREATE_NEW:
        if (PFileExists(path))
            return PFILE_ERR_EXISTS;
        if (!PFileCreateEmpty(path))
            return PFILE_ERR_CREATE;
        break;
    case PFILE_CREATE_ALWAYS:
        if (!PFileCreateEmpty(path))
            return PFILE_ERR_CREATE;
        break;
    case PFILE_OPEN_EXISTING:
        if (!PFileExists(path))
            return PFILE_ERR_NOT_FOUND;
        break;
    case PFILE_OPEN_ALWAYS:
        // Unlike PFILE_CREATE_ALWAYS, an existing file keeps its contents.
        if (!PFileExists(path) && !PFileCreateEmpty(path))
            return PFILE_ERR_CREATE;
        break;
    case PFILE_TRUNCATE_EXISTING:
        if (!PFileExists(path))
            return PFILE_ERR_NOT_FOUND;
        if (!PFileCreateEmpty(path))
            return PFILE_ERR_CREATE;
        break;
    default:
        return PFILE_ERR_DISPOSITION;
    }

    // Room for the longest mode, such as "r+b", and its terminator.
    char mode[4] = {};
    // The strongest flag wins: append over write, write over read. With "a+" the C library puts
    // every write at the end of the file, whatever Seek did before.
    if (access & PFILE_ACCESS_APPEND)
        strcpy(mode, "a+");
    else if (access & PFILE_ACCESS_WRITE)
        strcpy(mode, "r+");
    else if (access & PFILE_ACCESS_READ)
        strcpy(mode, "r");
    else
        return PFILE_ERR_ACCESS;
    // Text and binary streams are the same on this platform; the letter is
    // kept so the mode reads as the caller asked.
    strcat(mode, (access & PFILE_ACCESS_TEXT) ? "t" : "b");

    FILE* stream = fopen(WideToUtf8String(path.GetText()).GetText(), mode);
    if (!stream)
        return PFILE_ERR_OPEN;
    return Attach(stream);
}

// Takes ownership of the stream: from here on Close or the destructor closes it.
uint32_t PFileStdio::Attach(FILE* stream)
{
    if (m_Stream)
        return PFILE_ERR_ALREADY_OPEN;
    if (!stream)
        return PFILE_ERR_NULL_STREAM;
    m_Stream = stream;
    m_LastOp = kNone;
    return PFILE_OK;
}

uint32_t PFileStdio::Close()
{
    if (!m_Stream)
        return PFILE_ERR_NOT_OPEN;
    int closed = fclose(m_Stream);
    // fclose gives up the stream even when it fails, so the pointer is dropped in both cases and a
    // second Close returns PFILE_ERR_NOT_OPEN.
    m_Stream = nullptr;
    m_LastOp = kNone;
    return closed == 0 ? PFILE_OK : PFILE_ERR_FLUSH;
}

void PFileStdio::SwitchTo(LastOp op)
{
    // C requires a positioning call between reading and writing on an update stream. Seeking by 0
    // satisfies that without moving; runs of the same operation skip it and keep their buffer.
    if (m_LastOp != kNone && m_LastOp != op)
        fseek(m_Stream, 0, SEEK_CUR);
    m_LastOp = op;
}

uint32_t PFileStdio::Read(void* buffer, uint32_t count, uint32_t* got)
{
    if (got)
        *got = 0;
    if (!m_Stream)
        return PFILE_ERR_NOT_OPEN;
    SwitchTo(kRead);
    size_t n = fread(buffer, 1, count, m_Stream);
    // A short read at the end is a success: asking a 10-byte file for 8 bytes at a time gives 8,
    // then 2, then PFILE_ERR_EOF.
    if (n < count && ferror(m_Stream))
        return PFILE_ERR_READ;
    if (n == 0)
        return feof(m_Stream) ? PFILE_ERR_EOF : PFILE_ERR_READ;
    if (got)
        *got = static_cast<uint32_t>(n);
    return PFILE_OK;
}

uint32_t PFileStdio::Write(const void* data, uint32_t count, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!m_Stream)
        return PFILE_ERR_NOT_OPEN;
    // Writing nothing (an empty string) is not a failure.
    if (count == 0)
        return PFILE_OK;
    // Comes after the empty-write return, so writing nothing does not disturb a run of reads.
    SwitchTo(kWrite);
    size_t n = fwrite(data, 1, count, m_Stream);
    if ((n < count && ferror(m_Stream)) || n == 0)
        return PFILE_ERR_WRITE;
    if (written)
        *written = static_cast<uint32_t>(n);
    return PFILE_OK;
}

uint32_t PFileStdio::Seek(int64_t offset, int origin)
{
    if (!m_Stream)
        return PFILE_ERR_NOT_OPEN;
    int whence;
    switch (origin) {
    case PFILE_SEEK_SET: whence = SEEK_SET; break;
    case PFILE_SEEK_CUR: whence = SEEK_CUR; break;
    case PFILE_SEEK_END: whence = SEEK_END; break;
    default: return PFILE_ERR_SEEK;
    }
    // Positions are 32-bit: only the low 32 bits of the offset count.
    long low = static_cast<int32_t>(static_cast<uint32_t>(offset));
    // An offset of -10 passes unchanged, while 0x100000005 becomes 5.
    if (fseek(m_Stream, low, whence) != 0)
        return PFILE_ERR_SEEK;
    // The fseek above already separates reads from writes, so the next operation may be either
    // kind.
    m_LastOp = kNone;
    return PFILE_OK;
}

uint32_t PFileStdio::Tell(int64_t* position)
{
    if (!m_Stream)
        return PFILE_ERR_NOT_OPEN;
    long at = ftell(m_Stream);
    if (at < 0 || at > kMaxStdioPosition)
        return PFILE_ERR_TELL;
    *position = at;
    return PFILE_OK;
}

uint32_t PFileStdio::SetSize(int64_t size)
{
    if (!m_Stream)
        return PFILE_ERR_NOT_OPEN;
    if (size > kMaxStdioPosition)
        return PFILE_ERR_SIZE_TOO_LARGE;
    if (size < 0)
        return PFILE_ERR_NEGATIVE_SIZE;
    // Buffered writes must reach the file before it is cut, and buffered
    // reads must not outlive the bytes they came from.
    if (fflush(m_Stream) != 0)
        return PFILE_ERR_SET_SIZE;
    m_LastOp = kNone;
    // Acts on the descriptor, so the stream keeps its position, which may now lie past the end.
    // Growing a file fills the new part with zero bytes.
    if (ftruncate(fileno(m_Stream), static_cast<off_t>(size)) != 0)
        return PFILE_ERR_SET_SIZE;
    return PFILE_OK;
}

bool PFileStdio::IsEof()
{
    if (!IsOpen())
        return true;
    int64_t size = 0;
    int64_t position = 0;
    // When size or position cannot be determined the answer is true, so loops that read until the
    // end stop.
    if (GetSize(&size) != PFILE_OK || Tell(&position) != PFILE_OK)
        return true;
    // Judged by position, not by the stream's end flag: true as soon as the last byte is read,
    // before any read fails. Positions past the end, possible after SetSize, count too.
    return position >= size;
}

uint32_t PFileStdio::Flush()
{
    if (!m_Stream)
        return PFILE_ERR_NOT_OPEN;
    // Hands buffered bytes to the operating system; it does not force them onto the disk.
    return fflush(m_Stream) == 0 ? PFILE_OK : PFILE_ERR_FLUSH;
}

// ---- Free functions ----

PFileStdio* PFileOpenByPath(const PString& path, uint32_t access, uint32_t disposition, uint32_t* result)
{
    uint32_t code = PFILE_OK;
    PFileStdio* file = nullptr;
    // Each step runs only if the one before it passed, and code keeps the reason of the one that
    // failed. On success the caller owns the returned file and deletes it; on failure the result
    // is null.
    if (PFileIsPlatformResourcePath(path)) {
        code = PFILE_ERR_NOT_SUPPORTED;
    } else if (!(file = new (std::nothrow) PFileStdio)) {
        code = PFILE_ERR_NO_MEMORY;
    } else if ((code = file->Open(path, access, disposition)) != PFILE_OK) {
        delete file;
        file = nullptr;
    }
    if (result)
        *result = code;
    return file;
}

bool PFileIsPlatformResourcePath(const PString& path)
{
    return path.StartsWith(u"pfileandroidresource://") || path.StartsWith(u"pfileandroidasset://");
}
