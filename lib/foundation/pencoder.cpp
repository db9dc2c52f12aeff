#include "foundation/pencoder.h"

#include <bzlib.h>
#include <gcrypt.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/pgcrypt.h"

namespace {

// ---------------------------------------------------------------------------
// Configured values. Defaults are fixed for every build so installations can
// read each other's files:
//   key   = first 16 bytes of SHA-1("Drivalto encoded file container: IDEA key")
//   chain = SHA-1("Drivalto encoded file container: initial chaining value")

struct EncoderSettings {
    std::mutex lock;
    uint8_t ideaKey[PENCODER_IDEA_KEY_SIZE] = {0xE3, 0xCB, 0x05, 0xDA, 0x03, 0xD4, 0x9E, 0xE9,
                                               0x57, 0x83, 0x4D, 0x05, 0xDC, 0x21, 0x06, 0xEA};
    uint8_t chainValue[PENCODER_CHAIN_VALUE_SIZE] = {0xD9, 0x87, 0x78, 0x06, 0x16, 0xF9, 0x56, 0xEC, 0x72, 0x4F,
                                                     0xD4, 0x12, 0x22, 0x6B, 0x04, 0xE0, 0x2F, 0x87, 0xE3, 0x3E};
};

EncoderSettings& Settings()
{
    static EncoderSettings settings;
    return settings;
}

// Both directions of the setters and getters: one copy under the lock.
void CopySetting(uint8_t* to, const uint8_t* from, size_t n)
{
    std::lock_guard<std::mutex> hold(Settings().lock);
    std::memcpy(to, from, n);
}

// ---------------------------------------------------------------------------
// Output blocks.

// The text encoders leave ten zero bytes after the text, so it is also a C string.
const uint64_t kTextSlack = 10;

// A heap block under construction; freed unless released to the caller. A
// block may instead borrow the caller's buffer: it then never grows past it
// and frees nothing.
struct Block {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint8_t* borrowed = nullptr;
    uint64_t borrowedCapacity = 0;

    Block() = default;
    Block(uint8_t* buffer, uint64_t capacity) : borrowed(buffer), borrowedCapacity(capacity) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block()
    {
        if (!borrowed)
            std::free(data);
    }

    // capacity bytes (at least one, so success never hands out null).
    bool Allocate(uint64_t capacity)
    {
        size = 0;
        if (borrowed) {
            data = borrowed;
            return capacity <= borrowedCapacity;
        }
        std::free(data);
        data = nullptr;
        if (capacity > PENCODER_NO_LIMIT)
            return false;
        data = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
        return data != nullptr;
    }
    // For the text encoders: room for the text plus zeroed slack after it.
    bool AllocateText(uint64_t text)
    {
        if (!Allocate(text + kTextSlack))
            return false;
        std::memset(data + text, 0, kTextSlack);
        size = uint32_t(text);
        return true;
    }
    bool Resize(uint64_t capacity)
    {
        if (borrowed)
            return capacity <= borrowedCapacity;
        if (capacity > PENCODER_NO_LIMIT)
            return false;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, capacity ? capacity : 1));
        if (!grown)
            return false;
        data = grown;
        return true;
    }
    // The most a block can hold: a borrowed buffer's size, else no bound.
    uint64_t Room() const { return borrowed ? borrowedCapacity : UINT64_MAX; }
    // Only between blocks of their own.
    void Swap(Block& other)
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
    }
    void Release(uint8_t** out, uint32_t* outLength)
    {
        *out = data;
        *outLength = size;
        data = nullptr;
        size = 0;
    }
};

// ---------------------------------------------------------------------------
// Digests.

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Sha1VariantBlock(uint32_t h[5], const uint8_t* p)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    for (int i = 16; i < 80; ++i)
        w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void Sha1(const uint8_t* data, size_t length, uint8_t* digest)
{
    PGcryptInit();
    gcry_md_hash_buffer(GCRY_MD_SHA1, digest, data, length);
}

// ---------------------------------------------------------------------------
// Steps. Each takes the whole input and fills a fresh block; false means the
// step produced nothing.

bool StepCopy(const uint8_t* in, uint32_t n, Block& out)
{
    if (!out.Allocate(n))
        return false;
    if (n)
        std::memcpy(out.data, in, n);
    out.size = n;
    return true;
}

