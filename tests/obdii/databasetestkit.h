#pragma once
// What the database, vehicle and diagnostic-system tests share: an instance
// with a database opened on a fixture file made from testvehicles.sql (plus
// the test's own SQL), and the trace of what the stack said.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
        const std::string path = fixtures.Build("vehicles.db", {"testvehicles.sql"}, extraSql);
        return !path.empty() && database.Open(Utf8ToWideString(path.c_str()), PString());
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

    // Every line since the last ClearLog.
    const std::vector<std::string>& Lines()
    {
        const auto lines = log.TakeTexts();
        m_Lines.insert(m_Lines.end(), lines.begin(), lines.end());
        return m_Lines;
    }
    bool Logged(const std::string& text)
    {
        const auto& lines = Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Forgets what was said so far.
    void ClearLog()
    {
        log.Take();
        m_Lines.clear();
    }

    pidtest::LogCapture log;
    ObdiiFixtureDatabase fixtures;
    ObdiiInstance instance;
    ObdiiDatabase database{&instance};

private:
    std::vector<std::string> m_Lines;
};

}  // namespace dbtest
