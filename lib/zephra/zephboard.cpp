/*
 * Draws a tree of layers onto a cairo target and serves the lookups its objects need.
 * RenderToSurface and RenderToDC lead into RenderToContext, which redraws from the lowest stale
 * layer upwards and then paints the top layer's cache, or in direct mode draws the layers straight
 * onto the target. Modified marks on the root and the layers decide how much is redrawn, so a
 * change to the whole picture goes through MarkAllLayers. Value lookups try the board's own
 * callback before the process-wide one. The id table holds object pointers and follows the tree
 * only when it is rebuilt.
 */
#include "zephra/zephboard.h"

#include <cmath>

#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/ptime.h"
#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephlayer.h"
#include "zephra/zephproperties/zephracolourproperty.h"
#include "zephra/zephxml.h"

namespace {

// Ids are matched on this many characters.
constexpr int kIdKeyLength = 99;

// All slots share one generic function type, and each reader casts its slot back to the signature
// it expects. A function stored under the wrong index would be called with the wrong arguments.
ZephValueCallback g_GlobalCallbacks[ZEPH_GLOBAL_CALLBACK_COUNT] = {};
ZephGlobalPresenceCallback g_GlobalPresence = nullptr;

// RebuildObjectIds and both lookups build their keys here, so the cut and the lower case apply to
// stored and wanted ids alike. Two ids that differ only from character 100 on share a key.
PString IdKey(const PString& id)
{
    PString key = id.Left(kIdKeyLength);
    key.MakeLower();
    return key;
}

// Turns the host's null into an empty text and copies anything else before the host can reuse its
// buffer.
PString CallbackText(const PChar* text)
{
    return text != nullptr ? PString(text) : PString();
}

// The cast of a null object gives null, so null, a child that is no layer and a hidden layer all
// end in the same null result.
ZephLayer* AsVisibleLayer(ZephObject* object)
{
    ZephLayer* layer = dynamic_cast<ZephLayer*>(object);
    return layer != nullptr && layer->IsVisible(false) ? layer : nullptr;
}

}  // namespace

// ---- process-wide fallbacks ----

uint32_t ZephSetGlobalValueCallback(uint32_t index, ZephValueCallback function)
{
    // An index out of range is ignored but still returned, so the result does not tell whether the
    // function was stored.
    if (index < ZEPH_GLOBAL_CALLBACK_COUNT)
        g_GlobalCallbacks[index] = function;
    return index;
}

PString ZephGlobalValueText(const PString& name, ZephValueType type, ZephUnitSystem units)
{
    auto callback = reinterpret_cast<ZephGlobalTextCallback>(g_GlobalCallbacks[ZEPH_CALLBACK_VALUE_TEXT]);
    if (callback == nullptr)
        return PString();
    return CallbackText(callback(name.GetText(), type, units));
}

double ZephGlobalValueNumber(const PString& name, ZephValueType type, ZephUnitSystem units)
{
    auto callback = reinterpret_cast<ZephGlobalNumberCallback>(g_GlobalCallbacks[ZEPH_CALLBACK_VALUE_NUMBER]);
    if (callback == nullptr)
        return 0;
    return callback(name.GetText(), type, units);
}

void ZephSetGlobalValuePresenceCallback(ZephGlobalPresenceCallback function)
{
    g_GlobalPresence = function;
}

bool ZephGlobalValueIsPresent(const PString& name, ZephValueType type, ZephUnitSystem units)
{
    return g_GlobalPresence == nullptr || g_GlobalPresence(name.GetText(), type, units);
}

// Goes to the first child if there is one, else climbs until an ancestor has a next sibling. For a
// root with layers A (holding a1) and B the order is root, A, a1, B, null. The object itself is
// the only state, so it must still be in the tree when its successor is asked for.
ZephObject* ZephNextInPreOrder(ZephObject* object, const ZephObject* top)
{
    if (object == nullptr)
        return nullptr;
    if (object->GetFirstChild() != nullptr)
        return object->GetFirstChild();
    // The test against top comes before the sibling is looked at, which keeps the walk from
    // leaving the subtree through top's own siblings.
    for (ZephObject* at = object; at != nullptr && at != top; at = at->GetParent()) {
        if (at->GetNext() != nullptr)
            return at->GetNext();
    }
    return nullptr;
}

