#pragma once
// The fixed choices of the drawing objects' editor rows (cap, join, styles,
// hatch kinds). A row is a wxEnumProperty of the translated labels alone, so
// its values are label positions; the object selects a code by setting the
// row to that code's label text, and reads it back by comparing the row's
// text with each label. The stored codes therefore never depend on the
// order in which the labels are offered, and a text no label matches reads
// as the list's fallback code.

#include <cstdint>
#include <utility>
#include <vector>

#include <wx/propgrid/propgrid.h>
#include <wx/string.h>

class ZephChoiceList {
public:
    // Untranslated labels in row order with their codes; fallback is the
    // code an unmatched text reads as, and its label is selected for a code
    // the list lacks.
    ZephChoiceList(std::vector<std::pair<wxString, int32_t>> entries, int32_t fallback);

    // The translated labels, built at first use and shared by every row.
    const wxPGChoices& GetChoices();
    // The translated label selected for code.
    wxString GetLabel(int32_t code) const;
    // The code of the label that matches text exactly (case counts),
    // translated afresh; the fallback when none does.
    int32_t GetCode(const wxString& text) const;

    // Appends the choice row (value 0), into parent when one is given, and
    // selects code by its label.
    void AppendRow(wxPropertyGrid* grid, const wxString& label, const wxString& name, int32_t code,
                   wxPGProperty* parent = nullptr);
    // The code of the row's text; a missing row reads as an empty text.
    int32_t ReadRow(wxPropertyGrid* grid, const wxString& name) const;

private:
    std::vector<std::pair<wxString, int32_t>> m_Entries;
    int32_t m_Fallback;
    wxPGChoices m_Choices;
    bool m_Built = false;
};
