/*
 * Implements the tree that every dashboard object lives in, together with neutral defaults for the
 * operations subclasses override. Siblings form a doubly linked list under a parent that owns
 * them, and the append, remove and swap routines keep both list ends and both link directions in
 * step. Changes travel upwards as the modified flag, while drawing, transforms and outlines travel
 * down through the children. The value operations go through GetObdiiValue, so a subclass gains
 * them by returning a binding there. Copying relies on each child's Clone, and deletion always
 * unlinks an object before destroying it.
 */
#include "zephra/zephobject.h"

#include <vector>

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/pnumber.h"
#include "foundation/wx/pstringwx.h"
#include "zephra/zephcondition.h"
#include "zephra/zephgrid.h"
#include "zephra/zephobdiivalue.h"
#include "zephra/zephxml.h"

namespace {

struct TypeName {
    int32_t id;
    const char* name;
};

// wxTRANSLATE only marks the strings for the message catalogue and leaves them in English; the
// lookup in the user's language happens in ZephTranslatedTypeName. The ZEPH_TYPE_UNKNOWN entry
// must stay, because that function falls back to it without a further null check.
const TypeName g_TypeNames[] = {
    {ZEPH_TYPE_UNKNOWN, wxTRANSLATE("Unknown")},
    {ZEPH_TYPE_DASHBOARD, wxTRANSLATE("Dashboard")},
    {ZEPH_TYPE_LAYER, wxTRANSLATE("Layer")},
    {ZEPH_TYPE_CONTAINER, wxTRANSLATE("Container")},
    {ZEPH_TYPE_LINE, wxTRANSLATE("Line")},
    {ZEPH_TYPE_ELLIPSE, wxTRANSLATE("Ellipse")},
    {ZEPH_TYPE_RECTANGLE, wxTRANSLATE("Rectangle")},
    {ZEPH_TYPE_ROUND_RECTANGLE, wxTRANSLATE("Rounded Rectangle")},
    {ZEPH_TYPE_ARC, wxTRANSLATE("Arc")},
    {ZEPH_TYPE_POLYGON, wxTRANSLATE("Polygon")},
    {ZEPH_TYPE_CURVE, wxTRANSLATE("Curve")},
    {ZEPH_TYPE_WEDGE, wxTRANSLATE("Wedge")},
    {ZEPH_TYPE_PATH, wxTRANSLATE("Path")},
    {ZEPH_TYPE_PICTURE, wxTRANSLATE("Picture")},
    {ZEPH_TYPE_TICK_MARKS, wxTRANSLATE("Tick Marks")},
    {ZEPH_TYPE_TEXT, wxTRANSLATE("Text")},
    {ZEPH_TYPE_NEEDLE, wxTRANSLATE("Needle")},
    {ZEPH_TYPE_CONDITION, wxTRANSLATE("Condition")},
    {ZEPH_TYPE_STATE_TRACKER, wxTRANSLATE("State Tracker")},
    {ZEPH_TYPE_STATE_ITEM, wxTRANSLATE("State Item")},
};

}  // namespace

// Linear search of the table. The result points at a string literal, so callers must not free it
// and may keep it.
const char* ZephObjectTypeName(int32_t typeId)
{
    for (const TypeName& entry : g_TypeNames) {
        if (entry.id == typeId)
            return entry.name;
    }
    return nullptr;
}

PString ZephTranslatedTypeName(int32_t typeId)
{
    const char* name = ZephObjectTypeName(typeId);
    if (name == nullptr)
        name = ZephObjectTypeName(ZEPH_TYPE_UNKNOWN);
    return PString(wxGetTranslation(wxString::FromUTF8(name)));
}

