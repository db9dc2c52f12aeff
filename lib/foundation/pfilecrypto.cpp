#include "foundation/pfilecrypto.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Both versions share one engine; the version picks the byte order of the
// numbers and where the total lives (version 1: header, big-endian; version
// 2: trailer, little-endian).
enum : int { kV1 = 1, kV2 = 2 };

const uint8_t kHeaderMagic[4] = {'K', 'V', 'X', 'F'};
const uint8_t kChunkMagic[4] = {'K', 'V', 'X', 'C'};
const uint8_t kTrailerMagic[4] = {'K', 'V', 'X', 'Z'};

void PutNumber(uint8_t* p, uint64_t v, int width, bool bigEndian)
{
    for (int i = 0; i < width; ++i)
        p[bigEndian ? width - 1 - i : i] = uint8_t(v >> (8 * i));
}

uint64_t GetNumber(const uint8_t* p, int width, bool bigEndian)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint64_t(p[bigEndian ? width - 1 - i : i]) << (8 * i);
    return v;
}

bool HasMagic(const uint8_t* record, const uint8_t* magic) { return std::memcmp(record, magic, 4) == 0; }

// The whole count or an error: a short read is 6 unless the inner file named
// a reason of its own (end of file counts as short).
uint32_t ReadFull(PFile* inner, uint8_t* buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = 0;
        uint32_t rc = inner->Read(buffer + done, count - done, &got);
        if (rc != PFILE_OK && rc != PFILE_ERR_EOF)
            return rc;
        if (got == 0)
            return PFILE_ERR_READ;
        done += got;
    }
    return PFILE_OK;
}

uint32_t WriteFull(PFile* inner, const uint8_t* data, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t written = 0;
        uint32_t rc = inner->Write(data + done, count - done, &written);
        if (rc != PFILE_OK)
            return rc;
        if (written == 0)
            return PFILE_ERR_WRITE;
        done += written;
    }
    return PFILE_OK;
}

void BuildHeader(PFileCryptoState& s, int version, uint64_t total)
{
    std::memset(s.header, 0, sizeof s.header);
    std::memcpy(s.header, kHeaderMagic, 4);
    s.header[4] = uint8_t(version);
    if (version == kV1)
        PutNumber(s.header + 8, total, 8, true);
}

void BuildTrailer(PFileCryptoState& s, int version)
{
    std::memset(s.trailer, 0, sizeof s.trailer);
    if (version == kV2)
        PutNumber(s.trailer + 48, s.plainCount, 8, false);
    PutNumber(s.trailer + 56, s.chunksWritten, 4, version == kV1);
    std::memcpy(s.trailer + 60, kTrailerMagic, 4);
}

// Lets go of the inner file (deleting it when owned) and returns to detached.
void Release(PFileCryptoState& s)
{
    if (s.ownsInner)
        delete s.inner;
    std::free(s.chunk);
    std::free(s.input);
    s = PFileCryptoState();
}

// A failed attach leaves the inner file rewound for whoever still holds it.
uint32_t FailAttach(PFileCryptoState& s, uint32_t code)
{
    s.inner->Seek(0, PFILE_SEEK_SET);
    Release(s);
    return code;
}

// Reads the total from where the version keeps it; 51 when version 2 has no
// valid trailer.
bool PlainTotal(const PFileCryptoState& s, int version, uint64_t* total)
{
    if (version == kV1) {
        *total = GetNumber(s.header + 8, 8, true);
        return true;
    }
    if (!s.trailerRead || !HasMagic(s.trailer + 60, kTrailerMagic))
        return false;
    *total = GetNumber(s.trailer + 48, 8, false);
    return true;
}

