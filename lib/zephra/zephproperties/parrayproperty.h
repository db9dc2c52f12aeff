#pragma once
// Property-grid rows for lists of unsigned whole numbers and of reals (a
// tick skip list, dash and gap sizes, line widths). The row shows the list
// as one text, "1,5,9" or "0.5,2", and takes any typed text: blanks and
// commas separate numbers, each number is its text's leading number (0 when
// it has none). The list travels in a wxVariant of type "PArrayUint32" or
// "PArrayFloat64"; objects take it out with the RefFromVariant functions.

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/parray.h"

WX_PG_DECLARE_VARIANT_DATA(PArrayUint32)
WX_PG_DECLARE_VARIANT_DATA(PArrayFloat64)

class PArrayUint32Property : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(PArrayUint32Property)
public:
    PArrayUint32Property(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                         const PArrayUint32& array = PArrayUint32());
    ~PArrayUint32Property() override;

    void OnSetValue() override;
    // True, with the new list in variant, only when the text gives another
    // list than the row holds.
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    // The text of the row's current value, whatever value is passed.
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;
    bool DoSetAttribute(const wxString& name, wxVariant& value) override;

    // Each value with "%u", separated by "," without blanks.
    virtual void FormatListText(wxString& target) const;

protected:
    wxString m_DisplayText;
};

class PArrayFloat64Property : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(PArrayFloat64Property)
public:
    PArrayFloat64Property(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                          const PArrayFloat64& array = PArrayFloat64());
    ~PArrayFloat64Property() override;

    void OnSetValue() override;
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;
    bool DoSetAttribute(const wxString& name, wxVariant& value) override;

    // Each value with "%g" (six significant digits), separated by ",".
    virtual void FormatListText(wxString& target) const;

protected:
    wxString m_DisplayText;
};