// Each whole 20-byte block is XORed with the chain, which then becomes the
// digest of the plain block; a short tail takes the leading chain bytes.
bool StepScramble(const uint8_t* in, uint32_t n, Block& out, bool encode, bool variant)
{
    if (!out.Allocate(n))
        return false;
    uint8_t chain[PENCODER_CHAIN_VALUE_SIZE];
    PEncoderGetInitialChainValue(chain);
    uint32_t pos = 0;
    for (; n - pos >= 20; pos += 20) {
        for (int j = 0; j < 20; ++j)
            out.data[pos + j] = in[pos + j] ^ chain[j];
        const uint8_t* plain = encode ? in + pos : out.data + pos;
        if (variant)
            Sha1Variant(plain, 20, chain);
        else
            Sha1(plain, 20, chain);
    }
    for (uint32_t j = 0; pos + j < n; ++j)
        out.data[pos + j] = in[pos + j] ^ chain[j];
    out.size = n;
    return true;
}

// IDEA in 64-bit cipher feedback from a zero vector; every call is one message.
bool StepIdea(const uint8_t* in, uint32_t n, Block& out, bool encode)
{
    if (!out.Allocate(n))
        return false;
    out.size = n;
    if (n == 0)
        return true;
    PGcryptInit();
    uint8_t key[PENCODER_IDEA_KEY_SIZE];
    PEncoderGetIdeaKey(key);
    const uint8_t iv[8] = {0};
    gcry_cipher_hd_t cipher;
    if (gcry_cipher_open(&cipher, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0))
        return false;
    bool ok = !gcry_cipher_setkey(cipher, key, sizeof key) && !gcry_cipher_setiv(cipher, iv, sizeof iv) &&
              !(encode ? gcry_cipher_encrypt(cipher, out.data, n, in, n) : gcry_cipher_decrypt(cipher, out.data, n, in, n));
    gcry_cipher_close(cipher);
    std::memset(key, 0, sizeof key);
    return ok;
}

// Decompression buffers start at six times the input and grow by the larger
// of the input and 256 KB, never past one byte over the caller's limit (that
// byte tells "too long" from "exactly the limit").
uint64_t FirstDecodeCapacity(uint32_t n, uint32_t limit) { return std::min<uint64_t>(6ull * n, uint64_t(limit) + 1); }
uint64_t NextDecodeCapacity(uint64_t capacity, uint32_t n, uint32_t limit)
{
    return std::min<uint64_t>(capacity + std::max<uint64_t>(n, 262144), uint64_t(limit) + 1);
}

bool StepBzip2Compress(const uint8_t* in, uint32_t n, Block& out)
{
    static char empty = 0;
    uint64_t capacity = uint64_t(n) + n / 100 + 600;
    for (;;) {
        if (!out.Allocate(capacity))
            return false;
        unsigned int produced = unsigned(capacity);
        int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data), &produced,
                                          n ? const_cast<char*>(reinterpret_cast<const char*>(in)) : &empty, n, 1, 0, 30);
        if (rc == BZ_OK) {
            out.size = produced;
            return true;
        }
        if (rc != BZ_OUTBUFF_FULL)
            return false;
        capacity += n;
    }
}

enum class Pumped { Ended, Going, Failed };

// Drives a streaming decompressor until its stream ends. pump(out, room,
// &roomLeft, &inputLeft) runs it once over the rest of the output buffer.
template <class Pump>
bool DecompressInto(Block& out, uint32_t n, uint32_t limit, Pump pump)
{
    if (n == 0)
        return false;
    uint64_t capacity = std::min(FirstDecodeCapacity(n, limit), out.Room());
    if (!out.Allocate(capacity))
        return false;
    uint64_t produced = 0;
    for (;;) {
        uint32_t roomLeft = 0, inputLeft = 0;
        Pumped state = pump(out.data + produced, uint32_t(capacity - produced), &roomLeft, &inputLeft);
        produced = capacity - roomLeft;
        if (state == Pumped::Ended) {
            if (produced > limit)
                return false;
            out.size = uint32_t(produced);
            return true;
        }
        if (state == Pumped::Failed)
            return false;
        if (roomLeft == 0) {
            if (capacity > limit || capacity >= out.Room())
                return false;
            capacity = std::min(NextDecodeCapacity(capacity, n, limit), out.Room());
            if (!out.Resize(capacity))
                return false;
        } else if (inputLeft == 0) {
            return false;  // the stream ends early
        }
    }
}

