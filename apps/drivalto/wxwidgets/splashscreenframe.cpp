#include "wxwidgets/splashscreenframe.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/appidentity.h"
#include "foundation/wx/pstringwx.h"

wxIMPLEMENT_DYNAMIC_CLASS(SplashScreenFrame, wxFrame);

SplashScreenFrame::SplashScreenFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool SplashScreenFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    SetBackgroundColour(*wxWHITE);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    wxString line = wxString::Format(wxS("%s %s"), PStringToWx(GetProductTitle()), PStringToWx(GetVersionText()));
    sizer->Add(new wxStaticText(this, wxID_STATIC, line), 0, wxALL, 20);
    SetSizerAndFit(sizer);
    Centre(wxBOTH);
    return true;
}
