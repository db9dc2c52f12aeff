// The OBD-II database builder against a small source folder
// (fixtures/pobdii) with one thing broken at a time: it must refuse, name
// the row and leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/filetesthelpers.h"

#ifdef DRIVALTO_POBDIIBUILD

namespace {

using filetest::ReadRaw;
using filetest::RunCommand;
using filetest::ScratchFolder;

const std::string kFixture = std::string(DRIVALTO_FIXTURES_DIR) + "/pobdii";

// The result carries the exit status and the text the builder printed, and the tests check both.
filetest::CommandResult Build(const std::string& data, const std::string& output)
{
    return filetest::RunBuilderTool(DRIVALTO_POBDIIBUILD, data, output);
}

// A copy of the fixture in the scratch folder's "src", with one text of one
// file replaced.
std::string CopyFixture(const ScratchFolder& dir, const std::string& file = "", const std::string& from = "",
                        const std::string& to = "")
{
    // Builds read this copy, so an edit never touches the fixture itself.
    std::string source = dir.Path("src");
    // The copy reports failure when the text to replace is not in the file. Without this check a
    // row whose text no longer matches the fixture would build unbroken sources and fail for a
    // misleading reason.
    EXPECT_TRUE(filetest::CopyFolderWithEdit(kFixture, source, file, from, to)) << from << " is not in " << file;
    return source;
}

// Counts regular files directly in the folder and does not descend. The folder must exist, as the
// iterator throws otherwise, so the tests create \"out\" before they build.
size_t FileCount(const std::string& folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST(PobdiiBuild, WritesTheSameBytesFromTheSameSources)
{
    ScratchFolder dir;
    std::string source = CopyFixture(dir);
    // The output folder is separate from the sources, so that whatever the builder leaves next to
    // its database is counted.
    std::filesystem::create_directory(dir.Path("out"));
    auto first = Build(source, dir.Path("out/a.db"));
    ASSERT_EQ(first.status, 0) << first.output;
    auto second = Build(source, dir.Path("out/b.db"));
    ASSERT_EQ(second.status, 0) << second.output;
    // Compares raw bytes, not rows, so a time stamp or an unstable row order in the file would
    // show up here.
    EXPECT_EQ(ReadRaw(dir.Path("out/a.db")), ReadRaw(dir.Path("out/b.db")));
    // Just a.db and b.db may be there, with no journal or temporary file beside them.
    EXPECT_EQ(FileCount(dir.Path("out")), 2u);

    // Quoted CSV titles and escaped enumeration texts arrive as written.
    auto rows = RunCommand("sqlite3 -batch '" + dir.Path("out/a.db") +
                           "' \"SELECT DESCRIPTION FROM CODES WHERE DTC = 'U0100';"
                           " SELECT ENUM_VALUES, DATA_TYPE FROM MODE01 WHERE UNIQUE_ID = 'SAE.OBDSUP';\"");
    // The shell puts | between columns, so the last | before ENM is its separator and the others
    // belong to the enumeration text. The escaped \\| stays escaped in the database, since it is
    // part of a label and does not end an entry.
    EXPECT_EQ(rows.output,
              "Lost Communication With ECM/PCM, \"A\"\n1=OBD-II|2-3=OBD|$0A=JOBD \\| more|*=Unknown|ENM\n");
}

// One edit of one fixture file and the complaint it must cause. The text in \"from\" has to occur
// in the file, or the copy step fails.
struct Breakage {
    const char* what;
    const char* file;
    const char* from;
    const char* to;
    const char* message;  // must appear in the builder's complaint
};

const Breakage kBreakages[] = {
    {"unterminated CSV quote", "codes.csv", "B0127,\"Outlet \"\"A\"\" Circuit/Open\"", "B0127,\"Outlet",
     "codes.csv:3: a quoted field does not end on its line"},
    {"malformed code", "codes.csv", "U0100,", "X0100,", "codes.csv:4: \"X0100\" is not a trouble code"},
    {"duplicate code", "codes.csv", "U0100,", "P0133,Again\nU0100,", "codes.csv:4: P0133 appears twice"},
    {"malformed YAML", "parameters.yaml", "      field: A-B", "     field: A-B", "parameters.yaml:"},
    {"unknown key", "parameters.yaml", "metric: x / 4", "metrik: x / 4",
     "PID 0C row SAE.RPM: unknown key \"metrik\""},
    {"unknown read mode", "database.yaml", "read_dtc_modes: [OBDII]", "read_dtc_modes: [OBDII, MODE$99]",
     "read_dtc_modes: unknown keyword \"MODE$99\""},
    {"unknown ping mode", "database.yaml", "ecu_ping: OBDII", "ecu_ping: PING", "unknown ecu_ping \"PING\""},
    {"protocol names keep their case", "database.yaml", "protocol: ALL_OBDII", "protocol: all_obdii",
     "unknown protocol \"all_obdii\""},
    {"unknown filter type", "database.yaml", "filters: []", "filters: [\"BLOCK($10, $F1)\"]",
     "unknown filter type \"BLOCK\""},
    {"session without parentheses", "database.yaml", "diagnostic_session: \"\"",
     "diagnostic_session: \"10_92,$3E,2000\"", "is not (init,keep-alive,interval in ms)"},
    {"vehicle variable without value", "database.yaml", "MIN_BUS_IDLE=$20", "MIN_BUS_IDLE",
     "\"MIN_BUS_IDLE\" is not NAME=VALUE"},
    {"unknown table", "database.yaml", "parameters: [MODE01]", "parameters: [MODE02]", "no table MODE02"},
    {"duplicate id", "parameters.yaml", "id: SAE.ECT", "id: SAE.RPM", "row SAE.RPM: the id SAE.RPM is used twice"},
    {"script that does not compile", "parameters.yaml", "metric: x / 4", "metric: x / (4",
     "row SAE.RPM: the conversion script does not compile: SAE.RPM("},
    {"field beyond the PID", "parameters.yaml", "field: A-B", "field: A-C",
     "row SAE.RPM: the field A-C lies beyond the PID's 2 bytes"},
    {"enumeration entry without key", "parameters.yaml", "|*=Unknown", "|Unknown",
     "row SAE.OBDSUP: enumeration entry \"Unknown\" lacks KEY="},
    {"unknown unit pair", "parameters.yaml", "units: [rpm, rpm]", "units: [rpm, rev]",
     "row SAE.RPM: no unit pair rpm / rev"},
    {"support bitmap as a row", "parameters.yaml", "pid: \"1C\"", "pid: \"00\"",
     "PID 00 is a support bitmap and gives no row"},
    {"reference PID without entry", "reference.yaml", "- pid: \"1C\"",
     "- pid: \"0D\"\n  mode: \"01\"\n  bytes: 1\n  name: {en: Speed, de: Geschwindigkeit}\n- pid: \"1C\"",
     "PID 0D of reference.yaml has no entry in parameters.yaml"},
    {"overlapping module ranges", "modules.yaml", "range: [10, 17]", "range: [10, 7FF]",
     "the range 10-7FF overlaps an earlier one"},
};

TEST(PobdiiBuild, RefusesBrokenSourcesNamingTheRowAndLeavesNothing)
{
    for (const Breakage& b : kBreakages) {
        SCOPED_TRACE(b.what);
        // A new folder for each row, so that edits do not pile up and the count of output files
        // starts at zero.
        ScratchFolder dir;
        std::string source = CopyFixture(dir, b.file, b.from, b.to);
        std::filesystem::create_directory(dir.Path("out"));
        auto result = Build(source, dir.Path("out/pobdii.db"));
        // Asks for exactly 1, so that another exit status, such as one from a tool that could not
        // start, is not taken for a refusal.
        EXPECT_EQ(result.status, 1) << result.output;
        // Searches for a part of the output, which leaves the builder free to print more around
        // the message.
        EXPECT_NE(result.output.find(b.message), std::string::npos) << result.output;
        // A refused build must not leave a partly written database that a later step could pick
        // up.
        EXPECT_EQ(FileCount(dir.Path("out")), 0u);
    }
}

}  // namespace

#endif  // DRIVALTO_POBDIIBUILD