// Encodes the pending bytes into the next chunk. The index is taken even when
// the write fails.
uint32_t WriteChunk(PFileCryptoState& s, int version)
{
    uint8_t* encoded = nullptr;
    uint32_t encodedLength = 0;
    if (EncodeBuffer(s.chunk, s.chunkFill, &encoded, &encodedLength, s.encoderType) != PENCODER_OK)
        return PFILECRYPTO_ERR_ENCODE;
    bool bigEndian = version == kV1;
    uint8_t head[PFILECRYPTO_RECORD_SIZE] = {};
    std::memcpy(head, kChunkMagic, 4);
    head[5] = uint8_t(s.encoderType);
    PutNumber(head + 8, s.chunkFill, 4, bigEndian);
    PutNumber(head + 12, encodedLength, 4, bigEndian);
    PutNumber(head + 16, s.chunksWritten++, 4, bigEndian);
    uint32_t rc = WriteFull(s.inner, head, sizeof head);
    if (rc == PFILE_OK)
        rc = WriteFull(s.inner, encoded, encodedLength);
    FreeEncodedBuffer(encoded);
    if (rc == PFILE_OK)
        s.chunkFill = 0;
    return rc;
}

// How far a reader reads ahead: a few chunks' worth per read of the inner
// file, since most chunks encode to a few kilobytes.
const uint32_t kReadAhead = 65536;

// Makes count bytes of the inner file available at *at, reading ahead as
// far as the buffer allows. Short input is 6 unless the inner file named a
// reason of its own. The bytes stay valid until the next call.
uint32_t TakeInput(PFileCryptoState& s, uint32_t count, const uint8_t** at)
{
    uint32_t available = s.inputFill - s.inputPos;
    if (available < count) {
        uint32_t capacity = std::max(kReadAhead, count);
        if (capacity > s.inputCapacity) {
            uint8_t* grown = static_cast<uint8_t*>(std::malloc(capacity));
            if (!grown)
                return PFILE_ERR_NO_MEMORY;
            if (available)
                std::memcpy(grown, s.input + s.inputPos, available);
            std::free(s.input);
            s.input = grown;
            s.inputCapacity = capacity;
        } else if (available) {
            std::memmove(s.input, s.input + s.inputPos, available);
        }
        s.inputPos = 0;
        s.inputFill = available;
        while (s.inputFill < count) {
            uint32_t got = 0;
            uint32_t rc = s.inner->Read(s.input + s.inputFill, s.inputCapacity - s.inputFill, &got);
            if (rc != PFILE_OK && rc != PFILE_ERR_EOF)
                return rc;
            if (got == 0)
                return PFILE_ERR_READ;
            s.inputFill += got;
        }
    }
    *at = s.input + s.inputPos;
    s.inputPos += count;
    return PFILE_OK;
}

// The next chunk's plain bytes, decoded straight into the caller's buffer
// when it has room for a whole chunk (*direct then counts them), else into
// the chunk buffer. No chunk may decode past the chunk size. The plain
// length a chunk header declares is not trusted: it only picks the road.
uint32_t LoadChunk(PFileCryptoState& s, int version, uint8_t* caller, uint32_t room, uint32_t* direct)
{
    *direct = 0;
    const uint8_t* head = nullptr;
    uint32_t rc = TakeInput(s, PFILECRYPTO_RECORD_SIZE, &head);
    if (rc != PFILE_OK)
        return rc;
    if (!HasMagic(head, kChunkMagic))
        return PFILECRYPTO_ERR_CHUNK;
    // The encoded length is bounded before anything is read or allocated,
    // so a hostile file costs at most one encoded chunk of memory.
    uint32_t encodedLength = uint32_t(GetNumber(head + 12, 4, version == kV1));
    uint8_t type = head[5];
    if (encodedLength > PFILECRYPTO_MAX_ENCODED_CHUNK)
        return PFILECRYPTO_ERR_DECODE;
    const uint8_t* encoded = nullptr;
    if ((rc = TakeInput(s, encodedLength, &encoded)) != PFILE_OK)
        return rc;
    // One byte over the chunk size tells a chunk that is too long.
    const uint32_t fits = PFILECRYPTO_CHUNK_SIZE + 1;
    if (room >= fits) {
        uint32_t produced = 0;
        if (DecodeBufferInto(encoded, encodedLength, caller, room, &produced, type, PFILECRYPTO_CHUNK_SIZE) !=
            PENCODER_OK)
            return PFILECRYPTO_ERR_DECODE;
        *direct = produced;
        s.chunkFill = s.chunkPos = 0;
        return PFILE_OK;
    }
    if (!s.chunk && !(s.chunk = static_cast<uint8_t*>(std::malloc(fits))))
        return PFILE_ERR_NO_MEMORY;
    uint32_t plainLength = 0;
    if (DecodeBufferInto(encoded, encodedLength, s.chunk, fits, &plainLength, type, PFILECRYPTO_CHUNK_SIZE) !=
        PENCODER_OK)
        return PFILECRYPTO_ERR_DECODE;
    s.chunkFill = plainLength;
    s.chunkPos = 0;
    return PFILE_OK;
}