bool StepBzip2Decompress(const uint8_t* in, uint32_t n, Block& out, uint32_t limit)
{
    bz_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (BZ2_bzDecompressInit(&stream, 0, 1) != BZ_OK)
        return false;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream.avail_in = n;
    bool ok = DecompressInto(out, n, limit, [&](uint8_t* to, uint32_t room, uint32_t* roomLeft, uint32_t* inputLeft) {
        stream.next_out = reinterpret_cast<char*>(to);
        stream.avail_out = room;
        int rc = BZ2_bzDecompress(&stream);
        *roomLeft = stream.avail_out;
        *inputLeft = stream.avail_in;
        return rc == BZ_STREAM_END ? Pumped::Ended : rc == BZ_OK ? Pumped::Going : Pumped::Failed;
    });
    BZ2_bzDecompressEnd(&stream);
    return ok;
}

// One-call compress() and uncompress() set up and tear down some 300 KB of
// zlib state per call, and the container calls once per 32 KB chunk; so each
// thread keeps one stream per direction and resets it, which yields the same
// bytes as the one-call functions.
struct ZlibStreams {
    z_stream deflater;
    z_stream inflater;
    bool deflaterReady = false;
    bool inflaterReady = false;

    ~ZlibStreams()
    {
        if (deflaterReady)
            deflateEnd(&deflater);
        if (inflaterReady)
            inflateEnd(&inflater);
    }
    z_stream* Deflater()
    {
        if (!deflaterReady) {
            std::memset(&deflater, 0, sizeof deflater);
            deflaterReady = deflateInit(&deflater, Z_DEFAULT_COMPRESSION) == Z_OK;
        } else if (deflateReset(&deflater) != Z_OK) {
            return nullptr;
        }
        return deflaterReady ? &deflater : nullptr;
    }
    z_stream* Inflater()
    {
        if (!inflaterReady) {
            std::memset(&inflater, 0, sizeof inflater);
            inflaterReady = inflateInit(&inflater) == Z_OK;
        } else if (inflateReset(&inflater) != Z_OK) {
            return nullptr;
        }
        return inflaterReady ? &inflater : nullptr;
    }
};

thread_local ZlibStreams t_Zlib;

