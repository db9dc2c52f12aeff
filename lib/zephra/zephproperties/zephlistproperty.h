#pragma once
// What the list rows (polygon points, path items, colour stops) share: the
// one-line text the grid shows, rebuilt when the value or the "Precision"
// attribute changes, the full-value text with six decimals, and the editor
// button at the right of the text, which opens the list's editor dialog.
// Each list row says how its list is written (FormatListValue) and read
// (StringToValue).

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "zephra/zephproperties/variantvalue.h"

// The window id of the list rows' editor dialogs.
enum : int { ZEPH_LIST_EDITOR_DIALOG_ID = 10013 };

class ZephListProperty : public wxPGProperty {
public:
    ZephListProperty(const wxString& label, const wxString& name);
    ~ZephListProperty() override;

    void OnSetValue() override;
    // With wxPG_FULL_VALUE every number with six decimals; otherwise the
    // shown text. A value the toolkit passes that is not the row's own (a
    // pending one) is written itself.
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    // "Precision" (exactly so) sets the decimals of the shown numbers;
    // other attributes are not the row's.
    bool DoSetAttribute(const wxString& name, wxVariant& value) override;

    // The row's current list as text: numbers with precision decimals ("%f"
    // below 0), trailing zeros trimmed when asked, elements separated by two
    // blanks.
    virtual void FormatListText(wxString& target, int precision, bool trimZeros) const;

protected:
    // The same for a value holding the row's list type (another value
    // writes the empty text).
    virtual void FormatListValue(const wxVariant& value, wxString& target, int precision, bool trimZeros) const = 0;

    // The editor button's work, the same for every list row: the list the
    // field holds (typed text not yet committed included) is edited in the
    // list's dialog, which the editor opens (edit, from
    // ZephPropertyEditors). True, with the dialog's list handed to the grid
    // as the row's new value, when the dialog ended with OK and reports a
    // change; false for any event other than the button's and when no
    // editor is linked in.
    template <class List>
    bool EditInDialog(wxPropertyGrid* grid, wxEvent& event, const wxString& caption, const char* typeName,
                      bool (*edit)(wxPropertyGrid*, wxPGProperty*, const wxString&, List&))
    {
        if (grid == nullptr || !grid->IsMainButtonEvent(event) || edit == nullptr)
            return false;
        wxVariant value = grid->GetUncommittedPropertyValue();
        if (value.GetType() != typeName)
            value = m_value;
        List list = VariantValueOr<List>(value, typeName);
        if (!edit(grid, this, caption, list))
            return false;
        SetValueInEvent(WXVARIANT(list));
        return true;
    }

    wxString m_DisplayText;
    int m_Precision;
};