// Attaches one version level. Version 2 answers 53 for a foreign version
// without rewinding or releasing, so its caller can try version 1.
uint32_t AttachState(PFileCryptoState& s, int version, PFile* inner, bool ownsInner, bool reading,
                     uint32_t encoderType)
{
    if (!inner)
        return PFILE_ERR_NULL_STREAM;
    s = PFileCryptoState();
    s.inner = inner;
    s.ownsInner = ownsInner;
    s.reading = reading;
    s.encoderType = encoderType;

    if (!reading) {
        BuildHeader(s, version, 0);
        uint32_t rc = WriteFull(inner, s.header, sizeof s.header);
        if (rc != PFILE_OK)
            return FailAttach(s, rc);
        s.chunk = static_cast<uint8_t*>(std::malloc(PFILECRYPTO_CHUNK_SIZE));
        if (!s.chunk)
            return FailAttach(s, PFILE_ERR_NO_MEMORY);
        return PFILE_OK;
    }

    uint32_t rc = ReadFull(inner, s.header, sizeof s.header);
    if (rc != PFILE_OK)
        return FailAttach(s, rc);
    if (!HasMagic(s.header, kHeaderMagic))
        return FailAttach(s, PFILECRYPTO_ERR_NOT_CONTAINER);
    if (version == kV2) {
        if (s.header[4] != kV2) {
            s = PFileCryptoState();
            return PFILECRYPTO_ERR_VERSION;
        }
        // A stream that cannot seek is read without its trailer.
        if (inner->Seek(-int64_t(PFILECRYPTO_RECORD_SIZE), PFILE_SEEK_END) != PFILE_OK)
            return PFILE_OK;
    } else {
        if (s.header[4] != kV1 || s.header[5] != 0)
            return FailAttach(s, PFILECRYPTO_ERR_VERSION);
        if ((rc = inner->Seek(-int64_t(PFILECRYPTO_RECORD_SIZE), PFILE_SEEK_END)) != PFILE_OK)
            return FailAttach(s, rc);
    }
    if ((rc = ReadFull(inner, s.trailer, sizeof s.trailer)) != PFILE_OK)
        return FailAttach(s, rc);
    s.trailerRead = true;
    if ((rc = inner->Seek(PFILECRYPTO_RECORD_SIZE, PFILE_SEEK_SET)) != PFILE_OK)
        return FailAttach(s, rc);
    if (version == kV1 && !HasMagic(s.trailer + 60, kTrailerMagic))
        return FailAttach(s, PFILECRYPTO_ERR_TRAILER);
    return PFILE_OK;
}

// Writers put out the pending chunk and the trailer (version 1 then rewrites
// the header with the total). A failure returns at once and stays attached.
uint32_t CloseState(PFileCryptoState& s, int version)
{
    if (!s.inner)
        return PFILE_ERR_NOT_OPEN;
    if (!s.reading) {
        uint32_t rc;
        if (s.chunkFill && (rc = WriteChunk(s, version)) != PFILE_OK)
            return rc;
        BuildTrailer(s, version);
        if ((rc = WriteFull(s.inner, s.trailer, sizeof s.trailer)) != PFILE_OK)
            return rc;
        if (version == kV1) {
            if ((rc = s.inner->Seek(0, PFILE_SEEK_SET)) != PFILE_OK)
                return rc;
            BuildHeader(s, version, s.plainCount);
            if ((rc = WriteFull(s.inner, s.header, sizeof s.header)) != PFILE_OK)
                return rc;
        }
        // An owned file may still hold the trailer in its buffers: its close
        // is the last write, and the file is gone whatever it answers.
        if (s.ownsInner) {
            rc = s.inner->Close();
            Release(s);
            return rc;
        }
    }
    Release(s);
    return PFILE_OK;
}