bool StepZlibCompress(const uint8_t* in, uint32_t n, Block& out)
{
    static const Bytef empty = 0;
    uint64_t capacity = compressBound(n);
    for (;;) {
        z_stream* stream = t_Zlib.Deflater();
        if (!stream || !out.Allocate(capacity))
            return false;
        stream->next_in = const_cast<Bytef*>(n ? in : &empty);
        stream->avail_in = n;
        stream->next_out = out.data;
        stream->avail_out = uInt(capacity);
        int rc = deflate(stream, Z_FINISH);
        if (rc == Z_STREAM_END) {
            out.size = uint32_t(stream->total_out);
            return true;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
        capacity += n;  // out of room: start again with a larger buffer
    }
}

bool StepZlibDecompress(const uint8_t* in, uint32_t n, Block& out, uint32_t limit)
{
    z_stream* stream = t_Zlib.Inflater();
    if (!stream)
        return false;
    stream->next_in = const_cast<Bytef*>(in);
    stream->avail_in = n;
    return DecompressInto(out, n, limit, [&](uint8_t* to, uint32_t room, uint32_t* roomLeft, uint32_t* inputLeft) {
        stream->next_out = to;
        stream->avail_out = room;
        // Finishing in one call lets zlib skip copying the output into its
        // sliding window; when the room runs out it simply goes on next time.
        int rc = inflate(stream, Z_FINISH);
        *roomLeft = stream->avail_out;
        *inputLeft = stream->avail_in;
        // Z_NEED_DICT, Z_DATA_ERROR and Z_MEM_ERROR fail; Z_BUF_ERROR only means no
        // progress or no room left.
        return rc == Z_STREAM_END ? Pumped::Ended : (rc == Z_OK || rc == Z_BUF_ERROR) ? Pumped::Going : Pumped::Failed;
    });
}

const char kHexDigits[] = "0123456789ABCDEF";
const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool StepHexEncode(const uint8_t* in, uint32_t n, Block& out)
{
    if (!out.AllocateText(2ull * n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        out.data[2 * i] = uint8_t(kHexDigits[in[i] >> 4]);
        out.data[2 * i + 1] = uint8_t(kHexDigits[in[i] & 15]);
    }
    return true;
}

// Characters outside the alphabet give whatever bits their low nibble holds.
inline uint8_t HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return uint8_t((c | 0x20) - 'a' + 10);
    return uint8_t(c & 15);
}

bool StepHexDecode(const uint8_t* in, uint32_t n, Block& out, uint32_t limit)
{
    uint32_t bytes = (n % 2) ? 0 : n / 2;  // odd or empty text: empty result
    if (bytes > limit || !out.Allocate(bytes))
        return false;
    for (uint32_t i = 0; i < bytes; ++i)
        out.data[i] = uint8_t(HexValue(in[2 * i]) << 4 | HexValue(in[2 * i + 1]));
    out.size = bytes;
    return true;
}

bool StepBase32Encode(const uint8_t* in, uint32_t n, Block& out)
{
    static const int kCharsForTail[5] = {0, 2, 4, 5, 7};
    if (!out.AllocateText((uint64_t(n) + 4) / 5 * 8))
        return false;
    uint8_t* o = out.data;
    for (uint32_t pos = 0; pos < n; pos += 5) {
        uint32_t take = std::min<uint32_t>(5, n - pos);
        uint64_t bits = 0;
        for (uint32_t j = 0; j < 5; ++j)
            bits = bits << 8 | (j < take ? in[pos + j] : 0);
        int chars = take == 5 ? 8 : kCharsForTail[take];
        for (int j = 0; j < 8; ++j)
            *o++ = uint8_t(j < chars ? kBase32Alphabet[(bits >> (35 - 5 * j)) & 31] : '=');
    }
    return true;
}

inline uint8_t Base32Value(uint8_t c)
{
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return uint8_t((c | 0x20) - 'a');
    if (c >= '2' && c <= '7')
        return uint8_t(c - '2' + 26);
    return 0;  // "=" and anything else
}

// Whole bytes in a group's unpadded characters: 1 "=" leaves 4, 3 leave 3,
// 4 leave 2, 6 leave 1.
inline uint32_t Base32GroupBytes(const uint8_t* group)
{
    int padding = 0;
    for (int j = 0; j < 8; ++j)
        padding += group[j] == '=';
    return uint32_t((8 - padding) * 5 / 8);
}

bool StepBase32Decode(const uint8_t* in, uint32_t n, Block& out, uint32_t limit)
{
    uint32_t groups = (n % 8) ? 0 : n / 8;  // empty or ragged text: empty result
    uint64_t bytes = 0;
    for (uint32_t g = 0; g < groups; ++g)
        bytes += Base32GroupBytes(in + 8 * g);
    if (bytes > limit || !out.Allocate(bytes))
        return false;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t* p = in + 8 * g;
        uint64_t bits = 0;
        for (int j = 0; j < 8; ++j)
            bits = bits << 5 | Base32Value(p[j]);
        uint32_t take = Base32GroupBytes(p);
        for (uint32_t j = 0; j < take; ++j)
            out.data[out.size++] = uint8_t(bits >> (32 - 8 * j));
    }
    return true;
}

bool StepBase64Encode(const uint8_t* in, uint32_t n, Block& out)
{
    if (!out.AllocateText((uint64_t(n) + 2) / 3 * 4))
        return false;
    uint8_t* o = out.data;
    for (uint32_t pos = 0; pos < n; pos += 3) {
        uint32_t take = std::min<uint32_t>(3, n - pos);
        uint32_t bits = uint32_t(in[pos]) << 16 | (take > 1 ? uint32_t(in[pos + 1]) << 8 : 0) |
                        (take > 2 ? uint32_t(in[pos + 2]) : 0);
        *o++ = uint8_t(kBase64Alphabet[bits >> 18 & 63]);
        *o++ = uint8_t(kBase64Alphabet[bits >> 12 & 63]);
        *o++ = uint8_t(take > 1 ? kBase64Alphabet[bits >> 6 & 63] : '=');
        *o++ = uint8_t(take > 2 ? kBase64Alphabet[bits & 63] : '=');
    }
    return true;
}

