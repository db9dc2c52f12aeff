#pragma once
// A picture a drawn view keeps between repaints: a cairo surface made
// similar to the panel's target at the panel's size, rebuilt only when the
// size or what it shows changes, and painted under the moving parts.
// UI thread only, like the views that own it.

#include <cairo.h>

class ViewLayer {
public:
    // CAIRO_CONTENT_COLOR for a layer that covers the panel, else
    // CAIRO_CONTENT_COLOR_ALPHA.
    explicit ViewLayer(cairo_content_t content) : m_Content(content) {}
    ~ViewLayer() { Release(); }
    ViewLayer(const ViewLayer&) = delete;
    ViewLayer& operator=(const ViewLayer&) = delete;

    // True when the layer exists at width x height.
    bool Fits(int width, int height) const
    {
        return m_Surface != nullptr && m_Width == width && m_Height == height;
    }
    // Makes a new layer similar to the target's surface at width x height,
    // cleared (transparent, or black without alpha). False when cairo could
    // not make it; the layer is then missing.
    bool Create(cairo_t* target, int width, int height) { return Create(cairo_get_target(target), width, height); }
    // The same, similar to a surface of the target's kind.
    bool Create(cairo_surface_t* like, int width, int height);
    void Release();
    // A context drawing into the layer (the caller destroys it); with
    // clear, everything drawn before is wiped first.
    cairo_t* Begin(bool clear);
    // Paints the layer at (0, 0) of the target's current user space.
    void Paint(cairo_t* target) const;

    bool Exists() const { return m_Surface != nullptr; }
    cairo_surface_t* GetSurface() const { return m_Surface; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

private:
    cairo_content_t m_Content;
    cairo_surface_t* m_Surface = nullptr;
    int m_Width = -1;
    int m_Height = -1;
};