// ---- construction and copying ----

Zephboard::Zephboard()
    : m_BackgroundColor(128, 128, 128, 255), m_MaintainAspectRatio(false), m_AspectRatioX(1.0), m_AspectRatioY(1.0),
      m_RenderFlags(0), m_ValueCallbacks{}, m_CallbackUserData{}, m_LastRenderDuration(0)
{
    // Children are kept from bottom to top, so the layer appended first lies under the other.
    ZephLayer* background = new ZephLayer;
    background->SetDescription(PString(_("Background")));
    AppendChild(background);
    ZephLayer* foreground = new ZephLayer;
    foreground->SetDescription(PString(_("Foreground")));
    AppendChild(foreground);
}

Zephboard::Zephboard(const Zephboard& other) : ZephObject(other), m_LastRenderDuration(0)
{
    CopySettings(other);
    // The table cannot be copied from the other board, because its entries point at that board's
    // objects. It has to wait until the base class has cloned the layers.
    RebuildObjectIds();
}

Zephboard& Zephboard::operator=(const Zephboard& other)
{
    // Self-assignment leaves before the base assignment can replace the very layers it would be
    // copying from.
    if (this == &other)
        return *this;
    ZephObject::operator=(other);
    CopySettings(other);
    RebuildObjectIds();
    return *this;
}

// Shared by the copy constructor and the assignment, so a new setting must be added here or copies
// lose it. The user data pointers are copied as they are: both boards then hand the same pointer
// to the host, and it must outlive both.
void Zephboard::CopySettings(const Zephboard& other)
{
    m_Version = other.m_Version;
    m_OpenPassword = other.m_OpenPassword;
    m_EditPassword = other.m_EditPassword;
    m_BackgroundColor = other.m_BackgroundColor;
    m_MaintainAspectRatio = other.m_MaintainAspectRatio;
    m_AspectRatioX = other.m_AspectRatioX;
    m_AspectRatioY = other.m_AspectRatioY;
    m_RenderFlags = other.m_RenderFlags;
    for (uint32_t i = 0; i < ZEPH_CALLBACK_COUNT; i++) {
        m_ValueCallbacks[i] = other.m_ValueCallbacks[i];
        m_CallbackUserData[i] = other.m_CallbackUserData[i];
    }
}

Zephboard::~Zephboard()
{
    // The table is emptied first, so it holds no pointer to a deleted object while the children
    // go.
    ClearObjectIds();
    DeleteAllChildren();
}

// ---- virtual operations ----

int32_t Zephboard::GetTypeId() const
{
    return ZEPH_TYPE_DASHBOARD;
}

PString Zephboard::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_DASHBOARD);
}

ZephObject* Zephboard::Clone() const
{
    return new Zephboard(*this);
}

bool Zephboard::CanAddChild(const ZephObject* candidate) const
{
    return candidate != nullptr && candidate->GetTypeId() == ZEPH_TYPE_LAYER;
}

void Zephboard::FillPropertyGrid(wxPropertyGrid* grid)
{
    grid->Append(new wxPropertyCategory(_("Dashboard")));
    grid->Append(new wxStringProperty(_("Version"), wxS("Dashboard_Version"), PStringToWx(m_Version)));
    wxPGProperty* open =
        grid->Append(new wxStringProperty(_("Open Password"), wxS("Dashboard_OpenPassword"), PStringToWx(m_OpenPassword)));
    // Only masks the text on display; the row's value stays the real text, which OnPropertyChanged
    // reads back.
    open->SetAttribute(wxPG_STRING_PASSWORD, true);
    wxPGProperty* edit =
        grid->Append(new wxStringProperty(_("Edit Password"), wxS("Dashboard_EditPassword"), PStringToWx(m_EditPassword)));
    edit->SetAttribute(wxPG_STRING_PASSWORD, true);
    wxColour background(m_BackgroundColor.m_Red, m_BackgroundColor.m_Green, m_BackgroundColor.m_Blue, wxALPHA_OPAQUE);
    grid->Append(new ZephraColourProperty(_("Background Color"), wxS("Dashboard_BackgroundColor"), background));
    grid->Append(
        new wxBoolProperty(_("Maintain Aspect Ratio"), wxS("Dashboard_MaintainAspectRatio"), m_MaintainAspectRatio));
    grid->Append(new wxFloatProperty(_("Aspect Ratio X"), wxS("Dashboard_AspectRatioX"), m_AspectRatioX));
    grid->Append(new wxFloatProperty(_("Aspect Ratio Y"), wxS("Dashboard_AspectRatioY"), m_AspectRatioY));
}

