#pragma once
// The raw reply bits of one parameter from one ECU, before scaling: up to 8
// bytes with their count, the field's bit length, the byte order and a time
// stamp. A plain value of fixed size, copied byte for byte.

#include <cstdint>

class ObdiiRawValue {
public:
    enum { kMaxBytes = 8 };
    // Byte order 2 puts the first byte most significant; every other value
    // puts it least significant.
    enum { kByteOrderLittleEndian = 1, kByteOrderBigEndian = 2 };

    ObdiiRawValue() { Set(0, nullptr, 0, 0); }
    ObdiiRawValue(uint8_t count, const uint8_t* bytes, int32_t bitLength, int32_t byteOrder)
    {
        Set(count, bytes, bitLength, byteOrder);
    }

    // Zeroes the bytes and copies count of them (at most 8); the time stamp
    // keeps its value.
    void Set(uint8_t count, const uint8_t* bytes, int32_t bitLength, int32_t byteOrder);
    void Reset() { Set(0, nullptr, 0, 0); }

    uint8_t GetByteCount() const { return m_ByteCount; }
    int32_t GetBitLength() const { return m_BitLength; }
    int32_t GetByteOrder() const { return m_ByteOrder; }
    uint32_t GetTimeStamp() const { return m_TimeStamp; }
    void SetTimeStamp(uint32_t timeStamp) { m_TimeStamp = timeStamp; }
    // 0 at or beyond the count.
    uint8_t GetByte(uint32_t position) const { return position < m_ByteCount && position < kMaxBytes ? m_Bytes[position] : 0; }

    // The first min(count, 4) bytes in the value's byte order.
    uint32_t GetBytesAsUint32() const;
    // The first min(count, 8) bytes in the value's byte order.
    double GetBytesAsFloat64() const;
    // Sign-extended at the bit length: fields of up to 32 bits (and a bit
    // length of 0 or below, which signs at bit 31) read the first four bytes;
    // wider fields read up to eight bytes and sign at their own top bit.
    double GetBytesAsFloat64Signed() const;

private:
    // The first count bytes (at most 8) in the value's byte order.
    uint64_t ReadBytes(uint32_t count) const;

    uint8_t m_ByteCount;
    uint8_t m_Bytes[kMaxBytes];
    int32_t m_BitLength;
    uint32_t m_TimeStamp = 0;
    int32_t m_ByteOrder;
};
