/*
 * Turns a key text into key material and XORs a keystream over database pages. SetKey parses the
 * text and opens a cipher handle for the AES kinds; until it succeeds with a key, pages pass
 * through unchanged. Encoding puts the nonce bytes in the page's tail and decoding reads them from
 * there; both then go through ApplyKeystream, since a second XOR with the same keystream restores
 * the plain bytes. The AES handle and the scratch buffer change during a call, so calls on one
 * codec must not overlap.
 */
#include "foundation/psqlcodec.h"

#include <gcrypt.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/pgcrypt.h"

namespace {

// The page number's 4 bytes plus at most 255 reserved bytes, the largest count that fits the
// one-byte field in SQLite's header.
const uint32_t kMaxNonce = 4 + 255;

// minLength must be greater than the prefix's length: that keeps memcmp inside the key and leaves
// the caller at least one byte of material.
bool HasPrefix(const uint8_t* key, int length, const char* prefix, int minLength)
{
    int n = (int)strlen(prefix);
    return length >= minLength && memcmp(key, prefix, n) == 0;
}

}  // namespace

void PSqlCodecParseKey(const void* key, int length, PSqlCodecKeyInfo* info)
{
    *info = PSqlCodecKeyInfo();
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    if (!bytes || length <= 0)
        return;  // no key: pages plain, 4 reserved bytes

    info->noKey = false;
    // A prefix counts only when at least one byte of key material follows it;
    // a shorter text is AES-128 key material as a whole.
    if (HasPrefix(bytes, length, "rc4:", 5)) {
        info->kind = PSQLCODEC_KIND_RC4;
        info->prefixLength = 4;
        info->keyLength = 256;
        info->reserveBytes = 4;
    } else if (HasPrefix(bytes, length, "aes128:", 8)) {
        info->kind = PSQLCODEC_KIND_AES128;
        info->prefixLength = 7;
        info->keyLength = 16;
        info->reserveBytes = 12;
    } else if (HasPrefix(bytes, length, "aes256:", 8)) {
        info->kind = PSQLCODEC_KIND_AES256;
        info->prefixLength = 7;
        info->keyLength = 32;
        info->reserveBytes = 12;
    } else {
        info->kind = PSQLCODEC_KIND_AES128;
        info->prefixLength = 0;
        info->keyLength = 16;
        info->reserveBytes = 12;
    }
    // available is at least 1 here, so the modulo is defined. "rc4:abc" has 3 bytes of material,
    // repeated as abcabc... up to 256; material longer than keyLength is cut.
    const uint8_t* material = bytes + info->prefixLength;
    uint32_t available = (uint32_t)length - info->prefixLength;
    for (uint32_t k = 0; k < info->keyLength; ++k)
        info->material[k] = material[k % available];
}

PSqlCodec::PSqlCodec() {}

PSqlCodec::~PSqlCodec()
{
    if (m_Aes)
        gcry_cipher_close(static_cast<gcry_cipher_hd_t>(m_Aes));
    explicit_bzero(m_Info.material, sizeof(m_Info.material));
    if (!m_KeyText.empty())
        explicit_bzero(m_KeyText.data(), m_KeyText.size());
    if (!m_Scratch.empty())
        explicit_bzero(m_Scratch.data(), m_Scratch.size());
}

