#include "zephra/zephlibrary.h"

#include <algorithm>
#include <cmath>

#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "pgraphics/pggeometry.h"
#include "zephra/zephcondition.h"
#include "zephra/zephgeometry.h"
#include "zephra/zephneedle.h"
#include "zephra/zephstatetracker.h"
#include "zephra/zephtext.h"
#include "zephra/zephxmlfile.h"

namespace {

// ---- the editor's window ----

// A weak reference: an editor destroyed without unregistering (a crash path,
// a test) must not leave a dangling window here.
wxWeakRef<wxTopLevelWindow>& RegisteredEditor()
{
    static wxWeakRef<wxTopLevelWindow> editor;
    return editor;
}

// ---- touches ----

// What one touch query shares: a scratch 1-bit target of the dashboard's
// size whose context is scaled to design units, the letter-box matrix and
// the point in design units. Outlines are appended to the context and
// tested with cairo's own fill and stroke rules, so a touch agrees with
// what those rules draw.
class TouchQuery {
public:
    TouchQuery(Zephboard* dashboard, int32_t width, int32_t height, double x, double y)
        : m_Info(nullptr, width, height)
    {
        cairo_matrix_init_identity(&m_LetterBox);
        // A target without area hits nothing: no division, no empty surface.
        if (dashboard == nullptr || width <= 0 || height <= 0)
            return;
        m_Surface = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
        m_Context = cairo_create(m_Surface);
        if (cairo_status(m_Context) != CAIRO_STATUS_SUCCESS)
            return;
        cairo_save(m_Context);
        dashboard->ApplyAspectRatio(m_Context, width, height);
        cairo_get_matrix(m_Context, &m_LetterBox);
        cairo_restore(m_Context);
        cairo_scale(m_Context, width * 0.01, height * 0.01);
        m_X = x / width * 100;
        m_Y = y / height * 100;
        m_Info.m_Context = m_Context;
        m_Usable = true;
    }
    ~TouchQuery()
    {
        if (m_Context != nullptr)
            cairo_destroy(m_Context);
        if (m_Surface != nullptr)
            cairo_surface_destroy(m_Surface);
    }
    TouchQuery(const TouchQuery&) = delete;
    TouchQuery& operator=(const TouchQuery&) = delete;

    bool IsUsable() const { return m_Usable; }

    // The matrix from object's own coordinates (its parent's, for the
    // object's outline) to design units on the target: the ancestors'
    // placement first, then the letter-box.
    bool PlacementOf(const ZephObject* object, cairo_matrix_t* matrix) const
    {
        const ZephObject* parent = object->GetParent();
        if (parent != nullptr)
            parent->GetTransform(matrix, true);
        else
            cairo_matrix_init_identity(matrix);
        cairo_matrix_multiply(matrix, matrix, &m_LetterBox);
        // A placement cairo cannot invert (a container scaled to 0, values
        // that are no number) draws nothing there, so nothing is hit.
        return PGMatrixIsUsable(matrix);
    }

    bool Hits(ZephObject* object)
    {
        if (!m_Usable || object == nullptr)
            return false;
        cairo_path_t* outline = object->GetHitPath(&m_Info);
        if (outline == nullptr)
            return false;
        cairo_matrix_t placement;
        bool near = PlacementOf(object, &placement) && outline->status == CAIRO_STATUS_SUCCESS;

        bool fillTest = true;
        bool strokeTest = true;
        double lineWidth = 2;
        if (object->GetFirstChild() == nullptr) {
            fillTest = object->GetBrush().GetStyle() != ZEPH_BRUSH_TRANSPARENT;
            strokeTest = object->GetPen().GetStyle() != ZEPH_PEN_TRANSPARENT;
            lineWidth = object->GetPen().GetWidth();
            if (!fillTest && !strokeTest)
                fillTest = true;
        }
        // A width that is no number would put the context into its error
        // state for every later test of this query.
        strokeTest = strokeTest && std::isfinite(lineWidth);
        if (!strokeTest)
            lineWidth = 0;

        if (near) {
            PGTransformPath(outline, &placement);
            // Most outlines a touch is tested against lie elsewhere: a point
            // beyond the outline's points (curves stay within their control
            // points) by more than a stroke can reach, a mitred corner
            // reaching furthest, is neither inside nor on it. cairo's own
            // tests are far dearer than this.
            double reach = std::fabs(lineWidth) * 0.5 * std::max(1.0, cairo_get_miter_limit(m_Context));
            near = IsNear(outline, reach);
            if (near) {
                cairo_new_path(m_Context);
                cairo_append_path(m_Context, outline);
            }
        }
        cairo_path_destroy(outline);
        if (!near)
            return false;
        cairo_set_line_width(m_Context, lineWidth);
        bool hit = fillTest && cairo_in_fill(m_Context, m_X, m_Y);
        if (!hit && strokeTest)
            hit = cairo_in_stroke(m_Context, m_X, m_Y);
        cairo_new_path(m_Context);
        return hit;
    }

