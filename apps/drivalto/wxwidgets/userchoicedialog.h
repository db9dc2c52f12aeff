#pragma once
// A modal question with one button per answer; its modal result is the
// index of the button pressed (the close box gives wxID_CANCEL). A message
// too long for the question's small text box is wrapped at
// kWideMessageWidth pixels and shown whole.

#include <wx/dialog.h>

#include "foundation/parray.h"

class wxStaticText;

class UserChoiceDialog : public wxDialog {
public:
    UserChoiceDialog(wxWindow* parent, const wxString& title, const wxString& message, const PArrayString& choices);

    enum { kWideMessageWidth = 560 };

    uint32_t GetChoiceCount() const { return m_ChoiceCount; }
    wxStaticText* GetMessageControl() const { return m_Message; }

private:
    void OnChoice(wxCommandEvent& event);

    wxStaticText* m_Message = nullptr;
    uint32_t m_ChoiceCount = 0;
};
