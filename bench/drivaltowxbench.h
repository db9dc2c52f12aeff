#pragma once
// Bringing the program up inside a benchmark as its start-up does: a home
// of its own with a returning user's settings (so start-up asks nothing),
// then the toolkit and the application object.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include "benchclock.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/drivaltoapp.h"

// The new home's path, empty when it could not be made; more adds settings.
inline std::string MakeBenchHome(const std::function<void(AppSettings&)>& more = nullptr)
{
    std::string home = (std::filesystem::temp_directory_path() / "drivalto-bench-XXXXXX").string();
    if (!mkdtemp(&home[0]))
        return std::string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    AppSettings settings;
    settings.Load();
    settings.SetLicenseAcceptedBuild(GetBuildNumber());
    settings.SetInterfaceType(u"ELM");
    if (more)
        more(settings);
    settings.Save();
    return home;
}

// The initialised program started with the words (the first is the
// program's name), or null when it did not start.
inline DrivaltoApp* StartBenchProgramWith(std::vector<std::string> words)
{
    static std::vector<std::string> keep;
    keep = std::move(words);
    static std::vector<char*> args;
    args.clear();
    for (std::string& w : keep)
        args.push_back(&w[0]);
    args.push_back(nullptr);
    static int count;
    count = static_cast<int>(keep.size());
    DrivaltoApp* app = new DrivaltoApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(count, args.data()) || !app->CallOnInit())
        return nullptr;
    return app;
}

// The initialised program, or null when it did not start.
inline DrivaltoApp* StartBenchProgram(const char* argv0)
{
    return StartBenchProgramWith({argv0, "-nolumivo", "-nosplash"});
}

// Dialogs (a skin set that does not load, an adapter that does not answer)
// end at once and are counted, so nothing waits for a user.
class BenchDialogCounter : public wxModalDialogHook {
public:
    BenchDialogCounter() { Register(); }
    int Enter(wxDialog*) override
    {
        ++count;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
    int count = 0;
};

// Paints a second over the 50 ms slices of a run in which the panel painted
// at all: the rate while there is something to draw (a panel with nothing
// new paints nothing, as when the demo's values rest).
class BenchMovingRate {
public:
    void Sample(uint32_t paints, double ms)
    {
        if (m_HaveLast && paints > m_LastPaints) {
            m_Paints += paints - m_LastPaints;
            m_Ms += ms - m_LastMs;
        }
        m_HaveLast = true;
        m_LastPaints = paints;
        m_LastMs = ms;
    }
    double PerSecond() const { return m_Ms > 0 ? m_Paints * 1000.0 / m_Ms : 0; }

private:
    bool m_HaveLast = false;
    uint32_t m_LastPaints = 0, m_Paints = 0;
    double m_LastMs = 0, m_Ms = 0;
};

// From a thread beside the UI thread: the panel's paints, sampled on the UI
// thread every 50 ms for the seconds.
inline void BenchSamplePaints(BenchMovingRate& moving, DashboardPanel* panel, int seconds)
{
    for (int slice = 0; slice < seconds * 20; ++slice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wxTheApp->CallAfter([&moving, panel] { moving.Sample(panel->GetPaintCount(), NowMs()); });
    }
}