    bool IsObscured(ZephObject* object)
    {
        if (!m_Usable)
            return false;
        for (ZephObject* at = object; at != nullptr; at = at->GetParent()) {
            for (ZephObject* later = at->GetNext(); later != nullptr; later = later->GetNext()) {
                if (later->IsVisible(false) && Hits(later))
                    return true;
            }
        }
        return false;
    }

    // Where a point of object's coordinates (its parent's) lies on the
    // target in design units; false where nothing of it is drawn.
    bool Place(const ZephObject* object, PGPoint* point) const
    {
        cairo_matrix_t placement;
        if (!m_Usable || !PlacementOf(object, &placement))
            return false;
        cairo_matrix_transform_point(&placement, &point->x, &point->y);
        return true;
    }

    // Whether the touched point lies within reach of the outline's bounds.
    bool IsNear(const cairo_path_t* outline, double reach) const
    {
        bool any = false;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
            for (int p = 1; p < outline->data[i].header.length; p++) {
                double x = outline->data[i + p].point.x, y = outline->data[i + p].point.y;
                if (!any) {
                    x1 = x2 = x;
                    y1 = y2 = y;
                    any = true;
                }
                x1 = std::min(x1, x);
                x2 = std::max(x2, x);
                y1 = std::min(y1, y);
                y2 = std::max(y2, y);
            }
        }
        return any && m_X >= x1 - reach && m_X <= x2 + reach && m_Y >= y1 - reach && m_Y <= y2 + reach;
    }

    // The touched point in design units on the target.
    PGPoint GetPoint() const { return PGPoint(m_X, m_Y); }

private:
    cairo_surface_t* m_Surface = nullptr;
    cairo_t* m_Context = nullptr;
    cairo_matrix_t m_LetterBox;
    ZephRenderInfo m_Info;
    double m_X = 0;
    double m_Y = 0;
    bool m_Usable = false;
};

const PChar* const kInternalStateNames[] = {
    u"INTERNAL.IS_MONITORING", u"INTERNAL.IS_RECORDING", u"INTERNAL.IS_PLAYING",
    u"INTERNAL.IS_STOPPED",    u"INTERNAL.IS_CONNECTED",
};

enum class Visibility { Hide, Show, Toggle };

// A toggle inverts the object's own flag, whatever hides its ancestors.
bool ChangeVisibility(Zephboard* dashboard, const PString& id, Visibility change)
{
    ZephObject* object = ZephFindObject(dashboard, id);
    if (object == nullptr)
        return false;
    object->SetVisible(change == Visibility::Toggle ? !object->IsVisible(true) : change == Visibility::Show);
    return true;
}

ZephStateTracker* FindTracker(Zephboard* dashboard, const PString& id)
{
    return dynamic_cast<ZephStateTracker*>(ZephFindObject(dashboard, id));
}

}  // namespace

// ---- the editor's window ----

void ZephRegisterEditor(wxTopLevelWindow* frame)
{
    RegisteredEditor() = frame;
}

void ZephUnregisterEditor(wxTopLevelWindow* frame)
{
    if (RegisteredEditor().get() == frame)
        RegisteredEditor() = nullptr;
}

wxTopLevelWindow* ZephGetRegisteredEditor()
{
    return RegisteredEditor().get();
}

void ZephCloseEditor()
{
    wxTopLevelWindow* frame = RegisteredEditor().get();
    if (frame == nullptr)
        return;
    RegisteredEditor() = nullptr;
    frame->Close(true);
}

// ---- dashboards ----

uint32_t ZephSetValueCallback(Zephboard* dashboard, uint32_t index, ZephValueCallback function, void* userData)
{
    if (dashboard == nullptr)
        return 0;
    return dashboard->SetValueCallback(index, function, userData);
}

