/*
 * Checks how ObdiiRawValue keeps at most eight bytes and turns them into numbers. The first test
 * walks one object through construction, Set, Reset and assignment; the other two run tables that
 * pair bytes, bit length and byte order with the expected number. Byte order decides which end is
 * most significant, and bit length matters only to the signed read, where it places the sign bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "obdii/obdiirawvalue.h"

namespace {

// The vector dies when this returns, so the tests rely on the value holding its own copy of the
// bytes. The count goes through uint8_t, so keep lists under 256 bytes.
ObdiiRawValue Make(std::vector<uint8_t> bytes, int32_t bitLength, int32_t byteOrder)
{
    return ObdiiRawValue(static_cast<uint8_t>(bytes.size()), bytes.data(), bitLength, byteOrder);
}

TEST(ObdiiRawValue, DefaultAndSet)
{
    ObdiiRawValue empty;
    EXPECT_EQ(empty.GetByteCount(), 0);
    EXPECT_EQ(empty.GetBitLength(), 0);
    EXPECT_EQ(empty.GetByteOrder(), 0);
    EXPECT_EQ(empty.GetTimeStamp(), 0u);
    EXPECT_EQ(empty.GetBytesAsUint32(), 0u);
    EXPECT_EQ(empty.GetBytesAsFloat64(), 0.0);

    // More than 8 bytes are cut to 8; bytes past the count read 0.
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ObdiiRawValue v(10, ten, 80, 1);
    EXPECT_EQ(v.GetByteCount(), 8);
    EXPECT_EQ(v.GetByte(7), 8);
    EXPECT_EQ(v.GetByte(8), 0);

    v.SetTimeStamp(1234);
    const uint8_t two[2] = {0xAB, 0xCD};
    v.Set(2, two, 16, 2);
    EXPECT_EQ(v.GetTimeStamp(), 1234u);
    EXPECT_EQ(v.GetByte(1), 0xCD);
    EXPECT_EQ(v.GetByte(2), 0);  // the old third byte is gone
    // Order 2 puts the first byte on top: 0xAB * 256 + 0xCD = 43981.
    EXPECT_EQ(v.GetBytesAsFloat64(), 0xABCD);

    v.Reset();
    EXPECT_EQ(v.GetByteCount(), 0);
    EXPECT_EQ(v.GetBitLength(), 0);
    EXPECT_EQ(v.GetByteOrder(), 0);
    EXPECT_EQ(v.GetByte(0), 0);
    // Reset drops bytes, bit length and byte order but leaves the time stamp, just as Set did
    // above.
    EXPECT_EQ(v.GetTimeStamp(), 1234u);

    // Copies are byte for byte.
    ObdiiRawValue copy = Make({0x12, 0x34}, 12, 2);
    copy.SetTimeStamp(9);
    ObdiiRawValue other;
    other = copy;
    EXPECT_EQ(other.GetBytesAsUint32(), 0x1234u);
    EXPECT_EQ(other.GetBitLength(), 12);
    EXPECT_EQ(other.GetTimeStamp(), 9u);
}

TEST(ObdiiRawValue, ByteOrders)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t byteOrder;
        uint32_t asUint32;
        double asFloat64;
    };
    const Case cases[] = {
        {{0x12, 0x34}, 2, 0x1234, 0x1234},
        {{0x12, 0x34}, 1, 0x3412, 0x3412},
        {{0x12, 0x34}, 0, 0x3412, 0x3412},  // any order but 2 is little-endian
        {{0x12, 0x34}, -7, 0x3412, 0x3412},
        // Only four bytes count for the integer, eight for the double.
        {{0x01, 0x00, 0x00, 0x00, 0x01}, 1, 1, 4294967297.0},
        {{0x01, 0x00, 0x00, 0x00, 0x01}, 2, 0x01000000, 4294967297.0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2, 0xFFFFFFFF, 18446744073709551615.0},
        {{0x80}, 2, 0x80, 128},
    };
    for (const Case& c : cases) {
        ObdiiRawValue v = Make(c.bytes, 8 * static_cast<int32_t>(c.bytes.size()), c.byteOrder);
        EXPECT_EQ(v.GetBytesAsUint32(), c.asUint32);
        // Exact comparison works because these are whole numbers. The literal for eight 0xFF bytes
        // is itself rounded to 2^64 as a double.
        EXPECT_EQ(v.GetBytesAsFloat64(), c.asFloat64);
    }
}

TEST(ObdiiRawValue, SignedReads)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t bitLength;
        int32_t byteOrder;
        double expected;
    };
    // The bytes FF FE read 65534. With 16 bits, bit 15 is set, so 65536 comes off and leaves -2;
    // with 17 bits, bit 16 is clear and 65534 stays. In the last row bit 47 lies beyond the four
    // bytes given, so the value stays positive.
    const Case cases[] = {
        {{0xFF, 0xFE}, 16, 2, -2},
        {{0xFF, 0xFE}, 17, 2, 65534},
        {{0xF6}, 8, 1, -10},
        {{0x76}, 8, 1, 118},
        {{0x08}, 4, 1, -8},
        {{0x07}, 4, 1, 7},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 32, 2, -1},
        // Bit length 0 signs at bit 31.
        {{0x7F, 0xFF, 0xFF, 0xFF}, 0, 2, 2147483647.0},
        {{0x80, 0x00, 0x00, 0x00}, 0, 2, -2147483648.0},
        {{0x00, 0x00, 0x00, 0x80}, 0, 1, -2147483648.0},
        // Wider fields sign at their own top bit, over all their bytes.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 40, 2, -2},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFE}, 40, 2, 549755813886.0},
        {{0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, 40, 1, -2},
        {{0x00, 0x80, 0x00, 0x00, 0x00}, 33, 2, 2147483648.0},
        {{0x01, 0x00, 0x00, 0x00, 0x00}, 33, 2, -4294967296.0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 64, 2, -1},
        {{0x00, 0x00, 0x00, 0x80}, 48, 1, 2147483648.0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Make(c.bytes, c.bitLength, c.byteOrder).GetBytesAsFloat64Signed(), c.expected) << "case " << i;
    }
    // The unsigned read of the same bytes ignores the sign bit.
    EXPECT_EQ(Make({0xFF, 0xFE}, 16, 2).GetBytesAsUint32(), 65534u);
}

}  // namespace
