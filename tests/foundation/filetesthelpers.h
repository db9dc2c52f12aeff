#pragma once
// Small helpers shared by the file-family tests: a scratch folder, raw file
// access that bypasses the code under test, environment overrides, a child
// process without root's right to ignore file modes, and the build tools run
// as commands.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "foundation/pfilememorybuffer.h"
#include "foundation/pstring.h"

namespace filetest {

inline PString P(const std::string& utf8)
{
    return Utf8ToWideString(utf8.c_str());
}

inline std::string S(const PString& s)
{
    return std::string(WideToUtf8String(s.GetText()).GetText());
}

// A fresh folder removed with everything in it at the end of the test.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/drivalto-test-XXXXXX";
        m_Path = mkdtemp(name);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_Path, ignored);
    }
    std::string Path(const std::string& name) const { return m_Path + "/" + name; }
    const std::string& Root() const { return m_Path; }

private:
    std::string m_Path;
};

inline void WriteRaw(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The whole file, or nothing when it does not exist.
inline std::optional<std::string> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the folder to target (which must not exist), then replaces the
// first occurrence of from in one file of the copy (a path relative to it)
// by to; false when the file lacks from. Without a file: a plain copy.
inline bool CopyFolderWithEdit(const std::string& source, const std::string& target, const std::string& file = "",
                               const std::string& from = "", const std::string& to = "")
{
    std::filesystem::copy(source, target, std::filesystem::copy_options::recursive);
    if (file.empty())
        return true;
    std::optional<std::string> text = ReadRaw(target + "/" + file);
    size_t at = text ? text->find(from) : std::string::npos;
    if (at == std::string::npos)
        return false;
    WriteRaw(target + "/" + file, text->replace(at, from.size(), to));
    return true;
}

// Sets (or, with a null value, unsets) a variable and restores it afterwards.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : m_Name(name)
    {
        if (const char* old = getenv(name))
            m_Old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride()
    {
        if (m_Old)
            setenv(m_Name.c_str(), m_Old->c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name;
    std::optional<std::string> m_Old;
};

// Runs setup and then fn in a child process and returns fn's result: 100 when
// setup failed, -1 when the child did not end normally.
inline int RunInChild(const std::function<bool()>& setup, const std::function<int()>& fn)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(setup() ? fn() : 100);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// As an ordinary user: the tests may run as root, which ignores file modes.
inline int RunUnprivileged(const std::function<int()>& fn)
{
    return RunInChild([] { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); }, fn);
}

// With files that may not grow beyond limit bytes (writes past it fail with
// EFBIG instead of killing the process).
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& fn)
{
    return RunInChild(
        [limit] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {limit, limit};
            return setrlimit(RLIMIT_FSIZE, &rl) == 0;
        },
        fn);
}

struct CommandResult {
    int status;          // exit status, -1 when the command did not end normally
    std::string output;  // standard output and error
};

// Runs a shell command line and collects what it prints.
inline CommandResult RunCommand(const std::string& command)
{
    CommandResult r{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        r.output.append(buf, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs one of the builders of tools/ ("<tool> --data <folder> --output <path>").
inline CommandResult RunBuilderTool(const std::string& tool, const std::string& data, const std::string& output)
{
    return RunCommand("'" + tool + "' --data '" + data + "' --output '" + output + "'");
}

// A memory file that refuses to grow past a budget, like a full disk.
class FullFile : public PFileMemoryBuffer {
public:
    explicit FullFile(uint32_t budget) : m_Budget(budget)
    {
        Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    }
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override
    {
        uint32_t n = std::min(count, m_Budget);
        m_Budget -= n;
        uint32_t rc = PFileMemoryBuffer::Write(data, n, written);
        return rc != PFILE_OK || n < count ? uint32_t(PFILE_ERR_WRITE) : rc;
    }

private:
    uint32_t m_Budget;
};

}  // namespace filetest
