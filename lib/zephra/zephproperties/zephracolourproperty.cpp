#include "zephra/zephproperties/zephracolourproperty.h"

#include <wx/intl.h>

namespace {

const char* const g_ColourLabels[] = {wxTRANSLATE("Custom"), nullptr};
// The toolkit (3.x) recognises the entry that opens the colour dialog by
// this value, not by its place at the end of the table.
const long g_ColourValues[] = {wxPG_COLOUR_CUSTOM};
const unsigned long g_Colours[] = {wxPG_COLOUR(0, 0, 0)};

// Filled by the toolkit's constructor at first use and shared by every row.
wxPGChoices g_ColourChoices;

}  // namespace

wxPG_IMPLEMENT_PROPERTY_CLASS(ZephraColourProperty, wxSystemColourProperty, TextCtrlAndButton)

ZephraColourProperty::ZephraColourProperty(const wxString& label, const wxString& name, const wxColour& value)
    : wxSystemColourProperty(label, name, g_ColourLabels, g_ColourValues, &g_ColourChoices, value)
{
    wxColour colour = value.IsOk() ? value : *wxWHITE;
    m_value = WXVARIANT(colour);
    int index = ColToInd(colour);
    if (index < 0)
        index = static_cast<int>(m_choices.GetCount()) - 1;
    SetIndex(index);
    SetFlag(wxPG_PROP_TRANSLATE_CUSTOM);
}

ZephraColourProperty::~ZephraColourProperty() = default;

wxString ZephraColourProperty::ValueToString(wxVariant& value, int argFlags) const
{
    const wxPGEditor* editor = GetEditorClass();
    if (editor != wxPGEditor_Choice && editor != wxPGEditor_ChoiceAndButton && editor != wxPGEditor_ComboBox)
        argFlags |= wxPG_PROPERTY_SPECIFIC;
    return wxSystemColourProperty::ValueToString(value, argFlags);
}

wxColour ZephraColourProperty::GetColour(int index) const
{
    // The toolkit passes an entry's value, or an entry's place; either
    // names the table entry (the custom one, when nothing else matches).
    int entry = m_choices.Index(index);
    if (entry < 0 && index >= 0 && index < static_cast<int>(m_choices.GetCount()))
        entry = index;
    if (entry < 0)
        entry = GetCustomColourIndex();
    if (entry < 0)
        entry = 0;
    unsigned long colour = g_Colours[entry];
    return wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, wxALPHA_OPAQUE);
}

wxVariant ZephraColourProperty::DoTranslateVal(wxColourPropertyValue& v) const
{
    return WXVARIANT(v.m_colour);
}