// The entries must not be null, since the status of each is read directly; CopyChildOutlines
// filters nulls out beforehand. With a count of 0 the result is a valid empty path. The inputs are
// independent copies, so clearing the path on cr first does not harm them even if they were made
// on the same context.
cairo_path_t* ZephJoinOutlines(cairo_t* cr, cairo_path_t* const* outlines, size_t count)
{
    cairo_new_path(cr);
    for (size_t i = 0; i < count; i++) {
        if (outlines[i]->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(cr, outlines[i]);
        cairo_path_destroy(outlines[i]);
    }
    cairo_path_t* result = cairo_copy_path(cr);
    cairo_new_path(cr);
    return result;
}

// ---- construction and copying ----

ZephObject::ZephObject() = default;

// The links and the modified flag are left out of the initializers on purpose: they take their
// defaults, null and true, so the copy starts detached. Appending clones calls SetModified on this
// half-built object, which at this stage reaches the base version and not a subclass override.
ZephObject::ZephObject(const ZephObject& other)
    : m_Visible(other.m_Visible), m_Id(other.m_Id), m_Description(other.m_Description), m_Pen(other.m_Pen),
      m_Brush(other.m_Brush)
{
    CloneChildren(other);
}

ZephObject& ZephObject::operator=(const ZephObject& other)
{
    // Without this check, self-assignment would delete the very children it is about to clone.
    if (this == &other)
        return *this;
    DeleteAllChildren();
    m_Visible = other.m_Visible;
    m_Id = other.m_Id;
    m_Description = other.m_Description;
    m_Pen = other.m_Pen;
    m_Brush = other.m_Brush;
    // Needed even though appending a child also marks this object: when neither side has children,
    // nothing else here would report the change to the ancestors.
    SetModified(true);
    CloneChildren(other);
    return *this;
}

// By now the subclass part is gone, so virtual calls made from here run the base versions. When
// the parent is the one deleting, DeleteAllChildren has already cleared m_Parent and the unlinking
// step is skipped.
ZephObject::~ZephObject()
{
    // A parent's list must never point at a deleted object.
    if (m_Parent != nullptr)
        m_Parent->RemoveChild(this);
    DeleteAllChildren();
}

// Clone is virtual, so each copy keeps its real class. A child whose Clone gives null is left out,
// so the copy can have fewer children than the source, with the remaining ones in the same order.
void ZephObject::CloneChildren(const ZephObject& other)
{
    for (ZephObject* child = other.m_FirstChild; child != nullptr; child = child->m_Next) {
        ZephObject* copy = child->Clone();
        if (copy != nullptr)
            AppendChild(copy);
    }
}

// ---- virtual operations: base behaviour ----

int32_t ZephObject::GetTypeId() const
{
    return ZEPH_TYPE_UNKNOWN;
}

PString ZephObject::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_UNKNOWN);
}

ZephObject* ZephObject::Clone() const
{
    return nullptr;
}

bool ZephObject::CanAddChild(const ZephObject*) const
{
    return false;
}

// The checks run from the object outwards: its own flag, then a condition parent's choice, then
// the parent's own visibility by recursion. For example, a visible text in a hidden container in a
// layer gives false, because the container's own flag ends the climb. An object without a parent
// depends on its own flag alone.
bool ZephObject::IsVisible(bool ownFlagOnly) const
{
    if (ownFlagOnly || !m_Visible)
        return m_Visible;
    // Inside a condition only the branch it chooses now is shown.
    if (m_Parent != nullptr && m_Parent->GetTypeId() == ZEPH_TYPE_CONDITION) {
        const ZephCondition* condition = dynamic_cast<const ZephCondition*>(m_Parent);
        if (condition != nullptr && condition->GetSelectedChild() != this)
            return false;
    }
    if (m_Parent == nullptr || m_Parent->GetTypeId() == ZEPH_TYPE_DASHBOARD)
        return true;
    return m_Parent->IsVisible(false);
}

// The climb does not stop at an ancestor that is already marked. Clearing touches this object
// only, so a parent that has been drawn can be unmarked while a hidden child that was not drawn
// keeps its mark.
void ZephObject::SetModified(bool modified)
{
    m_Modified = modified;
    if (modified && m_Parent != nullptr)
        m_Parent->SetModified(true);
}

void ZephObject::RefreshValue(Zephboard*) {}

void ZephObject::SetValueNumber(double) {}

void ZephObject::SetValueText(const PString&) {}

void ZephObject::SetDataSmoothing(bool, int32_t, bool, uint64_t) {}

PArrayString ZephObject::GetValueNames() const
{
    return PArrayString();
}

void ZephObject::SetTestValue(Zephboard*, double) {}

bool ZephObject::SetValueName(const PString& name)
{
    ZephObdiiValue* value = GetObdiiValue();
    if (value == nullptr)
        return false;
    // An unchanged name still returns true but leaves the modified flag alone, which avoids a
    // needless redraw.
    if (!value->GetValueName().IsEqual(name)) {
        value->SetValueName(name);
        SetModified(true);
    }
    return true;
}

