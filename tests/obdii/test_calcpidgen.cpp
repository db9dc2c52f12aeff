// The generator of the carried calculated-PID files against a small source
// folder (fixtures/calcpids), and with one thing broken at a time: it must
// refuse, name the file and line, and leave the output folder as it was.
// What it writes is read back through the program's own file reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calcpidtestkit.h"
#include "foundation/filetesthelpers.h"
#include "foundation/pfile.h"
#include "obdii/obdiicalcpidfile.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiipublicscriptobject.h"
#include "obdii/obdiipidscript.h"

#ifdef DRIVALTO_CALCPIDGEN

namespace {

using filetest::ReadRaw;
using filetest::RunCommand;
using filetest::ScratchFolder;
using filetest::WriteRaw;
using pidtest::Utf8;

const std::string kFixture = std::string(DRIVALTO_FIXTURES_DIR) + "/calcpids";

filetest::CommandResult Generate(const std::string& data, const std::string& output)
{
    return filetest::RunBuilderTool(DRIVALTO_CALCPIDGEN, data, output);
}

std::vector<std::string> Names(const std::string& folder)
{
    // Directory iteration has no defined order, so the names are sorted to compare equal to a
    // fixed list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Parses a generated file with the program's own reader. A file that is missing or does not parse
// is a non-fatal failure, and the caller then goes on with whatever the item holds. The text
// "Caller" passed here is what the first test expects back as the manufacturer.
PidScriptListItem Read(const std::string& path)
{
    std::unique_ptr<PFile> file(PFileOpenByPath(filetest::P(path), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
    PidScriptListItem item;
    EXPECT_TRUE(file && ParsePidScriptFile(file.get(), item, u"Caller")) << path;
    return item;
}

TEST(CalcPidGen, WritesOneFileAParameterWithTheHelpersItNames)
{
    ScratchFolder dir;
    const std::string out = dir.Path("out");
    std::filesystem::create_directory(out);
    // Two leftovers with different fates: the .psf has no entry in the sources and must be gone
    // after the run, while the .txt must stay. The list of names below checks both.
    WriteRaw(out + "/CALC.REMOVED.psf", "stale");
    WriteRaw(out + "/keep.txt", "not ours");
    filetest::CommandResult run = Generate(kFixture, out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Names(out), (std::vector<std::string>{"CALC.A.psf", "CONST.B.psf", "keep.txt"}));

    const std::string text = *ReadRaw(out + "/CALC.A.psf");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // file begins with this text.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vuvirerozo_pid_script_file>\n", 0), 0u);
    // Markup characters must be escaped, and line feeds and tabs written as character references.
    // The script comparison further down proves that they are turned back into the same
    // characters.
    EXPECT_NE(text.find("// a &lt; b &amp;&amp; c &gt; d&#10;function GetRequiredPids() {&#10;&#9;Obdii"),
              std::string::npos);

    // Read back by the program: every field, the script with the helpers it
    // names (Twice, and Write through Twice) after it in name order, never
    // the unused one.
    PidScriptListItem a = Read(out + "/CALC.A.psf");
    EXPECT_EQ(Utf8(a.UniqueId), "CALC.A");
    EXPECT_EQ(Utf8(a.Name), "A & <the first>");
    EXPECT_EQ(Utf8(a.Category), "Speed");
    EXPECT_EQ(Utf8(a.Manufacturer), "Caller");
    EXPECT_EQ(Utf8(a.EnglishUnits), "mph");
    EXPECT_EQ(Utf8(a.MetricUnits), "km/h");
    EXPECT_EQ(a.Priority, 1);
    EXPECT_EQ(a.EnglishPrecision, 1);
    EXPECT_EQ(a.MetricPrecision, 2);
    EXPECT_EQ(a.ExecutionOrder, 2);
    // The expected script is put together from the raw fixture files, with one extra line feed
    // between neighbours, so a change to a fixture script needs no change here.
    EXPECT_EQ(Utf8(a.Script), *ReadRaw(kFixture + "/scripts/CALC.A.js") + "\n" +
                                  *ReadRaw(kFixture + "/lib/Twice.js") + "\n" + *ReadRaw(kFixture + "/lib/Write.js"));
    PidScriptListItem b = Read(out + "/CONST.B.psf");
    // A character outside ASCII must survive the trip, and the metric units must read back as
    // empty text.
    EXPECT_EQ(Utf8(b.EnglishUnits), "ft\u00B2");
    EXPECT_EQ(Utf8(b.MetricUnits), "");
    // With no helper appended, the script must equal its source exactly, without even a separating
    // line feed.
    EXPECT_EQ(Utf8(b.Script), *ReadRaw(kFixture + "/scripts/CONST.B.js"));

    // The same sources give the same bytes.
    const std::string again = dir.Path("again");
    // Unlike the first output folder, this one is not created by the test beforehand.
    ASSERT_EQ(Generate(kFixture, again).status, 0);
    EXPECT_EQ(ReadRaw(again + "/CALC.A.psf"), ReadRaw(out + "/CALC.A.psf"));
}

class CalcPidGenScriptTest : public calcpidtest::CalcPidTest {};

// Takes a generated file all the way to a value: the stub host answers the metric request with
// 2.5, and the script must turn that into 5. A helper left out of the assembled text would show up
// here as a failed compile, a failed run or a wrong number.
TEST_F(CalcPidGenScriptTest, AssembledScriptRunsWithItsHelpers)
{
    ScratchFolder dir;
    ASSERT_EQ(Generate(kFixture, dir.Path("out")).status, 0);
    PidScriptListItem item = Read(dir.Path("out/CALC.A.psf"));
    calcpidtest::StubHost host(instance);
    host.answers[kObdiiHostRequestValueMetric] = calcpidtest::HostAnswer(kObdiiHostValueNumber, 0, 2.5);
    ObdiiPidScript pid(&instance, item, true);
    PString message;
    // Compiling comes first because the run below takes the compiled script; the message tells why
    // either step failed.
    ASSERT_EQ(pid.CompileScript(message), kObdiiStatusSuccess) << Utf8(message);
    ASSERT_EQ(pid.RunPublicScript(pid.GetCompiledScript(), message), kObdiiStatusSuccess) << Utf8(message);
    EXPECT_EQ(pid.GetScaledValue().MetricValue, 5);
}

// One way to spoil the fixture: in the named file the text from is replaced by to, and the
// generator's output must then contain message.
struct Breakage {
    const char* what;
    const char* file;
    const char* from;     // null: the file is new, with the text to
    const char* to;
    const char* message;  // must appear in the complaint
};

const Breakage kBreakages[] = {
    {"an unknown field", "parameters.yaml", "  priority: 1\n", "  priority: 1\n  colour: red\n",
     "parameters.yaml:8: CALC.A: unknown key \"colour\""},
    {"a missing field", "parameters.yaml", "  category: Speed\n", "", "\"category\" is missing"},
    {"an empty name", "parameters.yaml", "  name: B\n", "  name: \"\"\n", "parameters.yaml:13: name needs a text"},
    {"an order outside 1-8", "parameters.yaml", "execution_order: 2", "execution_order: 9",
     "parameters.yaml:10: execution_order must be one of 1, 2, 3, 4, 5, 6, 7, 8, not \"9\""},
    {"priority 2", "parameters.yaml", "priority: 3", "priority: 2", "priority must be one of 1, 3"},
    {"precision 4", "parameters.yaml", "metric_precision: 3", "metric_precision: 4", "metric_precision must be one"},
    {"an id in lower case", "parameters.yaml", "CALC.A:", "Calc.A:", "\"Calc.A\" is no CALC. or CONST. id"},
    {"an id of another kind", "parameters.yaml", "CALC.A:", "SAE.A:", "\"SAE.A\" is no CALC. or CONST. id"},
    {"an entry without a script", "parameters.yaml", "CALC.A:", "CALC.C:", "CALC.C has no script"},
    {"a script without an entry", "scripts/CALC.ORPHAN.js", nullptr, "function GetRequiredPids() {}\n",
     "CALC.ORPHAN.js: the script has no entry in"},
    {"a script without GetRequiredPids", "scripts/CONST.B.js", "GetRequiredPids", "Required",
     "CONST.B.js: the script must define GetRequiredPids()"},
    {"a script declaring a helper", "scripts/CALC.A.js", "}\n", "}\nfunction Write(v) {\n}\n",
     "CALC.A.js: declares Write, which is a shared helper"},
    {"a helper declaring another name", "lib/Unused.js", "function Unused(", "function Other(",
     "Unused.js: must declare exactly one top-level function, Unused"},
    {"a helper declaring two", "lib/Write.js", "}\n", "}\nfunction Second() {\n}\n",
     "Write.js: must declare exactly one top-level function"},
    {"text that is not UTF-8", "scripts/CALC.A.js", "if (", "\xC3(", "CALC.A.js:6: the text is not UTF-8"},
    {"an overlong form", "scripts/CALC.A.js", "if (", "\xC0\xA0(", "CALC.A.js:6: the text is not UTF-8"},
    {"a carriage return", "scripts/CALC.A.js", "}\n", "}\r\n", "CALC.A.js:4: control character 13"},
    {"YAML that does not parse", "parameters.yaml", "  name: B\n", "  name: [B\n", "parameters.yaml"},
};

TEST(CalcPidGen, RefusesBrokenSourcesNamingFileAndLine)
{
    for (const Breakage& b : kBreakages) {
        // Adds the row's description to failures below, which would otherwise not say which
        // breakage they belong to.
        SCOPED_TRACE(b.what);
        // Each row gets a new folder, so its edit is the only thing wrong with the sources.
        ScratchFolder dir;
        const std::string source = dir.Path("src");
        if (b.from) {
            // A copy that fails ends the whole test and not just this row, because the checks
            // below would judge the wrong sources.
            ASSERT_TRUE(filetest::CopyFolderWithEdit(kFixture, source, b.file, b.from, b.to));
        } else {
            ASSERT_TRUE(filetest::CopyFolderWithEdit(kFixture, source));
            WriteRaw(source + "/" + b.file, b.to);
        }
        const std::string out = dir.Path("out");
        std::filesystem::create_directory(out);
        // Stands for the result of a previous run. A successful run would remove it, as it has no
        // entry in the sources, so finding it alone afterwards shows that a refusal neither cleans
        // the folder nor leaves part of its own output. Only the names are compared, not the
        // contents.
        WriteRaw(out + "/CALC.EARLIER.psf", "earlier");
        filetest::CommandResult run = Generate(source, out);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(b.message), std::string::npos) << run.output;
        EXPECT_EQ(Names(out), std::vector<std::string>{"CALC.EARLIER.psf"});
    }

    // Wrong usage.
    EXPECT_EQ(RunCommand(std::string("'") + DRIVALTO_CALCPIDGEN + "' --data '" + kFixture + "'").status, 2);
    // Here --data is given twice. Status 2 keeps wrong usage apart from the 1 that refused sources
    // return.
    EXPECT_EQ(RunCommand(std::string("'") + DRIVALTO_CALCPIDGEN + "' --data a --data b").status, 2);
}

}  // namespace

#endif  // DRIVALTO_CALCPIDGEN
