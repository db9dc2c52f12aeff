// Stored log files: keys, info rows, the bytes read back into a memory file,
// and what happens to a store that fails or dies half way.
#include "fleetdb/fleettesthelpers.h"
#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace fleettest;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// The whole content of a file handed out by GetLogFileData, read from where
// it stands.
std::vector<uint8_t> ReadAll(PFile* file)
{
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    uint32_t got = 0;
    while (file->Read(buffer, sizeof(buffer), &got) == PFILE_OK && got > 0)
        out.insert(out.end(), buffer, buffer + got);
    return out;
}

class FleetDbLogsTest : public FleetDbTest {
protected:
    void SetUp() override
    {
        FleetDbTest::SetUp();
        m_Path = Path("fleet.vdb");
        ASSERT_EQ(m_Db.Open(P(m_Path), FLEETDB_OPEN_CREATE), FLEETDB_OK);
        ASSERT_EQ(m_Db.AddVehicle(m_Vehicle, u"", 1, u"2004", u"Ford", u"Focus", u""), FLEETDB_OK);
    }
    std::string Raw(const std::string& sql) { return Rows(m_Path, sql); }
    // Every stored log's info, how many byte rows, and the key counter.
    std::string Stored()
    {
        return Raw("SELECT * FROM LOG_FILE_INFO ORDER BY LOGFILE_KEY;") + Raw("SELECT count(*) FROM LOG_FILE_DATA;")
            + Raw("SELECT NEXT_LOGFILE_KEY FROM _FLEET_MASTER_LIST_;");
    }

    FleetDb m_Db;
    std::string m_Path;
    uint32_t m_Vehicle = 0;
};

TEST_F(FleetDbLogsTest, StoredLogsReadBackExactly)
{
    const std::vector<uint8_t> first = RandomBytes(300000, 1), second = RandomBytes(17, 2);
    const uint64_t bigTime = 0xFFFFFFFFFFFFFFF0ull; // beyond SQLite's signed range
    uint32_t key = 0xDEAD;
    ASSERT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"Mike's run -- \"hot\"; lap", bigTime, u"Ölwechsel; ' OR 1=1",
                  first.size(), first.data()),
        FLEETDB_OK);
    EXPECT_EQ(key, 0u);
    ASSERT_EQ(m_Db.AddLogFile(key, 7, u"second", 1700000000123ull, u"", second.size(), second.data()), FLEETDB_OK);
    EXPECT_EQ(key, 1u);
    EXPECT_EQ(Raw("SELECT NEXT_LOGFILE_KEY FROM _FLEET_MASTER_LIST_;"), "2\n");

    PArrayUint32 keys;
    ASSERT_EQ(m_Db.GetLogFileKeys(keys), FLEETDB_OK);
    ASSERT_EQ(keys.GetCount(), 2u);
    ASSERT_EQ(m_Db.GetVehicleLogFileKeys(7, keys), FLEETDB_OK);
    ASSERT_EQ(keys.GetCount(), 1u);
    EXPECT_EQ(keys.GetValue(0), 1u);

    uint32_t vehicle = 0;
    PString name, comment;
    uint64_t time = 0, size = 0;
    ASSERT_EQ(m_Db.GetLogFileInfo(0, vehicle, name, time, comment, size), FLEETDB_OK);
    EXPECT_EQ(vehicle, m_Vehicle);
    EXPECT_EQ(S(name), "Mike's run -- \"hot\"; lap");
    EXPECT_EQ(time, bigTime);
    EXPECT_EQ(S(comment), "Ölwechsel; ' OR 1=1");
    EXPECT_EQ(size, first.size());

    PFile* file = nullptr;
    ASSERT_EQ(m_Db.GetLogFileData(0, file), FLEETDB_OK);
    std::unique_ptr<PFile> owned(file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetType(), PFILE_TYPE_MEMORY_BUFFER);
    int64_t position = -1;
    EXPECT_EQ(file->Tell(&position), PFILE_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(ReadAll(file), first);
    // It is the caller's, open for writing too.
    uint32_t written = 0;
    EXPECT_EQ(file->Write("x", 1, &written), PFILE_OK);

    // Rename (an apostrophe), then replace info and bytes.
    ASSERT_EQ(m_Db.RenameLogFile(1, u"O'Neil's lap"), FLEETDB_OK);
    ASSERT_EQ(m_Db.GetLogFileInfo(1, vehicle, name, time, comment, size), FLEETDB_OK);
    EXPECT_EQ(S(name), "O'Neil's lap");
    const std::vector<uint8_t> third = RandomBytes(70000, 3);
    ASSERT_EQ(m_Db.UpdateLogFile(1, m_Vehicle, u"updated", 5, u"new comment", third.size(), third.data()), FLEETDB_OK);
    ASSERT_EQ(m_Db.GetLogFileInfo(1, vehicle, name, time, comment, size), FLEETDB_OK);
    EXPECT_EQ(S(name) + "|" + S(comment) + "|" + std::to_string(vehicle) + "|" + std::to_string(time) + "|"
            + std::to_string(size),
        "updated|new comment|" + std::to_string(m_Vehicle) + "|5|70000");
    ASSERT_EQ(m_Db.GetLogFileData(1, file), FLEETDB_OK);
    owned.reset(file);
    EXPECT_EQ(ReadAll(file), third);
    EXPECT_TRUE(g_LogLines.empty());

    // Deleted: gone from every list and read.
    ASSERT_EQ(m_Db.DeleteLogFile(0), FLEETDB_OK);
    ASSERT_EQ(m_Db.GetLogFileKeys(keys), FLEETDB_OK);
    ASSERT_EQ(keys.GetCount(), 1u);
    EXPECT_EQ(keys.GetValue(0), 1u);
    name = u"stale";
    EXPECT_EQ(m_Db.GetLogFileInfo(0, vehicle, name, time, comment, size), FLEETDB_ERROR_QUERY);
    EXPECT_EQ(S(name) + S(comment) + std::to_string(vehicle + time + size), "0");
    file = reinterpret_cast<PFile*>(1);
    EXPECT_EQ(m_Db.GetLogFileData(0, file), FLEETDB_ERROR_QUERY);
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(g_LogLines.size(), 2u);
    EXPECT_NE(g_LogLines[1].find("No values returned."), std::string::npos);
    EXPECT_EQ(Raw("SELECT count(*) FROM LOG_FILE_DATA;"), "1\n");
}