// Builds the new handle and key text in locals and replaces the members only when nothing more can
// fail, so after SQLITE_NOMEM the codec still works with its former key.
int PSqlCodec::SetKey(const void* key, int length)
{
    PSqlCodecKeyInfo info;
    PSqlCodecParseKey(key, length, &info);

    gcry_cipher_hd_t aes = nullptr;
    if (info.kind == PSQLCODEC_KIND_AES128 || info.kind == PSQLCODEC_KIND_AES256) {
        PGcryptInit();
        int algo = info.kind == PSQLCODEC_KIND_AES128 ? GCRY_CIPHER_AES128 : GCRY_CIPHER_AES256;
        if (gcry_cipher_open(&aes, algo, GCRY_CIPHER_MODE_OFB, 0))
            return SQLITE_NOMEM;
        if (gcry_cipher_setkey(aes, info.material, info.keyLength)) {
            gcry_cipher_close(aes);
            return SQLITE_NOMEM;
        }
    }
    std::vector<uint8_t> text;
    try {
        if (!info.noKey) {
            // "aes128:" followed by 20 bytes keeps 7 + 16 = 23 bytes; a shorter text is kept
            // whole, not repeated as the material is.
            size_t keep = std::min<size_t>((size_t)length, info.prefixLength + info.keyLength);
            text.assign(static_cast<const uint8_t*>(key), static_cast<const uint8_t*>(key) + keep);
        }
    } catch (const std::bad_alloc&) {
        if (aes)
            gcry_cipher_close(aes);
        return SQLITE_NOMEM;
    }

    if (m_Aes)
        gcry_cipher_close(static_cast<gcry_cipher_hd_t>(m_Aes));
    if (!m_KeyText.empty())
        explicit_bzero(m_KeyText.data(), m_KeyText.size());
    m_Aes = aes;
    m_Info = info;
    m_KeyText.swap(text);
    explicit_bzero(info.material, sizeof(info.material));
    return SQLITE_OK;
}

const uint8_t* PSqlCodec::GetKeyText(int* length) const
{
    *length = (int)m_KeyText.size();
    return m_KeyText.empty() ? nullptr : m_KeyText.data();
}

bool PSqlCodec::EncodePage(const uint8_t* plain, uint8_t* out, uint32_t pgno, uint32_t pageSize,
                           uint32_t reserveBytes, const uint8_t* nonce)
{
    if (m_Info.noKey) {
        memcpy(out, plain, pageSize);
        return true;
    }
    // At least 24 usable bytes are needed, because the plain header field of page 1 ends at byte
    // 23.
    if (reserveBytes >= pageSize || pageSize - reserveBytes < 24)
        return false;
    uint32_t usable = pageSize - reserveBytes;
    memcpy(out, plain, usable);
    // The nonce must be in the output before ApplyKeystream runs, which reads it from there;
    // decoding later finds the same bytes in the stored page.
    if (nonce)
        memcpy(out + usable, nonce, reserveBytes);
    else if (reserveBytes)
        sqlite3_randomness((int)reserveBytes, out + usable);
    if (!ApplyKeystream(out, 0, usable, pgno, out + usable, reserveBytes))
        return false;
    // Page 1 keeps the page size, format versions, reserved count and
    // payload fractions readable.
    if (pgno == 1)
        memcpy(out + 16, plain + 16, 8);
    return true;
}

bool PSqlCodec::DecodePage(uint8_t* page, uint32_t pgno, uint32_t pageSize, uint32_t reserveBytes)
{
    return DecodeRange(page, pgno, pageSize, reserveBytes, 0, pageSize);
}

bool PSqlCodec::DecodeRange(uint8_t* page, uint32_t pgno, uint32_t pageSize, uint32_t reserveBytes, uint32_t begin,
                            uint32_t end)
{
    if (m_Info.noKey)
        return true;
    if (reserveBytes >= pageSize || pageSize - reserveBytes < 24)
        return false;
    uint32_t usable = pageSize - reserveBytes;
    // The reserved tail is never transformed. With 4096-byte pages and 12 reserved bytes, usable
    // is 4084, so a range of 4000 to 4096 stops at 4084 and one starting at 4084 has nothing to
    // do.
    end = std::min(end, usable);
    if (begin >= end)
        return true;
    // These 8 bytes are stored plain, so the XOR would garble them; they are saved first and put
    // back, whichever part of the page the range covers.
    uint8_t header[8];
    if (pgno == 1)
        memcpy(header, page + 16, 8);
    if (!ApplyKeystream(page, begin, end, pgno, page + usable, reserveBytes))
        return false;
    if (pgno == 1)
        memcpy(page + 16, header, 8);
    return true;
}