bool ZephObject::ApplyValueExpression(const PString& expression)
{
    ZephObdiiValue* value = GetObdiiValue();
    if (value == nullptr)
        return false;
    // The opening quote is cut off first, then a closing one if present, so "abc" with or without
    // its closing quote gives abc. On a binding that holds no text, SetTextValue refuses and the
    // result is false.
    if (expression.StartsWithChar(u'"')) {
        PString text = expression.Mid(1, expression.GetLength() - 1);
        if (text.EndsWithChar(u'"'))
            text.RemoveLast(1);
        return SetTextValue(text);
    }
    if (value->IsTextType())
        return SetTextValue(expression);
    // With a current number of 20, "+ 5" becomes "+5" and gives 25, "/4" gives 5, "-5" gives 15,
    // and "7" simply sets 7.
    PString text;
    for (int i = 0; i < expression.GetLength(); i++) {
        PChar c = expression[i];
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            text.Append(c);
    }
    // A leading sign is always an operator on the current number, so a
    // negative number cannot be set directly.
    PChar op = text.IsEmpty() ? 0 : text[0];
    if (op == u'+' || op == u'-' || op == u'*' || op == u'/') {
        double operand = text.Mid(1, text.GetLength() - 1).ToDouble();
        double current = value->GetNumericValue();
        double result = op == u'+' ? current + operand
                        : op == u'-' ? current - operand
                        : op == u'*' ? current * operand
                                     : current / operand;
        return SetNumericValue(result);
    }
    return SetNumericValue(text.ToDouble());
}

bool ZephObject::SetNumericValue(double number)
{
    ZephObdiiValue* value = GetObdiiValue();
    if (value == nullptr || !value->IsNumericType())
        return false;
    // Compared with a tolerance of 2 units in the last place, so a result that differs only by
    // rounding neither rewrites the value nor triggers a redraw.
    if (!DoubleAlmostEqualUlps(number, value->GetNumericValue(), 2)) {
        value->SetNumber(number, false);
        SetModified(true);
    }
    return true;
}

bool ZephObject::SetTextValue(const PString& text)
{
    ZephObdiiValue* value = GetObdiiValue();
    if (value == nullptr || !value->IsTextType())
        return false;
    if (!value->GetTextValue().IsEqual(text)) {
        value->SetText(text);
        SetModified(true);
    }
    return true;
}

bool ZephObject::SetUnitSystem(ZephUnitSystem unitSystem)
{
    ZephObdiiValue* value = GetObdiiValue();
    if (value == nullptr)
        return false;
    // Unlike the name, number and text setters, this one does not compare with the old setting, so
    // every call on a binding marks the object modified.
    value->SetUnitSystem(unitSystem);
    SetModified(true);
    return true;
}

bool ZephObject::SetValueType(ZephValueType valueType)
{
    ZephObdiiValue* value = GetObdiiValue();
    if (value == nullptr)
        return false;
    value->SetValueType(valueType);
    SetModified(true);
    return true;
}

ZephObdiiValue* ZephObject::GetObdiiValue()
{
    return nullptr;
}

void ZephObject::Render(ZephRenderInfo*)
{
    SetModified(false);
}

cairo_path_t* ZephObject::GetHitPath(ZephRenderInfo*)
{
    return nullptr;
}

// The previous contents of matrix do not matter: the recursion ends at an object that writes the
// identity or its own transform. This base version adds nothing of its own, so with parents it
// hands back exactly what its parent computes.
cairo_matrix_t* ZephObject::GetTransform(cairo_matrix_t* matrix, bool withParents) const
{
    if (withParents && m_Parent != nullptr)
        m_Parent->GetTransform(matrix, true);
    else
        cairo_matrix_init_identity(matrix);
    return matrix;
}

void ZephObject::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    m_Pen.ApplyTransform(matrix, scaleX, scaleY);
    m_Brush.ApplyTransform(matrix, scaleX, scaleY);
    SetModified(true);
    for (ZephObject* child = m_FirstChild; child != nullptr; child = child->m_Next) {
        child->ApplyTransform(matrix, scaleX, scaleY);
        // Marks the child here as well, so the result does not depend on whether its override of
        // ApplyTransform does so.
        child->SetModified(true);
    }
}

