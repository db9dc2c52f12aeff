/*
 * Draws dashboard layers into off-screen images that build on one another. RenderLayer gets a
 * fitting surface, paints the base and then draws the layer's own content under the design scale.
 * Since the base is the image of the visible layer below, layers have to be rendered from the
 * bottom up, and SetModified passes a mark upwards to match.
 */
#include "zephra/zephlayer.h"

#include <wx/intl.h>

#include "zephra/zephboard.h"

namespace {

// The dashboard a layer belongs to; null for a layer outside one, which then
// draws opaque and without a letter-box.
const Zephboard* BoardOf(const ZephLayer* layer)
{
    return dynamic_cast<const Zephboard*>(layer->GetParent());
}

bool IsTransparent(const ZephLayer* layer)
{
    const Zephboard* board = BoardOf(layer);
    return board != nullptr && (board->GetRenderFlags() & ZEPH_RENDER_TRANSPARENT) != 0;
}

// The nearest visible layer before this one among the dashboard's children.
const ZephLayer* VisibleLayerBelow(const ZephLayer* layer)
{
    // Hidden layers are stepped over, so with the middle one of three hidden, the top layer is
    // drawn over the bottom one.
    for (ZephObject* sibling = layer->GetPrevious(); sibling != nullptr; sibling = sibling->GetPrevious()) {
        const ZephLayer* lower = dynamic_cast<const ZephLayer*>(sibling);
        if (lower != nullptr && lower->IsVisible(false))
            return lower;
    }
    return nullptr;
}

}  // namespace

// ---- the cache ----

ZephLayerCache::~ZephLayerCache()
{
    Release();
}

void ZephLayerCache::Release()
{
    if (m_Surface != nullptr)
        cairo_surface_destroy(m_Surface);
    m_Surface = nullptr;
    m_Width = 0;
    m_Height = 0;
}

bool ZephLayerCache::IsInvalid(ZephRenderInfo* info, const ZephLayer* layer) const
{
    return layer->IsModified() || m_Width != info->m_Width || m_Height != info->m_Height || m_Surface == nullptr;
}

void ZephLayerCache::EnsureSurface(ZephRenderInfo* info, const ZephLayer* layer)
{
    cairo_content_t content = IsTransparent(layer) ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR;
    // The content is checked as well as the size: an image made before the
    // transparent bit changed would keep showing the old mode.
    if (m_Surface != nullptr && m_Width == info->m_Width && m_Height == info->m_Height &&
        cairo_surface_get_content(m_Surface) == content)
        return;
    // The old image goes before the new one is made, so a failure below leaves no image and size
    // 0. IsInvalid then stays true and the next RenderLayer tries again.
    Release();
    cairo_surface_t* surface =
        cairo_surface_create_similar(cairo_get_target(info->m_Context), content, info->m_Width, info->m_Height);
    // cairo answers a size or target it cannot serve with a surface in its
    // error state; drawing into that would fail silently for ever.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    m_Surface = surface;
    m_Width = info->m_Width;
    m_Height = info->m_Height;
}

void ZephLayerCache::PaintBase(ZephRenderInfo* info, const ZephLayer* layer)
{
    cairo_t* cr = info->m_Context;
    const ZephLayer* lower = VisibleLayerBelow(layer);
    bool transparent = IsTransparent(layer);
    if (transparent) {
        cairo_save(cr);
        // The surface may be a kept one that still shows the previous drawing. Painting with alpha
        // on top would let that show through, so it is wiped first.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    if (lower != nullptr) {
        // This copies the lower image as it stands and does not refresh it; without an image it
        // paints nothing.
        lower->GetCache()->PaintTo(info);
        return;
    }
    if (transparent)
        return;
    const Zephboard* board = BoardOf(layer);
    PGColor background = board != nullptr ? board->GetBackgroundColour() : PGColor(128, 128, 128, 255);
    background.m_Alpha = 255;
    cairo_save(cr);
    background.SetCairoSource(cr);
    cairo_rectangle(cr, 0, 0, info->m_Width, info->m_Height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void ZephLayerCache::RenderLayer(ZephRenderInfo* info, ZephLayer* layer)
{
    // The test guards only the surface; the drawing below runs on each call.
    if (IsInvalid(info, layer))
        EnsureSurface(info, layer);
    if (m_Surface == nullptr)
        return;
    cairo_t* cr = cairo_create(m_Surface);
    ZephRenderInfo own(cr, m_Width, m_Height);
    // The base must come before the scaling, because the lower image is already in pixels and
    // would otherwise be enlarged.
    PaintBase(&own, layer);
    // Design units run from 0 to 100 on both axes. On a 300 by 150 image the factors are 3 and
    // 1.5, so (50, 50) lands on pixel (150, 75) before the letter-box.
    cairo_scale(cr, m_Width * 0.01, m_Height * 0.01);
    const Zephboard* board = BoardOf(layer);
    if (board != nullptr)
        board->ApplyAspectRatio(cr, m_Width, m_Height);
    layer->Render(&own);
    cairo_destroy(cr);
}

void ZephLayerCache::PaintTo(ZephRenderInfo* info) const
{
    if (m_Surface == nullptr)
        return;
    cairo_t* cr = info->m_Context;
    cairo_save(cr);
    // The image is placed pixel for pixel at the origin of the context's current matrix, so a
    // scaled context would scale it too.
    cairo_set_source_surface(cr, m_Surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// ---- the layer ----

ZephLayer::ZephLayer() : m_Cache(new ZephLayerCache) {}

// Each layer deletes its cache in the destructor, so a copied pointer would be freed twice.
ZephLayer::ZephLayer(const ZephLayer& other) : ZephContainer(other), m_Cache(new ZephLayerCache) {}

ZephLayer& ZephLayer::operator=(const ZephLayer& other)
{
    ZephContainer::operator=(other);
    return *this;
}

ZephLayer::~ZephLayer()
{
    delete m_Cache;
}

int32_t ZephLayer::GetTypeId() const
{
    return ZEPH_TYPE_LAYER;
}

PString ZephLayer::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_LAYER);
}

ZephObject* ZephLayer::Clone() const
{
    return new ZephLayer(*this);
}

void ZephLayer::SetModified(bool modified)
{
    // The call repeats itself along the siblings before this layer is marked: marking the lowest
    // of three layers marks the third, then the second, then the first.
    if (modified && GetNext() != nullptr)
        GetNext()->SetModified(true);
    ZephObject::SetModified(modified);
}

void ZephLayer::FillPropertyGrid(wxPropertyGrid* grid)
{
    FillContainerProperties(grid, wxS("Layer"));
}
