#pragma once
// A straight-alpha RGBA colour of four bytes, the colour value of every
// drawing client.

#include <cstdint>

typedef struct _cairo cairo_t;

class PGColor {
public:
    PGColor() : m_Red(0), m_Green(0), m_Blue(0), m_Alpha(255) {}
    PGColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : m_Red(red), m_Green(green), m_Blue(blue), m_Alpha(alpha)
    {
    }
    ~PGColor() {}

    // The colour as cairo's source: RGB when opaque, RGBA otherwise.
    void SetCairoSource(cairo_t* cr) const;
    // trunc(0.11 B + 0.59 G + 0.30 R) in all three colour bytes, alpha kept.
    PGColor ToGray() const;

    bool operator==(const PGColor& other) const
    {
        return m_Red == other.m_Red && m_Green == other.m_Green && m_Blue == other.m_Blue &&
               m_Alpha == other.m_Alpha;
    }
    bool operator!=(const PGColor& other) const { return !(*this == other); }

    uint8_t m_Red;
    uint8_t m_Green;
    uint8_t m_Blue;
    uint8_t m_Alpha;
};

static_assert(sizeof(PGColor) == 4, "a colour is one 32-bit word");

// (1 - t) a + t b per byte, clamped to 0-255 and truncated; t is not limited
// to 0-1.
PGColor PGColorInterpolate(double t, const PGColor& a, const PGColor& b);
// c0 to c1 over t 0-0.5, c1 to c2 over t 0.5-1; t = 0.5 gives c1.
PGColor PGColorGradient3(double t, const PGColor& c0, const PGColor& c1, const PGColor& c2);
