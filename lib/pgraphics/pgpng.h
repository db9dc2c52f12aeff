#pragma once
// PNG decoding on libpng into the layout cairo draws directly: premultiplied
// native 0xAARRGGBB words (bytes B, G, R, A), rows contiguous, stride width x 4.
// Every input form is accepted (palette, grey, 1- to 16-bit, transparency
// chunk, interlaced); every failure gives null and leaks nothing.

#include <cstddef>
#include <cstdint>

// Fills exactly count bytes at out; false when it cannot (the decode fails).
typedef bool (*PGPngReadFunc)(void* source, uint8_t* out, size_t count);

// A block of PNG data read from the front.
struct PGPngMemorySource {
    const uint8_t* start;
    const uint8_t* current;
    size_t remaining;
};

// The pixels of the PNG in (data, size), allocated with PGAllocPixels (the
// caller frees them with PGFreePixels or hands them to a PGImage), or null;
// width and height are written only on success.
uint8_t* PGDecodePngFromMemory(int* width, int* height, const uint8_t* data, size_t size);
// The decoder over any byte source.
uint8_t* PGDecodePng(PGPngReadFunc read, void* source, int* width, int* height);
