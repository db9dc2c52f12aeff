// The page codec alone: key texts, keystreams against vectors computed
// outside this code, and the page layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/psqlcodec.h"

namespace {

// Reads two hex digits per step, so "0a1" yields the single byte 0x0a: the loop bound drops an odd
// last digit, and an empty string gives an empty vector.
std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Writes the high nibble first and in lower case, so expected strings compared with it must be
// lower case too.
std::string Hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Copies by iterator range so that zero bytes survive. The AES test keys begin with 00 and would
// come out empty if built as C strings.
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

uint32_t GetLe32(const uint8_t* p)
{
    // The top byte is cast before the shift because a promoted int would overflow for values from
    // 0x80 up. Bytes 00 11 22 33 give 0x33221100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Serves as 40 characters of key text. It is not decoded to 20 bytes, as the expected material in
// KeyTextTable repeats the characters themselves.
const char kSha1OfPassword[] = "5B471832015FA1C0345C6DCA049587F81D97175B";

TEST(PSqlCodec, KeyTextTable)
{
    const std::string hex40 = kSha1OfPassword;
    struct Case {
        std::string key;
        PSqlCodecKind kind;
        uint32_t prefix;
        // Characters skipped before the key material starts. It is 0 for a key without a
        // recognised prefix, whose whole text is then material.
        uint32_t keyLength;
        uint32_t reserve;
        std::string materialSource;  // repeated to keyLength
    } cases[] = {
        {"rc4:" + hex40, PSQLCODEC_KIND_RC4, 4, 256, 4, hex40},
        {"aes128:" + hex40, PSQLCODEC_KIND_AES128, 7, 16, 12, hex40},
        {"aes256:" + hex40, PSQLCODEC_KIND_AES256, 7, 32, 12, hex40},
        {"0123456789abcdef", PSQLCODEC_KIND_AES128, 0, 16, 12, "0123456789abcdef"},
        {"rc4:", PSQLCODEC_KIND_AES128, 0, 16, 12, "rc4:"},        // too short for the prefix
        {"aes256:", PSQLCODEC_KIND_AES128, 0, 16, 12, "aes256:"},  // likewise
        {"rc4:x", PSQLCODEC_KIND_RC4, 4, 256, 4, "x"},
        {"aes256:k", PSQLCODEC_KIND_AES256, 7, 32, 12, "k"},
        {"RC4:abc", PSQLCODEC_KIND_AES128, 0, 16, 12, "RC4:abc"},  // prefixes are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PSqlCodecKeyInfo info;
        PSqlCodecParseKey(c.key.data(), (int)c.key.size(), &info);
        EXPECT_FALSE(info.noKey);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.prefixLength, c.prefix);
        EXPECT_EQ(info.keyLength, c.keyLength);
        EXPECT_EQ(info.reserveBytes, c.reserve);
        std::string expected;
        // Repeats the source past keyLength, then cuts it: 40 characters for RC4 grow to 280 and
        // are trimmed to 256, while AES-128 keeps the first 16 of one copy. An empty
        // materialSource would loop forever, so each case needs at least one character.
        while (expected.size() < c.keyLength)
            expected += c.materialSource;
        expected.resize(c.keyLength);
        EXPECT_EQ(std::string((const char*)info.material, info.keyLength), expected);
    }

    // An empty key still reports 4 reserve bytes, although its kind is NONE.
    PSqlCodecKeyInfo empty;
    PSqlCodecParseKey("", 0, &empty);
    EXPECT_TRUE(empty.noKey);
    EXPECT_EQ(empty.kind, PSQLCODEC_KIND_NONE);
    EXPECT_EQ(empty.reserveBytes, 4u);
}

TEST(PSqlCodec, RemembersKeyCutToItsKind)
{
    std::string aes = std::string("aes128:") + kSha1OfPassword;
    PSqlCodec codec;
    ASSERT_EQ(codec.SetKey(aes.data(), (int)aes.size()), 0);
    int n = 0;
    const uint8_t* text = codec.GetKeyText(&n);
    // Of the 47 characters passed in, 23 are kept: the 7 of the prefix and the 16 that AES-128
    // uses.
    EXPECT_EQ(std::string((const char*)text, n), aes.substr(0, 7 + 16));

    std::string rc4 = std::string("rc4:") + kSha1OfPassword;
    PSqlCodec rc4Codec;
    ASSERT_EQ(rc4Codec.SetKey(rc4.data(), (int)rc4.size()), 0);
    text = rc4Codec.GetKeyText(&n);
    EXPECT_EQ(std::string((const char*)text, n), rc4);  // shorter than 4 + 256

    PSqlCodec none;
    ASSERT_EQ(none.SetKey("", 0), 0);
    EXPECT_FALSE(none.HasKey());
    // n still holds 44 from the RC4 key, so the zero check that follows proves the call writes the
    // length even when it returns null.
    EXPECT_EQ(none.GetKeyText(&n), nullptr);
    EXPECT_EQ(n, 0);
}

// Keystream of the 512-step RC4 for page 2 of a 1024-byte page with 4
// reserved bytes 01 02 03 04, from an implementation written apart from this
// one after the same description.
TEST(PSqlCodec, Rc4KeystreamMatchesReference)
{
    std::string key = std::string("rc4:") + kSha1OfPassword;
    PSqlCodec codec;
    ASSERT_EQ(codec.SetKey(key.data(), (int)key.size()), 0);
    const uint32_t pageSize = 1024, reserve = 4, usable = pageSize - reserve;
    // An all-zero page makes the encoded output equal to the keystream itself.
    std::vector<uint8_t> zero(pageSize, 0), out(pageSize);
    const uint8_t nonce[4] = {1, 2, 3, 4};
    ASSERT_TRUE(codec.EncodePage(zero.data(), out.data(), 2, pageSize, reserve, nonce));
    EXPECT_EQ(Hex(out.data(), 16), "4ca3f0eca6fc0a6b78a6be219e728967");
    // Offsets 1012 to 1019, the last encoded bytes before the nonce at 1020, show that the
    // keystream stays right to the end of the usable area.
    EXPECT_EQ(Hex(out.data() + usable - 8, 8), "5ac62b953fc17ecd");
    EXPECT_EQ(Hex(out.data() + usable, 4), "01020304");  // the nonce, plain
}

// The nonce block is chosen to be the FIPS-197 plaintext, so keystream block
// 0 must be the standard's ciphertext. Block i must be the encryption of
// block i - 1: a page whose nonce block is block i - 1 starts with block i.
TEST(PSqlCodec, AesKeystreamIsOutputFeedbackFromTheNonce)
{
    const uint32_t pageSize = 512, reserve = 12, usable = pageSize - reserve;
    struct Case {
        std::string key;
        const char* block0;
    } cases[] = {
        {Text(Bytes("000102030405060708090a0b0c0d0e0f")), "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"aes256:" + Text(Bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")),
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block0);
        PSqlCodec codec;
        ASSERT_EQ(codec.SetKey(c.key.data(), (int)c.key.size()), 0);
        std::vector<uint8_t> zero(pageSize, 0), out(pageSize), next(pageSize);
        std::vector<uint8_t> nonce = Bytes("00112233445566778899aabbccddeeff");
        // The first cipher input block is the page number in little-endian order followed by the
        // 12 nonce bytes. Splitting the 16-byte plaintext into page number 0x33221100 and the
        // remaining 12 bytes therefore feeds it in unchanged.
        ASSERT_TRUE(codec.EncodePage(zero.data(), out.data(), GetLe32(nonce.data()), pageSize, reserve, &nonce[4]));
        EXPECT_EQ(Hex(out.data(), 16), c.block0);
        EXPECT_EQ(memcmp(out.data() + usable, &nonce[4], reserve), 0);
        // With 500 usable bytes the last offset is 480, so blocks 1 to 30 are compared. Each input
        // block comes from out, which is why the re-encoded page goes into next.
        for (uint32_t offset = 16; offset + 16 <= usable; offset += 16) {
            const uint8_t* previous = out.data() + offset - 16;
            ASSERT_TRUE(codec.EncodePage(zero.data(), next.data(), GetLe32(previous), pageSize, reserve, previous + 4));
            ASSERT_EQ(memcmp(next.data(), out.data() + offset, 16), 0) << "block at " << offset;
        }
    }
}

