/*
 * Reads property-grid rows by name and turns them into the program's own value types. Apart from
 * ZephGridGetRowText, which asks the row for its displayed text, the getters go through
 * ZephGridGetValue. Numbers and flags are then converted by wxVariant itself, while points, sizes,
 * colours, lists and images are matched by variant type name.
 */
#include "zephra/zephgrid.h"

#include <wx/colour.h>
#include <wx/image.h>
#include <wx/propgrid/propgrid.h>

#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/variantvalue.h"

wxVariant ZephGridGetValue(wxPropertyGrid* grid, const wxString& name)
{
    // GetPropertyValue asserts on an unknown name; a lookup first does not.
    wxPGProperty* property = grid != nullptr ? grid->GetPropertyByName(name) : nullptr;
    if (property == nullptr)
        return wxVariant();
    return property->GetValue();
}

namespace {

// The row's value converted by the toolkit; 0 or false when it cannot be.
template <class T>
T Converted(wxPropertyGrid* grid, const wxString& name)
{
    T value = T();
    wxVariant variant = ZephGridGetValue(grid, name);
    // A null variant skips the conversion and leaves the zero from T(). The reset after a failed
    // Convert keeps a half-written value from getting out.
    if (!variant.IsNull() && !variant.Convert(&value))
        value = T();
    return value;
}

}  // namespace

bool ZephGridGetBool(wxPropertyGrid* grid, const wxString& name)
{
    return Converted<bool>(grid, name);
}

long ZephGridGetInt(wxPropertyGrid* grid, const wxString& name)
{
    return Converted<long>(grid, name);
}

double ZephGridGetReal(wxPropertyGrid* grid, const wxString& name)
{
    return Converted<double>(grid, name);
}

PString ZephGridGetText(wxPropertyGrid* grid, const wxString& name)
{
    wxVariant variant = ZephGridGetValue(grid, name);
    // The kind is checked first because GetString would convert other kinds: a row holding the
    // number 5 reads as empty text here, not as "5".
    if (variant.IsNull() || variant.GetType() != wxS("string"))
        return PString();
    return PString(variant.GetString());
}

PGPoint ZephGridGetPoint(wxPropertyGrid* grid, const wxString& name)
{
    return VariantValueOr<PGPoint>(ZephGridGetValue(grid, name), PGPoint_VariantType);
}

PGSize ZephGridGetSize(wxPropertyGrid* grid, const wxString& name)
{
    return VariantValueOr<PGSize>(ZephGridGetValue(grid, name), PGSize_VariantType);
}

wxString ZephGridGetRowText(wxPropertyGrid* grid, const wxString& name)
{
    wxPGProperty* property = grid != nullptr ? grid->GetPropertyByName(name) : nullptr;
    if (property == nullptr)
        return wxString();
    return property->GetValueAsString();
}

PGColor ZephGridGetColour(wxPropertyGrid* grid, const wxString& name)
{
    wxColour colour = VariantValueOr<wxColour>(ZephGridGetValue(grid, name), "wxColour");
    // A default-made wxColour is not Ok, which is how a row without a colour ends up as opaque
    // black.
    if (!colour.IsOk())
        return PGColor(0, 0, 0, 255);
    return PGColor(colour.Red(), colour.Green(), colour.Blue(), 255);
}

PGColor ZephGridGetColourAndOpacity(wxPropertyGrid* grid, const wxString& colourName, const wxString& opacityName)
{
    PGColor colour = ZephGridGetColour(grid, colourName);
    // Masking wraps and does not clamp: 255 stays 255, 256 becomes 0 and 300 becomes 44. A missing
    // opacity row reads as 0, which makes the colour fully transparent.
    colour.m_Alpha = static_cast<uint8_t>(ZephGridGetInt(grid, opacityName) & 0xFF);
    return colour;
}

PArrayFloat64 ZephGridGetRealList(wxPropertyGrid* grid, const wxString& name)
{
    return VariantValueOr<PArrayFloat64>(ZephGridGetValue(grid, name), PArrayFloat64_VariantType);
}

void ZephGridReadImage(wxPropertyGrid* grid, const wxString& name, PGImage& image)
{
    wxImage value = VariantValueOr<wxImage>(ZephGridGetValue(grid, name), "wxImage");
    // The image is replaced or emptied, never left as it was, so a picture cleared in the editor
    // also disappears from the object.
    if (value.IsOk())
        image.AssignFromWxImage(value);
    else
        image.Clear();
}
