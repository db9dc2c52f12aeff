#pragma once
// The encoded file container: a PFile whose bytes are stored as a 64-byte
// header ("KVXF"), chunks of at most 32768 plain bytes each passed through a
// data encoder ("KVXC" chunk headers), and a 64-byte trailer ("KVXZ").
// Settings, dashboards, data logs and reports are kept in it, so its bytes
// are a stored format. A container writes version 2 and reads 2 and 1.
//
// Class tree: PFile <- PFileCryptoV1 <- PFileCryptoV2 <- PFileCrypto. Each
// level keeps its own state; a version-2 object that meets a version-1 file
// switches to version-1 mode and answers every operation from its base.
//
// Result codes beyond the PFile table:
//   50 no "KVXF" header           51 no valid trailer
//   52 chunk header without "KVXC" (also reading past the last chunk)
//   53 unsupported version        54 a chunk could not be decoded
//   55 a chunk could not be encoded

#include <cstdint>

#include "foundation/pencoder.h"
#include "foundation/pfile.h"
#include "foundation/pstring.h"

enum PFileCryptoResult : uint32_t {
    PFILECRYPTO_ERR_NOT_CONTAINER = 50,
    PFILECRYPTO_ERR_TRAILER = 51,
    PFILECRYPTO_ERR_CHUNK = 52,
    PFILECRYPTO_ERR_VERSION = 53,
    PFILECRYPTO_ERR_DECODE = 54,
    PFILECRYPTO_ERR_ENCODE = 55,
};

enum : uint32_t {
    PFILECRYPTO_CHUNK_SIZE = 32768,
    PFILECRYPTO_RECORD_SIZE = 64,  // header, chunk header and trailer
    // Largest encoded chunk a reader accepts, checked before anything is
    // allocated: twice what the most expanding encoder (hex) makes of a full
    // chunk.
    PFILECRYPTO_MAX_ENCODED_CHUNK = 4 * PFILECRYPTO_CHUNK_SIZE,
    PFILECRYPTO_DEFAULT_ENCODER = PENCODER_ZLIB_SCRAMBLE7_IDEA,
};

// What one version level of a container keeps.
struct PFileCryptoState {
    PFile* inner = nullptr;  // holds the container bytes; null while detached
    bool ownsInner = false;
    bool reading = true;
    uint8_t header[PFILECRYPTO_RECORD_SIZE] = {};
    uint8_t trailer[PFILECRYPTO_RECORD_SIZE] = {};
    bool trailerRead = false;
    uint8_t* chunk = nullptr;  // plain bytes of the current chunk (C allocator)
    // A reader's bytes read ahead from the inner file, chunk records and
    // encoded bytes alike, decoded where they lie.
    uint8_t* input = nullptr;
    uint32_t inputCapacity = 0;
    uint32_t inputFill = 0;
    uint32_t inputPos = 0;
    uint32_t chunkFill = 0;
    uint32_t chunkPos = 0;
    uint64_t plainCount = 0;  // plain bytes delivered or accepted
    uint32_t chunksWritten = 0;
    uint32_t encoderType = PFILECRYPTO_DEFAULT_ENCODER;
    uint32_t readError = 0;  // a chunk failed to load: later reads give this
};

class PFileCryptoV1 : public PFile {
public:
    PFileCryptoV1() = default;
    ~PFileCryptoV1() override;
    PFileCryptoV1(const PFileCryptoV1&) = delete;
    PFileCryptoV1& operator=(const PFileCryptoV1&) = delete;

    int GetType() override { return PFILE_TYPE_CRYPTO; }
    // OpenWithEncoding with the default encoder type 103.
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;
    // Containers cannot be positioned: Seek, Tell and SetSize answer 3.
    uint32_t Seek(int64_t offset, int origin) override;
    uint32_t Tell(int64_t* position) override;
    uint32_t GetSize(int64_t* size) override;
    uint32_t SetSize(int64_t size) override;
    bool IsEof() override;
    bool IsOpen() override;
    uint32_t Flush() override;

    // Opens a disk file and attaches to it, owned. Access 1 (read) takes
    // disposition 4 only; access 2 (write) takes 1, 2 or 16 (else 13); any
    // other access gives 12; 11 when already attached.
    virtual uint32_t OpenWithEncoding(const PString& path, uint32_t access, uint32_t disposition,
                                      uint32_t encoderType);
    // Takes an open inner file positioned at its start, for reading or for
    // writing chunks of the given encoder type. A failure rewinds the inner
    // file and lets go of it (deleting it when owned).
    virtual uint32_t Attach(PFile* inner, bool ownsInner, bool reading, uint32_t encoderType);

protected:
    PFileCryptoState m_V1;
};

class PFileCryptoV2 : public PFileCryptoV1 {
public:
    PFileCryptoV2() = default;
    ~PFileCryptoV2() override;

    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;
    uint32_t GetSize(int64_t* size) override;
    bool IsEof() override;
    bool IsOpen() override;
    uint32_t Flush() override;
    uint32_t Attach(PFile* inner, bool ownsInner, bool reading, uint32_t encoderType) override;

    // False while a version-1 file is being read.
    bool IsVersion2Mode() const { return m_Version2; }

protected:
    PFileCryptoState m_V2;
    bool m_Version2 = true;
};

// The container the rest of the system creates.
class PFileCrypto : public PFileCryptoV2 {
public:
    PFileCrypto() = default;
};

// A container when the path holds one, else the plain file; null with the
// error when neither opens, and null with 53 for a container of a version no
// reader supports.
PFile* OpenDecodedPath(const PString& path, uint32_t* error);

// A container reading the inner file (which stays the caller's) when it holds
// one; otherwise the inner file itself, rewound, with the container's code in
// *error. Null for 53, deleting the inner file too when asked.
PFile* OpenDecodedPFile(PFile* inner, bool deleteInnerOnFailure, uint32_t* error);

// Receives the fraction written so far before each piece, then 100 at the end.
typedef void (*PFileProgressFunction)(float progress);

// Writes a whole buffer to a new file, plain for type 0, else as a container
// of that encoder type: 0, 2 when the file cannot be opened, 4 when writing
// or closing fails.
uint32_t WriteBufferToFile(const PString& path, const void* bytes, uint32_t length, uint32_t encoderType,
                           PFileProgressFunction progress);
