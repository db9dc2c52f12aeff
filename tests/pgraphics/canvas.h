#pragma once
// An ARGB32 image surface cleared to transparent, read back as native words
// (premultiplied 0xAARRGGBB), for the drawing tests.
#include <cairo.h>

#include <cstdint>
#include <cstring>

namespace pgtest {

class Canvas {
public:
    Canvas(int width, int height)
    {
        m_Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        m_Cr = cairo_create(m_Surface);
    }
    ~Canvas()
    {
        cairo_destroy(m_Cr);
        cairo_surface_destroy(m_Surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() { return m_Cr; }
    cairo_surface_t* surface() { return m_Surface; }
    uint32_t At(int x, int y) { return WordAt(m_Surface, x, y); }
    // Alpha as a fraction: how much of the pixel a shape covers.
    double Coverage(int x, int y) { return (At(x, y) >> 24) / 255.0; }
    // The coverage summed down a column (or along a row): the thickness in
    // device pixels of a line crossing it.
    double ColumnCoverage(int x, int y0, int y1)
    {
        double sum = 0;
        for (int y = y0; y < y1; y++)
            sum += Coverage(x, y);
        return sum;
    }
    double RowCoverage(int y, int x0, int x1)
    {
        double sum = 0;
        for (int x = x0; x < x1; x++)
            sum += Coverage(x, y);
        return sum;
    }

    static uint32_t WordAt(cairo_surface_t* surface, int x, int y)
    {
        cairo_surface_flush(surface);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        uint32_t word;
        std::memcpy(&word, data + y * stride + x * 4, 4);
        return word;
    }

private:
    cairo_surface_t* m_Surface;
    cairo_t* m_Cr;
};

}  // namespace pgtest