void ZephDeleteDashboard(Zephboard* dashboard)
{
    delete dashboard;
}

Zephboard* ZephLoadDashboard(PFile* file)
{
    Zephboard* dashboard = new Zephboard;
    ZephXmlFile reader;
    if (reader.LoadFromStream(file, dashboard, true, false) != ZEPH_FILE_OK) {
        delete dashboard;
        return nullptr;
    }
    dashboard->RebuildObjectIds();
    return dashboard;
}

void ZephRefreshValues(Zephboard* dashboard)
{
    for (ZephObject* object = dashboard; object != nullptr; object = ZephNextInPreOrder(object, dashboard))
        object->RefreshValue(dashboard);
}

void ZephForgetValues(Zephboard* dashboard)
{
    for (ZephObject* object = dashboard; object != nullptr; object = ZephNextInPreOrder(object, dashboard)) {
        ZephObdiiValue* value = object->GetObdiiValue();
        if (!value)
            continue;
        value->Forget();
        // A condition's second value has no accessor of the object family.
        if (ZephCondition* condition = dynamic_cast<ZephCondition*>(object))
            condition->GetValue2().Forget();
        object->SetModified(true);
    }
}

bool ZephIsModified(Zephboard* dashboard)
{
    return dashboard != nullptr && dashboard->IsModified();
}

void ZephRender(Zephboard* dashboard, cairo_t* context, int32_t width, int32_t height)
{
    if (dashboard != nullptr && context != nullptr)
        dashboard->RenderToContext(context, width, height);
}

void ZephSetRenderFlags(Zephboard* dashboard, ZephRenderFlags flags)
{
    if (dashboard != nullptr)
        dashboard->SetRenderFlags(flags);
}

void ZephSetDataSmoothing(ZephObject* object, bool enable, int32_t unused, bool interpolation,
                          uint64_t maxIntervalMs)
{
    for (ZephObject* at = object; at != nullptr; at = ZephNextInPreOrder(at, object))
        at->SetDataSmoothing(enable, unused, interpolation, maxIntervalMs);
}

// ---- the polling list ----

void ZephCollectValueNames(ZephObject* object, PArrayString& names)
{
    if (object == nullptr)
        return;
    // The root's own flag hides nothing it draws, so it does not empty the
    // list either.
    if (object->GetTypeId() != ZEPH_TYPE_DASHBOARD && !object->IsVisible(false))
        return;
    PArrayString own = object->GetValueNames();
    for (uint32_t i = 0; i < own.GetCount(); i++) {
        int found = -1;
        if (!names.Find(own[i], &found, false))
            names.Add(own[i]);
    }
    for (ZephObject* child = object->GetFirstChild(); child != nullptr; child = child->GetNext())
        ZephCollectValueNames(child, names);
}

PArrayString ZephGetValueNames(Zephboard* dashboard, bool includeInternal)
{
    PArrayString names;
    ZephCollectValueNames(dashboard, names);
    if (!includeInternal) {
        for (const PChar* internal : kInternalStateNames) {
            int found = -1;
            if (names.Find(internal, &found, false) && found >= 0)
                names.RemoveAt(static_cast<uint32_t>(found));
        }
    }
    return names;
}

// ---- objects by id ----

ZephObject* ZephFindObject(Zephboard* dashboard, const PString& id)
{
    return dashboard != nullptr ? dashboard->FindObjectById(id) : nullptr;
}

void ZephFindObjects(Zephboard* dashboard, PArrayPointer& objects, const PString& id, bool visibleOnly)
{
    objects.RemoveAll();
    if (dashboard == nullptr)
        return;
    dashboard->FindObjectsById(id, objects);
    if (!visibleOnly)
        return;
    for (uint32_t i = objects.GetCount(); i > 0; i--) {
        if (!static_cast<ZephObject*>(objects.GetPtr(i - 1))->IsVisible(false))
            objects.RemoveAt(i - 1);
    }
}

bool ZephHasObject(Zephboard* dashboard, const PString& id)
{
    return ZephFindObject(dashboard, id) != nullptr;
}

bool ZephHideObject(Zephboard* dashboard, const PString& id)
{
    return ChangeVisibility(dashboard, id, Visibility::Hide);
}

bool ZephShowObject(Zephboard* dashboard, const PString& id)
{
    return ChangeVisibility(dashboard, id, Visibility::Show);
}

