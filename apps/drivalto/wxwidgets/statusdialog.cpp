/*
 * Builds a dark window with a picture above one line of text and refits it around that text at
 * every change. Create makes the controls; SetStatus then swaps the label, shows or hides the text
 * row, lays out, centres, shows and repaints before it returns. SetStatus, GetStatus and
 * IsTextShown use the control pointers unchecked, so Create must have succeeded first.
 */
#include "wxwidgets/statusdialog.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "wxwidgets/embeddedimages.h"

wxIMPLEMENT_DYNAMIC_CLASS(StatusDialog, wxDialog);

wxBEGIN_EVENT_TABLE(StatusDialog, wxDialog)
    EVT_SIZE(StatusDialog::OnSize)
    EVT_PAINT(StatusDialog::OnPaint)
    EVT_ERASE_BACKGROUND(StatusDialog::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {

const wxColour kBackground(64, 64, 64, 255);
const wxColour kText(224, 224, 224, 255);

}  // namespace

bool StatusDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                          const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, wxS("dialog")))
        return false;
    CreateControls();
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // Leaves the whole background to OnPaint, as wxAutoBufferedPaintDC requires.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return true;
}

void StatusDialog::CreateControls()
{
    SetBackgroundColour(kBackground);
    wxBoxSizer* outer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(outer);
    // This spacer and its twin after the column share the spare width equally, which keeps picture
    // and text centred.
    outer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_Sizer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_Sizer, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    outer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    m_Sizer->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_Image = new wxStaticBitmap(this, wxID_STATIC, LoadEmbeddedBitmap(wxS("images/privatelabel/dv_busy.png")),
                                 wxDefaultPosition, wxSize(85, 85), 0, wxS("staticBitmap"));
    m_Image->SetBackgroundColour(kBackground);
    m_Sizer->Add(m_Image, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_Sizer->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_TextSizer = new wxBoxSizer(wxVERTICAL);
    m_Sizer->Add(m_TextSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_Text = new wxStaticText(this, wxID_STATIC, _("Opening OBD-II Connection..."), wxDefaultPosition,
                              wxDefaultSize, 0, wxS("staticText"));
    m_Text->SetForegroundColour(kText);
    m_Text->SetBackgroundColour(kBackground);
    m_Text->SetFont(wxFont(16, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                           wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName()));
    m_TextSizer->Add(m_Text, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_TextSizer->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void StatusDialog::SetStatus(const wxString& text)
{
    // Parent and dialog stay frozen while the size and position change, so the steps in between
    // are not drawn. Each Freeze needs its Thaw below; an early return between them would leave a
    // window frozen.
    wxWindow* parent = GetParent();
    if (parent)
        parent->Freeze();
    Freeze();
    m_Text->SetLabel(text);
    // Hiding the row's sizer also drops its margins, so with an empty text Fit shrinks the window
    // to the picture.
    m_Sizer->Show(m_TextSizer, !text.empty(), false);
    Layout();
    Fit();
    Centre(wxBOTH);
    Show();
    Thaw();
    if (parent)
        parent->Thaw();
    // Refresh only marks the window as stale; Update paints it now, without waiting for the UI
    // thread to get back to its event loop.
    Refresh();
    Update();
    if (parent) {
        parent->Refresh();
        parent->Update();
    }
}

wxString StatusDialog::GetStatus() const
{
    return m_Text->GetLabel();
}

bool StatusDialog::IsTextShown() const
{
    return m_Sizer->IsShown(m_TextSizer);
}

void StatusDialog::OnSize(wxSizeEvent& event)
{
    // The edge follows the window's size: without a full repaint the old line could stay behind
    // inside a grown window.
    Refresh(true);
    event.Skip();
}

void StatusDialog::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxPoint origin = GetClientAreaOrigin();
    const wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(kBackground, wxBRUSHSTYLE_SOLID));
    dc.SetPen(wxPen(wxColour(0, 0, 0, 255), 1, wxPENSTYLE_SOLID));
    dc.DrawRectangle(origin.x, origin.y, size.x, size.y);
}

void StatusDialog::OnEraseBackground(wxEraseEvent&) {}
