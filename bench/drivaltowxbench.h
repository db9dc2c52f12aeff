#pragma once
// Bringing the program up inside a benchmark as its start-up does: a home
// of its own with a returning user's settings (so start-up asks nothing),
// then the toolkit and the application object.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "core/appidentity.h"
#include "core/appsettings.h"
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

// The initialised program, or null when it did not start.
inline DrivaltoApp* StartBenchProgram(const char* argv0)
{
    static std::vector<std::string> words;
    words = {argv0, "-nolumivo", "-nosplash"};
    static std::vector<char*> args;
    args.clear();
    for (std::string& w : words)
        args.push_back(&w[0]);
    args.push_back(nullptr);
    int count = static_cast<int>(words.size());
    DrivaltoApp* app = new DrivaltoApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(count, args.data()) || !app->CallOnInit())
        return nullptr;
    return app;
}