// Refusals leave the key counter and the tables as they were.
TEST_F(FleetDbLogsTest, RefusedStoresChangeNothing)
{
    const uint8_t byte = 0x42;
    uint32_t key = 0;
    ASSERT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"kept", 1, u"", 1, &byte), FLEETDB_OK);
    const std::string before = Stored();

    struct Case {
        const char* name;
        uint64_t size;
        const void* data;
        const char* logged;
    } cases[] = {
        // Sizes SQLite cannot hold in one value are refused, never cut to
        // their low 32 bits (the first would store 1 byte).
        { "4 GiB and a byte", 0x100000001ull, &byte, "SQLITE_TOOBIG[18]: string or blob too big" },
        { "2 GiB", 0x80000000ull, &byte, "SQLITE_TOOBIG[18]: string or blob too big" },
        { "no bytes", 10, nullptr, "SQLITE_MISUSE[21]: bad parameter or other API misuse" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_LogLines.clear();
        key = 0xDEAD;
        EXPECT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"new", 1, u"", c.size, c.data), FLEETDB_ERROR_CHANGE);
        EXPECT_EQ(key, 0xDEADu);
        EXPECT_EQ(m_Db.UpdateLogFile(0, m_Vehicle, u"new", 1, u"", c.size, c.data), FLEETDB_ERROR_CHANGE);
        ASSERT_EQ(g_LogLines.size(), 2u);
        EXPECT_NE(g_LogLines[0].find(c.logged), std::string::npos) << g_LogLines[0];
        EXPECT_EQ(Stored(), before);
    }

    // Updating a log that is not stored fails instead of dropping the bytes.
    EXPECT_EQ(m_Db.UpdateLogFile(5, m_Vehicle, u"new", 1, u"", 1, &byte), FLEETDB_ERROR_CHANGE);
    m_Db.Close();
    {
        PSqlDatabase raw;
        OpenRaw(raw, m_Path);
        raw.ExecDml(u"DELETE FROM LOG_FILE_DATA WHERE LOGFILE_KEY = 0;");
        raw.ExecDml(u"CREATE TRIGGER refuse BEFORE INSERT ON LOG_FILE_DATA BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    ASSERT_EQ(m_Db.Open(P(m_Path), 0), FLEETDB_OK);
    const std::string withoutBytes = Stored();
    EXPECT_EQ(m_Db.UpdateLogFile(0, m_Vehicle, u"renamed", 1, u"", 1, &byte), FLEETDB_ERROR_CHANGE);
    EXPECT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"new", 1, u"", 1, &byte), FLEETDB_ERROR_CHANGE);
    EXPECT_EQ(Stored(), withoutBytes);
    EXPECT_EQ(withoutBytes, "0|" + std::to_string(m_Vehicle) + "|kept|1||1\n0\n1\n");
}

