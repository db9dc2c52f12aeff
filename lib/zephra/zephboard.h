#pragma once
// The root of every dashboard and the object the host holds. It owns the
// layers (every child is a ZephLayer), carries the dashboard file's settings,
// maps the 100 x 100 design area onto a target (optionally letter-boxed to an
// aspect ratio), keeps the index of object ids the host finds objects by,
// holds the value callbacks bound objects fetch live values through, and
// draws the tree layer by layer through the layer caches.
//
// UI thread only, like every dashboard object; the process-wide fallback
// callbacks are registered once at start-up, before any dashboard draws.

#include <cairo.h>

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpoint.h"
#include "zephra/zephobject.h"

class wxDC;
class ZephLayer;

// Bits of the render flag word.
typedef uint32_t ZephRenderFlags;
enum : uint32_t {
    // Every layer is drawn straight onto the target on every draw; no layer
    // caches are built.
    ZEPH_RENDER_DIRECT = 1,
    // Layer caches keep an alpha channel and start transparent; the
    // background colour is never painted.
    ZEPH_RENDER_TRANSPARENT = 2,
};

// The value callbacks. A slot stores any of the signatures below as a
// ZephValueCallback; the index decides which one it is called as (cast the
// host's function with ZephValueCallbackSlot). Texts are the host's: valid
// until its next call, copied at once.
typedef void (*ZephValueCallback)();
enum : uint32_t {
    ZEPH_CALLBACK_UNUSED = 0,
    ZEPH_CALLBACK_VALUE_TEXT = 1,    // ZephValueTextCallback
    ZEPH_CALLBACK_VALUE_NUMBER = 2,  // ZephValueNumberCallback
    ZEPH_CALLBACK_SET_USER_TEXT = 3,    // ZephSetUserTextCallback, kept for the host
    ZEPH_CALLBACK_SET_USER_NUMBER = 4,  // ZephSetUserNumberCallback, kept for the host
    ZEPH_CALLBACK_USER_TEXT = 5,     // ZephUserTextCallback
    ZEPH_CALLBACK_USER_NUMBER = 6,   // ZephUserNumberCallback
    ZEPH_CALLBACK_COUNT = 7,
};
typedef const PChar* (*ZephValueTextCallback)(const PChar* name, ZephValueType type, ZephUnitSystem units,
                                              void* userData);
typedef double (*ZephValueNumberCallback)(const PChar* name, ZephValueType type, ZephUnitSystem units,
                                          void* userData);
typedef void (*ZephSetUserTextCallback)(const PChar* name, const PChar* text, void* userData);
typedef void (*ZephSetUserNumberCallback)(const PChar* name, double value, void* userData);
typedef const PChar* (*ZephUserTextCallback)(const PChar* name, void* userData);
typedef double (*ZephUserNumberCallback)(const PChar* name, void* userData);

template <class Function>
ZephValueCallback ZephValueCallbackSlot(Function function)
{
    return reinterpret_cast<ZephValueCallback>(function);
}

// The process-wide fallbacks, used by every dashboard whose own callback 1
// or 2 is not set. They carry no user data.
enum : uint32_t { ZEPH_GLOBAL_CALLBACK_COUNT = 3 };
typedef const PChar* (*ZephGlobalTextCallback)(const PChar* name, ZephValueType type, ZephUnitSystem units);
typedef double (*ZephGlobalNumberCallback)(const PChar* name, ZephValueType type, ZephUnitSystem units);
// Stores the function when the index is below 3 (1 text, 2 number; 0 is
// never called); returns the index.
uint32_t ZephSetGlobalValueCallback(uint32_t index, ZephValueCallback function);
// Fallback 1, or "" when it is not set.
PString ZephGlobalValueText(const PString& name, ZephValueType type, ZephUnitSystem units);
// Fallback 2, or 0 when it is not set.
double ZephGlobalValueNumber(const PString& name, ZephValueType type, ZephUnitSystem units);
// Whether the host has a current value of the name: a number the host
// answers for a value it does not have is 0, which a gauge must not show as
// if the car sent it. Without this fallback every value is there (null
// removes it).
typedef bool (*ZephGlobalPresenceCallback)(const PChar* name, ZephValueType type, ZephUnitSystem units);
void ZephSetGlobalValuePresenceCallback(ZephGlobalPresenceCallback function);
bool ZephGlobalValueIsPresent(const PString& name, ZephValueType type, ZephUnitSystem units);

// The object after object in a depth-first pre-order walk of top's subtree
// (an object, then its children in order); null after the last.
ZephObject* ZephNextInPreOrder(ZephObject* object, const ZephObject* top);

