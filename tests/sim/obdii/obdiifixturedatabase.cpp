#include "sim/obdii/obdiifixturedatabase.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// Feeds text to the command's standard input: true when it exits with 0.
bool RunWithInput(const std::string& command, const std::string& input)
{
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return false;
    const bool written = std::fwrite(input.data(), 1, input.size(), pipe) == input.size();
    const int status = pclose(pipe);
    return written && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Single-quoted for the shell; the scratch folder's names hold no quotes,
// but a fixture folder might.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

ObdiiFixtureDatabase::ObdiiFixtureDatabase()
{
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).string();
    if (base.empty())
        base = "/tmp";
    std::string pattern = base + "/obdii-fixture-XXXXXX";
    if (mkdtemp(pattern.data()))
        m_Folder = pattern;
}

ObdiiFixtureDatabase::~ObdiiFixtureDatabase()
{
    if (m_Folder.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(m_Folder, error);
}

std::string ObdiiFixtureDatabase::PathOf(const std::string& name) const
{
    return m_Folder + "/" + name;
}

std::string ObdiiFixtureDatabase::FixtureSqlPath(const char* name)
{
    return std::string(DRIVALTO_OBDII_FIXTURES_DIR) + "/" + name;
}

bool ObdiiFixtureDatabase::HasSqliteShell()
{
    return RunWithInput("sqlite3 -version >/dev/null 2>&1", std::string());
}

bool ObdiiFixtureDatabase::HasPdbCrypt()
{
#ifdef DRIVALTO_PDBCRYPT
    return std::filesystem::exists(DRIVALTO_PDBCRYPT);
#else
    return false;
#endif
}

std::string ObdiiFixtureDatabase::Build(const std::string& name, std::initializer_list<const char*> sqlFiles,
                                        const std::string& extraSql)
{
    if (m_Folder.empty())
        return std::string();
    // One transaction without syncs: a fixture is made in milliseconds
    // instead of one disk sync per statement.
    std::string sql = "PRAGMA synchronous = OFF;\nBEGIN;\n";
    for (const char* file : sqlFiles) {
        std::ifstream in(FixtureSqlPath(file), std::ios::binary);
        if (!in)
            return std::string();
        std::ostringstream text;
        text << in.rdbuf();
        sql += text.str();
        sql += "\n";
    }
    sql += extraSql;
    sql += "\nCOMMIT;\n";
    const std::string path = PathOf(name);
    std::error_code error;
    std::filesystem::remove(path, error);
    if (!RunWithInput("sqlite3 -batch -bail " + Quoted(path) + " >/dev/null", sql))
        return std::string();
    return path;
}

std::string ObdiiFixtureDatabase::Encrypt(const std::string& plainPath, const std::string& name,
                                          const std::string& password, const char* kind)
{
#ifdef DRIVALTO_PDBCRYPT
    const std::string path = PathOf(name);
    const std::string command = Quoted(DRIVALTO_PDBCRYPT) + " encrypt " + Quoted(plainPath) + " " + Quoted(path) +
                                " --password-file - --kind " + kind + " >/dev/null";
    if (m_Folder.empty() || !RunWithInput(command, password))
        return std::string();
    return path;
#else
    (void)plainPath;
    (void)name;
    (void)password;
    (void)kind;
    return std::string();
#endif
}