// Closing on destruction or before a new attach: a writer that cannot finish
// still lets go of its inner file and buffer.
void CloseOrRelease(PFileCryptoState& s, int version)
{
    if (s.inner && CloseState(s, version) != PFILE_OK)
        Release(s);
}

uint32_t ReadState(PFileCryptoState& s, int version, void* buffer, uint32_t count, uint32_t* got)
{
    if (got)
        *got = 0;
    if (!s.inner)
        return PFILE_ERR_NOT_OPEN;
    if (!s.reading)
        return PFILE_ERR_ACCESS;
    if (!buffer && count)
        return PFILE_ERR_BAD_BUFFER;
    // After a chunk failed to load the stream position is inside broken data;
    // carrying on with the next chunk would deliver bytes with a hole in them.
    if (s.readError)
        return s.readError;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    while (copied < count) {
        if (s.chunkPos == s.chunkFill) {
            uint32_t direct = 0;
            uint32_t rc = LoadChunk(s, version, out + copied, count - copied, &direct);
            if (rc != PFILE_OK) {
                s.readError = rc;
                if (copied == 0)
                    return rc;
                break;  // the caller gets what was copied; the next read gets the error
            }
            copied += direct;
            s.plainCount += direct;
            continue;  // a chunk that decodes to nothing is passed over
        }
        uint32_t n = std::min(count - copied, s.chunkFill - s.chunkPos);
        std::memcpy(out + copied, s.chunk + s.chunkPos, n);
        s.chunkPos += n;
        copied += n;
        s.plainCount += n;
    }
    if (got)
        *got = copied;
    return PFILE_OK;
}

uint32_t WriteState(PFileCryptoState& s, int version, const void* data, uint32_t count, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!s.inner)
        return PFILE_ERR_NOT_OPEN;
    if (s.reading)
        return PFILE_ERR_ACCESS;
    if (!data && count)
        return PFILE_ERR_BAD_BUFFER;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t taken = 0;
    uint32_t rc = PFILE_OK;
    while (taken < count) {
        // A full buffer waits for the next byte, so Close can make it the last chunk.
        if (s.chunkFill == PFILECRYPTO_CHUNK_SIZE && (rc = WriteChunk(s, version)) != PFILE_OK)
            break;
        uint32_t n = std::min(count - taken, PFILECRYPTO_CHUNK_SIZE - s.chunkFill);
        std::memcpy(s.chunk + s.chunkFill, in + taken, n);
        s.chunkFill += n;
        taken += n;
        s.plainCount += n;
    }
    if (written)
        *written = taken;
    return rc;
}

uint32_t GetSizeState(PFileCryptoState& s, int version, int64_t* size)
{
    if (!s.inner)
        return PFILE_ERR_NOT_OPEN;
    uint64_t total = s.plainCount;
    if (s.reading && !PlainTotal(s, version, &total)) {
        *size = -1;
        return PFILECRYPTO_ERR_TRAILER;
    }
    *size = int64_t(total);
    return PFILE_OK;
}

bool IsEofState(PFileCryptoState& s, int version)
{
    if (!s.inner || !s.reading)
        return true;
    uint64_t total = 0;
    return !PlainTotal(s, version, &total) || s.plainCount >= total;
}

uint32_t FlushState(PFileCryptoState& s, int version)
{
    if (!s.inner || s.reading || s.chunkFill == 0)
        return PFILE_OK;
    uint32_t rc = WriteChunk(s, version);
    return rc != PFILE_OK ? rc : s.inner->Flush();
}

}  // namespace

