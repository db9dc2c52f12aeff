#pragma once
// Numbered data encoders: one pair of calls turns a byte buffer into an
// encoded buffer and back. The encoded file container records the type of
// every chunk and XML blobs carry theirs, so each type's bytes are a stored
// format: files of earlier installations are read with the same numbers.
//
// Results are blocks from the C allocator, released with FreeEncodedBuffer.
// Every call keeps its working state to itself; any thread may encode and
// decode at any time.

#include <cstddef>
#include <cstdint>

enum PEncoderType : uint32_t {
    PENCODER_COPY = 0,
    PENCODER_COPY_ALT = 1,
    PENCODER_SCRAMBLE_SHA1_VARIANT = 2,  // XOR chain with Sha1Variant
    PENCODER_BZIP2 = 3,
    PENCODER_IDEA_CFB = 5,
    PENCODER_ZLIB = 6,
    PENCODER_SCRAMBLE_SHA1 = 7,  // XOR chain with SHA-1
    PENCODER_HEX = 8,
    PENCODER_BASE32 = 9,
    PENCODER_BASE64 = 10,
    PENCODER_BZIP2_SCRAMBLE2_IDEA = 100,  // 3, 2, 5
    PENCODER_ZLIB_SCRAMBLE2_IDEA = 101,   // 6, 2, 5
    PENCODER_BZIP2_SCRAMBLE7_IDEA = 102,  // 3, 7, 5
    PENCODER_ZLIB_SCRAMBLE7_IDEA = 103,   // 6, 7, 5: the container's default
    PENCODER_ZLIB_BASE64 = 104,           // 6, 10: XML blobs
};

enum PEncoderResult : uint32_t {
    PENCODER_OK = 0,
    PENCODER_ERR_STEP = 1,  // a step produced no output: out of memory, bad data, over the limit
    PENCODER_ERR_DIGEST_KIND = 12,
    PENCODER_ERR_UNKNOWN_TYPE = 13,
};

enum PDigestKind : uint32_t {
    PDIGEST_SHA1_VARIANT = 0,
    PDIGEST_SHA1 = 1,
};

enum : uint32_t {
    PENCODER_IDEA_KEY_SIZE = 16,
    PENCODER_CHAIN_VALUE_SIZE = 20,
    PENCODER_DIGEST_SIZE = 20,
    // DecodeBuffer without a limit: anything a 32-bit length can hold.
    PENCODER_NO_LIMIT = 0xFFFFFFFFu,
};

// Encodes length bytes with the given type. On success *out is a new block
// (never null, followed by a zero byte for the text encoders) and *outLength
// its size; on failure *out is null and *outLength 0.
uint32_t EncodeBuffer(const void* data, uint32_t length, uint8_t** out, uint32_t* outLength, uint32_t type);

// The inverse of EncodeBuffer. A result longer than maxOutput bytes fails with
// PENCODER_ERR_STEP before it is allocated in full: callers decoding data from
// outside set the most they accept, so a hostile stream cannot make them
// allocate more.
uint32_t DecodeBuffer(const void* data, uint32_t length, uint8_t** out, uint32_t* outLength, uint32_t type,
                      uint32_t maxOutput = PENCODER_NO_LIMIT);

// DecodeBuffer into the caller's buffer of capacity bytes, which the
// decoders work in directly (no block of their own, no copy). With capacity
// above maxOutput every result DecodeBuffer gives fits; a result that needs
// more room than capacity fails with PENCODER_ERR_STEP, leaving the buffer's
// bytes unspecified.
uint32_t DecodeBufferInto(const void* data, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength,
                          uint32_t type, uint32_t maxOutput = PENCODER_NO_LIMIT);

void FreeEncodedBuffer(void* buffer);

// 20 bytes of SHA-1 (kind 1) or Sha1Variant (kind 0) into digest; any other
// kind gives 12 and writes nothing.
uint32_t ComputeDigest(const void* data, uint32_t length, uint8_t* digest, uint32_t kind);

// SHA-1 except that every 64-byte block, padding included, is read as sixteen
// little-endian words. Scramble type 2 (and composites 100, 101) chain on it.
void Sha1Variant(const void* data, size_t length, uint8_t digest[20]);

// The product's fixed values the encoders are configured with: the IDEA key of
// type 5 and the initial chaining value of types 2 and 7. They start at the
// built-in defaults; the application may replace them from its settings.
// Installations that exchange files must use the same values. Never log them.
void PEncoderSetIdeaKey(const uint8_t key[16]);
void PEncoderGetIdeaKey(uint8_t key[16]);
void PEncoderSetInitialChainValue(const uint8_t value[20]);
void PEncoderGetInitialChainValue(uint8_t value[20]);
