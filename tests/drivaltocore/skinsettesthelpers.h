#pragma once
// Test-side checks over the skin-set fixtures: pixels of a drawn set.

#include <gtest/gtest.h>

#include <cairo.h>

#include "pgraphics/canvas.h"
#include "skinsetfixtures.h"

namespace skintest {

// ---- pictures ----

// The pixel at (x, y) as (r, g, b) after drawing set at width x height.
struct Rgb {
    int r, g, b;
};
inline Rgb RenderedPixel(SkinSet& set, int width, int height, int x, int y)
{
    pgtest::Canvas canvas(width, height);
    set.Render(canvas.cr(), width, height);
    uint32_t word = canvas.At(x, y);
    return Rgb{static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
               static_cast<int>(word & 0xFF)};
}

inline ::testing::AssertionResult Near(const Rgb& pixel, int r, int g, int b, int tolerance = 2)
{
    if (std::abs(pixel.r - r) <= tolerance && std::abs(pixel.g - g) <= tolerance && std::abs(pixel.b - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << pixel.r << ", " << pixel.g << ", " << pixel.b
                                         << ") is not (" << r << ", " << g << ", " << b << ")";
}

}  // namespace skintest
