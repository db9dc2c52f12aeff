/*
 * Runs the current GoogleTest test again in a child process, if asked on an Xvfb screen of its own
 * with openbox on it. The parent starts the X server, then the window manager, then the child, and
 * ends the two helpers once the child is done. The child comes to the same GuiRunOnScreen call,
 * finds the environment variables the parent set and goes on with the test body. Those variables
 * are what tells the two roles apart; the child's exit status carries the result back.
 */
#include "gui/screen/guiscreen.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

extern char** environ;

namespace {

const char* const kChildVariable = "DRIVALTO_GUI_TEST_CHILD";
const char* const kWindowManagerVariable = "DRIVALTO_GUI_WINDOW_MANAGER";

// The words as the null-ended array of pointers that exec takes; the words
// must outlive it.
std::vector<char*> ExecArray(std::vector<std::string>& words)
{
    // The pointers lead into the strings' own buffers, so the list has to be complete before this
    // call: a later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Starts openbox on the display; it is ready once it has run its start-up
// command, which makes the file. Its process id, or -1.
pid_t StartWindowManager(const std::string& display)
{
    // mkdtemp replaces the XXXXXX in place, so from then on pattern holds the name of the new
    // directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "drivalto-wm-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
        return -1;
    const std::string ready = pattern + "/ready";
    std::vector<std::string> words = {"openbox", "--sm-disable", "--startup", "touch " + ready};
    std::vector<char*> argv = ExecArray(words);
    // The inherited DISPLAY is left out below, so that openbox sees just this one. The eight
    // characters compared include the equals sign, which keeps variables whose names merely start
    // with DISPLAY.
    std::vector<std::string> env = {"DISPLAY=:" + display};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).compare(0, 8, "DISPLAY=") != 0)
            env.push_back(*e);
    std::vector<char*> envp = ExecArray(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t manager = -1;
    const int spawned = posix_spawnp(&manager, "openbox", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::filesystem::remove_all(pattern);
        return -1;
    }
    // Waits on openbox's own sign, or on its end.
    bool isReady = false;
    // Looks every 10 ms, for about 20 s at most. An openbox that ended is reaped by this waitpid,
    // so its id is dropped at once: it must not be signalled or waited for again.
    for (int waited = 0; waited < 20000 && !isReady; waited += 10) {
        if (waitpid(manager, nullptr, WNOHANG) == manager) {
            manager = -1;
            break;
        }
        isReady = std::filesystem::exists(ready);
        if (!isReady)
            usleep(10000);
    }
    std::error_code error;
    std::filesystem::remove_all(pattern, error);
    if (!isReady && manager > 0) {
        kill(manager, SIGTERM);
        waitpid(manager, nullptr, 0);
        manager = -1;
    }
    return manager;
}

}  // namespace

bool GuiIsTestChild()
{
    return getenv(kChildVariable) != nullptr;
}

// Runs the calling test again, by itself, in a new process with the extra
// environment; its exit status as waitpid gives it, or -1.
int GuiRunTestInChild(const std::vector<std::string>& extraEnvironment)
{
    // Null outside a running test, so the call has to come from a test's body or fixture.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {&self[0], &filter[0], nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Compares names up to and including the equals sign: for "DISPLAY=:5" the first 8
        // characters, so an inherited "DISPLAY=:0" is dropped in favour of the new value.
        for (const std::string& extra : extraEnvironment)
            replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.push_back(std::string(kChildVariable) + "=1");
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp = ExecArray(env);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    // Blocks without a time limit until the child ends. The status is the raw one: an exit code of
    // 1 arrives as 256 on Linux.
    waitpid(pid, &status, 0);
    return status;
}

bool GuiHasWindowManager()
{
    return getenv(kChildVariable) && getenv(kWindowManagerVariable);
}

bool GuiRunOnScreen(int width, int height, bool windowManager)
{
    // Both variables are needed: a rerun made by GuiRunTestInChild without a screen has only the
    // first and still gets a screen started here.
    if (getenv(kChildVariable) && getenv("DRIVALTO_GUI_SCREEN"))
        return true;
    // A virtual screen of its own: the X server tells the display number it
    // chose on a pipe once it is ready.
    int ready[2];
    if (pipe(ready) != 0) {
        ADD_FAILURE() << "no pipe for the X server";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(ready[1]);
    std::string program = "Xvfb";
    std::vector<std::string> words = {program, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp",
                                      "-noreset"};
    std::vector<char*> argv = ExecArray(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    const int spawned = posix_spawnp(&server, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end open, the read below would never see the end of the pipe if the
    // server died without answering.
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        ADD_FAILURE() << "cannot start Xvfb";
        return false;
    }
    std::string display;
    char c;
    // An answer of "5" and a newline leaves "5", used later as ":5". A server that ends early
    // leaves the text empty.
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(ready[0]);
    pid_t manager = -1;
    if (display.empty()) {
        ADD_FAILURE() << "the X server did not start";
    } else if (windowManager && (manager = StartWindowManager(display)) < 0) {
        ADD_FAILURE() << "openbox did not start (scripts/install-deps.sh installs it)";
    } else {
        std::vector<std::string> environment = {"DISPLAY=:" + display, "DRIVALTO_GUI_SCREEN=" + screen};
        if (windowManager)
            environment.push_back(std::string(kWindowManagerVariable) + "=openbox");
        const int status = GuiRunTestInChild(environment);
        // A child killed by a signal, or a -1 because it could not be started, fails here too,
        // since neither counts as a normal exit.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the test on a " << screen << (windowManager ? " screen with a window manager" : " screen")
            << " failed (status " << status << ")";
    }
    // Reached after the failures above as well. The manager goes first, while the display it is
    // connected to still exists.
    if (manager > 0) {
        kill(manager, SIGTERM);
        waitpid(manager, nullptr, 0);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    // False whether the rerun passed or failed; the caller just returns, and a failure is already
    // recorded in this process.
    return false;
}