void ZephObject::RenderLineAt(ZephRenderInfo*, const PGPoint&, const PGPoint&) {}

void ZephObject::RenderTextAt(ZephRenderInfo*, const PGPoint&, const PString&) {}

void ZephObject::RenderNumberAt(ZephRenderInfo*, const PGPoint&, double, double) {}

void ZephObject::RenderLabelAt(ZephRenderInfo*, const PGPoint&) {}

cairo_path_t* ZephObject::GetLinePathAt(ZephRenderInfo*, const PGPoint&, const PGPoint&)
{
    return nullptr;
}

cairo_path_t* ZephObject::GetTextPathAt(ZephRenderInfo*, const PGPoint&, const PString&)
{
    return nullptr;
}

cairo_path_t* ZephObject::GetNumberPathAt(ZephRenderInfo*, const PGPoint&, double, double)
{
    return nullptr;
}

cairo_path_t* ZephObject::GetLabelPathAt(ZephRenderInfo*, const PGPoint&)
{
    return nullptr;
}

// The names given here, such as "Object_Visible", are the keys OnPropertyChanged reads back, so
// both must change together. The category goes in first because rows appended after it are placed
// under it. The grid takes ownership of the properties.
void ZephObject::FillPropertyGrid(wxPropertyGrid* grid)
{
    grid->Append(new wxPropertyCategory(_("Object")));
    grid->Append(new wxBoolProperty(_("Visible"), wxS("Object_Visible"), m_Visible));
    grid->Append(new wxStringProperty(_("Object ID"), wxS("Object_Id"), PStringToWx(m_Id)));
    grid->Append(new wxStringProperty(_("Description"), wxS("Object_Description"), PStringToWx(m_Description)));
}

void ZephObject::OnPropertyChanged(wxPropertyGrid* grid)
{
    // Held in a local because the comparison below needs the old m_Visible; assigning it earlier
    // would hide the change.
    bool visible = ZephGridGetBool(grid, wxS("Object_Visible"));
    // The root's own flag hides nothing (IsVisible), so its lowest layer is
    // marked for the redraw a change of it asks for.
    if (GetTypeId() == ZEPH_TYPE_DASHBOARD && visible != m_Visible && m_FirstChild != nullptr)
        m_FirstChild->SetModified(true);
    m_Visible = visible;
    m_Id = ZephGridGetText(grid, wxS("Object_Id"));
    m_Description = ZephGridGetText(grid, wxS("Object_Description"));
    SetModified(true);
}

void ZephObject::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephXmlWriteBool(properties, u"visible", m_Visible);
    if (!m_Id.IsEmpty())
        ZephXmlWriteText(properties, u"object_id", m_Id.GetText());
    if (!m_Description.IsEmpty())
        ZephXmlWriteText(properties, u"description", m_Description.GetText());
}

void ZephObject::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    m_Visible = ZephXmlReadBool(doc, properties, u"visible");
    m_Id = ZephXmlReadText(doc, properties, u"object_id");
    m_Description = ZephXmlReadText(doc, properties, u"description");
    SetModified(true);
}

// ---- tree ----

ZephObject* ZephObject::GetChildAt(uint32_t index) const
{
    // Each call walks from the head, so looping over indexes costs quadratic time; following
    // GetNext is cheaper. In a list of two, index 1 gives the last child and index 2 gives null.
    ZephObject* child = m_FirstChild;
    for (uint32_t i = 0; child != nullptr && i < index; i++)
        child = child->m_Next;
    return child;
}

uint32_t ZephObject::GetChildCount() const
{
    uint32_t count = 0;
    for (ZephObject* child = m_FirstChild; child != nullptr; child = child->m_Next)
        count++;
    return count;
}

// Compares pointers only and never reads through object. Grandchildren do not count.
bool ZephObject::HasChild(const ZephObject* object) const
{
    if (object == nullptr)
        return false;
    for (ZephObject* child = m_FirstChild; child != nullptr; child = child->m_Next) {
        if (child == object)
            return true;
    }
    return false;
}

// The object's old sibling links are overwritten without telling its former neighbours, so it has
// to be unlinked first. SetParent comes last, so the modified mark climbs from a list that is
// already complete.
void ZephObject::AppendChild(ZephObject* object)
{
    if (object == nullptr)
        return;
    object->m_Previous = m_LastChild;
    object->m_Next = nullptr;
    if (m_LastChild != nullptr)
        m_LastChild->m_Next = object;
    else
        m_FirstChild = object;
    m_LastChild = object;
    object->SetParent(this);
}

