#pragma once
// Answers to a message box and a text entry inside the toolkit's
// wxTEST_DIALOG:
//     GuiMessageSeen seen;
//     wxTEST_DIALOG(code, GuiExpectMessage(wxNO, &seen),
//                   wxExpectModal<wxTextEntryDialog>(wxS("typed"), wxID_OK));
// Header only, so that window tests without the application (the dashboard
// editor's) use them too.

#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

// What a message box showed.
struct GuiMessageSeen {
    wxString caption;
    wxString message;
    long style = 0;
    int count = 0;  // how many boxes were seen
};

// A message box answered with the button (wxYES, wxNO, wxOK, wxCANCEL or an
// id), its caption, message and style kept in seen.
class GuiExpectMessage : public wxExpectModalBase<wxMessageDialog, GuiExpectMessage> {
public:
    explicit GuiExpectMessage(int button, GuiMessageSeen* seen = nullptr) : m_Id(ButtonId(button)), m_Seen(seen) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        if (m_Seen) {
            m_Seen->caption = dialog->GetCaption();
            m_Seen->message = dialog->GetMessage();
            m_Seen->style = dialog->GetMessageDialogStyle();
            ++m_Seen->count;
        }
        return m_Id;
    }

private:
    static int ButtonId(int button)
    {
        switch (button) {
        case wxYES:
            return wxID_YES;
        case wxNO:
            return wxID_NO;
        case wxOK:
            return wxID_OK;
        case wxCANCEL:
            return wxID_CANCEL;
        default:
            return button;
        }
    }

    int m_Id;
    GuiMessageSeen* m_Seen;
};

// The text typed into a text entry dialog, then the button.
template <>
class wxExpectModal<wxTextEntryDialog> : public wxExpectModalBase<wxTextEntryDialog> {
public:
    explicit wxExpectModal(const wxString& value, int id = wxID_OK) : m_Value(value), m_Id(id) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override
    {
        dialog->SetValue(m_Value);
        return m_Id;
    }

private:
    wxString m_Value;
    int m_Id;
};
