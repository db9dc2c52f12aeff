/*
 * Encodes small PNG images in memory, decodes them with PGDecodePng or PGDecodePngFromMemory and
 * compares the pixels with values computed separately here. Valid input of several colour types
 * and bit depths must become premultiplied 32-bit words. Damaged input must return a null pointer
 * and leave the size outputs alone. Other tests fix which libpng warnings are tolerated and how
 * early an oversized image is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pgraphics/pgimage.h"
#include "pgraphics/pgpng.h"
#include "pngtesthelpers.h"

namespace {

using pngtest::Bytes;

// A pixel with straight colour, not yet multiplied by its alpha, as it stands in the PNG.
struct Rgba {
    uint8_t r, g, b, a;
};

// The decoded form of a straight pixel: c x a / 255 rounded to nearest,
// stored as the native word A R G B.
uint32_t ExpectedWord(const Rgba& p)
{
    if (p.a == 0)
        return 0;
    // Adding half the divisor before the integer division rounds to nearest, and doubling both
    // sides keeps that half whole. For c = 1 and a = 128 this is (256 + 255) / 510 = 1, where the
    // exact value is 0.502. For c = 200 it is 51455 / 510 = 100, from 100.39.
    auto scale = [&](uint32_t c) { return (c * p.a * 2 + 255) / 510; };
    return uint32_t(p.a) << 24 | scale(p.r) << 16 | scale(p.g) << 8 | scale(p.b);
}

// Owns the decoded buffer and frees it on destruction, also when pixels is null after a failed
// decode. It must not be copied, since both copies would free the same buffer; that is why Decode
// fills one passed by reference.
struct Decoded {
    uint8_t* pixels = nullptr;
    int width = -1;
    int height = -1;
    ~Decoded() { PGFreePixels(pixels); }
    uint32_t Word(int x, int y) const
    {
        uint32_t w;
        // Copying the bytes avoids reading a 32-bit word through a byte pointer that may not be
        // aligned for it. Coordinates are not checked, so tests compare the size first.
        std::memcpy(&w, pixels + (static_cast<size_t>(y) * width + x) * 4, 4);
        return w;
    }
};

// Overwrites the pointer without freeing what was there, so use a fresh Decoded for each call.
void Decode(const Bytes& png, Decoded& out)
{
    out.pixels = PGDecodePngFromMemory(&out.width, &out.height, png.data(), png.size());
}

// Takes int because computed values such as v[0] << 4 | v[1] could not stand in a braced list of
// bytes without a cast. Values must lie in 0 to 255, since the cast keeps just the low byte.
Bytes Row(std::initializer_list<int> values)
{
    Bytes row;
    for (int v : values)
        row.push_back(static_cast<uint8_t>(v));
    return row;
}

// The rows in image are packed as the PNG stores them, while expected has one straight pixel per
// entry, with pixel (x, y) at y * width + x.
struct FormatCase {
    const char* name;
    pngtest::Image image;
    std::vector<Rgba> expected;  // row by row
};

std::vector<FormatCase> FormatCases()
{
    std::vector<FormatCase> cases;
    {
        FormatCase c{"rgb8", {}, {}};
        c.image.width = 2, c.image.height = 2, c.image.colorType = PNG_COLOR_TYPE_RGB;
        c.image.rows = {Row({255, 0, 0, 0, 255, 0}), Row({0, 0, 255, 10, 20, 30})};
        c.expected = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}};
        cases.push_back(c);
    }
    {
        FormatCase c{"rgba8", {}, {}};
        c.image.width = 4, c.image.height = 1, c.image.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // The alpha values include both edges: a pixel of alpha 0 must lose its colour and become
        // the word 0, and white at alpha 1 becomes 1 in all four channels.
        c.image.rows = {Row({255, 0, 0, 128, 1, 2, 3, 0, 200, 100, 50, 255, 255, 255, 255, 1})};
        c.expected = {{255, 0, 0, 128}, {1, 2, 3, 0}, {200, 100, 50, 255}, {255, 255, 255, 1}};
        cases.push_back(c);
    }
    {
        FormatCase c{"gray1", {}, {}};
        c.image.width = 8, c.image.height = 1, c.image.colorType = PNG_COLOR_TYPE_GRAY, c.image.bitDepth = 1;
        // Eight pixels share one byte with the leftmost in the highest bit, and a set bit expands
        // to 255.
        c.image.rows = {Row({0xB2})};  // 1011 0010
        for (int bit : {1, 0, 1, 1, 0, 0, 1, 0}) {
            uint8_t v = bit ? 255 : 0;
            c.expected.push_back({v, v, v, 255});
        }
        cases.push_back(c);
    }
    {
        FormatCase c{"grayalpha16", {}, {}};
        c.image.width = 2, c.image.height = 1, c.image.colorType = PNG_COLOR_TYPE_GRAY_ALPHA, c.image.bitDepth = 16;
        // Each 16-bit sample is stored high byte first and cut to that byte: gray 0x1234 gives
        // 0x12 and alpha 0x8000 gives 0x80.
        c.image.rows = {Row({0x12, 0x34, 0xFF, 0xFF, 0xAB, 0x00, 0x80, 0x00})};
        c.expected = {{0x12, 0x12, 0x12, 0xFF}, {0xAB, 0xAB, 0xAB, 0x80}};
        cases.push_back(c);
    }
    {
        FormatCase c{"palette2_with_transparency", {}, {}};
        c.image.width = 4, c.image.height = 1, c.image.colorType = PNG_COLOR_TYPE_PALETTE, c.image.bitDepth = 2;
        c.image.palette = {{10, 20, 30}, {200, 0, 100}, {0, 0, 255}, {1, 2, 3}};
        // Shorter than the palette, which PNG permits: entries 2 and 3 have no alpha given and are
        // opaque.
        c.image.paletteAlpha = {0, 128};
        c.image.rows = {Row({0x1B})};  // indexes 0 1 2 3
        c.expected = {{10, 20, 30, 0}, {200, 0, 100, 128}, {0, 0, 255, 255}, {1, 2, 3, 255}};
        cases.push_back(c);
    }
    {
        FormatCase c{"gray8_with_transparent_level", {}, {}};
        c.image.width = 3, c.image.height = 1, c.image.colorType = PNG_COLOR_TYPE_GRAY;
        c.image.hasTransparentColor = true;
        // Gray level 7 stands for transparent, so the first pixel gets alpha 0 and its neighbour
        // at level 8 stays opaque.
        c.image.transparentColor.gray = 7;
        c.image.rows = {Row({7, 8, 255})};
        c.expected = {{7, 7, 7, 0}, {8, 8, 8, 255}, {255, 255, 255, 255}};
        cases.push_back(c);
    }
    {
        FormatCase c{"rgb16_interlaced", {}, {}};
        // Interlacing works in blocks of 8 x 8, so a width of 9 runs into a second block and a
        // height of 7 leaves the block incomplete. Red identifies the column and green the row, so
        // a misplaced pixel shows. The largest values are 160, 180 and 140, which fit a byte.
        c.image.width = 9, c.image.height = 7, c.image.colorType = PNG_COLOR_TYPE_RGB, c.image.bitDepth = 16;
        c.image.interlaced = true;
        for (int y = 0; y < 7; y++) {
            Bytes row;
            for (int x = 0; x < 9; x++) {
                uint8_t r = uint8_t(x * 20), g = uint8_t(y * 30), b = uint8_t((x + y) * 10);
                for (uint8_t v : {r, g, b}) {
                    row.push_back(v);
                    row.push_back(0x7F);  // the low byte is dropped
                }
                c.expected.push_back({r, g, b, 255});
            }
            c.image.rows.push_back(row);
        }
        cases.push_back(c);
    }
    {
        FormatCase c{"gray4_interlaced", {}, {}};
        // 5 x 5 is the smallest size at which all seven interlace passes contain a pixel.
        c.image.width = 5, c.image.height = 5, c.image.colorType = PNG_COLOR_TYPE_GRAY, c.image.bitDepth = 4;
        c.image.interlaced = true;
        for (int y = 0; y < 5; y++) {
            int v[5];
            for (int x = 0; x < 5; x++) {
                v[x] = (x * 3 + y * 5) & 15;
                // Multiplying by 17 spreads 0 to 15 over the full range, as 15 x 17 = 255.
                uint8_t g = uint8_t(v[x] * 17);
                c.expected.push_back({g, g, g, 255});
            }
            // Two pixels share a byte, the left one in the high half. The fifth pixel has a byte
            // to itself, with the low half unused.
            c.image.rows.push_back(Row({v[0] << 4 | v[1], v[2] << 4 | v[3], v[4] << 4}));
        }
        cases.push_back(c);
    }
    return cases;
}

TEST(PngDecode, EveryInputFormatBecomesPremultipliedNativeWords)
{
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        Bytes png = pngtest::Encode(c.image);
        ASSERT_FALSE(png.empty());
        Decoded d;
        Decode(png, d);
        // These have to be ASSERT: the loops below would otherwise read through a null pointer or
        // past the end of expected.
        ASSERT_NE(d.pixels, nullptr);
        ASSERT_EQ(d.width, c.image.width);
        ASSERT_EQ(d.height, c.image.height);
        for (int y = 0; y < d.height; y++) {
            for (int x = 0; x < d.width; x++)
                EXPECT_EQ(d.Word(x, y), ExpectedWord(c.expected[y * d.width + x])) << "at " << x << "," << y;
        }
    }
}

// Pins down the byte order in memory, where the word comparisons elsewhere can't see it. Red 255
// at alpha 128 gives the word 0x80800000, which is 0, 0, 128, 128 on a little-endian machine.
TEST(PngDecode, RgbaPixelLandsAsBgraBytes)
{
    Bytes png = pngtest::EncodeRgb(1, 1, Row({255, 0, 0, 128}), true);
    Decoded d;
    Decode(png, d);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(Bytes(d.pixels, d.pixels + 4), Row({0, 0, 128, 128}));
}

TEST(PngDecode, DamagedOrForeignDataFails)
{
    Bytes good = pngtest::EncodeRgb(16, 16, Bytes(16 * 16 * 3, 0x5A), false);
    std::vector<pngtest::Chunk> chunks = pngtest::Split(good);
    size_t idat = 0;
    while (chunks[idat].type != "IDAT")
        idat++;
    // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
    // checksum at 4 each. The sum is therefore the offset just past the first IDAT chunk.
    size_t idatEnd = 8;
    for (size_t i = 0; i <= idat; i++)
        idatEnd += 12 + chunks[i].data.size();

    std::string html = "<html><body>404 Not Found</body></html>";
    // The cut before the end chunk still holds all the pixels and must fail too, because a file
    // counts as complete only with its end. In ZZZZ the capital first letter marks the chunk as
    // critical, so a decoder that doesn't know it may not skip it.
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", Bytes()},
        {"html", Bytes(html.begin(), html.end())},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"cut inside the image data", Bytes(good.begin(), good.begin() + idatEnd - 20)},
        {"cut before the end chunk", Bytes(good.begin(), good.begin() + idatEnd)},
        {"unknown critical chunk", pngtest::InsertChunk(good, pngtest::MakeChunk("ZZZZ", Row({1, 2})), "IDAT")},
    };
    {
        std::vector<pngtest::Chunk> broken = chunks;
        broken[idat].badCrc = true;
        cases.push_back({"image data with a bad checksum", pngtest::Join(broken)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Decoded d;
        // A value no decode could produce, so even a partial write to the outputs would be seen.
        d.width = d.height = -7;
        Decode(c.second, d);
        EXPECT_EQ(d.pixels, nullptr);
        EXPECT_EQ(d.width, -7);  // outputs untouched
        EXPECT_EQ(d.height, -7);
    }

    // A null source must be refused although the length claims 100 bytes.
    Decoded none;
    none.pixels = PGDecodePngFromMemory(&none.width, &none.height, nullptr, 100);
    EXPECT_EQ(none.pixels, nullptr);
}

// Decoding stops at the end chunk, so whatever follows it doesn't count as damage.
TEST(PngDecode, TrailingBytesAfterTheEndChunkAreIgnored)
{
    Bytes png = pngtest::EncodeRgb(2, 1, Row({1, 2, 3, 4, 5, 6}), false);
    png.insert(png.end(), {'j', 'u', 'n', 'k', 0, 0, 0});
    Decoded d;
    Decode(png, d);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.Word(1, 0), 0xFF040506u);
}

// libpng 1.6 warns about ancillary chunks the decoder never applies (colour
// space, gamma, profiles, text): those images decode. A warning about the
// transparency chunk, which becomes alpha, still fails the decode.
TEST(PngDecode, OnlyWarningsThatTouchPixelsFail)
{
    Bytes rgb = pngtest::EncodeRgb(2, 2, Row({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}), false);
    // The chunk holds eight 4-byte numbers, hence 32 bytes.
    Bytes cHRM(32, 0);  // every chromaticity 0: out of range
    Bytes gAMA(4, 0);   // gamma 0
    // A one-letter name, its terminating 0 and the compression method 0 are well formed; it is the
    // data after them that can't be inflated.
    Bytes iCCP = Row({'x', 0, 0, 1, 2, 3, 4, 5});  // not a deflate stream
    std::vector<std::pair<const char*, Bytes>> harmless = {
        {"invalid chromaticities", pngtest::InsertChunk(rgb, pngtest::MakeChunk("cHRM", cHRM), "IDAT")},
        {"gamma 0", pngtest::InsertChunk(rgb, pngtest::MakeChunk("gAMA", gAMA), "IDAT")},
        {"broken profile", pngtest::InsertChunk(rgb, pngtest::MakeChunk("iCCP", iCCP), "IDAT")},
        {"text with a bad checksum",
         pngtest::InsertChunk(rgb, pngtest::MakeChunk("tEXt", Row({'a', 0, 'b'}), true), "IDAT")},
    };
    for (const auto& c : harmless) {
        SCOPED_TRACE(c.first);
        Decoded d;
        Decode(c.second, d);
        ASSERT_NE(d.pixels, nullptr);
        EXPECT_EQ(d.Word(0, 0), 0xFF090807u);
    }

    pngtest::Image palette;
    palette.width = 2, palette.height = 1, palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{1, 2, 3}, {4, 5, 6}};
    palette.rows = {Row({0, 1})};
    Bytes indexed = pngtest::Encode(palette);
    // Four alpha entries for a palette of two colours. The chunk goes in before IDAT, because
    // transparency has to come ahead of the image data.
    Bytes tooLong = pngtest::InsertChunk(indexed, pngtest::MakeChunk("tRNS", Row({0, 0, 0, 0})), "IDAT");
    Decoded d;
    Decode(tooLong, d);
    EXPECT_EQ(d.pixels, nullptr);
}


// A data source that remembers how far it has been read, so a test can tell how much the decoder
// asked for.
struct CountedMemory {
    const Bytes* data;
    size_t position;
};

bool ReadCounted(void* source, uint8_t* out, size_t count)
{
    auto* m = static_cast<CountedMemory*>(source);
    // Delivers the full count or nothing. Comparing with what is left, rather than adding count to
    // position, can't overflow, because position never exceeds the size.
    if (count > m->data->size() - m->position)
        return false;
    std::memcpy(out, m->data->data() + m->position, count);
    m->position += count;
    return true;
}

// A few hundred bytes can declare gigabytes of pixels; the decoder stops at
// the header and reads none of the image data.
TEST(PngDecode, OversizedImagesAreRefusedAtTheHeader)
{
    Bytes small = pngtest::EncodeRgb(4, 4, Bytes(4 * 4 * 3, 1), false);
    // One side too wide, one too high, and 30000 x 30000, which would take 3.6 billion bytes at
    // four per pixel.
    struct {
        uint32_t width, height;
    } sizes[] = {{PGIMAGE_MAX_SIDE + 1, 1}, {1, PGIMAGE_MAX_SIDE + 1}, {30000, 30000}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // The data still describes 4 x 4 pixels and only the declared size differs, so a refusal
        // has to come from the header.
        Bytes huge = pngtest::WithDeclaredSize(small, size.width, size.height);
        CountedMemory memory = {&huge, 0};
        int w = 0, h = 0;
        uint8_t* pixels = PGDecodePng(ReadCounted, &memory, &w, &h);
        EXPECT_EQ(pixels, nullptr);
        // EXPECT lets the test go on after a failure, so a buffer returned by mistake is still
        // released.
        PGFreePixels(pixels);
        // Signature, header chunk, and the length and type of the next chunk.
        EXPECT_LE(memory.position, 8u + 25u + 8u);
    }
}

}  // namespace