TEST_F(FleetDbLogsTest, MissingOrEmptyBytesCannotBeLoaded)
{
    const uint8_t byte = 1;
    uint32_t key = 0;
    ASSERT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"empty", 1, u"", 0, &byte), FLEETDB_OK);
    ASSERT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"nothing", 1, u"", 0, nullptr), FLEETDB_OK);
    ASSERT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"full", 1, u"", 1, &byte), FLEETDB_OK);
    m_Db.Close();
    {
        PSqlDatabase raw;
        OpenRaw(raw, m_Path);
        raw.ExecDml(u"UPDATE LOG_FILE_DATA SET LOGFILE_DATA = NULL WHERE LOGFILE_KEY = 2;");
    }
    ASSERT_EQ(m_Db.Open(P(m_Path), 0), FLEETDB_OK);
    for (uint32_t k : { 0u, 1u, 2u }) {
        SCOPED_TRACE(k);
        g_LogLines.clear();
        PFile* file = reinterpret_cast<PFile*>(1);
        EXPECT_EQ(m_Db.GetLogFileData(k, file), FLEETDB_ERROR_QUERY);
        EXPECT_EQ(file, nullptr);
        ASSERT_EQ(g_LogLines.size(), 1u);
        EXPECT_NE(g_LogLines[0].find("PSqlException: -1: UNKNOWN_ERROR[-1]: NULL blob data value pointer returned."),
            std::string::npos)
            << g_LogLines[0];
    }
}

// The first log of a file upgraded from revision 1 (counter NULL) gets key
// 0, as in a new file; DeleteVehicleLogFiles takes only that vehicle's logs.
TEST_F(FleetDbLogsTest, UpgradedFileAndVehicleLogs)
{
    std::string path = Path("rev1.vdb");
    BuildRevisionFile(path, 1, SampleVehicles());
    FleetDb db;
    ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
    const uint8_t byte = 1;
    uint32_t key = 0xDEAD;
    for (uint32_t vehicle : { 0u, 1u, 0u }) {
        ASSERT_EQ(db.AddLogFile(key, vehicle, u"run", 1, u"", 1, &byte), FLEETDB_OK);
    }
    EXPECT_EQ(key, 2u);
    ASSERT_EQ(db.DeleteVehicleLogFiles(0, true), FLEETDB_OK);
    PArrayUint32 keys;
    ASSERT_EQ(db.GetLogFileKeys(keys), FLEETDB_OK);
    ASSERT_EQ(keys.GetCount(), 1u);
    EXPECT_EQ(keys.GetValue(0), 1u);
    ASSERT_EQ(db.DeleteVehicleLogFiles(1, false), FLEETDB_OK);
    db.Close();
    EXPECT_EQ(
        Rows(path, "SELECT (SELECT count(*) FROM LOG_FILE_INFO), (SELECT count(*) FROM LOG_FILE_DATA);"), "0|0\n");
}

// A process killed while it stores a log leaves no half row: the next open
// rolls the hot journal back.
TEST_F(FleetDbLogsTest, StoreKilledMidwayLeavesNoHalfRow)
{
    const std::vector<uint8_t> kept = RandomBytes(5000, 4);
    uint32_t key = 0;
    ASSERT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"kept", 1, u"", kept.size(), kept.data()), FLEETDB_OK);
    m_Db.Close();
    const std::vector<uint8_t> big = RandomBytes(3000000, 5);

    ASSERT_TRUE(DiesAtInsert("LOG_FILE_DATA", 1, [&] {
        FleetDb db;
        uint32_t k = 0;
        if (db.Open(P(m_Path), 0) == FLEETDB_OK)
            db.AddLogFile(k, 0, u"lost", 2, u"", big.size(), big.data());
    }));
    ASSERT_TRUE(std::filesystem::exists(m_Path + "-journal"));

    ASSERT_EQ(m_Db.Open(P(m_Path), 0), FLEETDB_OK);
    EXPECT_EQ(Raw("PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Stored(), "0|" + std::to_string(m_Vehicle) + "|kept|1||5000\n1\n1\n");
    PFile* file = nullptr;
    ASSERT_EQ(m_Db.GetLogFileData(0, file), FLEETDB_OK);
    std::unique_ptr<PFile> owned(file);
    EXPECT_EQ(ReadAll(file), kept);
    ASSERT_EQ(m_Db.AddLogFile(key, m_Vehicle, u"next", 3, u"", kept.size(), kept.data()), FLEETDB_OK);
    EXPECT_EQ(key, 1u);
}

} // namespace
