// Closing the dashboard editor's window from the host, with the toolkit
// running on the virtual display.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include "wxtestapp.h"
#include "zephra/zephlibrary.h"

namespace {

// An editor stand-in that asks before closing whenever it may: it vetoes
// every close it can veto, as a window with unsaved changes would.
class AskingFrame : public wxFrame {
public:
    AskingFrame() : wxFrame(nullptr, wxID_ANY, wxS("editor"))
    {
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            m_Closes++;
            if (event.CanVeto()) {
                event.Veto();
                return;
            }
            ZephUnregisterEditor(this);
            Destroy();
        });
    }
    int m_Closes = 0;
};

void DeletePending()
{
    wxTheApp->ProcessIdle();
}

TEST(ZephLibraryEditor, CloseEditorClosesTheRegisteredWindowWithoutAsking)
{
    ASSERT_TRUE(zephtest::StartToolkit()) << "the toolkit needs a display: run under xvfb-run";
    ZephCloseEditor();  // nothing registered: nothing happens

    auto* frame = new AskingFrame;
    frame->Show();
    wxWeakRef<wxFrame> alive(frame);
    ZephRegisterEditor(frame);
    // Unregistering another window keeps the registration.
    auto* other = new wxFrame(nullptr, wxID_ANY, wxS("other"));
    ZephUnregisterEditor(other);
    other->Destroy();
    EXPECT_FALSE(frame->Close(false));  // the window asks: a vetoable close stays open
    EXPECT_EQ(frame->m_Closes, 1);

    ZephCloseEditor();
    EXPECT_EQ(frame->m_Closes, 2);
    DeletePending();
    EXPECT_EQ(alive.get(), nullptr);
    ZephCloseEditor();  // forgotten

    // A registered window destroyed without unregistering is forgotten too.
    auto* careless = new wxFrame(nullptr, wxID_ANY, wxS("careless"));
    ZephRegisterEditor(careless);
    careless->Destroy();
    DeletePending();
    ZephCloseEditor();
}

}  // namespace
