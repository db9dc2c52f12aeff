#pragma once
// A real program (drivalto, or the video program it runs) run as a user
// runs it: its own process with the environment of the test (a temporary
// home), output kept in files to look at after it ended.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class E2eScreen;

// Polls the condition every 20 ms until it holds or timeoutMs passed.
bool E2eWaitFor(const std::function<bool()>& condition, int timeoutMs);

// The child of the process that runs the program (the executable's path),
// and its arguments; 0 when there is none.
pid_t E2eFindChildProcess(pid_t parent, const std::string& program, std::vector<std::string>* args);

class E2eProgram {
public:
    // The program's output goes into files in folder.
    E2eProgram(E2eScreen& screen, const std::string& folder);
    // A program still running is killed.
    ~E2eProgram();
    E2eProgram(const E2eProgram&) = delete;
    E2eProgram& operator=(const E2eProgram&) = delete;

    // Starts the program full screen without the video and the splash,
    // with the further arguments. DRIVALTO_PROGRAM_WRAPPER (words split at
    // spaces, e.g. "heaptrack -o /tmp/trace") runs it under a tool; the pid
    // is then still the program's own.
    bool Start(const std::vector<std::string>& args);
    // Starts the program words[0] with exactly the further words as its
    // arguments.
    bool StartCommand(const std::vector<std::string>& words);
    pid_t GetPid() const { return m_Pid; }
    bool IsRunning();
    // The main window, mapped and titled with the product title; 0 when it
    // did not appear in time.
    unsigned long WaitForMainWindow(int timeoutMs);
    unsigned long GetMainWindow() const { return m_Window; }
    // The exit status (as waitpid gives it), or -1 when still running then.
    int WaitForExit(int timeoutMs);
    // Kills a running program and reaps it.
    void Kill();
    std::string GetStdout() const;
    std::string GetStderr() const;

private:
    E2eScreen& m_Screen;
    std::string m_Folder;
    pid_t m_Pid = -1;
    pid_t m_Wrapper = -1;  // the tool the program runs under, our child
    int m_Status = -1;
    unsigned long m_Window = 0;
};