// ---- PFileCryptoV1 ----

PFileCryptoV1::~PFileCryptoV1() { CloseOrRelease(m_V1, kV1); }

uint32_t PFileCryptoV1::Open(const PString& path, uint32_t access, uint32_t disposition)
{
    return OpenWithEncoding(path, access, disposition, PFILECRYPTO_DEFAULT_ENCODER);
}

uint32_t PFileCryptoV1::OpenWithEncoding(const PString& path, uint32_t access, uint32_t disposition,
                                         uint32_t encoderType)
{
    if (IsOpen())
        return PFILE_ERR_ALREADY_OPEN;
    if (access == PFILE_ACCESS_READ) {
        if (disposition != PFILE_OPEN_EXISTING)
            return PFILE_ERR_DISPOSITION;
    } else if (access == PFILE_ACCESS_WRITE) {
        if (disposition != PFILE_CREATE_NEW && disposition != PFILE_CREATE_ALWAYS &&
            disposition != PFILE_TRUNCATE_EXISTING)
            return PFILE_ERR_DISPOSITION;
    } else {
        return PFILE_ERR_ACCESS;
    }
    PFileStdio* file = new (std::nothrow) PFileStdio;
    if (!file)
        return PFILE_ERR_NO_MEMORY;
    uint32_t rc = file->Open(path, access, disposition);
    if (rc != PFILE_OK) {
        delete file;
        return rc;
    }
    return Attach(file, true, access == PFILE_ACCESS_READ, encoderType);
}

uint32_t PFileCryptoV1::Attach(PFile* inner, bool ownsInner, bool reading, uint32_t encoderType)
{
    CloseOrRelease(m_V1, kV1);
    return AttachState(m_V1, kV1, inner, ownsInner, reading, encoderType);
}

uint32_t PFileCryptoV1::Close() { return CloseState(m_V1, kV1); }

uint32_t PFileCryptoV1::Read(void* buffer, uint32_t count, uint32_t* got)
{
    return ReadState(m_V1, kV1, buffer, count, got);
}

uint32_t PFileCryptoV1::Write(const void* data, uint32_t count, uint32_t* written)
{
    return WriteState(m_V1, kV1, data, count, written);
}

uint32_t PFileCryptoV1::Seek(int64_t, int) { return PFILE_ERR_NOT_SUPPORTED; }
uint32_t PFileCryptoV1::Tell(int64_t*) { return PFILE_ERR_NOT_SUPPORTED; }
uint32_t PFileCryptoV1::SetSize(int64_t) { return PFILE_ERR_NOT_SUPPORTED; }

uint32_t PFileCryptoV1::GetSize(int64_t* size) { return GetSizeState(m_V1, kV1, size); }
bool PFileCryptoV1::IsEof() { return IsEofState(m_V1, kV1); }
bool PFileCryptoV1::IsOpen() { return m_V1.inner != nullptr; }
uint32_t PFileCryptoV1::Flush() { return FlushState(m_V1, kV1); }

// ---- PFileCryptoV2 ----

PFileCryptoV2::~PFileCryptoV2() { CloseOrRelease(m_V2, kV2); }

uint32_t PFileCryptoV2::Attach(PFile* inner, bool ownsInner, bool reading, uint32_t encoderType)
{
    if (m_Version2)
        CloseOrRelease(m_V2, kV2);
    else
        CloseOrRelease(m_V1, kV1);
    m_Version2 = true;
    uint32_t rc = AttachState(m_V2, kV2, inner, ownsInner, reading, encoderType);
    if (rc != PFILECRYPTO_ERR_VERSION)
        return rc;
    // Not a version-2 header: read it as version 1 from the start.
    rc = inner->Seek(0, PFILE_SEEK_SET);
    if (rc != PFILE_OK) {
        if (ownsInner)
            delete inner;
        return rc;
    }
    m_Version2 = false;
    return PFileCryptoV1::Attach(inner, ownsInner, reading, encoderType);
}

