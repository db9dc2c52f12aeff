/*
 * Produces PNG byte sequences in memory, valid or damaged on purpose. Encode runs an Image through
 * libpng's writer, while the editing helpers take a finished file apart with Split, change the
 * list of chunks and rebuild it with Join. Join works out lengths and checksums afresh, so an
 * edited file stays consistent except where a chunk asks for a bad checksum. The helpers keep no
 * state between calls and return new data, leaving their input unchanged.
 */
#pragma once
// PNG data for the decoder tests: whole files written by libpng itself, and
// chunk-level editing (insert, corrupt, rewrite) of such files.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pngtest {

typedef std::vector<uint8_t> Bytes;

// The fields must agree with each other: Encode passes them on unchecked, so rows needs height
// entries, each long enough for width, colorType and bitDepth. An 8-bit RGB row of width 3 takes 9
// bytes.
struct Image {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // One row each, in libpng's packed sample form (16-bit samples big-endian).
    std::vector<Bytes> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
    bool hasTransparentColor = false;   // tRNS of a grey or RGB image
    png_color_16 transparentColor = {};
};

// libpng hands over the file in many pieces, so each is appended to the Bytes registered as the io
// pointer in Encode.
inline void AppendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush, but a null callback would make libpng fall back to its default,
// which treats the io pointer as a FILE.
inline void NoFlush(png_structp) {}

inline Bytes Encode(const Image& image)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error inside libpng jumps back to this point, so a failed encoding shows up as an empty
    // result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes them ahead of the
    // image data.
    if (!image.palette.empty())
        png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    if (!image.paletteAlpha.empty())
        png_set_tRNS(png, info, image.paletteAlpha.data(), static_cast<int>(image.paletteAlpha.size()), nullptr);
    if (image.hasTransparentColor)
        png_set_tRNS(png, info, nullptr, 1, &image.transparentColor);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const Bytes& row : image.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    // Runs all Adam7 passes itself when the image is interlaced, so the rows are given just once,
    // whole.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB or RGBA image from straight R, G, B(, A) samples.
inline Bytes EncodeRgb(int width, int height, const Bytes& samples, bool alpha, bool interlaced = false)
{
    Image image;
    image.width = width;
    image.height = height;
    image.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    image.interlaced = interlaced;
    // Bytes per row without padding: a 2-pixel RGB image has a stride of 6, so its row 1 is
    // samples 6 to 11. samples must hold height * stride bytes.
    size_t stride = static_cast<size_t>(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; y++)
        image.rows.emplace_back(samples.begin() + y * stride, samples.begin() + (y + 1) * stride);
    return Encode(image);
}

// Inverting on entry undoes the inversion on return, so the result for one block can be passed as
// crc to continue with the next.
inline uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// badCrc is an instruction to Join. Split never sets it, so taking a damaged file through Split
// and Join again repairs its checksum; a bad chunk therefore has to go in with the last edit.
struct Chunk {
    std::string type;
    Bytes data;
    bool badCrc = false;
};

inline uint32_t ReadBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void PutBe32(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

inline std::vector<Chunk> Split(const Bytes& png)
{
    std::vector<Chunk> chunks;
    // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
    // CRC, 4 each. With 13 data bytes the first chunk moves at from 8 to 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = ReadBe32(&png[at]);
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunk.data.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

inline Bytes Join(const std::vector<Chunk>& chunks)
{
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes out(kSignature, kSignature + 8);
    for (const Chunk& chunk : chunks) {
        PutBe32(out, static_cast<uint32_t>(chunk.data.size()));
        // The checksum covers type and data but not the length, so start is taken after the length
        // is written.
        size_t start = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        uint32_t crc = Crc32(&out[start], out.size() - start);
        // Flipping one bit is enough to guarantee a mismatch.
        PutBe32(out, chunk.badCrc ? crc ^ 1 : crc);
    }
    return out;
}

// The file with chunk inserted before the first chunk of type before.
inline Bytes InsertChunk(const Bytes& png, const Chunk& chunk, const std::string& before)
{
    std::vector<Chunk> chunks = Split(png);
    for (size_t i = 0; i < chunks.size(); i++) {
        if (chunks[i].type == before) {
            chunks.insert(chunks.begin() + i, chunk);
            // Stops at the first match, so a file with several chunks of that type gets one
            // insertion. With no match the chunk is left out.
            break;
        }
    }
    return Join(chunks);
}

inline Chunk MakeChunk(const std::string& type, const Bytes& data, bool badCrc = false)
{
    Chunk chunk;
    chunk.type = type;
    chunk.data = data;
    chunk.badCrc = badCrc;
    return chunk;
}

// The file with the size in its header replaced (a consistent header).
inline Bytes WithDeclaredSize(const Bytes& png, uint32_t width, uint32_t height)
{
    std::vector<Chunk> chunks = Split(png);
    // Width and height are the first 8 bytes of the header chunk, which comes first in a PNG. The
    // pixel data stays as it was, so it no longer fits a changed size.
    Bytes& ihdr = chunks[0].data;
    Bytes size;
    PutBe32(size, width);
    PutBe32(size, height);
    std::memcpy(ihdr.data(), size.data(), 8);
    return Join(chunks);
}

}  // namespace pngtest