void Zephboard::OnPropertyChanged(wxPropertyGrid* grid)
{
    // The root shows no "Object" rows, so the base read-back is not run: it
    // would read the missing rows as a hidden root without an id.
    m_Version = ZephGridGetText(grid, wxS("Dashboard_Version"));
    m_OpenPassword = ZephGridGetText(grid, wxS("Dashboard_OpenPassword"));
    m_EditPassword = ZephGridGetText(grid, wxS("Dashboard_EditPassword"));
    // The row was filled with an opaque colour, so its alpha says nothing about the stored one.
    // Copying the three components one by one leaves the stored alpha alone.
    PGColor colour = ZephGridGetColour(grid, wxS("Dashboard_BackgroundColor"));
    m_BackgroundColor.m_Red = colour.m_Red;
    m_BackgroundColor.m_Green = colour.m_Green;
    m_BackgroundColor.m_Blue = colour.m_Blue;
    m_MaintainAspectRatio = ZephGridGetBool(grid, wxS("Dashboard_MaintainAspectRatio"));
    // A 0 entered here is kept, unlike one read from XML; AppendLetterBox then applies no
    // letter-box.
    m_AspectRatioX = ZephGridGetReal(grid, wxS("Dashboard_AspectRatioX"));
    m_AspectRatioY = ZephGridGetReal(grid, wxS("Dashboard_AspectRatioY"));
    MarkAllLayers();
}

void Zephboard::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWriteText(properties, u"version", m_Version.GetText());
    ZephXmlWriteText(properties, u"open_password", m_OpenPassword.GetText());
    ZephXmlWriteText(properties, u"edit_password", m_EditPassword.GetText());
    ZephXmlWriteColor(properties, u"background_color", m_BackgroundColor);
    ZephXmlWriteBool(properties, u"maintain_aspect_ratio", m_MaintainAspectRatio);
    ZephXmlWriteReal(properties, u"aspect_ratio_x", m_AspectRatioX);
    ZephXmlWriteReal(properties, u"aspect_ratio_y", m_AspectRatioY);
}

void Zephboard::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_Version = ZephXmlReadText(doc, properties, u"version");
    m_OpenPassword = ZephXmlReadText(doc, properties, u"open_password");
    m_EditPassword = ZephXmlReadText(doc, properties, u"edit_password");
    m_BackgroundColor = ZephXmlReadColor(doc, properties, u"background_color");
    m_MaintainAspectRatio = ZephXmlReadBool(doc, properties, u"maintain_aspect_ratio");
    m_AspectRatioX = ZephXmlReadReal(doc, properties, u"aspect_ratio_x");
    m_AspectRatioY = ZephXmlReadReal(doc, properties, u"aspect_ratio_y");
    // One bad value resets both, because the other means nothing alone: 16 and 0 become 1 and 1,
    // not 16 and 1. Infinite values pass here and are turned down in AppendLetterBox.
    if (m_AspectRatioX == 0 || m_AspectRatioY == 0 || std::isnan(m_AspectRatioX) || std::isnan(m_AspectRatioY)) {
        m_AspectRatioX = 1.0;
        m_AspectRatioY = 1.0;
    }
}

// ---- drawing ----