bool ZephToggleObject(Zephboard* dashboard, const PString& id)
{
    return ChangeVisibility(dashboard, id, Visibility::Toggle);
}

bool ZephSetObjectValueName(Zephboard* dashboard, const PString& id, const PString& name)
{
    ZephObject* object = ZephFindObject(dashboard, id);
    return object != nullptr && object->SetValueName(name);
}

bool ZephApplyObjectValueExpression(Zephboard* dashboard, const PString& id, const PString& expression)
{
    ZephObject* object = ZephFindObject(dashboard, id);
    return object != nullptr && object->ApplyValueExpression(expression);
}

bool ZephSetObjectUnitSystem(Zephboard* dashboard, const PString& id, ZephUnitSystem unitSystem)
{
    ZephObject* object = ZephFindObject(dashboard, id);
    return object != nullptr && object->SetUnitSystem(unitSystem);
}

bool ZephSetObjectValueType(Zephboard* dashboard, const PString& id, ZephValueType valueType)
{
    ZephObject* object = ZephFindObject(dashboard, id);
    return object != nullptr && object->SetValueType(valueType);
}

bool ZephSetObjectText(Zephboard* dashboard, const PString& id, const PString& text)
{
    ZephObject* object = ZephFindObject(dashboard, id);
    if (object == nullptr || object->GetTypeId() != ZEPH_TYPE_TEXT)
        return false;
    ZephText* textObject = dynamic_cast<ZephText*>(object);
    if (textObject == nullptr)
        return false;
    textObject->SetTextString(text);
    return true;
}

bool ZephIsStateTracker(Zephboard* dashboard, const PString& id)
{
    return FindTracker(dashboard, id) != nullptr;
}

int32_t ZephSetObjectState(Zephboard* dashboard, const PString& id, const PString& state)
{
    ZephStateTracker* tracker = FindTracker(dashboard, id);
    return tracker != nullptr ? tracker->SetCurrentState(state) : 0;
}

int32_t ZephNextObjectState(Zephboard* dashboard, const PString& id)
{
    ZephStateTracker* tracker = FindTracker(dashboard, id);
    return tracker != nullptr ? tracker->NextState() : 0;
}

// ---- touches ----

bool ZephHitTestObject(Zephboard* dashboard, int32_t width, int32_t height, double x, double y, ZephObject* object)
{
    TouchQuery query(dashboard, width, height, x, y);
    return query.Hits(object);
}

bool ZephIsObscured(Zephboard* dashboard, int32_t width, int32_t height, double x, double y, ZephObject* object)
{
    TouchQuery query(dashboard, width, height, x, y);
    return query.IsObscured(object);
}

bool ZephHitTestById(Zephboard* dashboard, int32_t width, int32_t height, double x, double y, const PString& id)
{
    PArrayPointer objects;
    ZephFindObjects(dashboard, objects, id, true);
    if (objects.GetCount() == 0)
        return false;
    TouchQuery query(dashboard, width, height, x, y);
    for (uint32_t i = 0; i < objects.GetCount(); i++) {
        ZephObject* object = static_cast<ZephObject*>(objects.GetPtr(i));
        if (query.Hits(object) && !query.IsObscured(object))
            return true;
    }
    return false;
}

double ZephNeedleValueAtPoint(Zephboard* dashboard, int32_t width, int32_t height, double x, double y,
                              const PString& id, bool clamp)
{
    PArrayPointer objects;
    ZephFindObjects(dashboard, objects, id, true);
    const ZephNeedle* needle = nullptr;
    for (uint32_t i = 0; i < objects.GetCount() && needle == nullptr; i++)
        needle = dynamic_cast<const ZephNeedle*>(static_cast<ZephObject*>(objects.GetPtr(i)));
    if (needle == nullptr || needle->GetNeedleType() != ZEPH_NEEDLE_LINEAR)
        return 0;
    TouchQuery query(dashboard, width, height, x, y);
    PGPoint start = needle->GetLinearStartPoint();
    PGPoint end = needle->GetLinearEndPoint();
    if (!query.Place(needle, &start) || !query.Place(needle, &end))
        return 0;
    double t = ZephProjectOnLine(start, end, query.GetPoint());
    if (clamp)
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return needle->GetRangeStart() + (needle->GetRangeEnd() - needle->GetRangeStart()) * t;
}