TEST(PSqlCodec, PagesRoundTripWithFreshNonces)
{
    const std::string keys[] = {std::string("rc4:") + kSha1OfPassword, std::string("aes128:") + kSha1OfPassword,
                                std::string("aes256:") + kSha1OfPassword};
    const uint32_t pageSize = 4096;
    std::vector<uint8_t> plain(pageSize);
    // The step 7 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (uint32_t i = 0; i < pageSize; ++i)
        plain[i] = (uint8_t)(i * 7 + 3);
    // The 16 bytes are 15 characters plus the terminating zero. The copy must follow the fill,
    // which would otherwise overwrite it.
    memcpy(plain.data(), "SQLite format 3", 16);
    for (const std::string& key : keys) {
        SCOPED_TRACE(key.substr(0, 7));
        PSqlCodec codec;
        ASSERT_EQ(codec.SetKey(key.data(), (int)key.size()), 0);
        uint32_t reserve = codec.GetReserveBytes();
        uint32_t usable = pageSize - reserve;
        // Page 1 has header bytes that stay plain, page 2 is an ordinary page, and 70000 needs
        // more than 16 bits of page number.
        for (uint32_t pgno : {1u, 2u, 70000u}) {
            std::vector<uint8_t> a(pageSize), b(pageSize);
            // With a null nonce the codec supplies its own, which is what makes the two encodings
            // differ.
            ASSERT_TRUE(codec.EncodePage(plain.data(), a.data(), pgno, pageSize, reserve, nullptr));
            ASSERT_TRUE(codec.EncodePage(plain.data(), b.data(), pgno, pageSize, reserve, nullptr));
            EXPECT_NE(a, b) << "the same page twice must differ on disk";
            if (pgno == 1) {
                EXPECT_EQ(memcmp(a.data() + 16, plain.data() + 16, 8), 0);  // header bytes stay plain
                EXPECT_NE(memcmp(a.data(), plain.data(), 16), 0);
            }
            // A part of a page decrypts like the whole page.
            std::vector<uint8_t> part = a;
            // Decoding works in place, so it runs on a copy and leaves a intact for the full
            // decode below. Offset 24 lies 8 bytes into a 16-byte block, so the AES keystream has
            // to be entered mid-block.
            ASSERT_TRUE(codec.DecodeRange(part.data(), pgno, pageSize, reserve, 24, 40));
            EXPECT_EQ(memcmp(part.data() + 24, plain.data() + 24, 16), 0);
            for (std::vector<uint8_t>* page : {&a, &b}) {
                ASSERT_TRUE(codec.DecodePage(page->data(), pgno, pageSize, reserve));
                // Only the usable bytes are compared, since the reserved tail holds the nonce and
                // not page content.
                EXPECT_EQ(memcmp(page->data(), plain.data(), usable), 0);
            }
        }
    }
}

// Without a key, encoding is a plain copy of all 1024 bytes, including the 4 reserved ones, where
// no nonce is written. The output starts as zeros, so equality shows that the copy took place.
TEST(PSqlCodec, NoKeyLeavesPagesAlone)
{
    PSqlCodec codec;
    ASSERT_EQ(codec.SetKey(nullptr, 0), 0);
    std::vector<uint8_t> plain(1024, 0x5A), out(1024, 0);
    ASSERT_TRUE(codec.EncodePage(plain.data(), out.data(), 3, 1024, 4, nullptr));
    EXPECT_EQ(out, plain);
    ASSERT_TRUE(codec.DecodePage(out.data(), 3, 1024, 4));
    EXPECT_EQ(out, plain);
}

}  // namespace