inline int Base64Value(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict: whole groups of four, alphabet characters only, at most two
// trailing "=".
bool StepBase64Decode(const uint8_t* in, uint32_t n, Block& out, uint32_t limit)
{
    if (n == 0)
        return out.Allocate(0);
    if (n < 4 || n % 4)
        return false;
    uint32_t padding = (in[n - 1] == '=') + (in[n - 1] == '=' && in[n - 2] == '=');
    uint32_t bytes = n / 4 * 3 - padding;
    if (bytes > limit || !out.Allocate(bytes))
        return false;
    uint32_t size = 0;
    for (uint32_t pos = 0; pos < n; pos += 4) {
        uint32_t bits = 0;
        for (uint32_t j = 0; j < 4; ++j) {
            int v = Base64Value(in[pos + j]);
            if (v < 0) {
                if (pos + j < n - padding)
                    return false;
                v = 0;
            }
            bits = bits << 6 | uint32_t(v);
        }
        uint32_t take = std::min<uint32_t>(3, bytes - size);
        for (uint32_t j = 0; j < take; ++j)
            out.data[size++] = uint8_t(bits >> (16 - 8 * j));
    }
    out.size = size;
    return true;
}

// One building-block type, in either direction. The limit bounds decoded output.
bool RunStep(uint32_t type, bool encode, const uint8_t* in, uint32_t n, Block& out, uint32_t limit)
{
    switch (type) {
    case PENCODER_COPY:
    case PENCODER_COPY_ALT:
        return (encode || n <= limit) && StepCopy(in, n, out);
    case PENCODER_SCRAMBLE_SHA1_VARIANT:
    case PENCODER_SCRAMBLE_SHA1:
        return (encode || n <= limit) && StepScramble(in, n, out, encode, type == PENCODER_SCRAMBLE_SHA1_VARIANT);
    case PENCODER_IDEA_CFB:
        return (encode || n <= limit) && StepIdea(in, n, out, encode);
    case PENCODER_BZIP2:
        return encode ? StepBzip2Compress(in, n, out) : StepBzip2Decompress(in, n, out, limit);
    case PENCODER_ZLIB:
        return encode ? StepZlibCompress(in, n, out) : StepZlibDecompress(in, n, out, limit);
    case PENCODER_HEX:
        return encode ? StepHexEncode(in, n, out) : StepHexDecode(in, n, out, limit);
    case PENCODER_BASE32:
        return encode ? StepBase32Encode(in, n, out) : StepBase32Decode(in, n, out, limit);
    case PENCODER_BASE64:
        return encode ? StepBase64Encode(in, n, out) : StepBase64Decode(in, n, out, limit);
    }
    return false;
}

// The building blocks of a type in encoding order; empty for an unknown type.
struct Chain {
    uint32_t steps[3];
    int count;
};

Chain ChainOf(uint32_t type)
{
    switch (type) {
    case PENCODER_COPY:
    case PENCODER_COPY_ALT:
    case PENCODER_SCRAMBLE_SHA1_VARIANT:
    case PENCODER_BZIP2:
    case PENCODER_IDEA_CFB:
    case PENCODER_ZLIB:
    case PENCODER_SCRAMBLE_SHA1:
    case PENCODER_HEX:
    case PENCODER_BASE32:
    case PENCODER_BASE64:
        return {{type, 0, 0}, 1};
    case PENCODER_BZIP2_SCRAMBLE2_IDEA:
        return {{PENCODER_BZIP2, PENCODER_SCRAMBLE_SHA1_VARIANT, PENCODER_IDEA_CFB}, 3};
    case PENCODER_ZLIB_SCRAMBLE2_IDEA:
        return {{PENCODER_ZLIB, PENCODER_SCRAMBLE_SHA1_VARIANT, PENCODER_IDEA_CFB}, 3};
    case PENCODER_BZIP2_SCRAMBLE7_IDEA:
        return {{PENCODER_BZIP2, PENCODER_SCRAMBLE_SHA1, PENCODER_IDEA_CFB}, 3};
    case PENCODER_ZLIB_SCRAMBLE7_IDEA:
        return {{PENCODER_ZLIB, PENCODER_SCRAMBLE_SHA1, PENCODER_IDEA_CFB}, 3};
    case PENCODER_ZLIB_BASE64:
        return {{PENCODER_ZLIB, PENCODER_BASE64, 0}, 2};
    }
    return {{0, 0, 0}, 0};
}

// Runs a type's steps (reversed for decoding), each on the previous output.
// An intermediate step that yields nothing ends the chain with result 1. The
// decoded length limit binds the last step only: the steps before it never
// produce more than they are given. The last step writes into target.
uint32_t RunChainInto(const void* data, uint32_t length, Block& target, uint32_t type, bool encode, uint32_t limit)
{
    Chain chain = ChainOf(type);
    if (chain.count == 0)
        return PENCODER_ERR_UNKNOWN_TYPE;
    if (!data && length)
        return PENCODER_ERR_STEP;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t n = length;
    Block current, next;
    for (int i = 0; i < chain.count; ++i) {
        bool last = i == chain.count - 1;
        uint32_t step = chain.steps[encode ? i : chain.count - 1 - i];
        if (!RunStep(step, encode, in, n, last ? target : next, last ? limit : PENCODER_NO_LIMIT))
            return PENCODER_ERR_STEP;
        if (last)
            break;
        if (next.size == 0)
            return PENCODER_ERR_STEP;
        current.Swap(next);
        in = current.data;
        n = current.size;
    }
    return PENCODER_OK;
}

uint32_t RunChain(const void* data, uint32_t length, uint8_t** out, uint32_t* outLength, uint32_t type, bool encode,
                  uint32_t limit)
{
    if (out)
        *out = nullptr;
    if (outLength)
        *outLength = 0;
    if (!out || !outLength)
        return ChainOf(type).count == 0 ? PENCODER_ERR_UNKNOWN_TYPE : PENCODER_ERR_STEP;
    Block result;
    uint32_t rc = RunChainInto(data, length, result, type, encode, limit);
    if (rc == PENCODER_OK)
        result.Release(out, outLength);
    return rc;
}

}  // namespace

