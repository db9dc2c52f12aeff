#include "pgraphics/pgpng.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "pgraphics/pgimage.h"

namespace {

// Any non-zero status fails the decode once libpng is done.
enum : uint32_t {
    kStatusOk = 0,
    kStatusError = 1,
    kStatusWarning = 2,
};

struct DecodeState {
    uint32_t status;
    PGPngReadFunc read;
    void* source;
    uint8_t* pixels;
    png_bytep* rows;
    int width;
    int height;
};

bool IsChunkLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// libpng reports trouble with an ancillary chunk as "xxxx: text" (the chunk
// name first, lower-case first letter) and then ignores the chunk. Apart from
// tRNS, which becomes the alpha channel, the decoder applies none of them
// (colour space, gamma, ICC profile, text, time, background), so such a
// warning cannot change a pixel. libpng 1.6 issues them for many ordinary
// files, for example those carrying a well-known but imperfect sRGB profile.
bool WarningAffectsPixels(const char* message)
{
    if (message == nullptr)
        return true;
    for (int i = 0; i < 4; i++) {
        if (!IsChunkLetter(message[i]))
            return true;
    }
    if (message[4] != ':')
        return true;
    bool ancillary = message[0] >= 'a' && message[0] <= 'z';
    return !ancillary || std::memcmp(message, "tRNS", 4) == 0;
}

void OnError(png_structp png, png_const_charp)
{
    auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
    if (state->status == kStatusOk)
        state->status = kStatusError;
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message)
{
    auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
    if (state->status == kStatusOk && WarningAffectsPixels(message))
        state->status = kStatusWarning;
}

void ReadBytes(png_structp png, png_bytep out, size_t count)
{
    auto* state = static_cast<DecodeState*>(png_get_io_ptr(png));
    if (!state->read(state->source, out, count))
        png_error(png, "io error");
}

bool ReadFromMemory(void* source, uint8_t* out, size_t count)
{
    auto* memory = static_cast<PGPngMemorySource*>(source);
    if (count > memory->remaining)
        return false;
    std::memcpy(out, memory->current, count);
    memory->current += count;
    memory->remaining -= count;
    return true;
}

// Turns each delivered row of R, G, B, A (or R, G, B, filler) bytes into
// premultiplied native words while libpng writes it, so the image needs no
// second pass.
void TransformRow(png_structp, png_row_infop row, png_bytep data)
{
    if (row->bit_depth != 8 || row->channels != 4)
        return;
    bool hasAlpha = (row->color_type & PNG_COLOR_MASK_ALPHA) != 0;
    for (png_uint_32 i = 0; i < row->width; i++, data += 4) {
        uint32_t r = data[0], g = data[1], b = data[2], a = data[3];
        uint32_t word;
        if (!hasAlpha) {
            word = 0xFF000000u | r << 16 | g << 8 | b;
        } else if (a == 0) {
            word = 0;
        } else {
            if (a != 255) {
                uint32_t t = r * a + 128;
                r = (t + (t >> 8)) >> 8;
                t = g * a + 128;
                g = (t + (t >> 8)) >> 8;
                t = b * a + 128;
                b = (t + (t >> 8)) >> 8;
            }
            word = a << 24 | r << 16 | g << 8 | b;
        }
        std::memcpy(data, &word, 4);
    }
}

// The decode between the error return point and the end of the stream. A
// libpng error comes back here through setjmp; everything that must survive
// it lives in state, outside this frame.
bool RunDecode(png_structp png, png_infop info, DecodeState* state)
{
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_read_fn(png, state, ReadBytes);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

    // Refused before anything of that size exists: a few hundred bytes of
    // compressed data can declare gigabytes of pixels.
    if (!PGImageSizeAllowed(static_cast<int64_t>(width), static_cast<int64_t>(height)))
        return false;

    bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency)
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);

    png_read_update_info(png, info);
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (bitDepth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA))
        return false;
    // Rows are written straight into the buffer: they must be exactly 4
    // bytes a pixel.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        return false;

    png_set_read_user_transform_fn(png, TransformRow);

    if (width >= (1u << 29))
        return false;
    size_t stride = static_cast<size_t>(width) * 4;
    state->pixels = PGAllocPixels(stride * height);
    state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height ? height : 1)));
    if (state->pixels == nullptr || state->rows == nullptr)
        return false;
    for (png_uint_32 y = 0; y < height; y++)
        state->rows[y] = state->pixels + y * stride;

    png_read_image(png, state->rows);
    png_read_end(png, nullptr);

    state->width = static_cast<int>(width);
    state->height = static_cast<int>(height);
    return state->status == kStatusOk;
}

}  // namespace

uint8_t* PGDecodePng(PGPngReadFunc read, void* source, int* width, int* height)
{
    DecodeState state = {kStatusOk, read, source, nullptr, nullptr, 0, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (png == nullptr)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }

    bool ok = RunDecode(png, info, &state);

    std::free(state.rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        PGFreePixels(state.pixels);
        return nullptr;
    }
    *width = state.width;
    *height = state.height;
    return state.pixels;
}

uint8_t* PGDecodePngFromMemory(int* width, int* height, const uint8_t* data, size_t size)
{
    PGPngMemorySource source = {data, data, data ? size : 0};
    return PGDecodePng(ReadFromMemory, &source, width, height);
}