void ZephObject::SetParent(ZephObject* parent)
{
    m_Parent = parent;
    SetModified(true);
}

void ZephObject::RemoveChild(ZephObject* object)
{
    if (!HasChild(object))
        return;
    // Both neighbours, or the list ends in their place, are joined around the object while its own
    // links still say where they are; only then are those links cleared.
    if (object->m_Previous != nullptr)
        object->m_Previous->m_Next = object->m_Next;
    else
        m_FirstChild = object->m_Next;
    if (object->m_Next != nullptr)
        object->m_Next->m_Previous = object->m_Previous;
    else
        m_LastChild = object->m_Previous;
    object->m_Previous = nullptr;
    object->m_Next = nullptr;
    object->SetParent(nullptr);
    // SetParent has just cut the object's link upwards, so its own mark can no longer reach this
    // parent, which has to be marked separately.
    SetModified(true);
}

// The child must have a next sibling, which both callers ensure. Swapping B in A B C D gives A C B
// D: the outer neighbours are read first, because the assignments below overwrite the links that
// lead to them.
void ZephObject::SwapWithNext(ZephObject* child)
{
    ZephObject* next = child->m_Next;
    ZephObject* before = child->m_Previous;
    ZephObject* after = next->m_Next;
    if (before != nullptr)
        before->m_Next = next;
    else
        m_FirstChild = next;
    next->m_Previous = before;
    next->m_Next = child;
    child->m_Previous = next;
    child->m_Next = after;
    if (after != nullptr)
        after->m_Previous = child;
    else
        m_LastChild = child;
}

bool ZephObject::MoveChildUp(ZephObject* object)
{
    if (!HasChild(object))
        return false;
    // Moving an object back is the same as swapping its predecessor forwards, so one routine
    // serves both directions.
    if (object->m_Previous != nullptr)
        SwapWithNext(object->m_Previous);
    return true;
}

bool ZephObject::MoveChildDown(ZephObject* object)
{
    if (!HasChild(object) || object->m_Next == nullptr)
        return false;
    SwapWithNext(object);
    return true;
}

void ZephObject::DeleteAllChildren()
{
    while (m_FirstChild != nullptr) {
        ZephObject* child = m_FirstChild;
        // Unlinking advances m_FirstChild, which is what ends the loop, and clears the child's
        // parent so that its destructor does not try to unlink it again.
        RemoveChild(child);
        delete child;
    }
}

// ---- other members ----

void ZephObject::SetVisible(bool visible)
{
    if (visible == m_Visible)
        return;
    m_Visible = visible;
    SetModified(true);
}

// skipFirst goes by position, not visibility: with A hidden and B and C visible, it passes over A
// and draws both others.
void ZephObject::RenderChildren(ZephRenderInfo* info, bool skipFirst)
{
    ZephObject* child = m_FirstChild;
    if (skipFirst && child != nullptr)
        child = child->m_Next;
    for (; child != nullptr; child = child->m_Next) {
        if (child->IsVisible(false))
            RenderChild(info, child);
    }
}

// The flag is read before and after the drawing, so Render must leave it as it was or saves and
// restores would no longer pair up. When it is off, whatever the child changes in the cairo state
// stays in force for the next sibling.
void ZephObject::RenderChild(ZephRenderInfo* info, ZephObject* child)
{
    if (info->m_SaveRestore)
        cairo_save(info->m_Context);
    child->Render(info);
    if (info->m_SaveRestore)
        cairo_restore(info->m_Context);
}

cairo_path_t* ZephObject::CopyChildOutlines(ZephRenderInfo* info)
{
    // Collected before the union is built: a child's own outline may start a
    // new path on the same context.
    std::vector<cairo_path_t*> outlines;
    for (ZephObject* child = m_FirstChild; child != nullptr; child = child->m_Next) {
        if (!child->IsVisible(false))
            continue;
        cairo_path_t* outline = child->GetHitPath(info);
        if (outline != nullptr)
            outlines.push_back(outline);
    }
    // Hands over ownership: the joining function destroys every collected outline, so they must
    // not be used or freed here afterwards.
    return ZephJoinOutlines(info->m_Context, outlines.data(), outlines.size());
}
