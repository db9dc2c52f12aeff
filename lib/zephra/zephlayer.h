#pragma once
// Layers and their caches. A dashboard's top-level children are layers; each
// keeps an off-screen image of everything from the bottom of the dashboard
// up to and including itself. A change redraws only the layer that holds the
// changed object and the layers above it, each over the image of the visible
// layer below, so static backgrounds and dial faces are drawn once per size
// change. The picture shown is the image of the top visible layer.
//
// Marking a layer modified marks every layer above it too, so no layer's
// image is ever older than an image below it.

#include <cairo.h>

#include <cstdint>

#include "zephra/zephcontainer.h"

class ZephLayer;

class ZephLayerCache {
public:
    ZephLayerCache() = default;
    ZephLayerCache(const ZephLayerCache&) = delete;
    ZephLayerCache& operator=(const ZephLayerCache&) = delete;
    virtual ~ZephLayerCache();

    // Drops the image.
    void Release();
    // The image must be rebuilt: the layer changed, the target's size is not
    // the image's, or there is no image.
    bool IsInvalid(ZephRenderInfo* info, const ZephLayer* layer) const;
    // An image of the target's size, like the target's surface: with alpha
    // when the dashboard draws transparent, colour only otherwise. Kept when
    // it already fits.
    void EnsureSurface(ZephRenderInfo* info, const ZephLayer* layer);
    // What the layer is drawn over, on the image's own context: the image of
    // the nearest visible layer below, or for the lowest visible layer the
    // opaque background colour (transparency in transparent mode).
    void PaintBase(ZephRenderInfo* info, const ZephLayer* layer);
    // Rebuilds the image for the target of info: the base, then the layer
    // drawn under the dashboard's design scale and letter-box.
    void RenderLayer(ZephRenderInfo* info, ZephLayer* layer);
    // Paints the image over the whole of info's context (nothing without
    // one).
    void PaintTo(ZephRenderInfo* info) const;

    cairo_surface_t* GetSurface() const { return m_Surface; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }

private:
    cairo_surface_t* m_Surface = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

class ZephLayer : public ZephContainer {
public:
    ZephLayer();
    // A copy starts with an empty cache of its own.
    ZephLayer(const ZephLayer& other);
    // Keeps the own cache; the copied settings mark the layer, so the cache
    // is rebuilt on the next draw.
    ZephLayer& operator=(const ZephLayer& other);
    ~ZephLayer() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Marking (true) marks the layers above first, then this one and the
    // root; clearing touches this layer only.
    void SetModified(bool modified) override;
    // The container's rows under the category "Layer".
    void FillPropertyGrid(wxPropertyGrid* grid) override;

    ZephLayerCache* GetCache() const { return m_Cache; }

private:
    ZephLayerCache* m_Cache;
};
