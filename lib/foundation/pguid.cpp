/*
 * Makes random 128-bit GUIDs and writes them as text. PGuid::Create first tries PGuidCreateSystem,
 * which gives up at once when the kernel's generator is not ready, and falls back to
 * PGuidCreateRandom, which may wait. Both fetch 16 bytes through KernelRandom and hand them to
 * SetFromBytes, which stamps the version and variant bits.
 */
#include "foundation/pguid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Fills all 16 bytes from getrandom; false on any failure.
bool KernelRandom(uint8_t (&bytes)[16], unsigned flags)
{
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for the rest until all 16 are in.
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, flags);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(n);
    }
    return true;
}

void SetFromBytes(PGuid* guid, const uint8_t (&b)[16])
{
    std::memcpy(&guid->Data1, b, 4);
    std::memcpy(&guid->Data2, b + 4, 2);
    std::memcpy(&guid->Data3, b + 6, 2);
    std::memcpy(guid->Data4, b + 8, 8);
    // The masks keep the other random bits: 0xABCD becomes 0x4BCD in Data3, and 0xFF becomes 0xBF
    // in Data4[0].
    guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);   // version 4
    guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);  // variant 10
}

}  // namespace

bool PGuid::Set(uint32_t data1, uint16_t data2, uint16_t data3, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
{
    Data1 = data1;
    Data2 = data2;
    Data3 = data3;
    const uint8_t bytes[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
    std::memcpy(Data4, bytes, sizeof bytes);
    return true;
}

PString PGuid::ToString(bool braces) const
{
    PString text = PString::FromFormat(u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Data1, Data2, Data3, Data4[0],
                                       Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    if (braces) {
        text.Prepend(u'{');
        text.Append(u'}');
    }
    return text;
}

bool PGuid::Create()
{
    if (!PGuidCreateSystem(this))
        PGuidCreateRandom(this);
    return true;
}

bool PGuidCreateSystem(PGuid* guid)
{
    uint8_t bytes[16];
    if (!guid || !KernelRandom(bytes, GRND_NONBLOCK))
        return false;
    SetFromBytes(guid, bytes);
    return true;
}

bool PGuidCreateRandom(PGuid* guid)
{
    if (!guid)
        return false;
    uint8_t bytes[16];
    if (!KernelRandom(bytes, 0)) {
        // Without the system call the random device still reads the kernel's pool.
        std::random_device device;
        // Four 32-bit words overwrite the whole buffer, so whatever part a failed KernelRandom had
        // filled does not matter.
        for (size_t i = 0; i < sizeof bytes; i += 4) {
            uint32_t word = device();
            std::memcpy(bytes + i, &word, 4);
        }
    }
    SetFromBytes(guid, bytes);
    return true;
}