void Zephboard::RenderToContext(cairo_t* context, int32_t width, int32_t height)
{
    // Scaling by a width or height of 0 would leave no matrix to draw with.
    if (context == nullptr || width <= 0 || height <= 0)
        return;
    cairo_save(context);
    ZephRenderInfo info(context, width, height);
    bool direct = (m_RenderFlags & ZEPH_RENDER_DIRECT) != 0;
    ZephLayer* top = GetTopVisibleLayer();
    // The comparison looks at both bits together: the direct bit alone passes, while both bits,
    // the transparent bit alone or neither do not. In direct mode this must precede the layers, or
    // it would paint over them.
    if (top == nullptr || (m_RenderFlags & (ZEPH_RENDER_DIRECT | ZEPH_RENDER_TRANSPARENT)) == ZEPH_RENDER_DIRECT)
        PaintBackground(context);
    if (direct) {
        // Makes one design unit a hundredth of the target, so on 800 x 400 pixels it is 8 x 4. The
        // letter-box is expressed in these units and therefore comes second.
        cairo_scale(context, width * 0.01, height * 0.01);
        ApplyAspectRatio(context, width, height);
    }
    if (NeedsRender(&info)) {
        uint64_t start = PTimeGetMonotonicMs();
        RenderLayers(&info);
        ZephObject::Render(&info);
        // Set only when layers were redrawn; a draw that merely paints the cache again keeps the
        // earlier figure.
        m_LastRenderDuration = PTimeGetMonotonicMs() - start;
    } else {
        SetModified(false);
    }
    // A cache left from drawing before the direct bit was set is stale.
    if (top != nullptr && !direct)
        top->GetCache()->PaintTo(&info);
    cairo_restore(context);
}

void Zephboard::RenderToSurface(cairo_surface_t* surface, int32_t width, int32_t height)
{
    if (surface == nullptr)
        return;
    cairo_t* context = cairo_create(surface);
    RenderToContext(context, width, height);
    // Drops the context and its reference to the surface; the surface itself stays the caller's.
    cairo_destroy(context);
}

void Zephboard::RenderToDC(wxDC& dc)
{
    // The toolkit (GTK 3) draws every window and memory device context
    // through cairo; its context is drawn into directly.
    wxGraphicsContext* graphics = dc.GetGraphicsContext();
    cairo_t* context = graphics != nullptr ? static_cast<cairo_t*>(graphics->GetNativeContext()) : nullptr;
    if (context == nullptr)
        return;
    wxSize size = dc.GetSize();
    RenderToContext(context, size.x, size.y);
}

void Zephboard::PaintBackground(cairo_t* context)
{
    // Changes the member, not a copy, so the stored colour is opaque from the first paint on. A
    // lower alpha would let the target's old content show through.
    m_BackgroundColor.m_Alpha = 255;
    cairo_save(context);
    m_BackgroundColor.SetCairoSource(context);
    cairo_paint(context);
    cairo_restore(context);
}

void Zephboard::SetRenderFlags(ZephRenderFlags flags)
{
    // Setting the same word again costs nothing, so a host may do it before every draw without
    // losing the caches.
    if (flags == m_RenderFlags)
        return;
    m_RenderFlags = flags;
    MarkAllLayers();
}

void Zephboard::MarkAllLayers()
{
    // Marking the lowest layer marks every layer above it and the root.
    if (GetFirstChild() != nullptr)
        GetFirstChild()->SetModified(true);
    // A board without children has no layer to pass the mark on, so the root is marked directly as
    // well.
    SetModified(true);
}

// ---- value callbacks ----

uint32_t Zephboard::SetValueCallback(uint32_t index, ZephValueCallback function, void* userData)
{
    if (index < ZEPH_CALLBACK_COUNT) {
        m_ValueCallbacks[index] = function;
        m_CallbackUserData[index] = userData;
    }
    return index;
}

// Once the board has its own callback, that answer is final: a null text becomes "" and does not
// fall through to the process-wide callback.
PString Zephboard::GetValueText(const PString& name, ZephValueType type, ZephUnitSystem units) const
{
    auto callback = reinterpret_cast<ZephValueTextCallback>(m_ValueCallbacks[ZEPH_CALLBACK_VALUE_TEXT]);
    if (callback == nullptr)
        return ZephGlobalValueText(name, type, units);
    return CallbackText(callback(name.GetText(), type, units, m_CallbackUserData[ZEPH_CALLBACK_VALUE_TEXT]));
}

double Zephboard::GetValueNumber(const PString& name, ZephValueType type, ZephUnitSystem units) const
{
    auto callback = reinterpret_cast<ZephValueNumberCallback>(m_ValueCallbacks[ZEPH_CALLBACK_VALUE_NUMBER]);
    if (callback == nullptr)
        return ZephGlobalValueNumber(name, type, units);
    return callback(name.GetText(), type, units, m_CallbackUserData[ZEPH_CALLBACK_VALUE_NUMBER]);
}

