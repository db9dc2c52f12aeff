/*
 * Holds one cairo surface through its create, draw and paint cycle; Begin needs a successful
 * Create before it, while Paint does nothing without a layer.
 */
#include "core/viewlayer.h"

bool ViewLayer::Create(cairo_surface_t* like, int width, int height)
{
    // The old layer goes first, so a failed creation leaves no surface and a size of -1 x -1.
    Release();
    cairo_surface_t* surface = cairo_surface_create_similar(like, m_Content, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    m_Surface = surface;
    m_Width = width;
    m_Height = height;
    return true;
}

void ViewLayer::Release()
{
    if (m_Surface)
        cairo_surface_destroy(m_Surface);
    m_Surface = nullptr;
    m_Width = -1;
    m_Height = -1;
}

cairo_t* ViewLayer::Begin(bool clear)
{
    cairo_t* cr = cairo_create(m_Surface);
    if (clear) {
        // Keeps the CLEAR operator from staying on the context the caller gets.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    return cr;
}

void ViewLayer::Paint(cairo_t* target) const
{
    if (!m_Surface)
        return;
    cairo_set_source_surface(target, m_Surface, 0, 0);
    cairo_paint(target);
}
