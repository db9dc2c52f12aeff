/*
 * Shows a unit-format store as a property grid and writes the user's changes back to it.
 * SetSettings keeps the store's pointer and calls Fill, which turns each category with usable
 * settings into a heading with its rows below. A change travels the other way through
 * OnPropertyChanged, which finds the setting by the property's name, stores the new text and then
 * runs the owner's callback. Create must have succeeded before a store or a description is set,
 * and the store must outlive its use here.
 */
#include "wxwidgets/settingspanel/pwunitformatsettingspanel.h"

#include <wx/msgdlg.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/punitformatsettings.h"
#include "foundation/wx/pstringwx.h"

namespace {

wxArrayString ToWx(const PArrayString& texts)
{
    wxArrayString list;
    for (uint32_t i = 0; i < texts.GetCount(); ++i)
        list.Add(PStringToWx(texts.GetAt(i)));
    return list;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(PWUnitFormatSettingsPanel, wxPanel);

wxBEGIN_EVENT_TABLE(PWUnitFormatSettingsPanel, wxPanel)
    EVT_PG_CHANGED(PWUnitFormatSettingsPanel::ID_GRID, PWUnitFormatSettingsPanel::OnPropertyChanged)
wxEND_EVENT_TABLE()

PWUnitFormatSettingsPanel::PWUnitFormatSettingsPanel()
{
    Init();
}

PWUnitFormatSettingsPanel::PWUnitFormatSettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                                     const wxSize& size, long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

void PWUnitFormatSettingsPanel::Init()
{
    m_description = nullptr;
    m_grid = nullptr;
    m_settings = nullptr;
    m_changeCallback = nullptr;
}

bool PWUnitFormatSettingsPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                       long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // Added after creation to the styles the grid already has; it keeps the splitter in the middle
    // when the panel is resized.
    m_grid->SetWindowStyleFlag(m_grid->GetWindowStyleFlag() | wxPG_SPLITTER_AUTO_CENTER);
    m_grid->CenterSplitter(true);
    m_grid->Refresh();
    return true;
}

void PWUnitFormatSettingsPanel::CreateControls()
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_description = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_description, 0, wxALL, 5);
    m_grid = new wxPropertyGrid(this, ID_GRID, wxDefaultPosition, wxSize(100, 100), wxBORDER_SIMPLE);
    sizer->Add(m_grid, 1, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
}

void PWUnitFormatSettingsPanel::SetSettings(PUnitFormatSettings* settings)
{
    m_settings = settings;
    // A null store is accepted by Fill and simply leaves the grid empty.
    Fill();
}

void PWUnitFormatSettingsPanel::SetDescription(const wxString& text, int wrapWidth)
{
    m_description->SetLabel(text);
    // Wrap breaks the label that is set at that moment, so it has to follow SetLabel.
    m_description->Wrap(wrapWidth);
}

void PWUnitFormatSettingsPanel::Fill()
{
    m_grid->Clear();
    if (!m_settings)
        return;
    PArrayString categories;
    m_settings->GetCategories(categories);
    for (uint32_t c = 0; c < categories.GetCount(); ++c) {
        PArrayString names;
        // A category that cannot be read or has no settings gets no heading.
        if (!m_settings->GetSettingsInCategory(categories.GetAt(c), names) || names.GetCount() == 0)
            continue;
        const wxString category = PStringToWx(m_settings->GetCategoryDisplayName(categories.GetAt(c)));
        m_grid->Append(new wxPropertyCategory(category, category));
        for (uint32_t i = 0; i < names.GetCount(); ++i) {
            const PString& name = names.GetAt(i);
            PArrayString known;
            PString current;
            // A setting is shown only when both its choices and its current value can be read.
            if (!m_settings->GetKnownValues(name, known) || !m_settings->GetValue(name, current))
                continue;
            const wxString label = PStringToWx(m_settings->GetSettingDisplayName(name));
            // The property carries the store's own name beside the translated label, because
            // OnPropertyChanged passes that name back to SetValue.
            const wxString propertyName = PStringToWx(name);
            wxPGProperty* property;
            // The currency sign is whatever the user types; the rest only
            // take one of their known values.
            if (propertyName.CmpNoCase(wxS("Currency symbol")) == 0)
                property = new wxEditEnumProperty(label, propertyName, ToWx(known), wxArrayInt(), wxEmptyString);
            else
                property = new wxEnumProperty(label, propertyName, ToWx(known), wxArrayInt(), 0);
            m_grid->Append(property);
            // Selects by text, since the empty wxArrayInt makes the property's values mere
            // positions in the list. Setting a value this way sends no change event, so filling
            // the grid does not write to the store.
            m_grid->SetPropertyValueString(property, PStringToWx(current));
        }
    }
    m_grid->Refresh();
}

void PWUnitFormatSettingsPanel::OnPropertyChanged(wxPropertyGridEvent& event)
{
    wxPGProperty* property = event.GetProperty();
    if (!property || !m_settings)
        return;
    const PString name(property->GetName());
    // Takes the text of the chosen entry, not its position, because the store works with texts.
    const PString value(m_grid->GetPropertyValueAsString(property));
    // The callback runs after the store has accepted the value, so the owner already sees the new
    // setting when it is told.
    if (m_settings->SetValue(name, value)) {
        if (m_changeCallback)
            m_changeCallback();
        return;
    }
    wxMessageBox(_("Failed to set property!"), _("Error"), wxOK | wxICON_ERROR | wxCENTRE, this);
}
