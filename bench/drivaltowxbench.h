#pragma once
// Bringing the program up inside a benchmark as its start-up does: a home
// of its own with a returning user's settings (so start-up asks nothing),
// then the toolkit and the application object.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

extern char** environ;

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

#ifdef DRIVALTO_PROGRAM
// The real program in a process of its own (output discarded) with
// "-nolumivo", "-nosplash", "-fullscreen" and the further switches; -1 when
// it did not start.
inline pid_t SpawnBenchProgram(const std::vector<std::string>& more)
{
    std::string program = DRIVALTO_PROGRAM;
    std::vector<std::string> words = {program, "-nolumivo", "-nosplash", "-fullscreen"};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline void EndBenchProgram(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
#endif
