#include "wxwidgets/consolepanel.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "foundation/wx/pstringwx.h"
#include "wxwidgets/titlestrip.h"

wxIMPLEMENT_DYNAMIC_CLASS(ConsolePanel, wxPanel);

ConsolePanel::ConsolePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool ConsolePanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    wxBoxSizer* sizer = TitleStrip::StartPanelView(this, _("Console"));
    m_Text = new wxTextCtrl(this, 10007, wxEmptyString, wxDefaultPosition, wxSize(100, 100),
                            wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
    m_Text->SetForegroundColour(wxColour(224, 224, 224));
    m_Text->SetBackgroundColour(wxColour(64, 64, 64));
    sizer->Add(m_Text, 1, wxEXPAND);
    return true;
}

void ConsolePanel::AppendText(const PString& text, uint32_t)
{
    m_Text->AppendText(PStringToWx(text));
    m_Text->AppendText(wxS("\n"));
}
