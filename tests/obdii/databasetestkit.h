#pragma once
// What the database, vehicle and diagnostic-system tests share: an instance
// with a database opened on a fixture file made from testvehicles.sql (plus
// the test's own SQL), and the trace of what the stack said.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiivehicleselection.h"
#include "pidtestkit.h"
#include "sim/obdii/obdiifixturedatabase.h"

namespace dbtest {

using pidtest::Utf8;

inline std::vector<std::string> Strings(const PArrayString& list)
{
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        strings.push_back(Utf8(list.GetAt(i)));
    return strings;
}

inline PArrayString List(std::initializer_list<const char16_t*> items)
{
    PArrayString list;
    for (const char16_t* item : items)
        list.Add(item);
    return list;
}

// Opens the database on a new fixture file of that name made from
// testvehicles.sql and the extra SQL, without a password.
inline bool OpenFixture(ObdiiFixtureDatabase& fixtures, ObdiiDatabase& database, const std::string& name,
                        const std::string& extraSql = std::string())
{
    const std::string path = fixtures.Build(name, {"testvehicles.sql"}, extraSql);
    return !path.empty() && database.Open(Utf8ToWideString(path.c_str()), PString());
}

// Every trace line at every level while it lives, kept until Clear.
class TraceLines {
public:
    const std::vector<std::string>& Lines()
    {
        const auto lines = m_Capture.TakeTexts();
        m_Lines.insert(m_Lines.end(), lines.begin(), lines.end());
        return m_Lines;
    }
    bool Logged(const std::string& text)
    {
        const auto& lines = Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // With their levels, and forgotten once taken.
    std::vector<std::pair<uint32_t, std::string>> TakeWithLevels()
    {
        m_Lines.clear();
        return m_Capture.Take();
    }
    void Clear()
    {
        m_Capture.Take();
        m_Lines.clear();
    }

private:
    pidtest::LogCapture m_Capture;
    std::vector<std::string> m_Lines;
};

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ObdiiFixtureDatabase::HasSqliteShell())
            GTEST_SKIP() << "the sqlite3 shell is not installed";
    }

    // The fixture with the extra SQL run on top, opened without a password:
    // false when the file could not be made or did not open.
    bool Open(const std::string& extraSql = std::string())
    {
        return OpenFixture(fixtures, database, "vehicles.db", extraSql);
    }

    // Selects through the database the way the facade does: systems, then
    // variables and variants. False when either load fails.
    bool Select(const char16_t* key, uint32_t flags)
    {
        vehicle().Select(u"Y", u"M", u"M", u"T", key, flags);
        const bool systems = database.LoadDiagnosticSystems();
        const bool information = database.LoadVehicleInformation();
        return systems && information;
    }

    ObdiiVehicleSelection& vehicle() { return *instance.GetVehicleSelection(); }
    std::vector<std::string> SystemNames()
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < vehicle().GetDiagnosticSystemCount(); ++i)
            names.push_back(Utf8(vehicle().GetDiagnosticSystem(i)->GetName()));
        return names;
    }

    const std::vector<std::string>& Lines() { return trace.Lines(); }
    bool Logged(const std::string& text) { return trace.Logged(text); }
    // Forgets what was said so far.
    void ClearLog() { trace.Clear(); }

    TraceLines trace;
    ObdiiFixtureDatabase fixtures;
    ObdiiInstance instance;
    ObdiiDatabase database{&instance};
};

}  // namespace dbtest
