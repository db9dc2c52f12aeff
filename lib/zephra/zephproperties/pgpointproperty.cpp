/*
 * Shows a point, a size or a rectangle as a grid row with one child row per field. One set of
 * templates serves the three types: it builds the children, copies a value down into them and puts
 * an edited child back into the value, each step driven by a table of member pointers. The
 * constructors set the value and then add the children; later the grid calls RefreshChildren to
 * push a value down and ChildChanged to take one field up. The point row also answers its button,
 * converting the picked point to the selected object's parent space.
 */
#include "zephra/zephproperties/pgpointproperty.h"

#include <cairo.h>

#include <wx/intl.h>

#include "zephra/zephobject.h"
#include "zephra/zephproperties/variantvalue.h"
#include "zephra/zephproperties/zephpropertyeditors.h"

// These supply the << readers and writers that VariantValueOr and ChangeField use, and type-name
// constants such as PGPoint_VariantType.
WX_PG_IMPLEMENT_VARIANT_DATA(PGPoint)
WX_PG_IMPLEMENT_VARIANT_DATA(PGSize)
WX_PG_IMPLEMENT_VARIANT_DATA(PGRect)

namespace {

// The child rows of the three values in order: label (its name too) and
// the field it shows.
const char* const kFieldLabels[] = {wxTRANSLATE("X"), wxTRANSLATE("Y"), wxTRANSLATE("Width"),
                                    wxTRANSLATE("Height")};

// A position in kMembers is also the child index and the index into kFieldLabels, so the orders
// must agree: for PGRect, index 2 is width and gets the label "Width". kTypeName must equal the
// variant's type name, or VariantValueOr would give a default value in place of the held one.
template <class T>
struct Fields;
template <>
struct Fields<PGPoint> {
    static constexpr double PGPoint::*kMembers[] = {&PGPoint::x, &PGPoint::y};
    static constexpr const char* kTypeName = "PGPoint";
};
template <>
struct Fields<PGSize> {
    static constexpr double PGSize::*kMembers[] = {&PGSize::x, &PGSize::y};
    static constexpr const char* kTypeName = "PGSize";
};
template <>
struct Fields<PGRect> {
    static constexpr double PGRect::*kMembers[] = {&PGRect::x, &PGRect::y, &PGRect::width, &PGRect::height};
    static constexpr const char* kTypeName = "PGRect";
};

template <class T>
constexpr int FieldCount()
{
    // Counted from the table, so a further member pointer adds a child row and needs a label at
    // the same index.
    return static_cast<int>(sizeof Fields<T>::kMembers / sizeof Fields<T>::kMembers[0]);
}

template <class T>
void AddFieldChildren(wxPGProperty* parent, const T& value)
{
    // Private children are parts of the parent's value, so a change in one reaches the parent
    // through ChildChanged.
    for (int i = 0; i < FieldCount<T>(); i++)
        parent->AddPrivateChild(
            new wxFloatProperty(wxGetTranslation(kFieldLabels[i]), wxPG_LABEL, value.*Fields<T>::kMembers[i]));
}

template <class T>
void ShowFields(wxPGProperty* parent, const wxVariant& variant)
{
    // The grid refreshes children after a value is set, and the constructors set it before any
    // child exists; Item would have no row to return then.
    if (parent->GetChildCount() < static_cast<unsigned>(FieldCount<T>()))
        return;
    T value = VariantValueOr<T>(variant, Fields<T>::kTypeName);
    for (int i = 0; i < FieldCount<T>(); i++)
        parent->Item(i)->SetValue(value.*Fields<T>::kMembers[i]);
}

template <class T>
wxVariant ChangeField(wxVariant& thisValue, int childIndex, wxVariant& childValue)
{
    // Works on a copy, so the fields that were not edited carry over: index 2 with 30 on a
    // rectangle changes its width and leaves x, y and height. An emptied row starts from the
    // type's defaults.
    T value = VariantValueOr<T>(thisValue, Fields<T>::kTypeName);
    double field = 0.0;
    // A child left empty has no number: the field keeps its value.
    if (childIndex >= 0 && childIndex < FieldCount<T>() && childValue.Convert(&field))
        value.*Fields<T>::kMembers[childIndex] = field;
    wxVariant result;
    result << value;
    return result;
}

// The picked design point in the coordinates the selected object keeps its
// points in: those of its parent. The root (no parent) and a parent whose
// transform cannot be inverted (a scale of 0) take the point as picked.
PGPoint InSelectedParentSpace(const PGPoint& picked)
{
    const ZephPropertyEditors& editors = ZephGetPropertyEditors();
    ZephObject* selected = editors.selectedObject != nullptr ? editors.selectedObject() : nullptr;
    if (selected == nullptr || selected->GetParent() == nullptr)
        return picked;
    cairo_matrix_t matrix;
    // The inverse of the parent's matrix leads from design units back to the parent's space: under
    // a parent only shifted by (10, 20), a pick at (15, 25) becomes (5, 5).
    selected->GetParent()->GetTransform(&matrix, true);
    if (cairo_matrix_invert(&matrix) != CAIRO_STATUS_SUCCESS)
        return picked;
    PGPoint point = picked;
    cairo_matrix_transform_point(&matrix, &point.x, &point.y);
    return point;
}

}  // namespace