uint32_t EncodeBuffer(const void* data, uint32_t length, uint8_t** out, uint32_t* outLength, uint32_t type)
{
    return RunChain(data, length, out, outLength, type, true, PENCODER_NO_LIMIT);
}

uint32_t DecodeBuffer(const void* data, uint32_t length, uint8_t** out, uint32_t* outLength, uint32_t type,
                      uint32_t maxOutput)
{
    return RunChain(data, length, out, outLength, type, false, maxOutput);
}

uint32_t DecodeBufferInto(const void* data, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength,
                          uint32_t type, uint32_t maxOutput)
{
    if (outLength)
        *outLength = 0;
    if (!outLength || (!out && capacity))
        return ChainOf(type).count == 0 ? PENCODER_ERR_UNKNOWN_TYPE : PENCODER_ERR_STEP;
    Block target(out, capacity);
    uint32_t rc = RunChainInto(data, length, target, type, false, maxOutput);
    if (rc == PENCODER_OK)
        *outLength = target.size;
    return rc;
}

void FreeEncodedBuffer(void* buffer) { std::free(buffer); }

uint32_t ComputeDigest(const void* data, uint32_t length, uint8_t* digest, uint32_t kind)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    switch (kind) {
    case PDIGEST_SHA1:
        Sha1(bytes, length, digest);
        return PENCODER_OK;
    case PDIGEST_SHA1_VARIANT:
        Sha1Variant(bytes, length, digest);
        return PENCODER_OK;
    }
    return PENCODER_ERR_DIGEST_KIND;
}

void Sha1Variant(const void* data, size_t length, uint8_t digest[20])
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t whole = length / 64 * 64;
    for (size_t pos = 0; pos < whole; pos += 64)
        Sha1VariantBlock(h, p + pos);
    // Padding: 0x80, zeros up to 56 mod 64, the bit length big-endian.
    uint8_t tail[128] = {0};
    size_t rest = length - whole;
    if (rest)
        std::memcpy(tail, p + whole, rest);
    tail[rest] = 0x80;
    size_t tailSize = rest < 56 ? 64 : 128;
    uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t pos = 0; pos < tailSize; pos += 64)
        Sha1VariantBlock(h, tail + pos);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = uint8_t(h[i] >> 24);
        digest[4 * i + 1] = uint8_t(h[i] >> 16);
        digest[4 * i + 2] = uint8_t(h[i] >> 8);
        digest[4 * i + 3] = uint8_t(h[i]);
    }
}

void PEncoderSetIdeaKey(const uint8_t key[16]) { CopySetting(Settings().ideaKey, key, PENCODER_IDEA_KEY_SIZE); }

void PEncoderGetIdeaKey(uint8_t key[16]) { CopySetting(key, Settings().ideaKey, PENCODER_IDEA_KEY_SIZE); }

void PEncoderSetInitialChainValue(const uint8_t value[20])
{
    CopySetting(Settings().chainValue, value, PENCODER_CHAIN_VALUE_SIZE);
}

void PEncoderGetInitialChainValue(uint8_t value[20])
{
    CopySetting(value, Settings().chainValue, PENCODER_CHAIN_VALUE_SIZE);
}