class Zephboard : public ZephObject {
public:
    // Two layers, "Background" and then "Foreground".
    Zephboard();
    // Layers cloned (each with an empty cache), settings and callbacks
    // copied, the id table rebuilt.
    Zephboard(const Zephboard& other);
    Zephboard& operator=(const Zephboard& other);
    ~Zephboard() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Layers only.
    bool CanAddChild(const ZephObject* candidate) const override;
    // The "Dashboard" rows only; the root has no "Object" rows.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    // Reads the seven "Dashboard_*" rows (the colour keeps its alpha) and
    // marks every layer, since the background and the letter-box lie under
    // all of them.
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // After the base elements: "version", "open_password", "edit_password",
    // "background_color", "maintain_aspect_ratio", "aspect_ratio_x",
    // "aspect_ratio_y", all always written. An aspect value read as 0 or not
    // a number makes both 1.
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    // Draws the dashboard onto a target of width x height pixels: layers
    // that changed are redrawn into their caches (or, in direct mode, every
    // layer straight onto the target) and the top cache is painted. A target
    // without area draws nothing. The context's state is left as it was.
    virtual void RenderToContext(cairo_t* context, int32_t width, int32_t height);
    // The same onto a cairo surface, through a context of its own.
    virtual void RenderToSurface(cairo_surface_t* surface, int32_t width, int32_t height);
    // The same onto a device context of the toolkit, at its full size.
    virtual void RenderToDC(wxDC& dc);

    const PString& GetOpenPassword() const { return m_OpenPassword; }
    const PString& GetEditPassword() const { return m_EditPassword; }
    void SetPasswords(const PString& openPassword, const PString& editPassword)
    {
        m_OpenPassword = openPassword;
        m_EditPassword = editPassword;
    }
    const PGColor& GetBackgroundColour() const { return m_BackgroundColor; }
    bool IsMaintainAspectRatio() const { return m_MaintainAspectRatio; }
    ZephRenderFlags GetRenderFlags() const { return m_RenderFlags; }
    // A changed word marks every layer, so the next draw rebuilds the
    // picture in the new mode.
    void SetRenderFlags(ZephRenderFlags flags);
    // Milliseconds the last redraw of layers took.
    uint64_t GetLastRenderDuration() const { return m_LastRenderDuration; }

    // Stores the callback and its user data when the index is below 7;
    // returns the index.
    uint32_t SetValueCallback(uint32_t index, ZephValueCallback function, void* userData);
    // Callback 1 (2) with its user data when set, else the process-wide
    // fallback.
    PString GetValueText(const PString& name, ZephValueType type, ZephUnitSystem units) const;
    double GetValueNumber(const PString& name, ZephValueType type, ZephUnitSystem units) const;
    // Whether the number callback answers a value the host has: the
    // process-wide presence fallback, unless this dashboard's own callback
    // 2 answers (its host has not said, so the value counts as there).
    bool HasValue(const PString& name, ZephValueType type, ZephUnitSystem units) const;
    // Callback 5 (6) when set, else "" (0).
    PString GetUserText(const PString& name) const;
    double GetUserNumber(const PString& name) const;

    // The id index: ids match without regard to case on their first 99
    // characters. It is rebuilt (depth first, pre-order, from the root;
    // duplicates kept in that order) only by RebuildObjectIds, which the
    // host's load and copying call: ids changed or objects added later are
    // not found until then.
    void ClearObjectIds();
    void RebuildObjectIds();
    // The first object registered under the id, or null.
    ZephObject* FindObjectById(const PString& id) const;
    // Empties the list, then adds every object registered under the id.
    void FindObjectsById(const PString& id, PArrayPointer& objects) const;

    // Appends the letter-box to the context's transform when the aspect
    // ratio is maintained: the design area keeps the wanted shape, centred
    // with equal bars. Meant to follow a scale by (width / 100, height / 100).
    // Nothing when the setting is off, an aspect value is 0, or the shape
    // cannot be mapped onto the target (no area, infinite ratios).
    void ApplyAspectRatio(cairo_t* context, double width, double height) const;
    // A window point in design units, for a dashboard drawn into the window
    // rectangle (left, top, width, height). With the letter-box the drawn
    // area replaces the rectangle.
    PGPoint WindowToDesign(int32_t x, int32_t y, int32_t left, int32_t top, int32_t width, int32_t height) const;

    // Layer selection. Only visible children that are layers count.
    ZephLayer* GetTopVisibleLayer() const;
    // The first visible layer after the given one (from the bottom for null).
    ZephLayer* GetNextVisibleLayer(const ZephObject* layer) const;
    bool AnyLayerNeedsRedraw(ZephRenderInfo* info) const;
    bool NeedsRender(ZephRenderInfo* info) const;
    // Direct mode: the first layer, every layer marked. Otherwise the lowest
    // visible layer that changed or whose cache does not fit the target, or
    // the top visible layer when none did.
    ZephLayer* GetFirstLayerToRedraw(ZephRenderInfo* info);
    // Redraws the first layer to redraw and every layer above it: hidden
    // ones are only unmarked.
    void RenderLayers(ZephRenderInfo* info);

private:
    void CopySettings(const Zephboard& other);
    // The letter-box steps (translate, scale) appended to matrix; false when
    // there is none to apply.
    bool AppendLetterBox(cairo_matrix_t* matrix, double width, double height) const;
    void PaintBackground(cairo_t* context);
    void MarkAllLayers();

    PString m_Version;
    PString m_OpenPassword;
    PString m_EditPassword;
    PGColor m_BackgroundColor;
    bool m_MaintainAspectRatio;
    double m_AspectRatioX;
    double m_AspectRatioY;
    ZephRenderFlags m_RenderFlags;
    ZephValueCallback m_ValueCallbacks[ZEPH_CALLBACK_COUNT];
    void* m_CallbackUserData[ZEPH_CALLBACK_COUNT];
    PHashTable m_ObjectIds;
    uint64_t m_LastRenderDuration;
};
