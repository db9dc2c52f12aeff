// PID script files and zip archives of them, the archives made by the stock
// zip command.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calcpidtestkit.h"
#include "foundation/filetesthelpers.h"
#include "foundation/parchive.h"
#include "foundation/parchivezip.h"
#include "foundation/pfile.h"
#include "foundation/pfilecrypto.h"
#include "foundation/pfilememorybuffer.h"
#include "obdii/obdiicalcpidfile.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"

using calcpidtest::CalcPidTest;
using calcpidtest::Contains;
using calcpidtest::Generic;
using filetest::RunCommand;
using filetest::ScratchFolder;
using filetest::WriteRaw;
using pidtest::LogCapture;
using pidtest::Utf8;

namespace {

// A PID script file; the script's line breaks become character references
// as the carried files write them.
std::string PsfText(const std::string& id, const std::string& script, const std::string& root = "vuvirerozo_pid_script_file",
                    int order = 2)
{
    // Scripts and ids go into the XML as they stand apart from line breaks, so test scripts must
    // avoid '<' and '&'. "var a = 1;\nvar b = 2;" becomes "var a = 1;&#10;var b = 2;".
    std::string escaped;
    for (char c : script)
        escaped += c == '\n' ? std::string("&#10;") : std::string(1, c);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
           ">\n  <pid_script_file>\n"
           "    <unique_id>" + id + "</unique_id>\n"
           "    <name>Name of " + id + "</name>\n"
           "    <category>Fuel</category>\n"
           "    <manufacturer>Whoever wrote it</manufacturer>\n"
           "    <english_units>mpg</english_units>\n"
           "    <metric_units>l/100km</metric_units>\n"
           "    <priority>3</priority>\n"
           "    <english_precision>1</english_precision>\n"
           "    <metric_precision>2</metric_precision>\n"
           "    <execution_order>" + std::to_string(order) + "</execution_order>\n"
           "    <pid_script>" + escaped + "</pid_script>\n"
           "  </pid_script_file>\n</" + root + ">\n";
}

// The first line is a line comment, so the two assignments take effect only if the line breaks
// survive the trip through the XML.
const char kGoodScript[] = "// both values\nObdii.PidValue.English = 1;\nObdii.PidValue.Metric = 2;";

std::unique_ptr<PFileMemoryBuffer> MemoryFile(const std::string& bytes)
{
    auto file = std::make_unique<PFileMemoryBuffer>();
    file->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    uint32_t written = 0;
    file->Write(bytes.data(), uint32_t(bytes.size()), &written);
    // Writing leaves the position at the end; without the rewind the parser would start reading
    // behind the last byte.
    file->Seek(0, PFILE_SEEK_SET);
    return file;
}

// The files, in this order, zipped by the stock tool; the archive's path.
std::string Zip(const ScratchFolder& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    // Names end up in single quotes on a shell command line, so neither they nor the folder may
    // contain a quote. The order on that line is the order of the entries, which the tests rely
    // on. Use a fresh folder for each archive: zip adds to a calc.zip that already exists.
    std::string names;
    for (const auto& file : files) {
        WriteRaw(folder.Path(file.first), file.second);
        names += " '" + file.first + "'";
    }
    // Changing into the folder first stores bare file names without a path, and "&&" makes a
    // failed cd show up in the status as well.
    filetest::CommandResult zipped = RunCommand("cd '" + folder.Root() + "' && zip -q -X calc.zip" + names);
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns a string.
    EXPECT_EQ(zipped.status, 0) << zipped.output;
    return folder.Path("calc.zip");
}

std::unique_ptr<PFile> OpenPath(const std::string& path)
{
    return std::unique_ptr<PFile>(PFileOpenByPath(filetest::P(path), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
}

// Adds nothing to the shared fixture except a suite name of its own. The tests below count entries
// in the instance's PID list and expect it to start empty.
class CalcPidFileTest : public CalcPidTest {};

TEST_F(CalcPidFileTest, ParsesEveryFieldPlainOrInTheContainer)
{
    std::string text = PsfText("CALC.FC.IFC", "var a = 1;\nvar b = 2;", "another_root", 7);
    // The same file stored in the encoded container.
    ScratchFolder folder;
    ASSERT_EQ(WriteBufferToFile(filetest::P(folder.Path("stored.psf")), text.data(), uint32_t(text.size()), 6, nullptr),
              0u);
    std::unique_ptr<PFile> container = OpenPath(folder.Path("stored.psf"));
    ASSERT_TRUE(container);
    // Proves that the stored file does not begin with the plain text's "<?xm"; otherwise both
    // rounds of the loop could be reading the same plain bytes.
    ASSERT_NE(filetest::ReadRaw(folder.Path("stored.psf"))->substr(0, 4), text.substr(0, 4));

    std::unique_ptr<PFileMemoryBuffer> plain = MemoryFile(text);
    // The cast gives both pointers one type, which the braced list needs for its element type to
    // be deduced.
    for (PFile* file : {static_cast<PFile*>(plain.get()), container.get()}) {
        PidScriptListItem item;
        ASSERT_TRUE(ParsePidScriptFile(file, item, u"Drivalto"));
        EXPECT_EQ(Utf8(item.UniqueId), "CALC.FC.IFC");
        EXPECT_EQ(Utf8(item.Name), "Name of CALC.FC.IFC");
        EXPECT_EQ(Utf8(item.Category), "Fuel");
        // The file itself says "Whoever wrote it"; the manufacturer handed to the parser wins.
        EXPECT_EQ(Utf8(item.Manufacturer), "Drivalto");
        EXPECT_EQ(Utf8(item.EnglishUnits), "mpg");
        EXPECT_EQ(Utf8(item.MetricUnits), "l/100km");
        EXPECT_EQ(item.Priority, 3);
        EXPECT_EQ(item.EnglishPrecision, 1);
        EXPECT_EQ(item.MetricPrecision, 2);
        EXPECT_EQ(item.ExecutionOrder, 7);
        EXPECT_EQ(Utf8(item.Script), "var a = 1;\nvar b = 2;");
    }
}

TEST_F(CalcPidFileTest, MissingElementsReadEmptyAndOnlyTheFirstEntryCounts)
{
    // The entry need not be the root's first child: a comment and an unrelated element come before
    // it.
    std::unique_ptr<PFileMemoryBuffer> file = MemoryFile(
        "<x><!-- a comment first --><other/><pid_script_file><unique_id>CALC.A</unique_id></pid_script_file>"
        "<pid_script_file><unique_id>CALC.B</unique_id><priority>1</priority></pid_script_file></x>");
    PidScriptListItem item;
    // A stale value shows that a missing element resets the field to 0. A 9 afterwards would mean
    // the field was left alone, a 1 that the second entry had leaked in.
    item.Priority = 9;
    ASSERT_TRUE(ParsePidScriptFile(file.get(), item, u"M"));
    EXPECT_EQ(Utf8(item.UniqueId), "CALC.A");
    EXPECT_EQ(Utf8(item.Name), "");
    EXPECT_EQ(Utf8(item.Script), "");
    EXPECT_EQ(item.Priority, 0);
    EXPECT_EQ(item.ExecutionOrder, 0);
}

TEST_F(CalcPidFileTest, RefusesFilesThatAreNoPidScripts)
{
    // In turn: no bytes, no markup, elements left open, a root without an entry, and an entry that
    // is itself the root and not a child of it.
    for (const char* bytes : {"", "not xml at all", "<x><pid_script_file>", "<x><other/></x>",
                              "<pid_script_file><unique_id>CALC.ROOT</unique_id></pid_script_file>"}) {
        LogCapture log;
        std::unique_ptr<PFileMemoryBuffer> file = MemoryFile(bytes);
        PidScriptListItem item;
        EXPECT_FALSE(ParsePidScriptFile(file.get(), item, u"M")) << bytes;
        EXPECT_EQ(log.TakeTexts(), std::vector<std::string>{"Invalid CALC PID file!"}) << bytes;
    }
}

TEST_F(CalcPidFileTest, ArchiveLoadsWhatCompilesAndRefusesTheRestWithTheirLines)
{
    ScratchFolder folder;
    // The 4000 spaces put this file over the limit of 2000 set below, while the other files stay
    // well under it. Spaces deflate to very little, so the refusal depends on the unpacked size.
    std::string big = PsfText("CALC.BIG", std::string("var x = 1;") + std::string(4000, ' ') + kGoodScript);
    // Each entry covers one case: an upper-case extension is accepted, a valid script under .txt
    // is ignored, an empty and a broken script fail to compile, two files fail to parse, one is
    // too large, and the last repeats an id. Of eight PID files, 8 - 2 - 2 - 1 leaves 3 loaded.
    // Execution orders 3, 1 and 2 do not sort the list.
    std::string path = Zip(folder, {
                                       {"CALC.B.psf", PsfText("CALC.B", kGoodScript, "vuvirerozo_pid_script_file", 3)},
                                       {"CALC.A.PSF", PsfText("CALC.A", kGoodScript, "some_other_root", 1)},
                                       {"README.txt", PsfText("CALC.TXT", kGoodScript)},
                                       {"CALC.EMPTY.psf", PsfText("CALC.EMPTY", "")},
                                       {"CALC.BROKEN.psf", PsfText("CALC.BROKEN", "var x = ;")},
                                       {"NOTXML.psf", "just text"},
                                       {"NOFIELDS.psf", "<x><y/></x>"},
                                       {"CALC.BIG.psf", big},
                                       {"CALC.B2.psf", PsfText("CALC.B", kGoodScript)},
                                   });
    // The archive layer refuses entries above its size limit.
    uint64_t limit = PArchiveGetExtractSizeLimit();
    PArchiveSetExtractSizeLimit(2000);
    LogCapture log;
    std::unique_ptr<PFile> archive = OpenPath(path);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(LoadCalcPidArchive(archive.get(), &instance, u"Drivalto"));
    // The limit is not tied to this archive, so leaving it at 2000 would affect archives opened by
    // later tests.
    PArchiveSetExtractSizeLimit(limit);

    ObdiiPidList& list = *instance.GetPidList();
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        ids.push_back(Utf8(list.GetAt(i)->GetUniqueId()));
    // Archive order; the duplicate id is a second parameter.
    EXPECT_EQ(ids, (std::vector<std::string>{"CALC.B", "CALC.A", "CALC.B"}));
    // The cast is unchecked and relies on the archive loader adding script PIDs to the list.
    auto* first = static_cast<ObdiiPidScript*>(list.GetAt(0));
    EXPECT_EQ(first->GetPidType(), 4);
    EXPECT_EQ(first->GetParameterId(), 0x10000003u);
    EXPECT_EQ(Utf8(first->GetManufacturer()), "Drivalto");
    EXPECT_NE(first->GetCompiledScript(), nullptr);
    EXPECT_EQ(first->RunScaleValue(), kObdiiStatusSuccess);

    std::vector<std::string> lines = log.TakeTexts();
    // The "Adding" line comes before compilation, so it also appears for CALC.EMPTY and
    // CALC.BROKEN, which never reach the list. The skipped CALC.BIG does not end the load either,
    // as the entry after it is still added.
    for (const char* line : {"Adding CALC PID: CALC.B", "Adding CALC PID: CALC.A", "Adding CALC PID: CALC.EMPTY",
                             "ObdiiPidScript::CompileScript() [CALC.EMPTY] Script is empty!",
                             "Adding CALC PID: CALC.BROKEN", "Invalid CALC PID file!",
                             "Skipping CALC PID file CALC.BIG.psf (error 20).", "Loaded 3 CALC PIDs."})
        EXPECT_TRUE(Contains(lines, line)) << line;
    bool compileError = false;
    // rfind with position 0 tests for a prefix, which leaves the rest of the error text open.
    for (const std::string& line : lines)
        compileError |= line.rfind("ObdiiPidScript::CompileScript() [CALC.BROKEN] Script Error = CALC.BROKEN(1)", 0) == 0;
    EXPECT_TRUE(compileError);
    EXPECT_FALSE(Contains(lines, "Adding CALC PID: CALC.TXT"));
}

TEST_F(CalcPidFileTest, ArchivesThatYieldNothingFail)
{
    LogCapture log;
    // Begins with the signature of a zip entry, so looking at the first four bytes would not be
    // enough to reject it. The space after \x04 ends the hex escape.
    std::unique_ptr<PFileMemoryBuffer> garbage = MemoryFile("PK\x03\x04 this is no zip archive");
    EXPECT_FALSE(LoadCalcPidArchive(garbage.get(), &instance, u"M"));
    EXPECT_EQ(log.TakeTexts(), std::vector<std::string>{"Failed to open CALC PID data file!"});

    // A zip whose central directory is cut off.
    ScratchFolder folder;
    std::string path = Zip(folder, {{"CALC.A.psf", PsfText("CALC.A", kGoodScript)}});
    std::string bytes = *filetest::ReadRaw(path);
    // The end record of a zip without a comment takes 22 bytes, so cutting 30 removes it and the
    // last 8 bytes of the directory before it.
    std::unique_ptr<PFileMemoryBuffer> cut = MemoryFile(bytes.substr(0, bytes.size() - 30));
    EXPECT_FALSE(LoadCalcPidArchive(cut.get(), &instance, u"M"));
    EXPECT_EQ(log.TakeTexts(), std::vector<std::string>{"Failed to open CALC PID data file!"});

    // A second folder, because zip would otherwise update the first calc.zip and keep the loadable
    // CALC.A in it.
    ScratchFolder other;
    path = Zip(other, {{"CALC.BROKEN.psf", PsfText("CALC.BROKEN", "(")}});
    std::unique_ptr<PFile> archive = OpenPath(path);
    // This archive opens and its file parses, but the script does not compile. The load fails
    // because nothing was added, hence a different log line from the two cases above.
    EXPECT_FALSE(LoadCalcPidArchive(archive.get(), &instance, u"M"));
    EXPECT_TRUE(Contains(log.TakeTexts(), "Loaded 0 CALC PIDs."));
    EXPECT_EQ(instance.GetPidList()->GetCount(), 0u);
}

// A clock that runs only while the loader logs: every parameter added takes
// 30 ms of it.
uint64_t g_Now = 0;
int g_Heartbeats = 0;
// Clock readings at each heartbeat. These are globals because the callbacks are plain functions
// without a context argument.
std::vector<uint64_t> g_HeartbeatTimes;

uint64_t LoadClock()
{
    return g_Now;
}

void CountHeartbeat()
{
    ++g_Heartbeats;
    g_HeartbeatTimes.push_back(g_Now);
}

// Works as the log callback and matches on the start of the text, so other log lines leave the
// clock where it is.
void AdvanceOnAdd(uint32_t, const PChar* text)
{
    if (PString(text).StartsWith(u"Adding CALC PID: "))
        g_Now += 30;
}

TEST_F(CalcPidFileTest, HeartbeatGoesOutAfterMoreThan49Ms)
{
    ScratchFolder folder;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 7; ++i) {
        std::string id = "CALC.P" + std::to_string(i);
        files.emplace_back(id + ".psf", PsfText(id, kGoodScript));
    }
    std::string path = Zip(folder, files);
    instance.GetCallbacks()->Set(kObdiiCallbackHeartbeat, Generic(CountHeartbeat));
    // The clock depends on the "Adding" lines reaching the callback, so logging must be set up
    // before the load starts.
    ObdiiSetDebugLevel(3);
    ObdiiSetLogCallback(AdvanceOnAdd);
    // From 1000 the first add brings the clock to 1030, too soon for a heartbeat, and the second
    // to 1060, which is due. The last add ends at 1210, 30 ms after the beat at 1180, so no fourth
    // one follows.
    g_Now = 1000;
    g_Heartbeats = 0;
    g_HeartbeatTimes.clear();

    std::unique_ptr<PFile> archive = OpenPath(path);
    EXPECT_TRUE(LoadCalcPidArchive(archive.get(), &instance, u"M", LoadClock));
    // Both log settings outlive the test and are put back so that later tests do not log into this
    // callback.
    ObdiiSetLogCallback(nullptr);
    ObdiiSetDebugLevel(0);
    // Before the third, fifth and seventh entries: 60 ms since the last one.
    EXPECT_EQ(g_HeartbeatTimes, (std::vector<uint64_t>{1060, 1120, 1180}));
    EXPECT_EQ(instance.GetPidList()->GetCount(), 7u);

    // Without a heartbeat slot the load runs the same.
    instance.GetCallbacks()->Set(kObdiiCallbackHeartbeat, nullptr);
    std::unique_ptr<PFile> again = OpenPath(path);
    EXPECT_TRUE(LoadCalcPidArchive(again.get(), &instance, u"M", LoadClock));
    // A second load appends to the list: the same seven ids are added again, not replaced.
    EXPECT_EQ(instance.GetPidList()->GetCount(), 14u);
}

TEST_F(CalcPidFileTest, TheCarriedArchiveLoadsEveryScriptItHolds)
{
    uint32_t size = 0;
    const uint8_t* bytes = ObdiiBuiltInCalcPidArchive(&size);
    ASSERT_GT(size, 0u);
    // What the archive holds, read on its own.
    PFileMemoryBuffer memory;
    ASSERT_EQ(memory.OpenExternal(bytes, size), PFILE_OK);
    PArchiveZip zip;
    ASSERT_EQ(zip.Open(&memory, PFILE_ACCESS_READ, false), PFILE_OK);
    uint32_t scripts = 0;
    PString name;
    for (bool found = zip.FindFirst(name, u"*.psf"); found; found = zip.FindNext(name))
        ++scripts;
    zip.Close();

    // Capturing starts after the separate count, so the first captured line is the loader's own.
    LogCapture log;
    ObdiiPidList& list = *instance.GetPidList();
    // Loading reports failure when nothing was added, so the expected result follows the count and
    // the test also holds for an archive without scripts.
    EXPECT_EQ(list.LoadBuiltInCalcPids(&instance, u"Drivalto"), scripts > 0);
    // Equal counts mean that each carried script parses, compiles and fits the size limit; a
    // single bad one fails here.
    EXPECT_EQ(list.GetCount(), scripts);
    std::vector<std::string> lines = log.TakeTexts();
    // front() and back() are undefined on an empty vector, so the test has to stop here if nothing
    // was logged.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Loading CALC PIDs...");
    EXPECT_EQ(lines.back(), "Loaded " + std::to_string(scripts) + " CALC PIDs.");
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(list.GetAt(i)->GetPidType(), 4);
        EXPECT_EQ(Utf8(list.GetAt(i)->GetManufacturer()), "Drivalto");
    }
}

}  // namespace
