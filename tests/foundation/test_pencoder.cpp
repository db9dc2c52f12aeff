/*
 * Checks the encoders, decoders and digests of foundation/pencoder.h against fixed vectors, zlib's
 * own output, a reference loop written out here, and round trips. Most tests go through Enc and
 * Dec, which hand a string to Run; Run calls the library, copies the result into a Coded and frees
 * the library's buffer, so the tests compare plain values. The IDEA key and the initial chaining
 * value live outside the calls, so a test that changes one must put it back, or the tests after it
 * would encode with the wrong value.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/pencoder.h"

namespace {

struct Coded {
    // 99 is a result that no test expects, so an unset code cannot pass for success.
    uint32_t rc = 99;
    bool isNull = true;
    std::string bytes;
    bool zeroAfter = false;  // the byte after the result is 0
};

Coded Run(bool encode, const std::string& in, uint32_t type, uint32_t limit = PENCODER_NO_LIMIT)
{
    // Both outputs start as junk because the library must set them even when it fails. An out left
    // at 1 would be read as a buffer below, and an n left at 12345 would fail the check for 0.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t n = 12345;
    Coded c;
    // The limit reaches decoding only; encoding has no such parameter.
    c.rc = encode ? EncodeBuffer(in.data(), uint32_t(in.size()), &out, &n, type)
                  : DecodeBuffer(in.data(), uint32_t(in.size()), &out, &n, type, limit);
    c.isNull = out == nullptr;
    if (out) {
        c.bytes.assign(reinterpret_cast<char*>(out), n);
        // This reads one byte past the reported size, which the text encodings must provide: a
        // zero that n does not count. For other types and for decoding the byte is not looked at
        // and zeroAfter stays false.
        if (type >= PENCODER_HEX && type <= PENCODER_BASE64 && encode)
            c.zeroAfter = out[n] == 0;
    } else {
        EXPECT_EQ(n, 0u);
    }
    // Reached after a failure too, with a null pointer. The bytes were copied above, so nothing in
    // c refers to the freed buffer.
    FreeEncodedBuffer(out);
    return c;
}
Coded Enc(const std::string& in, uint32_t type) { return Run(true, in, type); }
Coded Dec(const std::string& in, uint32_t type, uint32_t limit = PENCODER_NO_LIMIT)
{
    return Run(false, in, type, limit);
}

std::string Hex(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string Pattern(size_t n)
{
    // The bytes run 3, 10, 17 and so on, and repeat only after 256 because 7 is odd. Neighbouring
    // 20-byte blocks therefore differ, and a block decoded with the wrong chain value shows.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + 3) & 255);
    return s;
}

std::string RandomBytes(size_t n, unsigned seed)
{
    // The standard fixes the output of mt19937, so a seed gives the same bytes everywhere. Such
    // bytes hardly compress, unlike LogText.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen());
    return s;
}

// Log-like text: compresses well but not trivially.
std::string LogText(size_t n)
{
    std::string s;
    std::mt19937 gen(7);
    while (s.size() < n)
        s += "frame," + std::to_string(gen() % 100000) + ",RPM," + std::to_string(700 + gen() % 6000) + "\r\n";
    // The loop adds whole lines and may overshoot, so the text is cut to exactly n and can end in
    // the middle of a line.
    s.resize(n);
    return s;
}

// 4 is missing on purpose: UnknownTypesAndBadArguments expects it to be refused, like 11 and 105
// just past the two ranges.
const uint32_t kAllTypes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 100, 101, 102, 103, 104};

// Swaps in a configured value for one test and puts the old one back.
class KeyOverride {
public:
    explicit KeyOverride(const uint8_t key[16])
    {
        // The old key must be read before the new one is set, or the destructor would put the
        // override back.
        PEncoderGetIdeaKey(m_Saved);
        PEncoderSetIdeaKey(key);
    }
    // A destructor does this so that the key also comes back when a failed ASSERT leaves the test
    // early.
    ~KeyOverride() { PEncoderSetIdeaKey(m_Saved); }

private:
    uint8_t m_Saved[16];
};

TEST(Encoder, TextEncodingsMatchKnownVectors)
{
    // Each row is checked in both directions, so text must be exactly what the encoder writes,
    // padding and upper case included. For "fo" the bits 01100110 01101111 split into 011001,
    // 100110 and 1111 filled up to 111100, which are 25, 38 and 60: "Zm8" and one "=". Plain data
    // with a zero byte needs an explicit length, because a string built from a bare literal would
    // stop there.
    struct Case {
        uint32_t type;
        std::string plain, text;
    } cases[] = {
        {8, std::string("\x0A\xFF", 2), "0AFF"},
        {8, "", ""},
        {8, std::string("\x00\x12\xab", 3), "0012AB"},
        {9, std::string(1, '\0'), "AA======"},
        {9, "", ""},
        {9, "f", "MY======"},
        {9, "fo", "MZXQ===="},
        {9, "foo", "MZXW6==="},
        {9, "foob", "MZXW6YQ="},
        {9, "fooba", "MZXW6YTB"},
        {9, "foobar", "MZXW6YTBOI======"},
        {10, std::string(1, '\0'), "AA=="},
        {10, "", ""},
        {10, "f", "Zg=="},
        {10, "fo", "Zm8="},
        {10, "foo", "Zm9v"},
        {10, "foobar", "Zm9vYmFy"},
        {10, "\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        Coded e = Enc(c.plain, c.type);
        EXPECT_EQ(e.rc, 0u);
        EXPECT_FALSE(e.isNull);
        EXPECT_EQ(e.bytes, c.text);
        // Holds for the empty rows too: a result of length 0 is still a buffer, and its first byte
        // is the zero.
        EXPECT_TRUE(e.zeroAfter);
        Coded d = Dec(c.text, c.type);
        EXPECT_EQ(d.rc, 0u);
        EXPECT_EQ(d.bytes, c.plain);
    }
}

TEST(Encoder, TextDecodingRules)
{
    // The text types treat bad input differently. Hex with an odd number of digits and base32
    // whose length is not a multiple of 8 succeed with an empty result, while base64 reports
    // PENCODER_ERR_STEP. Base32 also accepts padding between groups, where base64 refuses
    // "QQ==QUJD".
    struct Case {
        uint32_t type;
        std::string text;
        uint32_t rc;
        std::string plain;
    } cases[] = {
        {8, "0aff", 0, "\x0A\xFF"},
        {8, "0AF", 0, ""},  // odd length: empty result
        {9, "my======", 0, "f"},
        {9, "MZXW6YTBOI", 0, ""},  // not a multiple of 8
        {9, "MZXW6===MZXW6===", 0, "foofoo"},
        {10, "QQ", PENCODER_ERR_STEP, ""},
        {10, "QQ==", 0, "A"},
        {10, "QUI=", 0, "AB"},
        {10, "QQ===", PENCODER_ERR_STEP, ""},
        {10, "Q===", PENCODER_ERR_STEP, ""},
        {10, "QQ=A", PENCODER_ERR_STEP, ""},
        {10, "QQ!A", PENCODER_ERR_STEP, ""},
        {10, "QQ==QUJD", PENCODER_ERR_STEP, ""},
        {10, "Zm9v\n", PENCODER_ERR_STEP, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        Coded d = Dec(c.text, c.type);
        EXPECT_EQ(d.rc, c.rc);
        EXPECT_EQ(d.bytes, c.plain);
        // An empty success still has a buffer, so a caller tells it from a failure by the code or
        // the pointer, not by the length.
        EXPECT_EQ(d.isNull, c.rc != 0);
    }
}

TEST(Encoder, EmptyInputs)
{
    // For these types nothing in gives nothing out. Types 3 and 6 are checked apart, since their
    // streams carry a header even without data.
    for (uint32_t type : {0, 1, 2, 5, 7, 8, 9, 10}) {
        SCOPED_TRACE(type);
        Coded e = Enc("", type);
        EXPECT_EQ(e.rc, 0u);
        EXPECT_FALSE(e.isNull);
        EXPECT_EQ(e.bytes, "");
        Coded d = Dec("", type);
        EXPECT_EQ(d.rc, 0u);
        EXPECT_EQ(d.bytes, "");
    }
    // Compressors give a complete stream of no data.
    Coded z = Enc("", 6);
    ASSERT_EQ(z.rc, 0u);
    EXPECT_EQ(z.bytes.substr(0, 2), "\x78\x9C");
    Coded b = Enc("", 3);
    ASSERT_EQ(b.rc, 0u);
    EXPECT_EQ(b.bytes.substr(0, 4), "BZh1");
    for (const Coded* c : {&z, &b}) {
        Coded d = Dec(c->bytes, c == &z ? 6 : 3);
        EXPECT_EQ(d.rc, 0u);
        EXPECT_FALSE(d.isNull);
        EXPECT_EQ(d.bytes, "");
    }
    // A composite whose first decoding step yields nothing fails.
    for (uint32_t type : {100, 101, 102, 103, 104})
        EXPECT_EQ(Dec("", type).rc, PENCODER_ERR_STEP) << type;
}

TEST(Encoder, EveryTypeRoundTrips)
{
    // Lengths 19, 20 and 21 lie around the 20-byte block of types 2 and 7, and 45 is two blocks
    // and a tail of 5. The zeros shrink to almost nothing and the random bytes hardly at all, so
    // decoders meet both extremes of expansion.
    std::vector<std::string> inputs = {"", "x", Pattern(19), Pattern(20), Pattern(21), Pattern(45), LogText(32768),
                                       RandomBytes(32768, 1), LogText(100000), std::string(70000, '\0')};
    for (uint32_t type : kAllTypes) {
        for (const auto& in : inputs) {
            SCOPED_TRACE(std::to_string(type) + " length " + std::to_string(in.size()));
            Coded e = Enc(in, type);
            ASSERT_EQ(e.rc, 0u);
            Coded d = Dec(e.bytes, type);
            ASSERT_EQ(d.rc, 0u);
            // Compared inside EXPECT_TRUE so that a failure does not print up to 100000 bytes.
            EXPECT_TRUE(d.bytes == in);
            // Into the caller's buffer: the same bytes when they fit, a
            // failure when the buffer is a byte short.
            std::vector<uint8_t> room(in.size() + 1, 0xEE);
            // No input is 7 bytes long, so a count left unset cannot pass. The spare byte in room
            // gives even the empty input a real buffer.
            uint32_t n = 7;
            ASSERT_EQ(DecodeBufferInto(e.bytes.data(), uint32_t(e.bytes.size()), room.data(), uint32_t(room.size()), &n,
                                       type),
                      0u);
            EXPECT_EQ(n, in.size());
            EXPECT_TRUE(std::string(reinterpret_cast<char*>(room.data()), n) == in);
            // The empty input has no buffer a byte too short: 0 - 1 would wrap to 4294967295 and
            // offer far more room than exists.
            if (!in.empty()) {
                EXPECT_EQ(DecodeBufferInto(e.bytes.data(), uint32_t(e.bytes.size()), room.data(), uint32_t(in.size() - 1),
                                           &n, type),
                          uint32_t(PENCODER_ERR_STEP));
                EXPECT_EQ(n, 0u);
            }
        }
    }
}

TEST(Encoder, CompressedStreamsAreStandard)
{
    std::string in = LogText(50000);
    Coded z = Enc(in, 6);
    ASSERT_EQ(z.rc, 0u);
    EXPECT_EQ(z.bytes.substr(0, 2), "\x78\x9C");  // RFC 1950, default level
    std::vector<Bytef> oneCall(compressBound(uLong(in.size())));
    // Goes in as the capacity of oneCall and comes back as the length of the stream.
    uLongf oneCallSize = uLongf(oneCall.size());
    ASSERT_EQ(compress(oneCall.data(), &oneCallSize, reinterpret_cast<const Bytef*>(in.data()), uLong(in.size())), Z_OK);
    EXPECT_TRUE(z.bytes == std::string(reinterpret_cast<char*>(oneCall.data()), oneCallSize));  // zlib's compress()
    Coded b = Enc(in, 3);
    ASSERT_EQ(b.rc, 0u);
    EXPECT_EQ(b.bytes.substr(0, 4), "BZh1");  // 100 KB blocks
    // 104 is base64 text of the zlib stream.
    Coded t = Enc(in, 104);
    ASSERT_EQ(t.rc, 0u);
    EXPECT_EQ(Dec(t.bytes, 10).bytes, z.bytes);
}

TEST(Encoder, ScramblesChainOnTheDigestOfThePlainBlock)
{
    uint8_t chain[20];
    PEncoderGetInitialChainValue(chain);
    std::string in = Pattern(45);
    for (uint32_t type : {2u, 7u}) {
        SCOPED_TRACE(type);
        // Reference: blocks of 20 XOR the chain, chain = H(plain block), tail XOR leading chain bytes.
        std::string expect(45, '\0');
        uint8_t c[20];
        std::memcpy(c, chain, 20);
        for (size_t pos = 0; pos < 45; pos += 20) {
            for (size_t j = 0; j < 20 && pos + j < 45; ++j)
                expect[pos + j] = char(in[pos + j] ^ c[j]);
            // Only a full block moves the chain on. With 45 bytes that happens at pos 0 and 20; at
            // pos 40 the last 5 bytes use the chain as it stands.
            if (pos + 20 <= 45)
                ComputeDigest(in.data() + pos, 20, c, type == 2 ? PDIGEST_SHA1_VARIANT : PDIGEST_SHA1);
        }
        Coded e = Enc(in, type);
        ASSERT_EQ(e.rc, 0u);
        EXPECT_TRUE(e.bytes == expect);
        EXPECT_TRUE(Dec(e.bytes, type).bytes == in);
    }
    std::string s2 = Enc(in, 2).bytes, s7 = Enc(in, 7).bytes;
    // The first block meets the same initial chain value in both types. The digest kind matters
    // only from byte 20 on.
    EXPECT_EQ(s2.substr(0, 20), s7.substr(0, 20));
    EXPECT_NE(s2.substr(20), s7.substr(20));
}

TEST(Encoder, IdeaIsCipherFeedbackOverStandardIdea)
{
    // Key and block from the published IDEA test vector:
    // E(0000 0001 0002 0003) = 11FB ED2B 0198 6DE5.
    const uint8_t key[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    const uint8_t x[8] = {0, 0, 0, 1, 0, 2, 0, 3};
    KeyOverride keyed(key);
    // The first keystream block is E(0).
    std::string e0 = Enc(std::string(8, '\0'), 5).bytes;
    ASSERT_EQ(e0.size(), 8u);
    // Choose the first plain block so its ciphertext is x; the second
    // keystream block is then E(x), seen through a zero plain block.
    std::string plain(16 + 3, '\0');
    // Cipher feedback XORs each plain block with the encryption of the ciphertext block before it.
    // The first block becomes (x ^ E(0)) ^ E(0) = x, and the second, being zero, becomes E(x)
    // itself.
    for (int i = 0; i < 8; ++i)
        plain[i] = char(x[i] ^ uint8_t(e0[i]));
    Coded e = Enc(plain, 5);
    ASSERT_EQ(e.rc, 0u);
    ASSERT_EQ(e.bytes.size(), plain.size());
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(e.bytes.data()), 8), "0000000100020003");
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(e.bytes.data()) + 8, 8), "11FBED2B01986DE5");
    // Each call starts again from the zero vector; the tail decodes too.
    EXPECT_EQ(Enc(plain, 5).bytes, e.bytes);
    EXPECT_EQ(Dec(e.bytes, 5).bytes, plain);
}

TEST(Encoder, ConfiguredValuesChangeTheOutput)
{
    std::string in = LogText(1000);
    std::string before = Enc(in, 103).bytes;
    uint8_t other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    {
        // The inner block ends the override, so the encoding after it runs with the old key again.
        KeyOverride keyed(other);
        std::string after = Enc(in, 103).bytes;
        EXPECT_NE(after, before);
        EXPECT_EQ(Dec(after, 103).bytes, in);
    }
    EXPECT_EQ(Enc(in, 103).bytes, before);

    uint8_t saved[20], zero[20] = {0};
    PEncoderGetInitialChainValue(saved);
    // No guard object restores this value, so only EXPECT may stand between the two calls; an
    // ASSERT could leave the zero chain set for later tests.
    PEncoderSetInitialChainValue(zero);
    EXPECT_EQ(Enc(Pattern(20), 7).bytes, Pattern(20));  // first block XOR 0
    PEncoderSetInitialChainValue(saved);
}

TEST(Encoder, DefaultValuesFollowTheirDerivation)
{
    // Compared without printing: these are the product's fixed secrets.
    const char keyText[] = "Drivalto encoded file container: IDEA key";
    const char chainText[] = "Drivalto encoded file container: initial chaining value";
    uint8_t digest[20], value[20];
    // sizeof counts the closing zero of the literal; taking 1 off hashes the characters alone.
    ComputeDigest(keyText, sizeof keyText - 1, digest, PDIGEST_SHA1);
    PEncoderGetIdeaKey(value);
    // The key has 16 bytes, so only the front of the 20-byte digest is compared.
    EXPECT_TRUE(std::memcmp(value, digest, 16) == 0);
    ComputeDigest(chainText, sizeof chainText - 1, digest, PDIGEST_SHA1);
    PEncoderGetInitialChainValue(value);
    EXPECT_TRUE(std::memcmp(value, digest, 20) == 0);
}

TEST(Encoder, Digests)
{
    uint8_t d[20];
    EXPECT_EQ(ComputeDigest("abc", 3, d, PDIGEST_SHA1), 0u);
    EXPECT_EQ(Hex(d, 20), "A9993E364706816ABA3E25717850C26C9CD0D89D");

    // Vectors from an independent implementation (Python, words unpacked
    // little-endian); the lengths straddle the padding boundaries. Message
    // byte i is (7i + 3) mod 256.
    struct Case {
        // SHA-1 padding adds at least 9 bytes, so 55 fills one 64-byte block exactly (55 + 9 = 64)
        // and 56 spills into a second. 119 and 120 do the same one block later.
        size_t length;
        const char* digest;
    } cases[] = {
        {0, "9844F81E1408F6ECB932137D33BED7CFDCF518A3"},   {55, "4939FFADB99B30F851F1C557F2449DBA511BBE12"},
        {56, "4F8A29E7F92A63856ECAB4B2D21DA4EF736175DC"},  {63, "9584864E35B6C0186B375A425A43E065F2BE63BD"},
        {64, "F55C10C2467332EF5A575BEB5D8A24B0ADB3BC69"},  {119, "638A9D1157457B024253152AFF3CE278EB246248"},
        {120, "8F547CC183429F65A8C089947D17677832616B36"}, {1000, "C8031D8BBA3CF011381F19289023DD5BC88B03D5"},
    };
    EXPECT_EQ(ComputeDigest("abc", 3, d, PDIGEST_SHA1_VARIANT), 0u);
    EXPECT_EQ(Hex(d, 20), "14C20690F653FB16396E4F804C9DAFB46E513D4F");
    for (const auto& c : cases) {
        std::string m = Pattern(c.length);
        EXPECT_EQ(ComputeDigest(m.data(), uint32_t(m.size()), d, PDIGEST_SHA1_VARIANT), 0u);
        EXPECT_EQ(Hex(d, 20), c.digest) << c.length;
        uint8_t direct[20];
        Sha1Variant(m.data(), m.size(), direct);
        EXPECT_EQ(std::memcmp(direct, d, 20), 0);
    }

    // An unknown digest kind must leave the caller's buffer alone, whereas a failing EncodeBuffer
    // resets its outputs.
    std::memset(d, 0x5A, sizeof d);
    EXPECT_EQ(ComputeDigest("abc", 3, d, 2), PENCODER_ERR_DIGEST_KIND);
    EXPECT_EQ(Hex(d, 20), "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A");  // untouched
}

TEST(Encoder, UnknownTypesAndBadArguments)
{
    for (uint32_t type : {4u, 11u, 99u, 105u, 0xFFFFFFFFu}) {
        Coded e = Enc("abc", type);
        EXPECT_EQ(e.rc, PENCODER_ERR_UNKNOWN_TYPE) << type;
        EXPECT_TRUE(e.isNull);
        EXPECT_EQ(Dec("abc", type).rc, PENCODER_ERR_UNKNOWN_TYPE) << type;
    }
    uint8_t* out = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(EncodeBuffer(nullptr, 5, &out, &n, 0), PENCODER_ERR_STEP);
    EXPECT_EQ(out, nullptr);
}

TEST(Encoder, CorruptStreamsFailWithoutOutput)
{
    std::string in = LogText(20000);
    // Only types that can notice damage are listed. Types 2 and 7 are a plain XOR without a check
    // and would just decode to other bytes.
    for (uint32_t type : {3u, 6u, 100u, 101u, 102u, 103u, 104u}) {
        SCOPED_TRACE(type);
        std::string e = Enc(in, type).bytes;
        // Cut short.
        Coded cut = Dec(e.substr(0, e.size() / 2), type);
        EXPECT_EQ(cut.rc, PENCODER_ERR_STEP);
        EXPECT_TRUE(cut.isNull);
        // Damaged where the compressed stream starts.
        std::string bad = e;
        // For type 6 the second byte turns from 9C to C9. A zlib header read as a number must be a
        // multiple of 31: 0x789C is 31 * 996, but 0x78C9 leaves 14. In type 3 the change breaks
        // the "BZh" signature.
        bad[1] ^= 0x55;
        bad[2] ^= 0x55;
        Coded d = Dec(bad, type);
        EXPECT_EQ(d.rc, PENCODER_ERR_STEP);
        EXPECT_TRUE(d.isNull);
    }
    // A zlib stream that asks for a preset dictionary.
    EXPECT_EQ(Dec(std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8), 6).rc, PENCODER_ERR_STEP);
}

TEST(Encoder, DecodeLimitStopsOversizedOutput)
{
    // A small stream that expands a thousandfold.
    std::string zeros(1 << 20, '\0');
    for (uint32_t type : {3u, 6u, 103u, 104u}) {
        SCOPED_TRACE(type);
        std::string e = Enc(zeros, type).bytes;
        EXPECT_LT(e.size(), 8192u);
        EXPECT_EQ(Dec(e, type, 32768).rc, PENCODER_ERR_STEP);
        // The limit is inclusive: one byte less than the 1048576 of output fails, and exactly that
        // many succeeds.
        EXPECT_EQ(Dec(e, type, (1 << 20) - 1).rc, PENCODER_ERR_STEP);
        Coded exact = Dec(e, type, 1 << 20);
        EXPECT_EQ(exact.rc, 0u);
        EXPECT_EQ(exact.bytes.size(), size_t(1) << 20);
    }
    // Length-keeping and text types honour it too.
    EXPECT_EQ(Dec(Pattern(100), 0, 99).rc, PENCODER_ERR_STEP);
    EXPECT_EQ(Dec(Pattern(100), 0, 100).rc, 0u);
    // The limit counts decoded bytes, not text. These 8 characters give the 6 bytes "foobar", so 5
    // is too small and 6 is enough.
    EXPECT_EQ(Dec("Zm9vYmFy", 10, 5).rc, PENCODER_ERR_STEP);
    EXPECT_EQ(Dec("Zm9vYmFy", 10, 6).rc, 0u);
    EXPECT_EQ(Dec("00112233", 8, 3).rc, PENCODER_ERR_STEP);
    EXPECT_EQ(Dec("MZXW6YTBOI======", 9, 5).rc, PENCODER_ERR_STEP);
}

TEST(Encoder, ThreadsEncodeAtTheSameTime)
{
    std::string in = LogText(100000);
    std::vector<std::thread> threads;
    // Each thread writes its own int, so no lock is needed. A vector<bool> would pack the flags
    // into shared bytes and make the threads race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it. The rest is taken by reference, which
        // holds because the threads are joined before those variables go away.
        threads.emplace_back([&, t] {
            uint32_t type = t % 2 ? 100 : 103;
            for (int i = 0; i < 5; ++i) {
                Coded e = Enc(in, type);
                Coded d = Dec(e.bytes, type);
                ok[t] += e.rc == 0 && d.rc == 0 && d.bytes == in;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Each good round adds 1, so every thread must reach 5.
    EXPECT_EQ(ok, std::vector<int>(4, 5));
}

}  // namespace
