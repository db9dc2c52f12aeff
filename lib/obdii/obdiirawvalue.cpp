#include "obdii/obdiirawvalue.h"

#include <cstring>

void ObdiiRawValue::Set(uint8_t count, const uint8_t* bytes, int32_t bitLength, int32_t byteOrder)
{
    if (count > kMaxBytes)
        count = kMaxBytes;
    if (!bytes)
        count = 0;
    std::memset(m_Bytes, 0, sizeof(m_Bytes));
    if (count)
        std::memcpy(m_Bytes, bytes, count);
    m_ByteCount = count;
    m_BitLength = bitLength;
    m_ByteOrder = byteOrder;
}

uint32_t ObdiiRawValue::GetBytesAsUint32() const
{
    return static_cast<uint32_t>(ReadBytes(m_ByteCount < 4 ? m_ByteCount : 4));
}

uint64_t ObdiiRawValue::ReadBytes(uint32_t count) const
{
    uint64_t value = 0;
    if (m_ByteOrder == kByteOrderBigEndian) {
        for (uint32_t i = 0; i < count; ++i)
            value = (value << 8) | m_Bytes[i];
    } else {
        for (uint32_t i = 0; i < count; ++i)
            value |= static_cast<uint64_t>(m_Bytes[i]) << (8 * i);
    }
    return value;
}

double ObdiiRawValue::GetBytesAsFloat64() const
{
    // Accumulated in floating point, byte by byte, so that eight-byte values
    // round exactly as the values already scaled and stored were rounded.
    double value = 0;
    if (m_ByteOrder == kByteOrderBigEndian) {
        for (uint32_t i = 0; i < m_ByteCount; ++i)
            value = value * 256 + m_Bytes[i];
    } else {
        double weight = 1;
        for (uint32_t i = 0; i < m_ByteCount; ++i) {
            value += m_Bytes[i] * weight;
            weight *= 256;
        }
    }
    return value;
}

double ObdiiRawValue::GetBytesAsFloat64Signed() const
{
    if (m_BitLength > 32) {
        // A 32-bit mask would wrap here and sign these fields at the wrong
        // bit; sign the whole field at its own top bit instead.
        uint64_t value = ReadBytes(m_ByteCount);
        uint32_t bits = m_BitLength < 64 ? static_cast<uint32_t>(m_BitLength) : 64;
        if (bits < 64) {
            uint64_t sign = uint64_t(1) << (bits - 1);
            if (value & sign)
                value |= ~((sign << 1) - 1);
        }
        return static_cast<double>(static_cast<int64_t>(value));
    }
    uint32_t value = GetBytesAsUint32();
    uint32_t sign = uint32_t(1) << ((static_cast<uint32_t>(m_BitLength) - 1) & 31);
    if (value & sign)
        return static_cast<double>(static_cast<int32_t>(value | (0u - sign)));
    return static_cast<double>(value);
}
