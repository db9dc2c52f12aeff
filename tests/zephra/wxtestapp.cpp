#include "wxtestapp.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/app.h>
#include <wx/init.h>

namespace {

bool g_Started = false;

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion in " << function.utf8_str().data() << ": " << condition.utf8_str().data() << " "
        << message.utf8_str().data();
}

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
    static bool attempted = false;
    if (attempted)
        return g_Started;
    attempted = true;
    // No accessibility bridge: the tests need none, and its bus connection
    // would outlive the toolkit.
    setenv("NO_AT_BRIDGE", "1", 0);
    wxApp::SetInstance(new TestApp);
    static char name[] = "zephra_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, argv))
        return false;
    wxTheApp->CallOnInit();
    wxSetAssertHandler(FailOnAssert);
    g_Started = true;
    return true;
}

}  // namespace zephtest
