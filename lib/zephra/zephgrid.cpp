#include "zephra/zephgrid.h"

#include <wx/propgrid/propgrid.h>

#include "zephra/zephproperties/pgpointproperty.h"

wxVariant ZephGridGetValue(wxPropertyGrid* grid, const wxString& name)
{
    // GetPropertyValue asserts on an unknown name; a lookup first does not.
    wxPGProperty* property = grid != nullptr ? grid->GetPropertyByName(name) : nullptr;
    if (property == nullptr)
        return wxVariant();
    return property->GetValue();
}

bool ZephGridGetBool(wxPropertyGrid* grid, const wxString& name)
{
    bool value = false;
    wxVariant variant = ZephGridGetValue(grid, name);
    if (!variant.IsNull() && !variant.Convert(&value))
        value = false;
    return value;
}

long ZephGridGetInt(wxPropertyGrid* grid, const wxString& name)
{
    long value = 0;
    wxVariant variant = ZephGridGetValue(grid, name);
    if (!variant.IsNull() && !variant.Convert(&value))
        value = 0;
    return value;
}

double ZephGridGetReal(wxPropertyGrid* grid, const wxString& name)
{
    double value = 0.0;
    wxVariant variant = ZephGridGetValue(grid, name);
    if (!variant.IsNull() && !variant.Convert(&value))
        value = 0.0;
    return value;
}

PString ZephGridGetText(wxPropertyGrid* grid, const wxString& name)
{
    wxVariant variant = ZephGridGetValue(grid, name);
    if (variant.IsNull() || variant.GetType() != wxS("string"))
        return PString();
    return PString(variant.GetString());
}

PGPoint ZephGridGetPoint(wxPropertyGrid* grid, const wxString& name)
{
    wxVariant variant = ZephGridGetValue(grid, name);
    if (variant.GetType() != PGPoint_VariantType)
        return PGPoint();
    return PGPointRefFromVariant(variant);
}

PGSize ZephGridGetSize(wxPropertyGrid* grid, const wxString& name)
{
    wxVariant variant = ZephGridGetValue(grid, name);
    if (variant.GetType() != PGSize_VariantType)
        return PGSize();
    return PGSizeRefFromVariant(variant);
}