wxPG_IMPLEMENT_PROPERTY_CLASS(PGPointProperty, wxPGProperty, TextCtrlAndButton)

PGPointProperty::PGPointProperty(const wxString& label, const wxString& name, const PGPoint& value)
    : wxPGProperty(label, name)
{
    SetValue(WXVARIANT(value));
    AddFieldChildren(this, value);
}

PGPointProperty::~PGPointProperty() = default;

wxVariant PGPointProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const
{
    return ChangeField<PGPoint>(thisValue, childIndex, childValue);
}

void PGPointProperty::RefreshChildren()
{
    ShowFields<PGPoint>(this, m_value);
}

bool PGPointProperty::OnEvent(wxPropertyGrid* propgrid, wxWindow*, wxEvent& event)
{
    if (propgrid == nullptr || !propgrid->IsMainButtonEvent(event))
        return false;
    // An emptied row has no point to start from, so the pick then begins at the default one.
    const PGPoint current = VariantValueOr<PGPoint>(m_value, PGPoint_VariantType);
    PGPoint picked = current;
    const ZephPropertyEditors& editors = ZephGetPropertyEditors();
    if (editors.pickPoint == nullptr || !editors.pickPoint(picked))
        return false;
    picked = InSelectedParentSpace(picked);
    // Compared after the conversion, since the held value is in parent coordinates too.
    if (picked == current)
        return false;
    // Handed to the grid as a pending value, not stored here, so it passes through the grid's
    // usual change handling.
    SetValueInEvent(WXVARIANT(picked));
    return true;
}

// No button here, hence the plain text editor. The text functions are not overridden, so the
// toolkit composes the row's text from the children.
wxPG_IMPLEMENT_PROPERTY_CLASS(PGSizeProperty, wxPGProperty, TextCtrl)

PGSizeProperty::PGSizeProperty(const wxString& label, const wxString& name, const PGSize& value)
    : wxPGProperty(label, name)
{
    SetValue(WXVARIANT(value));
    AddFieldChildren(this, value);
}

PGSizeProperty::~PGSizeProperty() = default;

wxVariant PGSizeProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const
{
    return ChangeField<PGSize>(thisValue, childIndex, childValue);
}

void PGSizeProperty::RefreshChildren()
{
    ShowFields<PGSize>(this, m_value);
}

wxPG_IMPLEMENT_PROPERTY_CLASS(PGRectProperty, wxPGProperty, TextCtrl)

PGRectProperty::PGRectProperty(const wxString& label, const wxString& name, const PGRect& value)
    : wxPGProperty(label, name)
{
    SetValue(WXVARIANT(value));
    AddFieldChildren(this, value);
}

PGRectProperty::~PGRectProperty() = default;

wxVariant PGRectProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const
{
    return ChangeField<PGRect>(thisValue, childIndex, childValue);
}

void PGRectProperty::RefreshChildren()
{
    ShowFields<PGRect>(this, m_value);
}
