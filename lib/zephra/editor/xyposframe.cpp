/*
 * Shows a pair of coordinates in a small frame with two read-only fields. Create builds the fields
 * and must have succeeded before SetPosition, which writes through their pointers. The texts are
 * displayed as passed in, without formatting.
 */
#include "zephra/editor/xyposframe.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "zephra/editor/dasheditframe.h"

wxIMPLEMENT_CLASS(XYPosFrame, wxFrame);

// Without this entry the toolkit's default close handling would destroy the frame.
wxBEGIN_EVENT_TABLE(XYPosFrame, wxFrame)
    EVT_CLOSE(XYPosFrame::OnClose)
wxEND_EVENT_TABLE()

XYPosFrame::XYPosFrame() = default;

XYPosFrame::XYPosFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
{
    Create(parent, id, title, pos, size, style);
}

bool XYPosFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                        const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    wxPanel* panel = new wxPanel(this);
    // Wide enough for "-123.456" at any font size.
    const wxSize field = panel->GetTextExtent(wxS("-0000.000")) + wxSize(24, 0);
    // This width is the minimum; the fields share any extra width through their sizer proportion
    // of 1, while the labels keep theirs.
    m_X = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(field.x, -1), wxTE_READONLY);
    m_Y = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(field.x, -1), wxTE_READONLY);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(panel, wxID_ANY, _("X:")), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    row->Add(m_X, 1, wxALL, 5);
    row->Add(new wxStaticText(panel, wxID_ANY, _("Y:")), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    row->Add(m_Y, 1, wxALL, 5);
    panel->SetSizer(row);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(panel, 1, wxEXPAND);
    // Fits the frame to its contents and makes that its minimum, so the size passed to Create does
    // not last.
    SetSizerAndFit(top);
    return true;
}

void XYPosFrame::SetPosition(const wxString& x, const wxString& y)
{
    // Every paint of the view passes by here: unchanged fields are left be.
    if (m_X->GetValue() != x)
        m_X->SetValue(x);
    // Compared separately from X, so a purely horizontal move rewrites one field.
    if (m_Y->GetValue() != y)
        m_Y->SetValue(y);
}

void XYPosFrame::OnClose(wxCloseEvent& event)
{
    ZephHideToolWindow(this, event);
}
