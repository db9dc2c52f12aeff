#pragma once
// The fixture of the vehicle database tests: a scratch folder and the lines
// FleetDb logs.

#include "fleetdb/fleetfixtures.h"

#include <gtest/gtest.h>
#include <string>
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