bool Zephboard::HasValue(const PString& name, ZephValueType type, ZephUnitSystem units) const
{
    // Looks at the number slot only. A board with just its own text callback still asks the
    // process-wide presence callback.
    if (m_ValueCallbacks[ZEPH_CALLBACK_VALUE_NUMBER] != nullptr)
        return true;
    return ZephGlobalValueIsPresent(name, type, units);
}

PString Zephboard::GetUserText(const PString& name) const
{
    auto callback = reinterpret_cast<ZephUserTextCallback>(m_ValueCallbacks[ZEPH_CALLBACK_USER_TEXT]);
    // User values have no process-wide fallback, unlike the lookups above.
    if (callback == nullptr)
        return PString();
    return CallbackText(callback(name.GetText(), m_CallbackUserData[ZEPH_CALLBACK_USER_TEXT]));
}

double Zephboard::GetUserNumber(const PString& name) const
{
    auto callback = reinterpret_cast<ZephUserNumberCallback>(m_ValueCallbacks[ZEPH_CALLBACK_USER_NUMBER]);
    if (callback == nullptr)
        return 0;
    return callback(name.GetText(), m_CallbackUserData[ZEPH_CALLBACK_USER_NUMBER]);
}

// ---- object ids ----

void Zephboard::ClearObjectIds()
{
    m_ObjectIds.RemoveAll();
}

void Zephboard::RebuildObjectIds()
{
    ClearObjectIds();
    for (ZephObject* object = this; object != nullptr; object = ZephNextInPreOrder(object, this)) {
        PString id = object->GetId();
        // Objects without an id are left out, so looking up an empty id finds nothing.
        if (!id.IsEmpty())
            m_ObjectIds.Insert(IdKey(id), object);
    }
}

ZephObject* Zephboard::FindObjectById(const PString& id) const
{
    // The table stores untyped pointers that went in as ZephObject pointers. They must come out as
    // exactly that type before any cast to a derived class; the same holds for the list
    // FindObjectsById fills.
    return static_cast<ZephObject*>(m_ObjectIds.Find(IdKey(id)));
}

void Zephboard::FindObjectsById(const PString& id, PArrayPointer& objects) const
{
    objects.RemoveAll();
    m_ObjectIds.FindAll(IdKey(id), objects);
}

// ---- design area ----

bool Zephboard::AppendLetterBox(cairo_matrix_t* matrix, double width, double height) const
{
    if (!m_MaintainAspectRatio || m_AspectRatioX == 0 || m_AspectRatioY == 0)
        return false;
    // The wanted shape divided by the target's shape. For 4:3 on 800 x 400, r is 1.333 / 2 =
    // 0.667, so the width shrinks to 533 pixels with bars of 133 at the sides. For 2:1 on 400 x
    // 400, r is 2, so the height halves and each bar is 25 units, or 100 pixels.
    double r = (m_AspectRatioX / m_AspectRatioY) / (width / height);
    double scaleX = r > 1 ? 1.0 : r;
    double scaleY = r > 1 ? 1.0 / r : 1.0;
    // A ratio cairo cannot map (no area, infinite or undefined values)
    // would put the context into its error state and blank the dashboard.
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0 || scaleY == 0)
        return false;
    if (r > 1)
        cairo_matrix_translate(matrix, 0, (1 - 1 / r) * 100 * 0.5);
    else
        cairo_matrix_translate(matrix, (1 - r) * 100 * 0.5, 0);
    // cairo applies the step added last to a point first. Points are therefore scaled and then
    // shifted, and the shift stays in units of the whole target.
    cairo_matrix_scale(matrix, scaleX, scaleY);
    return true;
}

void Zephboard::ApplyAspectRatio(cairo_t* context, double width, double height) const
{
    // Built apart from the context so that it can be tested against the context's current
    // transform before anything there changes.
    cairo_matrix_t letterBox;
    cairo_matrix_init_identity(&letterBox);
    if (AppendLetterBox(&letterBox, width, height) && PGTransformIsUsable(context, &letterBox))
        cairo_transform(context, &letterBox);
}

