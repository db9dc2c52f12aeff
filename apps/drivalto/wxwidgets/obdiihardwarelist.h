#pragma once
// The interface chooser: which kind of OBD-II adapter is connected. Its
// caller fills the three parallel lists, shows it modally and reads the
// chosen identifier after wxID_OK; it knows nothing of the settings.

#include <wx/dialog.h>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class wxHyperlinkCtrl;
class wxSimpleHtmlListBox;

class ObdiiHardwareList : public wxDialog {
public:
    ObdiiHardwareList();
    ObdiiHardwareList(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                      const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    void SetInterfaceTypes(const PArrayString& values) { m_values = values; }
    void SetInterfaceNames(const PArrayString& names) { m_names = names; }
    void SetInterfaceDescriptions(const PArrayString& descriptions) { m_descriptions = descriptions; }
    void SetHardwareLink(const PString& label, const PString& url);
    void FillList();
    PString GetSelectedInterfaceType() const { return m_selectedValue; }

    void Init();
    void CreateControls();

    // OK ends the dialog with wxID_OK, Cancel with wxID_CANCEL (the
    // toolkit's own handling, after these).
    void OnOkClick(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);
    // OK is enabled only while an entry is selected, whose value it keeps.
    void OnOkUpdate(wxUpdateUIEvent& event);

    wxSimpleHtmlListBox* GetList() const { return m_list; }
    wxHyperlinkCtrl* GetHyperlink() const { return m_hyperlink; }

private:
    wxSimpleHtmlListBox* m_list;
    wxHyperlinkCtrl* m_hyperlink;
    PArrayString m_values;
    PArrayString m_names;
    PArrayString m_descriptions;
    PString m_selectedValue;

    wxDECLARE_DYNAMIC_CLASS(ObdiiHardwareList);
    wxDECLARE_EVENT_TABLE();
};
