#pragma once
// A drawing target for the graphics benchmarks: an image surface whose user
// space is a dashboard's 100 x 100 design units.
#include <cairo.h>

namespace pgbench {

class Target {
public:
    Target(int width, int height)
    {
        m_Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        m_Cr = cairo_create(m_Surface);
        cairo_scale(m_Cr, width / 100.0, height / 100.0);
    }
    ~Target()
    {
        cairo_destroy(m_Cr);
        cairo_surface_destroy(m_Surface);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    cairo_t* cr() { return m_Cr; }

private:
    cairo_surface_t* m_Surface;
    cairo_t* m_Cr;
};

}  // namespace pgbench
