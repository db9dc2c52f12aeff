#pragma once
// The dashboard editor's needle tester: a check box that switches the test
// on and a slider that gives the test value, which drives every object of
// the dashboard (needles, texts, conditions, state trackers) so that they
// can be seen at any position without live data. A top-level frame owned by
// the editor frame; its close box only hides it.
//
// Registered by class name without a creation function. UI thread only.

#include <wx/frame.h>

class wxCheckBox;
class wxSlider;

enum : int {
    ZEPH_TESTER_ID_SLIDER = 11002,
    ZEPH_TESTER_ID_CHECKBOX = 11003,
};

class NeedleTesterFrame : public wxFrame {
public:
    NeedleTesterFrame();
    NeedleTesterFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
    // The window, the check box (off) and the slider (0 to 100, at 0).
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    wxCheckBox* GetCheckBox() const { return m_CheckBox; }
    wxSlider* GetSlider() const { return m_Slider; }

    // Gives every object below the editor's dashboard, depth first, the
    // slider's value when the check box is ticked, else 0; then the view
    // repaints and takes its selection again.
    void ApplyTestValue();
    void OnTestValue(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    wxCheckBox* m_CheckBox = nullptr;
    wxSlider* m_Slider = nullptr;

    wxDECLARE_CLASS(NeedleTesterFrame);
    wxDECLARE_EVENT_TABLE();
};
