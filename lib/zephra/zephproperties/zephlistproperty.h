#pragma once
// What the list rows (polygon points, path items, colour stops) share: the
// one-line text the grid shows, rebuilt when the value or the "Precision"
// attribute changes, the full-value text with six decimals, and the editor
// button at the right of the text. Each list row says how its list is
// written (FormatListText) and read (StringToValue).

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

class ZephListProperty : public wxPGProperty {
public:
    ZephListProperty(const wxString& label, const wxString& name);
    ~ZephListProperty() override;

    void OnSetValue() override;
    // With wxPG_FULL_VALUE every number with six decimals; otherwise the
    // shown text. Both are made from the row's current value.
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    // The button opens the list's editor dialog, which comes with the
    // dashboard editor; until then no event changes the row.
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;
    // "Precision" (exactly so) sets the decimals of the shown numbers;
    // other attributes are not the row's.
    bool DoSetAttribute(const wxString& name, wxVariant& value) override;

    // The row's current list as text: numbers with precision decimals ("%f"
    // below 0), trailing zeros trimmed when asked, elements separated by two
    // blanks.
    virtual void FormatListText(wxString& target, int precision, bool trimZeros) const = 0;

protected:
    wxString m_DisplayText;
    int m_Precision;
};
