// A data log recorded the way the application records a scan, saved into a
// memory file, stored in the vehicle database, read back and loaded: the
// same frames come out.
#include "fleetdb/fleettesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "logfile/logfileversion4.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace fleettest;

void Record(LogFileVersion4& log)
{
    log.Clear();
    log.SetStartTime(1700000000000ull);
    log.SetComment(u"Track day -- O'Neil's \"hot\" lap; Ölwechsel");
    for (uint32_t frame = 0; frame < 300; ++frame) {
        log.BeginFrame(1700000000000ull + frame * 50);
        for (uint32_t p = 0; p < 6; ++p) {
            PidValueRecord v;
            v.UniqueId = PString::FromFormat(u"SAE.PID_%02u", p);
            v.DataId = PString::FromFormat(u"DATA_%02u", p);
            v.TimeStamp = frame * 50 + p;
            if (p == 5) {
                v.PidValueType = 2;
                v.EnglishValueString = PString::FromFormat(u"gear %u", frame % 6);
                v.MetricValueString = PString::FromFormat(u"Gang %u", frame % 6);
            } else {
                v.PidValueType = 1;
                v.EnglishValue = frame * 1.5 + p;
                v.MetricValue = frame * 2.25 - p;
            }
            log.SetCurrentFrameValue(v);
        }
        log.AppendCurrentFrame();
    }
}

std::string Describe(const PidValueRecord& v)
{
    return S(v.UniqueId) + "|" + S(v.DataId) + "|" + std::to_string(v.PidValueType) + "|"
        + std::to_string(v.EnglishValue) + "|" + std::to_string(v.MetricValue) + "|" + S(v.EnglishValueString) + "|"
        + S(v.MetricValueString) + "|" + std::to_string(v.TimeStamp);
}

TEST_F(FleetDbTest, RecordedLogSurvivesTheDatabase)
{
    LogFileVersion4 recorded;
    Record(recorded);
    PFileMemoryBuffer saved;
    ASSERT_EQ(saved.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    ASSERT_EQ(recorded.Save(&saved, nullptr, nullptr, nullptr), 0u);
    int64_t size = 0;
    ASSERT_EQ(saved.GetDataSize(&size), PFILE_OK);
    ASSERT_GT(size, 0);

    FleetDb db;
    ASSERT_EQ(db.Open(P(Path("fleet.vdb")), FLEETDB_OPEN_CREATE), FLEETDB_OK);
    uint32_t vehicle = 0, key = 0;
    ASSERT_EQ(db.AddVehicle(vehicle, u"", 1, u"2004", u"Ford", u"Focus", u""), FLEETDB_OK);
    ASSERT_EQ(db.AddLogFile(key, vehicle, u"Mike's run", recorded.GetStartTime(), recorded.GetComment(), (uint64_t)size,
                  saved.GetData()),
        FLEETDB_OK);
    db.Close();

    ASSERT_EQ(db.Open(P(Path("fleet.vdb")), 0), FLEETDB_OK);
    PFile* file = nullptr;
    ASSERT_EQ(db.GetLogFileData(key, file), FLEETDB_OK);
    std::unique_ptr<PFile> owned(file);
    LogFileVersion4 loaded;
    ASSERT_EQ(loaded.Load(file, nullptr, nullptr, nullptr), 0u);

    EXPECT_EQ(loaded.GetStartTime(), recorded.GetStartTime());
    EXPECT_EQ(S(loaded.GetComment()), S(recorded.GetComment()));
    ASSERT_EQ(loaded.GetFrameCount(), recorded.GetFrameCount());
    for (uint32_t f = 0; f < recorded.GetFrameCount(); ++f) {
        ASSERT_EQ(loaded.GetFrameTimeStamp(f), recorded.GetFrameTimeStamp(f)) << f;
        ASSERT_EQ(loaded.GetFrameValueCount(f), recorded.GetFrameValueCount(f)) << f;
        for (uint32_t i = 0; i < recorded.GetFrameValueCount(f); ++i) {
            PidValueRecord a, b;
            ASSERT_TRUE(recorded.GetFrameValueAt(f, i, a));
            ASSERT_TRUE(loaded.GetFrameValueAt(f, i, b));
            ASSERT_EQ(Describe(b), Describe(a)) << f << " " << i;
        }
    }
}

} // namespace
