#pragma once
// Page encryption of the system's SQLite databases. Both databases are stored
// in this page format, so its bytes are a stored format:
//
//   bytes 0 .. U-1   plain page XOR keystream (U = page size - reserved bytes)
//   bytes U .. P-1   the page's nonce bytes, stored plain
//   page 1, 16..23   plain, so that SQLite can read the page size and the
//                    reserved count before any key is known
//
// The nonce of page N is N as 4 little-endian bytes followed by the page's
// reserved bytes, which are fresh random bytes on every write. The keystream
// comes from RC4 (key schedule run for 512 steps) or from AES-128/AES-256 in
// output feedback mode started from the nonce.
//
// PSqlCodec holds one parsed key and transforms pages; the SQLite file layer
// that applies it to every page on its way to and from the disk is in
// psqlcodecvfs.h.

#include <cstdint>
#include <vector>

enum PSqlCodecKind : int {
    PSQLCODEC_KIND_NONE = 0,  // empty key text: pages stay plain
    PSQLCODEC_KIND_RC4 = 1,
    PSQLCODEC_KIND_AES128 = 2,
    PSQLCODEC_KIND_AES256 = 3,
};

// A key text taken apart: "rc4:", "aes128:" or "aes256:" and the key
// material, or no prefix (AES-128), or empty (no key).
struct PSqlCodecKeyInfo {
    bool noKey = true;
    PSqlCodecKind kind = PSQLCODEC_KIND_NONE;
    uint32_t prefixLength = 0;
    uint32_t keyLength = 0;     // 256 (RC4), 16 (AES-128), 32 (AES-256), 0 (none)
    uint32_t reserveBytes = 4;  // reserved bytes per page the kind asks for
    uint8_t material[256] = {};  // the bytes after the prefix, repeated to keyLength
};

void PSqlCodecParseKey(const void* key, int length, PSqlCodecKeyInfo* info);

class PSqlCodec {
public:
    PSqlCodec();
    ~PSqlCodec();
    PSqlCodec(const PSqlCodec&) = delete;
    PSqlCodec& operator=(const PSqlCodec&) = delete;

    // Parses the key text and prepares the cipher. SQLite result code: 0, or
    // 7 (no memory) when the cipher could not be set up. An empty text gives
    // a codec without a key, which leaves every page as it is.
    int SetKey(const void* key, int length);
    bool HasKey() const { return !m_Info.noKey; }
    PSqlCodecKind GetKind() const { return m_Info.kind; }
    uint32_t GetReserveBytes() const { return m_Info.reserveBytes; }
    // The key text as given, cut to the prefix plus the kind's key length.
    const uint8_t* GetKeyText(int* length) const;

    // Encrypts a page of pageSize bytes whose last reserveBytes bytes are the
    // nonce space. The nonce bytes come from `nonce` (reserveBytes bytes) or,
    // when null, fresh from SQLite's random source. False when no work
    // memory could be had; the output is then untouched.
    bool EncodePage(const uint8_t* plain, uint8_t* out, uint32_t pgno, uint32_t pageSize, uint32_t reserveBytes,
                    const uint8_t* nonce);
    // Decrypts a whole page in place (the nonce bytes stay as they are).
    bool DecodePage(uint8_t* page, uint32_t pgno, uint32_t pageSize, uint32_t reserveBytes);
    // Decrypts only bytes begin..end-1 of the page in place, for reads of a
    // part of a page; the page's nonce bytes must be present.
    bool DecodeRange(uint8_t* page, uint32_t pgno, uint32_t pageSize, uint32_t reserveBytes, uint32_t begin,
                     uint32_t end);

private:
    // XORs keystream bytes begin..end-1 (end <= usable size) onto data[begin..end).
    bool ApplyKeystream(uint8_t* data, uint32_t begin, uint32_t end, uint32_t pgno, const uint8_t* reserved,
                        uint32_t reserveBytes);
    bool ApplyRc4(uint8_t* data, uint32_t begin, uint32_t end, const uint8_t* nonce, uint32_t nonceLength);
    bool ApplyAes(uint8_t* data, uint32_t begin, uint32_t end, const uint8_t* nonce, uint32_t nonceLength);

    PSqlCodecKeyInfo m_Info;
    std::vector<uint8_t> m_KeyText;
    void* m_Aes = nullptr;  // gcry_cipher_hd_t in output feedback mode
    std::vector<uint8_t> m_Scratch;
};