bool PSqlCodec::ApplyKeystream(uint8_t* data, uint32_t begin, uint32_t end, uint32_t pgno, const uint8_t* reserved,
                               uint32_t reserveBytes)
{
    uint8_t nonce[kMaxNonce];
    // 12 reserved bytes give a nonce of 16 bytes, 4 reserved bytes one of 8. The page number in
    // front makes the nonces of two pages differ even when their reserved bytes are equal.
    uint32_t nonceLength = 4 + std::min(reserveBytes, kMaxNonce - 4);
    nonce[0] = (uint8_t)pgno;
    nonce[1] = (uint8_t)(pgno >> 8);
    nonce[2] = (uint8_t)(pgno >> 16);
    nonce[3] = (uint8_t)(pgno >> 24);
    memcpy(nonce + 4, reserved, nonceLength - 4);
    bool ok = m_Info.kind == PSQLCODEC_KIND_RC4 ? ApplyRc4(data, begin, end, nonce, nonceLength)
                                                : ApplyAes(data, begin, end, nonce, nonceLength);
    explicit_bzero(nonce, sizeof(nonce));
    return ok;
}

bool PSqlCodec::ApplyRc4(uint8_t* data, uint32_t begin, uint32_t end, const uint8_t* nonce, uint32_t nonceLength)
{
    // Word-sized table entries: byte entries cost partial-register stalls.
    uint32_t s[256];
    uint8_t t[256];
    for (uint32_t k = 0; k < 256; ++k) {
        s[k] = k;
        // Mixes key and nonce into one 256-byte schedule key; an 8-byte nonce repeats 32 times
        // over it.
        t[k] = m_Info.material[k] ^ nonce[k % nonceLength];
    }
    // The schedule runs through the table twice.
    uint32_t j = 0;
    for (uint32_t step = 0; step < 512; ++step) {
        uint32_t i = step & 255;
        j = (j + s[i] + t[i]) & 255;
        std::swap(s[i], s[j]);
    }
    // Generation keeps the j the schedule left.
    uint32_t i = 0;
    auto next = [&]() {
        i = (i + 1) & 255;
        uint32_t si = s[i];
        j = (j + si) & 255;
        uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return (uint8_t)s[(si + sj) & 255];
    };
    uint32_t n = 0;
    // The keystream can only be produced from its start, so the bytes before begin are generated
    // and dropped to keep data[n] paired with keystream byte n.
    for (; n < begin; ++n)
        next();
    // For the range 0 to 5 this handles bytes 0 to 3 in two rounds, and the test below takes byte
    // 4.
    for (; n + 1 < end; n += 2) {  // two bytes a round: less loop overhead
        uint8_t k0 = next();
        uint8_t k1 = next();
        data[n] ^= k0;
        data[n + 1] ^= k1;
    }
    if (n < end)
        data[n] ^= next();
    explicit_bzero(s, sizeof(s));
    explicit_bzero(t, sizeof(t));
    return true;
}

bool PSqlCodec::ApplyAes(uint8_t* data, uint32_t begin, uint32_t end, const uint8_t* nonce, uint32_t nonceLength)
{
    gcry_cipher_hd_t aes = static_cast<gcry_cipher_hd_t>(m_Aes);
    if (!aes)
        return false;
    // A nonce shorter than 16 bytes is padded with zeros, a longer one cut. Setting the vector for
    // each call restarts the keystream, so pages can be handled in any order.
    uint8_t iv[16] = {};
    memcpy(iv, nonce, std::min<uint32_t>(nonceLength, 16));
    if (gcry_cipher_setiv(aes, iv, sizeof(iv)))
        return false;
    if (begin == 0)  // output feedback XORs the keystream in place
        return gcry_cipher_encrypt(aes, data, end, nullptr, 0) == 0;

    // A part of a page: the keystream up to its end, then XOR the part.
    try {
        if (m_Scratch.size() < end)
            m_Scratch.resize(end);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Encrypting zeros yields the bare keystream. For the range 100 to 200, 200 bytes are
    // generated and the last 100 are used.
    memset(m_Scratch.data(), 0, end);
    if (gcry_cipher_encrypt(aes, m_Scratch.data(), end, nullptr, 0))
        return false;
    for (uint32_t n = begin; n < end; ++n)
        data[n] ^= m_Scratch[n];
    return true;
}
