#pragma once
// The fixture of the vehicle database tests: a scratch folder and the lines
// FleetDb logs.

#include "fleetdb/fleetfixtures.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class FleetDbTestAccess {
public:
    static void SetRevision(FleetDb& db, uint32_t revision) { db.m_DatabaseRevision = revision; }
};

namespace fleettest {

// The lines FleetDb logged since the fixture started.
inline std::vector<std::string> g_LogLines;

inline void CaptureLogLine(const PChar* text)
{
    g_LogLines.push_back(S(text));
}

inline const char* g_KillTable = nullptr;
inline int g_KillCountdown = 0;

// Runs work in a child process that, at the nth insert into the table,
// pushes its changed pages into the database file (as a full page cache
// would) and dies by SIGKILL: a crash half way through a transaction. True
// when the child died so.
inline bool DiesAtInsert(const char* table, int nth, const std::function<void()>& work)
{
    pid_t pid = fork();
    if (pid == 0) {
        g_KillTable = table;
        g_KillCountdown = nth;
        sqlite3_auto_extension((void (*)(void)) + [](sqlite3* db, char**, const sqlite3_api_routines*) -> int {
            sqlite3_update_hook(
                db,
                [](void* connection, int op, const char*, const char* name, sqlite3_int64) {
                    if (op == SQLITE_INSERT && strcmp(name, g_KillTable) == 0 && --g_KillCountdown == 0) {
                        sqlite3_db_cacheflush(static_cast<sqlite3*>(connection));
                        raise(SIGKILL);
                    }
                },
                db);
            return SQLITE_OK;
        });
        work();
        _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class FleetDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LogLines.clear();
        FleetDb::SetLogCallback(CaptureLogLine);
    }
    void TearDown() override { FleetDb::SetLogCallback(nullptr); }

    std::string Path(const std::string& name) const { return m_Dir.Path(name); }

    filetest::ScratchFolder m_Dir;
};

} // namespace fleettest
