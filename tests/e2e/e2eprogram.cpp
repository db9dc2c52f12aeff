/*
 * Starts a program as a separate process, follows it until it ends and keeps its output in two
 * files. Start builds the command line and hands it to StartCommand, which spawns it; with a
 * wrapper tool set, Start then searches /proc for the tool's child that runs the program.
 * IsRunning, WaitForExit and Kill share m_Pid, m_Wrapper and m_Status: reaping a process clears
 * its pid to -1, so it is not waited for twice.
 */
#include "e2e/e2eprogram.h"

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "core/appidentity.h"
#include "e2e/e2escreen.h"
#include "foundation/pstring.h"

extern char** environ;

namespace {

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool E2eWaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // The steady clock keeps the deadline right when the system time is changed. The condition is
    // tested before the deadline, so it runs at least once even with a timeout of 0.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

E2eProgram::E2eProgram(E2eScreen& screen, const std::string& folder) : m_Screen(screen), m_Folder(folder) {}

E2eProgram::~E2eProgram()
{
    Kill();
}

bool E2eProgram::Start(const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    if (const char* wrapper = getenv("DRIVALTO_PROGRAM_WRAPPER")) {
        std::istringstream split(wrapper);
        for (std::string word; split >> word;)
            words.push_back(word);
    }
    const bool wrapped = !words.empty();
    // The order matters: the tool's words come first, so that words[0] is what gets spawned, then
    // the program with its fixed options, then the caller's.
    words.insert(words.end(), {DRIVALTO_PROGRAM, "-nolumivo", "-nosplash", "-fullscreen"});
    words.insert(words.end(), args.begin(), args.end());
    if (!StartCommand(words))
        return false;
    if (!wrapped)
        return true;
    // The tool's child is the program; the tool is waited for and reaped.
    m_Wrapper = m_Pid;
    m_Pid = -1;
    std::vector<std::string> found;
    E2eWaitFor(
        [&] {
            int status;
            if (waitpid(m_Wrapper, &status, WNOHANG) == m_Wrapper) {
                m_Wrapper = -1;
                return true;
            }
            m_Pid = E2eFindChildProcess(m_Wrapper, DRIVALTO_PROGRAM, &found);
            return m_Pid > 0;
        },
        60000);
    if (m_Pid <= 0)
        Kill();
    return m_Pid > 0;
}

bool E2eProgram::StartCommand(const std::vector<std::string>& command)
{
    // The copy gives argv writable strings. Its pointers stay valid because words is not changed
    // after they are taken. The command must hold at least one word.
    std::vector<std::string> words = command;
    const std::string& program = words[0];
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (m_Folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (m_Folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The p variant looks up a bare name in PATH. It returns an error number, and after a failure
    // the pid it was given has no defined value, hence the reset below.
    int rc = posix_spawnp(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        m_Pid = -1;
    m_Status = -1;
    m_Window = 0;
    return rc == 0;
}

bool E2eProgram::IsRunning()
{
    if (m_Pid <= 0)
        return false;
    int status;
    if (m_Wrapper > 0) {
        // Not our child: gone when it is no more, or when its tool ended.
        if (waitpid(m_Wrapper, &status, WNOHANG) == m_Wrapper) {
            m_Wrapper = -1;
            m_Status = status;
            m_Pid = -1;
            return false;
        }
        // Signal 0 sends nothing and just tests that the process exists. m_Wrapper stays set here,
        // so Kill can still reap the tool.
        if (kill(m_Pid, 0) != 0) {
            m_Pid = -1;
            return false;
        }
        return true;
    }
    if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
        m_Status = status;
        m_Pid = -1;
        return false;
    }
    return true;
}

unsigned long E2eProgram::WaitForMainWindow(int timeoutMs)
{
    std::string title(WideToUtf8String(GetProductTitle().GetText()).GetText());
    // IsRunning comes first so that a program that has died ends the wait early, leaving m_Window
    // at 0.
    E2eWaitFor([&] { return !IsRunning() || (m_Window = m_Screen.FindWindow(m_Pid, title)) != 0; }, timeoutMs);
    return m_Window;
}

int E2eProgram::WaitForExit(int timeoutMs)
{
    E2eWaitFor([this] { return !IsRunning(); }, timeoutMs);
    // This is the raw wait status, not the exit code: on Linux an exit code of 3 arrives as 768,
    // to be taken apart with WEXITSTATUS.
    return m_Pid > 0 ? -1 : m_Status;
}

void E2eProgram::Kill()
{
    if (m_Wrapper > 0) {
        // The tool finishes its output once the program is gone.
        if (m_Pid > 0)
            kill(m_Pid, SIGKILL);
        waitpid(m_Wrapper, &m_Status, 0);
        m_Wrapper = -1;
        m_Pid = -1;
    }
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, &m_Status, 0);
        m_Pid = -1;
    }
}

std::string E2eProgram::GetStdout() const
{
    return ReadWholeFile(m_Folder + "/stdout.txt");
}

std::string E2eProgram::GetStderr() const
{
    return ReadWholeFile(m_Folder + "/stderr.txt");
}

pid_t E2eFindChildProcess(pid_t parent, const std::string& program, std::vector<std::string>* args)
{
    std::error_code error;
    std::string wanted = std::filesystem::canonical(program, error).string();
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    pid_t found = 0;
    while (dirent* entry = readdir(proc)) {
        // Names that are not numbers, such as "self", give 0 and are skipped.
        pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::string base = std::string("/proc/") + entry->d_name;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may itself hold spaces and parentheses, so the last one ends it:
        // "42 (a) b) S 7" leaves "S 7", state and parent.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // Between fork and exec the child still shows the tool's executable, so it matches only
        // once the program itself has been loaded.
        if (ppid != parent || std::filesystem::read_symlink(base + "/exe", error).string() != wanted)
            continue;
        std::ifstream cmdline(base + "/cmdline");
        args->clear();
        std::string word;
        while (std::getline(cmdline, word, '\0'))
            args->push_back(word);
        found = pid;
        break;
    }
    closedir(proc);
    return found;
}
