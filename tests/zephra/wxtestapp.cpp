/*
 * Starts one wxWidgets application inside the test process and saves PNG pictures of what is
 * drawn. A flag set after a successful start is what lets the Google Test teardown shut the
 * toolkit down. The screenshot functions use the running application and the display, so
 * StartToolkit must have returned true before they are called.
 */
#include "wxtestapp.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/window.h>

namespace {

bool g_Started = false;

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The failure is recorded as non-fatal at the asserting line, so the test carries on after it.
void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion in " << function.utf8_str().data() << ": " << condition.utf8_str().data() << " "
        << message.utf8_str().data();
}

// Google Test owns the registered object and runs TearDown after the last test; the flag skips
// cleanup when no start succeeded.
class StopToolkitAtExit : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (g_Started)
            wxEntryCleanup();
        g_Started = false;
    }
};

::testing::Environment* const g_Stop = ::testing::AddGlobalTestEnvironment(new StopToolkitAtExit);

}  // namespace

namespace zephtest {

bool StartToolkit()
{
    // Later calls return the first outcome, so a failed start is not retried.
    static bool attempted = false;
    if (attempted)
        return g_Started;
    attempted = true;
    // No accessibility bridge: the tests need none, and its bus connection
    // would outlive the toolkit.
    setenv("NO_AT_BRIDGE", "1", 0);
    // Must precede wxEntryStart, which uses an instance already set.
    wxApp::SetInstance(new TestApp);
    static char name[] = "zephra_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, argv))
        return false;
    wxTheApp->CallOnInit();
    wxSetAssertHandler(FailOnAssert);
    wxImage::AddHandler(new wxPNGHandler);
    g_Started = true;
    return true;
}

}  // namespace zephtest

namespace zephtest {

void SaveWindowScreenshot(wxWindow* window, const wxString& name)
{
    window->Raise();
    window->Refresh();
    window->Update();
    // A few passes of the event loop let the toolkit map and paint it.
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    // Twenty passes with 10 ms sleeps take at least about 200 ms, giving the display time to
    // answer.
    for (int i = 0; i < 20; i++) {
        while (loop.Pending())
            loop.Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(10);
    }
    wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxClientDC screen(window);
        // The inner scope ends the memory DC, which releases the bitmap before it is saved.
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    wxString folder = wxString::FromUTF8(DRIVALTO_TEST_BINARY_DIR) + wxS("/../screenshots");
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(bitmap.SaveFile(folder + wxS("/") + name + wxS(".png"), wxBITMAP_TYPE_PNG));
}

void SaveDisplayScreenshot(const wxString& name)
{
    const wxSize display = wxGetDisplaySize();
    wxBitmap screen(display);
    {
        wxScreenDC source;
        wxMemoryDC target(screen);
        target.Blit(0, 0, display.x, display.y, &source, 0, 0);
    }
    const wxString folder = wxString::FromUTF8(DRIVALTO_TEST_BINARY_DIR) + wxS("/../screenshots");
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // A folder that could not be made also shows up here, as a failed save.
    EXPECT_TRUE(screen.SaveFile(folder + wxS("/") + name + wxS(".png"), wxBITMAP_TYPE_PNG));
}

}  // namespace zephtest