PGPoint Zephboard::WindowToDesign(int32_t x, int32_t y, int32_t left, int32_t top, int32_t width,
                                  int32_t height) const
{
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, width * 0.01, height * 0.01);
    if (AppendLetterBox(&matrix, width, height) && PGMatrixIsUsable(&matrix)) {
        // Maps the design area's two corners to pixels, cut to whole numbers. For 4:3 in an 800 x
        // 400 window at (0, 0) they give left 133 and width 533, so x = 400 comes out as 50.09 and
        // not exactly 50.
        double x0 = 0, y0 = 0, x1 = 100, y1 = 100;
        cairo_matrix_transform_point(&matrix, &x0, &y0);
        cairo_matrix_transform_point(&matrix, &x1, &y1);
        left = static_cast<int32_t>(x0);
        top = static_cast<int32_t>(y0);
        width = static_cast<int32_t>(x1) - left;
        height = static_cast<int32_t>(y1) - top;
    }
    // The conversion to double comes before the division, which would otherwise drop the fraction.
    // The result is not clamped: a point in a bar lies below 0 or above 100.
    return PGPoint(static_cast<double>(x - left) / width * 100, static_cast<double>(y - top) / height * 100);
}

// ---- layers ----

ZephLayer* Zephboard::GetTopVisibleLayer() const
{
    // The last child is the uppermost one, so the first hit from the end is the answer.
    for (ZephObject* child = GetLastChild(); child != nullptr; child = child->GetPrevious()) {
        if (ZephLayer* layer = AsVisibleLayer(child))
            return layer;
    }
    return nullptr;
}

ZephLayer* Zephboard::GetNextVisibleLayer(const ZephObject* layer) const
{
    // The given layer is not tested itself and may be hidden.
    ZephObject* child = layer != nullptr ? layer->GetNext() : GetFirstChild();
    for (; child != nullptr; child = child->GetNext()) {
        if (ZephLayer* visible = AsVisibleLayer(child))
            return visible;
    }
    return nullptr;
}

bool Zephboard::AnyLayerNeedsRedraw(ZephRenderInfo* info) const
{
    for (ZephObject* child = GetFirstChild(); child != nullptr; child = child->GetNext()) {
        ZephLayer* layer = AsVisibleLayer(child);
        // GetFirstLayerToRedraw uses the same test for a stale layer, and the two must stay in
        // step, or a draw would be started for one layer and begin at another.
        if (layer != nullptr && (layer->IsModified() || layer->GetCache()->IsInvalid(info, layer)))
            return true;
    }
    return false;
}

bool Zephboard::NeedsRender(ZephRenderInfo* info) const
{
    // Direct mode keeps no picture between draws, so it needs a full one every time. The walk over
    // the layers comes last and is skipped when an earlier test already decides.
    return IsModified() || (m_RenderFlags & ZEPH_RENDER_DIRECT) != 0 || AnyLayerNeedsRedraw(info);
}

ZephLayer* Zephboard::GetFirstLayerToRedraw(ZephRenderInfo* info)
{
    if ((m_RenderFlags & ZEPH_RENDER_DIRECT) != 0) {
        for (ZephObject* child = GetFirstChild(); child != nullptr; child = child->GetNext()) {
            // Visibility is not asked here: a hidden lowest layer still has to pass the mark on to
            // those above it, and RenderLayers then skips its drawing.
            if (ZephLayer* first = dynamic_cast<ZephLayer*>(child)) {
                first->SetModified(true);
                return first;
            }
        }
        return nullptr;
    }
    for (ZephLayer* layer = GetNextVisibleLayer(nullptr); layer != nullptr; layer = GetNextVisibleLayer(layer)) {
        if (layer->IsModified() || layer->GetCache()->IsInvalid(info, layer))
            return layer;
    }
    // Reached when only the root is marked. Null when no layer is visible, which leaves
    // RenderLayers nothing to do.
    return GetTopVisibleLayer();
}

void Zephboard::RenderLayers(ZephRenderInfo* info)
{
    bool direct = (m_RenderFlags & ZEPH_RENDER_DIRECT) != 0;
    // Goes on to the top because RenderToContext paints the top cache alone, so a change low down
    // must be carried through every visible layer above it. With three visible layers and the
    // middle one changed, the second and third are redrawn and the first keeps its cache.
    for (ZephObject* child = GetFirstLayerToRedraw(info); child != nullptr; child = child->GetNext()) {
        ZephLayer* layer = dynamic_cast<ZephLayer*>(child);
        if (layer == nullptr)
            continue;
        if (!layer->IsVisible(false))
            layer->SetModified(false);
        else if (direct)
            layer->Render(info);
        else
            layer->GetCache()->RenderLayer(info, layer);
    }
}
