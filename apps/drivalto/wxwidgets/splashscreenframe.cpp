#include "wxwidgets/splashscreenframe.h"

#include <memory>

#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "core/appidentity.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/embeddedimages.h"
#include "pwidgets/pwworkarea.h"

wxIMPLEMENT_DYNAMIC_CLASS(SplashScreenFrame, wxFrame);

wxBEGIN_EVENT_TABLE(SplashScreenFrame, wxFrame)
    EVT_ERASE_BACKGROUND(SplashScreenFrame::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {

const wchar_t kTradeMark[] = L"\u2122";

}  // namespace

SplashScreenFrame::SplashScreenFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool SplashScreenFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style, wxS("frame")))
        return false;
    SetBackgroundColour(wxColour(255, 255, 255));
    CreateControls();
    SetIcon(LoadEmbeddedIcon(wxS("images/gears_32x32.png")));
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);

    m_Title->SetLabel(wxString::Format(wxS("%s %s"), PStringToWx(GetProductTitle()), PStringToWx(GetVersionText())));
    m_Copyright->SetLabel(PStringToWx(GetCopyrightText()));
    m_Technology->SetLabel(wxString::Format(_("Built with Zephra%s Technology"), kTradeMark));
    // GTK takes a label's own font into its size only once it next
    // updates the label's style, so until then the title measures in the
    // normal font; its text measured in its font holds the frame open.
    m_Title->SetMinSize(m_Title->GetTextExtent(m_Title->GetLabel()));
    Fit();
    Layout();
    // Fitting grows the frame from its top-left corner; centring once more
    // keeps the finished window in the middle of the screen.
    Centre(wxBOTH);
    FitToWorkArea(this);
    return true;
}

void SplashScreenFrame::CreateControls()
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);

    m_Logo = new wxStaticBitmap(this, wxID_STATIC, LoadEmbeddedBitmap(wxS("images/privatelabel/drivalto_logo_310x65.png")),
                                wxDefaultPosition, wxSize(310, 65), 0, wxS("staticBitmap"));
    sizer->Add(m_Logo, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_Title = new wxStaticText(this, wxID_STATIC, PStringToWx(GetProductName()) + kTradeMark, wxDefaultPosition,
                               wxDefaultSize, 0, wxS("staticText"));
    m_Title->SetFont(wxFont(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString));
    sizer->Add(m_Title, 0, wxALL, 5);

    m_Copyright = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                   wxS("staticText"));
    sizer->Add(m_Copyright, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);

    m_Technology = new wxStaticText(this, wxID_STATIC, wxString(wxS("Built with Zephra")) + kTradeMark + wxS(" Technology"),
                                    wxDefaultPosition, wxDefaultSize, 0, wxS("staticText"));
    sizer->Add(m_Technology, 0, wxALIGN_RIGHT | wxALL, 5);
}

void SplashScreenFrame::OnEraseBackground(wxEraseEvent& event)
{
    // The event brings a device context on most paths; a client context
    // serves when it does not.
    std::unique_ptr<wxClientDC> own;
    wxDC* dc = event.GetDC();
    if (!dc) {
        own.reset(new wxClientDC(this));
        dc = own.get();
    }
    const wxSize client = GetClientSize();
    dc->SetBrush(*wxWHITE_BRUSH);
    dc->SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_SOLID));
    dc->DrawRectangle(GetClientAreaOrigin().x, GetClientAreaOrigin().y, client.GetWidth(), client.GetHeight());
}