uint32_t PFileCryptoV2::Close() { return m_Version2 ? CloseState(m_V2, kV2) : PFileCryptoV1::Close(); }

uint32_t PFileCryptoV2::Read(void* buffer, uint32_t count, uint32_t* got)
{
    return m_Version2 ? ReadState(m_V2, kV2, buffer, count, got) : PFileCryptoV1::Read(buffer, count, got);
}

uint32_t PFileCryptoV2::Write(const void* data, uint32_t count, uint32_t* written)
{
    return m_Version2 ? WriteState(m_V2, kV2, data, count, written) : PFileCryptoV1::Write(data, count, written);
}

uint32_t PFileCryptoV2::GetSize(int64_t* size)
{
    return m_Version2 ? GetSizeState(m_V2, kV2, size) : PFileCryptoV1::GetSize(size);
}

bool PFileCryptoV2::IsEof() { return m_Version2 ? IsEofState(m_V2, kV2) : PFileCryptoV1::IsEof(); }
bool PFileCryptoV2::IsOpen() { return m_Version2 ? m_V2.inner != nullptr : PFileCryptoV1::IsOpen(); }
uint32_t PFileCryptoV2::Flush() { return m_Version2 ? FlushState(m_V2, kV2) : PFileCryptoV1::Flush(); }

// ---- Free functions ----

PFile* OpenDecodedPath(const PString& path, uint32_t* error)
{
    uint32_t rc = PFILE_ERR_NO_MEMORY;
    PFileCrypto* container = new (std::nothrow) PFileCrypto;
    if (container && (rc = container->Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING)) == PFILE_OK) {
        if (error)
            *error = PFILE_OK;
        return container;
    }
    delete container;
    if (rc == PFILECRYPTO_ERR_VERSION) {
        if (error)
            *error = rc;
        return nullptr;
    }
    return PFileOpenByPath(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING, error);
}

PFile* OpenDecodedPFile(PFile* inner, bool deleteInnerOnFailure, uint32_t* error)
{
    uint32_t rc = PFILE_ERR_NO_MEMORY;
    PFileCrypto* container = new (std::nothrow) PFileCrypto;
    if (container)
        rc = container->Attach(inner, false, true, PFILECRYPTO_DEFAULT_ENCODER);
    if (error)
        *error = rc;
    if (rc == PFILE_OK)
        return container;
    delete container;
    if (rc == PFILECRYPTO_ERR_VERSION) {
        if (deleteInnerOnFailure)
            delete inner;
        return nullptr;
    }
    return inner;
}

uint32_t WriteBufferToFile(const PString& path, const void* bytes, uint32_t length, uint32_t encoderType,
                           PFileProgressFunction progress)
{
    enum : uint32_t { kPiece = 4096, kOpenFailed = 2, kWriteFailed = 4 };
    PFile* file = nullptr;
    uint32_t rc = PFILE_ERR_NO_MEMORY;
    if (encoderType == PENCODER_COPY) {
        if (PFileStdio* plain = new (std::nothrow) PFileStdio) {
            file = plain;
            rc = plain->Open(path, PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
        }
    } else if (PFileCrypto* container = new (std::nothrow) PFileCrypto) {
        file = container;
        rc = container->OpenWithEncoding(path, PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, encoderType);
    }
    if (rc != PFILE_OK) {
        delete file;
        return kOpenFailed;
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = std::min<uint32_t>(kPiece, length - done);
        if (progress)
            progress(float(done) / float(length));
        uint32_t written = 0;
        if (file->Write(in + done, piece, &written) != PFILE_OK || written != piece) {
            delete file;
            return kWriteFailed;
        }
        done += piece;
    }
    // The container writes its last chunk and trailer here: a failure means
    // the file is incomplete.
    rc = file->Close();
    delete file;
    if (rc != PFILE_OK)
        return kWriteFailed;
    if (progress)
        progress(100.0f);
    return PFILE_OK;
}
