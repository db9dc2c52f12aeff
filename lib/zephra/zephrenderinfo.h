#pragma once
// What one draw, hit test or cache rebuild of a dashboard hands down its
// tree. Lives on the caller's stack; the context is not owned.

#include <cstdint>

typedef struct _cairo cairo_t;

class ZephRenderInfo {
public:
    ZephRenderInfo(cairo_t* context, int32_t width, int32_t height)
        : m_Context(context), m_Width(width), m_Height(height)
    {
    }
    virtual ~ZephRenderInfo() = default;

    cairo_t* m_Context;
    // Children are drawn inside a saved and restored cairo state while set.
    bool m_SaveRestore = true;
    // The target in pixels.
    int32_t m_Width;
    int32_t m_Height;
};
