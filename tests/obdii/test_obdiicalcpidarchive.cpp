// The calculated parameters the program carries: the built files and
// archive, what the scripts need, and what they compute from canned frames
// of a fake application (values with time stamps, vehicle and unit
// settings), checked against values worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calcpidtestkit.h"
#include "foundation/filetesthelpers.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiparameterapi.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiivehicleselection.h"
#include "sim/obdii/fakescripthost.h"

#ifdef DRIVALTO_CALCPID_DIR

using calcpidtest::CalcPidTest;
using filetest::RunCommand;
using pidtest::LogCapture;
using pidtest::Utf8;

namespace {

namespace fs = std::filesystem;

// A value given by the ECU (or another source) for one frame.
struct Input {
    // Both unit sides are given outright and nothing here converts between them, so a test has to
    // supply a matching pair itself. Some pairs are only rounded, such as 37.28 mph for 60 km/h,
    // and results worked out from the metric side still come out exactly.
    const char* id;
    double english, metric;
};

// 60 mph.
const Input kSpeed60{"SAE.VSS", 60, 96.56064};

// Empty lines are dropped, so the newline that ends a command's output adds no entry and the
// result can be compared with a list of names directly.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

::testing::AssertionResult Close(double actual, double expected)
{
    // The tolerance is relative with a floor of 1: expecting 60 allows 0.0006 either way,
    // expecting 0.5 or 0 allows 0.00001. A result that is not a number fails, because a comparison
    // with NaN is false. Where a test means exactly 0 it uses EXPECT_EQ instead.
    if (std::fabs(actual - expected) <= 1e-5 * std::max(1.0, std::fabs(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// Joins the built-in parameters, loaded once per test into the base's instance, with a fake
// application that holds inputs, settings and results. State values live in the parameters and the
// rest in the host, which is why a fresh start in the middle of a test has to go through Forget
// and not just replace the host.
class CalcPidArchiveTest : public CalcPidTest {
protected:
    void SetUp() override
    {
        // The base comes first because the load below already uses instance. If the load fails,
        // the ASSERT leaves host null; googletest then skips the test body, so no test meets the
        // null pointer.
        CalcPidTest::SetUp();
        // Keeps the load's log lines out of the test output. The lines of a load are checked once,
        // in BuildWritesValidFilesAndAnArchiveThatLoadsWhole.
        LogCapture quiet;
        ASSERT_TRUE(instance.GetPidList()->LoadBuiltInCalcPids(&instance, u"Drivalto"));
        host = std::make_unique<FakeScriptHost>(instance);
    }

    void TearDown() override { host.reset(); }

    // An unknown id is reported but null is still returned, and English and Metric dereference the
    // result at once. Use this only for ids that must be carried; where a miss is a normal answer,
    // ask FindById directly.
    ObdiiPid* Pid(const std::string& id) const
    {
        ObdiiPid* pid = instance.GetPidList()->FindById(Utf8ToWideString(id.c_str()));
        EXPECT_TRUE(pid) << id;
        return pid;
    }

    // Runs the search for inputs on one parameter and returns their ids in the order the parameter
    // lists them. Callers rely on that order: a sensor named by a setting is expected ahead of the
    // standard one.
    static std::vector<std::string> Required(ObdiiPid* pid)
    {
        LogCapture log;
        EXPECT_EQ(pid->FindRequiredPids(), kObdiiStatusSuccess) << Utf8(pid->GetUniqueId());
        // The run that defines the functions writes no value: no error.
        for (const auto& line : log.Take())
            EXPECT_GT(line.first, 1u) << line.second;
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < pid->GetRequiredPidList().GetCount(); ++i)
            ids.push_back(Utf8(pid->GetRequiredPidList().GetAt(i)));
        return ids;
    }

    // The parameters with every carried one they need, directly or not.
    std::vector<ObdiiPid*> WithInputs(const std::vector<std::string>& ids) const
    {
        LogCapture quiet;
        // The result holds more than the ids asked for, and tests use that: asking for
        // CALC.ACCELERATION_G also runs CALC.ACCELERATION, and asking for CALC.DTE also runs
        // CALC.TRIP. The log lines of the search are swallowed by quiet.
        return FakeScriptHost::WithRequired(instance.GetPidList(), ids);
    }

    std::vector<ObdiiPid*> All() const
    {
        // A new vector is built on each call, in the order of the list. The pointers still belong
        // to the list, so they must not be kept across a Clear of it.
        std::vector<ObdiiPid*> pids;
        for (uint32_t i = 0; i < instance.GetPidList()->GetCount(); ++i)
            pids.push_back(instance.GetPidList()->GetAt(i));
        return pids;
    }

    // One scan frame at ms: the inputs arrive, then the parameters run in
    // the scan's order.
    void Frame(const std::vector<ObdiiPid*>& pids, uint32_t ms, const std::vector<Input>& inputs)
    {
        // Inputs are stored before the run so that the scripts see them with this frame's stamp.
        // An input left out keeps its earlier value: TorqueAndPower passes only a new SAE.RPM in
        // its second frame and still gets 160 N·m. To take an input away, use RemoveValue or
        // RemoveAllValues.
        for (const Input& input : inputs)
            host->SetValue(input.id, input.english, input.metric, ms);
        // An ASSERT only leaves the function it stands in, so a failed frame would not stop the
        // test by itself. Callers therefore wrap Frame and Drive in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(host->RunFrame(pids, ms), kObdiiStatusSuccess) << "frame at " << ms;
    }

    // Frames every 10 s from first to last (ms) with the same inputs.
    void Drive(const std::vector<ObdiiPid*>& pids, uint32_t first, uint32_t last, const std::vector<Input>& inputs)
    {
        // The last stamp is included: 0 to 3600000 gives 361 frames and thus 360 intervals of 10
        // s, one hour. The step has to stay within the 15 s that the trip scripts still bridge, or
        // no distance would add up.
        for (uint32_t ms = first; ms <= last; ms += 10000) {
            ASSERT_NO_FATAL_FAILURE(Frame(pids, ms, inputs));
        }
    }

    // Reads the record inside the parameter, while host->FindValue reads what the fake application
    // holds. The number alone does not tell whether the latest run produced it; NoValue answers
    // that.
    double English(const std::string& id) const { return Pid(id)->GetScaledValue().EnglishValue; }
    double Metric(const std::string& id) const { return Pid(id)->GetScaledValue().MetricValue; }
    // The parameter's run in the last frame gave no value.
    bool NoValue(const std::string& id) const
    {
        return std::find(host->withoutValue.begin(), host->withoutValue.end(), id) != host->withoutValue.end();
    }

    // A new start: no state values, no settings, no values.
    void Forget()
    {
        // The parameters outlive the host, so their state values have to be cleared one by one;
        // otherwise totals and cached settings of one case would leak into the next.
        for (ObdiiPid* pid : All())
            pid->RemoveAllStateValues();
        // The old host is destroyed before the new one is built. With the assignment alone,
        // make_unique would run first and two hosts would exist on the same instance for a moment.
        host.reset();
        host = std::make_unique<FakeScriptHost>(instance);
    }

    // What the application does when the vehicle's settings change.
    void SettingsChanged()
    {
        // Level 0 is where the scripts cache what they read from the settings, so clearing it
        // makes the next run ask again. Totals such as the trip distance are kept at level 2 and
        // survive this.
        for (ObdiiPid* pid : All())
            pid->RemoveStateValuesByLevel(0);
    }

    // Replaced by Forget and left null for the case without an application, so code running in
    // that case has to test it first. Settings made on a host are gone once it is replaced, so
    // they are always made after Forget.
    std::unique_ptr<FakeScriptHost> host;
};

std::vector<std::string> BuiltFiles()
{
    // Directory iteration has no defined order. Sorting makes the names comparable with the
    // authored list and the archive listing, and the binary search in the load test depends on it.
    std::vector<std::string> names;
    for (const fs::directory_entry& file : fs::directory_iterator(DRIVALTO_CALCPID_DIR))
        names.push_back(file.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CalcPidArchiveTest, BuildWritesValidFilesAndAnArchiveThatLoadsWhole)
{
    // One file per authored script, named after its id, nothing else.
    std::vector<std::string> authored;
    // stem() removes only the last dot and what follows, so the dots inside an id survive: a
    // script for CALC.FC.AFC.01 keeps its .01 and becomes CALC.FC.AFC.01.psf.
    for (const fs::directory_entry& file : fs::directory_iterator(std::string(DRIVALTO_CALCPID_SOURCES) + "/scripts"))
        authored.push_back(file.path().stem().string() + ".psf");
    std::sort(authored.begin(), authored.end());
    const std::vector<std::string> files = BuiltFiles();
    // Fatal on purpose: the checks below take files as the complete list, for the archive's names,
    // the number of entries and the number of loaded parameters.
    ASSERT_EQ(files, authored);

    std::string paths;
    // Each path is put in single quotes because the whole command goes through a shell, and the
    // directory may contain spaces.
    for (const std::string& name : files)
        paths += " '" + std::string(DRIVALTO_CALCPID_DIR) + "/" + name + "'";
    filetest::CommandResult lint = RunCommand("xmllint --noout" + paths);
    EXPECT_EQ(lint.status, 0) << lint.output;
    // With --noout xmllint prints nothing for well-formed files, so an empty output also rules out
    // warnings that leave the exit status at 0.
    EXPECT_EQ(lint.output, "");

    filetest::CommandResult test = RunCommand(std::string("unzip -t '") + DRIVALTO_CALCPID_ARCHIVE + "'");
    EXPECT_EQ(test.status, 0) << test.output;
    filetest::CommandResult listing = RunCommand(std::string("unzip -Z1 '") + DRIVALTO_CALCPID_ARCHIVE + "'");
    // The listing gives one name per line in the archive's own order. Comparing it unsorted with
    // files requires the entries to be stored in sorted order and without a directory in front.
    EXPECT_EQ(Lines(listing.output), files);
    filetest::CommandResult methods = RunCommand(std::string("unzip -Zv '") + DRIVALTO_CALCPID_ARCHIVE +
                                                 "' | grep -c 'compression method:.*deflated'");
    // grep -c prints a single number, the count of entries that use deflate. It has to equal the
    // number of files, so one merely stored entry makes this fail.
    EXPECT_EQ(Lines(methods.output), std::vector<std::string>{std::to_string(files.size())});

    // Through the facade, with the heartbeat installed, into an empty list:
    // every file, none refused.
    instance.GetPidList()->Clear();
    instance.GetVehicleSelection()->Select(u"2008", u"Generic", u"OBD-II", u"", u"GENERIC", 0);
    // The callback becomes a plain function pointer, which a lambda can only do without captures.
    // A static counter can be used without capturing it; it is set to 0 separately because a
    // static keeps its value when the test is repeated in one process.
    static int s_Heartbeats;
    s_Heartbeats = 0;
    instance.GetCallbacks()->Set(kObdiiCallbackHeartbeat,
                                 calcpidtest::Generic(static_cast<void (*)()>([] { ++s_Heartbeats; })));
    LogCapture log;
    ASSERT_EQ(ObdiiParameterLoadCalcPids(&instance, u"Drivalto"), kObdiiStatusSuccess);
    instance.GetCallbacks()->Set(kObdiiCallbackHeartbeat, nullptr);
    const std::vector<std::pair<uint32_t, std::string>> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    // The summary has to be the last line and must name the full count, so a file that was skipped
    // shows up here even if nothing else was logged about it.
    EXPECT_EQ(lines.back().second, "Loaded " + std::to_string(files.size()) + " CALC PIDs.");
    for (const auto& line : lines)
        EXPECT_GT(line.first, 1u) << line.second;
    ASSERT_EQ(instance.GetPidList()->GetCount(), files.size());
    for (ObdiiPid* pid : All()) {
        // The cast is unchecked. It holds because the list was emptied and then filled by this
        // load alone, so its entries are script parameters.
        const PidScriptListItem& item = static_cast<ObdiiPidScript*>(pid)->GetItem();
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), Utf8(item.UniqueId) + ".psf"));
        EXPECT_EQ(pid->GetPidType(), 4);
        // The parameter id is the execution order on top of a fixed base: order 5 gives
        // 0x10000005. Comparing two carried parameters by id therefore compares when they run,
        // which RequiredParametersExistAndRunEarlier builds on.
        EXPECT_EQ(pid->GetParameterId(), 0x10000000u + uint32_t(item.ExecutionOrder));
        EXPECT_TRUE(item.Priority == 1 || item.Priority == 3);
        EXPECT_FALSE(Utf8(item.Name).empty());
    }
}

#ifdef DRIVALTO_POBDII_PLAIN
// Each required id must be found in one of two places: among the carried parameters, where it has
// to run before its reader, or among the generic parameters of the database. An id found in
// neither could never receive a value.
TEST_F(CalcPidArchiveTest, RequiredParametersExistAndRunEarlier)
{
    // The database path and the SQL text are separate single-quoted shell words. sqlite3 prints
    // one id per row, which Lines turns into the list to search.
    filetest::CommandResult rows = RunCommand(std::string("sqlite3 '") + DRIVALTO_POBDII_PLAIN +
                                              "' 'SELECT UNIQUE_ID FROM OBDII_MODE01_PARAMETERS'");
    ASSERT_EQ(rows.status, 0) << rows.output;
    const std::vector<std::string> generic = Lines(rows.output);
    ASSERT_FALSE(generic.empty());

    for (ObdiiPid* pid : All()) {
        const std::string id = Utf8(pid->GetUniqueId());
        const std::vector<std::string> required = Required(pid);
        // Both sides are truth values, so this checks two rules at once: a CONST parameter
        // requires nothing, and a parameter of another kind requires at least one input. rfind
        // with position 0 matches only at the start of the id.
        EXPECT_EQ(required.empty(), id.rfind("CONST.", 0) == 0) << id;
        for (const std::string& input : required) {
            // Not the Pid helper, since that would report a failure for each ECU input such as
            // SAE.VSS, for which null is the expected answer here.
            ObdiiPid* carried = instance.GetPidList()->FindById(Utf8ToWideString(input.c_str()));
            // The order must be strictly smaller, so an input is computed earlier in the same
            // frame and its reader never works with last frame's value. It also rules out circles:
            // two parameters cannot each run before the other.
            if (carried)
                EXPECT_LT(carried->GetParameterId(), pid->GetParameterId()) << id << " reads " << input;
            else
                EXPECT_NE(std::find(generic.begin(), generic.end(), input), generic.end()) << id << " needs " << input;
        }
    }

    // The ids the application and the demo drive name.
    for (const char* id : {"CALC.TRIP", "CALC.FUEL_CONSUMPTION", "CALC.VSS_C", "CALC.ENGINE_TORQUE",
                           "CALC.ENGINE_POWER", "CALC.ACCELERATION", "CALC.ACCELERATION_G", "CALC.BOOST_PRESSURE",
                           "CALC.DTE", "CALC.FC.AVERAGE", "CALC.FC.IFC", "CALC.FC.AFC.01", "CALC.FC.AFC.11",
                           "CALC.MAF", "CALC.MAP", "CALC.GEAR.CURRENT"})
        EXPECT_TRUE(instance.GetPidList()->FindById(Utf8ToWideString(id))) << id;

    // A parameter a vehicle setting names is scanned too.
    host->SetVehicleSetting("MAF PID", "AUX.MAF");
    // The blanks around the id are deliberate. The expected list below names AUX.LAMBDA_CMD
    // without them, so the script has to trim what a user typed.
    host->SetVehicleSetting("Lambda (commanded) PID", " AUX.LAMBDA_CMD ");
    // The loop above has already run these scripts, which may have cached the absence of the two
    // settings. Without clearing level 0 the new settings would not be seen.
    SettingsChanged();
    std::vector<std::string> maf = Required(Pid("CALC.MAF"));
    // For air flow the named sensor replaces the standard one: it stands first and SAE.MAF is no
    // longer asked for at all. Commanded lambda behaves differently below, where SAE.EQ_RAT stays
    // in the list behind the named parameter.
    EXPECT_EQ(maf.front(), "AUX.MAF");
    EXPECT_EQ(std::count(maf.begin(), maf.end(), "SAE.MAF"), 0);
    std::vector<std::string> rate = Required(Pid("CALC.FUEL_RATE"));
    EXPECT_EQ(std::vector<std::string>(rate.end() - 2, rate.end()),
              (std::vector<std::string>{"AUX.LAMBDA_CMD", "SAE.EQ_RAT"}));
}
#endif  // DRIVALTO_POBDII_PLAIN

TEST_F(CalcPidArchiveTest, MissingOrUnusableInputsNeverFailARun)
{
    // Feeds the parameters with absent, unreadable, non-finite and absurd input. Having no value
    // is an accepted answer; a failed run, a result that is not finite or a logged error is not.
    const double nan = std::nan("");
    // noHost runs without a fake application, decline makes the host turn down requests, and
    // garbage is used both as the host's text and as the value of several settings. The inputs are
    // sent again in each frame.
    struct Case {
        const char* what;
        bool noHost;
        bool decline;
        const char* garbage;
        std::vector<Input> inputs;
    };
    const std::vector<Input> ecu = {{"SAE.VSS", 60, 96.56}, {"SAE.RPM", 2500, 2500}, {"SAE.MAF", 10, 10},
                                    {"SAE.MAP", 25, 85},    {"SAE.IAT", 77, 25},     {"SAE.FLI", 40, 40},
                                    {"SAE.BARO", 29, 99},   {"SAE.TQ_ACT", 30, 30},  {"SAE.TQ_REF", 300, 400}};
    // Copied from the normal set so that the same ids are present and only their values are bad.
    // The scripts then cannot take the path for a missing input.
    std::vector<Input> notNumbers = ecu;
    for (Input& input : notNumbers)
        input.english = input.metric = nan;
    // -1e300 is itself finite, but its square exceeds the largest double of about 1.8e308 and
    // becomes infinite, for instance in the air drag. This reaches results that go bad during the
    // calculation although the input passed a finite check.
    std::vector<Input> negative = ecu;
    for (Input& input : negative)
        input.english = input.metric = -1e300;
    // "real values" has to stay last: the part after the loop goes on with the host, values and
    // states this case leaves behind. It is also a case that keeps its host.
    const Case cases[] = {
        {"no application at all", true, false, "", {}},
        {"an application that has nothing", false, true, "", {}},
        {"no values yet", false, false, "", {}},
        {"values and settings that are no numbers", false, false, "n/a", ecu},
        {"values that are not finite", false, false, "", notNumbers},
        {"absurd values", false, false, "", negative},
        {"real values", false, false, "", ecu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        host->declineAll = c.decline;
        host->garbage = c.garbage;
        // The unit is as unusable as the text, so neither can be read. The names cover numbers, a
        // list of ratios, a fuel name and the id of another parameter, which the scripts parse in
        // different ways.
        if (c.garbage[0]) {
            for (const char* name : {"Fuel tank capacity", "Fuel type", "Curb weight", "Wheel circumference",
                                     "Final drive ratios", "MAF PID", "Engine displacement"})
                host->SetVehicleSetting(name, c.garbage, "furlong");
        }
        // Only now, because the lines above still write to the host. The next case gets a new one
        // from Forget.
        if (c.noHost)
            host.reset();
        LogCapture log;
        // The stamps cover the start, two normal steps of 1 s, the same moment twice and a jump of
        // 28 s. The repeated stamp would divide by zero in a rate over time, and the jump is
        // longer than the 15 s that are bridged.
        for (uint32_t ms : {0u, 1000u, 2000u, 2000u, 30000u}) {
            if (host) {
                ASSERT_NO_FATAL_FAILURE(Frame(All(), ms, c.inputs));
            } else {
                // A value, or none (the status that stores nothing).
                for (ObdiiPid* pid : All()) {
                    // Without a host there is no RunFrame, so the scripts run one after the other
                    // in list order. The status that means no value was set is as good as success
                    // here.
                    const ObdiiStatusCode status = pid->RunScaleValue();
                    ASSERT_TRUE(status == kObdiiStatusSuccess || status == kObdiiStatusEnglishValueNotSet)
                        << Utf8(pid->GetUniqueId()) << " " << status;
                }
            }
        }
        for (ObdiiPid* pid : All()) {
            const PidValueRecord& value = pid->GetScaledValue();
            if (value.PidValueType == 1) {
                EXPECT_TRUE(std::isfinite(value.EnglishValue) && std::isfinite(value.MetricValue))
                    << Utf8(pid->GetUniqueId());
            }
        }
        for (const auto& line : log.Take())
            EXPECT_GT(line.first, 1u) << line.second;
    }

    // After the real values every input goes: every calculated parameter
    // has no value (none is made up from nothing), the constants keep
    // theirs as long as the settings give one.
    host->RemoveAllValues();
    LogCapture log;
    // One second after the last frame, so the time gap cannot be the reason why values disappear;
    // the missing inputs are.
    ASSERT_NO_FATAL_FAILURE(Frame(All(), 31000, {}));
    for (ObdiiPid* pid : All()) {
        const std::string id = Utf8(pid->GetUniqueId());
        const bool constant = id.rfind("CONST.", 0) == 0;
        // The last case made no settings. CONST.CURB_WEIGHT then still has its default, but a tank
        // capacity and a list of gear ratios cannot be assumed, so these two constants are
        // expected without a value, like the calculated parameters.
        EXPECT_EQ(NoValue(id), !constant || id == "CONST.FUEL_TANK_CAPACITY" || id == "CONST.FINAL_DRIVE_RATIOS")
            << id;
        EXPECT_EQ(host->FindValue(id) != nullptr, !NoValue(id)) << id;
    }
    for (const auto& line : log.Take())
        EXPECT_GT(line.first, 1u) << line.second;
}

// What a parameter shows after a run: a number in each unit system, a text,
// or no value.
struct Shown {
    // Checked in a fixed order: absent first, then text, then the two numbers. The numbers of a
    // text or of an absent result are only fillers and are not compared.
    double english, metric;
    const char* text;
    bool absent;
};

Shown Num(double english, double metric)
{
    return {english, metric, nullptr, false};
}

Shown Text(const char* text)
{
    // Only the pointer is kept, so the text must outlive the table; the rows pass string literals.
    return {0, 0, text, false};
}

const Shown kNone{0, 0, nullptr, true};

// Holds one expected row for each carried parameter and runs the whole set twice with the same
// car, first on the defaults and then on the settings. A new script therefore needs a row here, or
// the count at the end fails.
TEST_F(CalcPidArchiveTest, EveryParameterOnTheElmSimulatorsValues)
{
    // What the ELM simulator's typical car answers (ElmSimVehicle::Typical),
    // held at values inside its ramps: a steady 72 km/h at 2000 rpm with
    // 14.7 g/s of air, 40 % load, 83 degC coolant, 140 s run time, 13.884 V,
    // no time with the MIL on, lambda 1 at 4 V. It gives no manifold or
    // barometric pressure, fuel level, fuel rate, equivalence ratio or
    // torque.
    const std::vector<Input> car = {
        {"SAE.LOAD_PCT", 40, 40},   {"SAE.ECT", 181.4, 83},         {"SAE.RPM", 2000, 2000},
        {"SAE.VSS", 44.738726, 72}, {"SAE.MAF", 1.9444772, 14.7},   {"SAE.RUNTM", 140, 140},
        {"SAE.VPWR", 13.884, 13.884}, {"SAE.MIL_TIME", 0, 0},       {"SAE.WR_LAMBDA11", 1, 1},
        {"SAE.WR_VOLT11", 4, 4}};
    // Every vehicle setting a carried parameter reads.
    struct Setting {
        const char* name;
        const char* value;
        const char* unit;
    };
    const Setting settings[] = {
        {"Fuel tank capacity", "50", "l"},
        {"Fuel type", "Diesel", ""},
        {"Curb weight", "1200", "kg"},
        {"Additional weight", "100", "kg"},
        {"Drag coefficient", "0.30", ""},
        {"Frontal area", "2.0", "m\u00B2"},
        {"Tire rolling resistance coefficient", "0.010", ""},
        {"Engine displacement", "1600", "cc"},
        {"Volumetric efficiency", "90", "%"},
        {"Final drive ratios", "13.5, 8.1, 5.4, 3.3, 2.7", ""},
        {"Vehicle speed correction factor", "1.25", ""},
        {"Wheel circumference", "2000", "mm"},
        {"Tire size specification", "205/55R16", ""},
        {"Minimum engine speed", "800", "rpm"},
        {"Maximum engine speed", "6000", "rpm"},
        {"Shift point", "1900", "rpm"},
        {"MAF PID", "SAE.MAF", ""},
        {"MAP PID", "SAE.MAP", ""},
        {"Lambda (actual) PID", "SAE.WR_LAMBDA11", ""},
        {"Lambda (commanded) PID", "SAE.EQ_RAT", ""},
    };
    // After 300 s of frames 10 s apart. English units are the defaults of
    // the unit settings (none set): mph, miles, gal (US), lb, ft², in³, in,
    // lb/min, psi/inHg, hp, lb·ft, oz/mile, mpg (US). With the settings the
    // car is on diesel, 1300 kg, Cd 0.30 on 2.0 m², Crr 0.010, and its
    // corrected speed is 72 × 1.25 = 90 km/h.
    struct Row {
        const char* id;
        // The first result belongs to the run on defaults, the second to the run with the settings
        // above. Both come from the same inputs, so a difference between them comes from the
        // settings alone.
        Shown without, with;
    };
    // Values build on each other down the table, so a changed constant moves the later rows as
    // well. The shift light shows it: 2000 rpm is below the default shift point of 5850 and gives
    // 0, but above the set 1900 and gives 1.
    const Row rows[] = {
        // kg/l / 0.45359237 × 3.785411784 gives lb/gal (US).
        {"CONST.FUEL_TANK_CAPACITY", kNone, Num(13.208603, 50)},
        {"CONST.FUEL_TYPE", Text("Gasoline"), Text("Diesel")},
        {"CONST.FUEL_AFR", Num(14.7, 14.7), Num(14.5, 14.5)},
        {"CONST.FUEL_DENSITY", Num(6.2173263, 0.745), Num(6.9433765, 0.832)},
        // 8.887 and 10.180 kg per US gallon.
        {"CONST.FUEL_CO2", Num(19.592481, 2.3476970), Num(22.443058, 2.6892715)},
        {"CONST.CURB_WEIGHT", Num(3306.9339, 1500), Num(2645.5471, 1200)},
        {"CONST.ADDITIONAL_WEIGHT", Num(0, 0), Num(220.46226, 100)},
        {"CONST.VEHICLE_WEIGHT", Num(3306.9339, 1500), Num(2866.0094, 1300)},
        {"CONST.DRAG_COEFFICIENT", Num(0.32, 0.32), Num(0.30, 0.30)},
        {"CONST.FRONTAL_AREA", Num(23.680603, 2.2), Num(21.527821, 2.0)},
        {"CONST.ROLLING_RESISTANCE", Num(0.012, 0.012), Num(0.010, 0.010)},
        {"CONST.ENGINE_DISPLACEMENT", Num(122.04749, 2.0), Num(97.637991, 1.6)},
        {"CONST.VOLUMETRIC_EFFICIENCY", Num(85, 85), Num(90, 90)},
        {"CONST.FINAL_DRIVE_RATIOS", kNone, Text("13.5,8.1,5.4,3.3,2.7")},
        {"CONST.VSS_CORRECTION_FACTOR", Num(1, 1), Num(1.25, 1.25)},
        // The setting wins over the tire size.
        {"CONST.WHEEL_CIRCUMFERENCE", Num(78.149606, 1985), Num(78.740157, 2000)},
        {"CONST.ENGINE_SPEED_MIN", Num(500, 500), Num(800, 800)},
        {"CONST.ENGINE_SPEED_MAX", Num(6500, 6500), Num(6000, 6000)},
        // 90 % of 6500 rpm.
        {"CONST.SHIFT_POINT", Num(5850, 5850), Num(1900, 1900)},
        {"CALC.VSS_C", Num(44.738726, 72), Num(55.923407, 90)},
        // 300 s at 72 or 90 km/h: 6 or 7.5 km.
        {"CALC.TRIP", Num(3.7282272, 6), Num(4.6602839, 7.5)},
        {"CALC.TRIP_TIME", Num(5, 5), Num(5, 5)},
        {"CALC.AVERAGE_SPEED", Num(44.738726, 72), Num(55.923407, 90)},
        {"CALC.ACCELERATION", Num(0, 0), Num(0, 0)},
        {"CALC.ACCELERATION_G", Num(0, 0), Num(0, 0)},
        // g/s × 60 / 453.59237.
        {"CALC.MAF", Num(1.9444772, 14.7), Num(1.9444772, 14.7)},
        {"CALC.MAP", kNone, kNone},
        {"CALC.BOOST_PRESSURE", kNone, kNone},
        // 14.7 g/s of air / (AFR × lambda 1) × 3600 / (density × 1000):
        // gasoline 1 g/s of fuel, 3.6 kg/h / 0.745 kg/l; diesel 14.7 / 14.5
        // g/s × 3.6 / 0.832. gal/h = l/h / 3.785411784.
        {"CALC.FUEL_RATE", Num(1.2765361, 4.8322148), Num(1.1588184, 4.3866048)},
        // l/100km = l/h / km/h × 100 (4.8322148 / 72, 4.3866048 / 90); mpg =
        // 100 × 3.785411784 / 1.609344 / l/100km = 235.21458 / l/100km.
        {"CALC.FUEL_CONSUMPTION", Num(35.046973, 6.7114094), Num(48.258992, 4.8740053)},
        // Fuel and distance fade alike at a steady pace: the same economy.
        {"CALC.FC.IFC", Num(35.046973, 6.7114094), Num(48.258992, 4.8740053)},
        // l/h × 300 s / 3600.
        {"CALC.FUEL_USED", Num(0.10637801, 0.40268456), Num(0.096568199, 0.36555040)},
        // Fuel used / trip distance × 100 (0.40268456 / 6, 0.36555040 / 7.5).
        {"CALC.FC.AVERAGE", Num(35.046973, 6.7114094), Num(48.258992, 4.8740053)},
        // 72 km/h is 44.7 mph (band 05), 90 km/h 55.9 mph (band 06); the
        // other bands hold no distance: 0.
        {"CALC.FC.AFC.01", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.02", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.03", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.04", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.05", Num(35.046973, 6.7114094), Num(0, 0)},
        {"CALC.FC.AFC.06", Num(0, 0), Num(48.258992, 4.8740053)},
        {"CALC.FC.AFC.07", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.08", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.09", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.10", Num(0, 0), Num(0, 0)},
        {"CALC.FC.AFC.11", Num(0, 0), Num(0, 0)},
        // g/km = l/h × kg/l of CO2 × 1000 / km/h (4.8322148 × 2.3476970 ×
        // 1000 / 72, 4.3866048 × 2.6892715 × 1000 / 90); oz/mile = g/km ×
        // 1.609344 / 28.349523125.
        {"CALC.CO2", Num(8.9445585, 157.56356), Num(7.4408710, 131.07524)},
        // No fuel level: nothing to remain, nothing to range on.
        {"CALC.FUEL_REMAINING", kNone, kNone},
        {"CALC.DTE", kNone, kNone},
        // Steady speed v (20 or 25 m/s): drag ½ × 1.204 × Cd × A × v² plus
        // rolling Crr × m × 9.80665, times v. Without settings 169.5232 +
        // 176.51970 N, with them 225.75 + 127.48645 N. hp = kW /
        // 0.74569987.
        {"CALC.WHEEL_POWER", Num(9.2810235, 6.920858), Num(11.842447, 8.8309113)},
        // No torque from the car: wheel power / 0.85 / (2π × 2000 / 60);
        // lb·ft = N·m / 1.3558179.
        {"CALC.ENGINE_TORQUE", Num(28.673521, 38.876074), Num(36.586983, 49.605289)},
        // Torque × 2π × 2000 / 60, i.e. wheel power / 0.85.
        {"CALC.ENGINE_POWER", Num(10.918851, 8.1421859), Num(13.932291, 10.389307)},
        {"CALC.SHIFT_LIGHT", Num(0, 0), Num(1, 1)},
        // 2000 rpm over the wheel's turns a minute: 72 km/h on 1985 mm is
        // 604.53 turns, 90 km/h on 2000 mm 750.
        {"CALC.GEAR.RATIO", Num(3.3083333, 3.3083333), Num(2.6666667, 2.6666667)},
        // 2.667 lies 1.2 % from the fifth gear's 2.7.
        {"CALC.GEAR.CURRENT", kNone, Num(5, 5)},
    };

    for (bool withSettings : {false, true}) {
        SCOPED_TRACE(withSettings ? "with the vehicle settings" : "without vehicle settings");
        // The first pass leaves totals and cached defaults in the parameters. They must go before
        // the settings are made, and the settings must come after this call because it replaces
        // the host.
        Forget();
        if (withSettings) {
            for (const Setting& s : settings)
                host->SetVehicleSetting(s.name, s.value, s.unit);
        }
        LogCapture log;
        // As the application starts logging: every parameter's inputs, then
        // the frames.
        for (ObdiiPid* pid : All())
            EXPECT_EQ(pid->FindRequiredPids(), kObdiiStatusSuccess) << Utf8(pid->GetUniqueId());
        // 31 frames, so 30 intervals of 10 s. At 72 km/h each adds 0.2 km, which gives the 6 km of
        // the trip row.
        ASSERT_NO_FATAL_FAILURE(Drive(All(), 0, 300000, car));
        for (const auto& line : log.Take())
            EXPECT_GT(line.first, 1u) << line.second;

        std::set<std::string> listed;
        for (const Row& row : rows) {
            const Shown& expected = withSettings ? row.with : row.without;
            listed.insert(row.id);
            const FakeScriptHost::Value* value = host->FindValue(row.id);
            if (expected.absent) {
                // Never a value, in any frame.
                EXPECT_TRUE(NoValue(row.id)) << row.id;
                EXPECT_EQ(value, nullptr) << row.id;
                // There is no value to look at, and the checks below would dereference the null
                // pointer.
                continue;
            }
            ASSERT_NE(value, nullptr) << row.id;
            EXPECT_FALSE(NoValue(row.id)) << row.id;
            // The stamp has to be that of the last frame. A value left over from an earlier frame
            // would otherwise pass unnoticed, because the drive is steady and the number the same.
            EXPECT_EQ(value->stamp, 300000u) << row.id;
            if (expected.text) {
                EXPECT_FALSE(value->numeric) << row.id;
                EXPECT_EQ(value->englishText, expected.text) << row.id;
                EXPECT_EQ(value->metricText, expected.text) << row.id;
            } else {
                EXPECT_TRUE(value->numeric) << row.id;
                EXPECT_TRUE(Close(value->english, expected.english)) << row.id << " English";
                EXPECT_TRUE(Close(value->metric, expected.metric)) << row.id << " metric";
            }
        }
        // Every carried parameter has its row.
        for (ObdiiPid* pid : All())
            EXPECT_EQ(listed.count(Utf8(pid->GetUniqueId())), 1u) << Utf8(pid->GetUniqueId());
        // The loop above shows that no carried parameter lacks a row. Equal sizes add the reverse:
        // no row names a parameter that is not carried. Duplicate rows are not noticed, since a
        // set keeps an id once.
        EXPECT_EQ(listed.size(), All().size());
    }
}

TEST_F(CalcPidArchiveTest, TripIntegratesTheCorrectedSpeedOverTime)
{
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.TRIP", "CALC.TRIP_TIME", "CALC.AVERAGE_SPEED"});
    // 60 mph for an hour, engine running.
    ASSERT_NO_FATAL_FAILURE(Drive(pids, 0, 3600000, {kSpeed60, {"SAE.RPM", 2000, 2000}}));
    // 360 intervals of 10 s at 60 mph add 1/6 mile each, 60 miles in total. The small tolerance
    // also limits how much rounding may pile up over the hour.
    EXPECT_TRUE(Close(English("CALC.TRIP"), 60));
    EXPECT_TRUE(Close(Metric("CALC.TRIP"), 96.56064));
    EXPECT_TRUE(Close(Metric("CALC.TRIP_TIME"), 60));
    EXPECT_TRUE(Close(English("CALC.AVERAGE_SPEED"), 60));
    EXPECT_TRUE(Close(Metric("CALC.AVERAGE_SPEED"), 96.56064));

    // The unit setting chooses the English side; the metric side stays.
    host->SetUnitSetting("Distance", "km");
    // Written in capitals on purpose: unit names have to be recognized whatever their case.
    host->SetUnitSetting("Speed", "KM/H");
    // The stamp is the one of the last frame, so no time passes and the total stays as it is. Only
    // the conversion for display is done again.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 3600000, {kSpeed60}));
    EXPECT_TRUE(Close(English("CALC.TRIP"), 96.56064));
    EXPECT_TRUE(Close(English("CALC.AVERAGE_SPEED"), 96.56064));
    // A unit the script does not know must lead back to the default, miles, and not keep the
    // kilometres chosen before: 60 is expected again, not 96.56.
    host->SetUnitSetting("Distance", "leagues");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 3600000, {kSpeed60}));
    EXPECT_TRUE(Close(English("CALC.TRIP"), 60));

    // "Trip" resets distance and time; the next interval counts from 0.
    instance.GetPidList()->ClearStateValues(u"Trip", u"");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 3610000, {kSpeed60, {"SAE.RPM", 2000, 2000}}));
    // 10 s at 60 mph is 1/6 mile. The interval from 3600000 to 3610000 counts in full, so the
    // reset clears the totals but keeps the last speed sample to measure from.
    EXPECT_TRUE(Close(English("CALC.TRIP"), 60.0 / 360));
    EXPECT_TRUE(Close(Metric("CALC.TRIP_TIME"), 10.0 / 60));

    // Which intervals count (stamps in s at 60 mph).
    struct Case {
        // The stamps are in seconds and become milliseconds when the frame is run. secondsCounted
        // is the sum of the intervals that may add distance, not the time from first to last.
        const char* what;
        std::vector<uint32_t> stamps;
        double secondsCounted;
    };
    // An interval counts if it is longer than 0 and at most 15 s. For 20, 10, 20 the first step is
    // -10 s and adds nothing, but its sample becomes the new start, so the second step adds 10 s.
    const Case cases[] = {
        {"steps of 10 s", {0, 10, 20}, 20},
        {"the same sample twice", {0, 0, 10}, 10},
        {"a gap of 16 s (connection lost)", {0, 16}, 0},
        {"15 s still bridge", {0, 15}, 15},
        {"the clock going back (scan restarted)", {20, 10, 20}, 10},
    };
    for (const Case& c : cases) {
        Forget();
        for (uint32_t s : c.stamps) {
            ASSERT_NO_FATAL_FAILURE(Frame(pids, s * 1000, {kSpeed60}));
        }
        // 60 mph is one mile a minute, so the expected miles are simply seconds / 60: 20 s give
        // 0.3333.
        EXPECT_TRUE(Close(English("CALC.TRIP"), c.secondsCounted / 60)) << c.what;
    }

    // Speeding up from 0 to 60 mph in 10 s covers half the distance of 10 s
    // at 60 mph (trapezoids).
    Forget();
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {{"SAE.VSS", 0, 0}}));
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 10000, {kSpeed60}));
    // The mean of 0 and 60 mph is 30 mph, and 30 × 10 / 3600 is 0.08333 miles. Using only the
    // newer sample would give twice that, using only the older one 0.
    EXPECT_TRUE(Close(English("CALC.TRIP"), 5.0 / 3600 * 60));
}

TEST_F(CalcPidArchiveTest, AccumulatorsOutliveARestartWithoutBridgingIt)
{
    // Checks which part of the trip state survives: the distance must, the last sample must not,
    // or the time the program was off would be counted as driving.
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.TRIP"});
    ASSERT_NO_FATAL_FAILURE(Drive(pids, 0, 60000, {kSpeed60}));
    EXPECT_TRUE(Close(English("CALC.TRIP"), 1));
    // A restart: the application restores level 2 only.
    SettingsChanged();
    // The clock starts low again, as after a new scan start, at 5 s where the last frame was at 60
    // s. This frame only supplies a first sample, so the total must stay at exactly the mile from
    // before.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 5000, {kSpeed60}));
    EXPECT_TRUE(Close(English("CALC.TRIP"), 1));
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 15000, {kSpeed60}));
    // The 10 s from 5000 to 15000 are the first interval after the restart and add 1/6 mile to the
    // restored one, 1.1667 in total.
    EXPECT_TRUE(Close(English("CALC.TRIP"), 1 + 10.0 / 60));
    // The total is the level-2 value.
    Pid("CALC.TRIP")->RemoveStateValuesByLevel(2);
    // The stamp is repeated so that no new distance can be added after the total was removed. That
    // is why the result can be compared with exactly 0.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 15000, {kSpeed60}));
    EXPECT_EQ(English("CALC.TRIP"), 0);
}

TEST_F(CalcPidArchiveTest, CorrectedSpeed)
{
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.VSS_C"});
    struct Case {
        // nullptr means the setting is not made at all, which is a different path from a setting
        // with an unusable text.
        const char* factor;
        const char* speedUnit;
        double english, metric;
    };
    // A factor may be written with a point or a comma: 96.56064 × 1.03 is 99.4574592 km/h. Text
    // and implausible factors are ignored and 1 is used, so "5" leaves 60 mph and does not show
    // 300. With km/h chosen the English side equals the metric one.
    const Case cases[] = {
        {nullptr, nullptr, 60, 96.56064},
        {"1.03", nullptr, 61.8, 99.4574592},
        {"1,03", "km/h", 99.4574592, 99.4574592},
        {"abc", nullptr, 60, 96.56064},
        {"5", nullptr, 60, 96.56064},
    };
    for (const Case& c : cases) {
        // Needed in each round, since the factor of the round before would still be cached at
        // level 0.
        Forget();
        if (c.factor)
            host->SetVehicleSetting("Vehicle speed correction factor", c.factor);
        if (c.speedUnit)
            host->SetUnitSetting("Speed", c.speedUnit);
        ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {kSpeed60}));
        EXPECT_TRUE(Close(English("CALC.VSS_C"), c.english)) << (c.factor ? c.factor : "none");
        EXPECT_TRUE(Close(Metric("CALC.VSS_C"), c.metric)) << (c.factor ? c.factor : "none");
    }
}

TEST_F(CalcPidArchiveTest, AccelerationFromTwoSpeedSamples)
{
    // Only the value in g is asked for. CALC.ACCELERATION comes along as its input, so both can be
    // checked.
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.ACCELERATION_G"});
    // One sample is no acceleration yet.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 1000, {{"SAE.VSS", 0, 0}}));
    EXPECT_TRUE(NoValue("CALC.ACCELERATION"));
    EXPECT_TRUE(NoValue("CALC.ACCELERATION_G"));
    // 0 to 36 km/h in one second: 10 m/s².
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 2000, {{"SAE.VSS", 22.369, 36}}));
    // 36 km/h is 10 m/s. Over 1 s this is 10 m/s², or 32.808 ft/s², and divided by 9.80665 it is
    // 1.0197 g. The g value is the same on both sides because it has no unit to choose.
    EXPECT_TRUE(Close(Metric("CALC.ACCELERATION"), 10));
    EXPECT_TRUE(Close(English("CALC.ACCELERATION"), 32.808399));
    EXPECT_TRUE(Close(English("CALC.ACCELERATION_G"), 1.0197162));
    EXPECT_TRUE(Close(Metric("CALC.ACCELERATION_G"), 1.0197162));
    // The same sample again makes no new value (the application keeps
    // showing the last); braking to a stop in 2 s.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 2000, {{"SAE.VSS", 22.369, 36}}));
    EXPECT_TRUE(NoValue("CALC.ACCELERATION"));
    // The run gave nothing, yet the host still holds the 10 from the frame before. Absence in a
    // run and absence in the host are separate states.
    EXPECT_TRUE(Close(host->FindValue("CALC.ACCELERATION")->metric, 10));
    host->SetUnitSetting("Acceleration", "m/s\u00B2");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 4000, {{"SAE.VSS", 0, 0}}));
    // From 10 m/s to 0 in 2 s, measured from the sample at 2000 ms, gives -5. The unit set just
    // before applies to the English side at once.
    EXPECT_TRUE(Close(English("CALC.ACCELERATION"), -5));
    EXPECT_TRUE(Close(English("CALC.ACCELERATION_G"), -0.5098581));
    // "g" has a parameter of its own; this one stays in ft/s².
    host->SetUnitSetting("Acceleration", "g");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 5000, {{"SAE.VSS", 0, 0}}));
    // Standing still over a real interval is a measured 0, unlike the first or a repeated sample,
    // which give no value.
    EXPECT_EQ(English("CALC.ACCELERATION"), 0);
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 6000, {{"SAE.VSS", 22.369, 36}}));
    // 10 m/s² appears as 32.808 ft/s² again and not as 1.02, so choosing g falls back to the
    // default unit for this parameter.
    EXPECT_TRUE(Close(English("CALC.ACCELERATION"), 32.808399));
}

TEST_F(CalcPidArchiveTest, FuelFlowAndEconomyFromAirFlow)
{
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.FUEL_CONSUMPTION", "CALC.CO2"});
    struct Setting {
        const char* name;
        const char* value;
    };
    struct Case {
        const char* what;
        std::vector<Setting> vehicle, units;
        std::vector<Input> inputs;
        // Metric and English sides of two parameters. gallonsPerHour follows the chosen volume
        // unit, so it holds litres when litres are chosen. economyEnglish is a distance per volume
        // by default and l/100km when that is chosen.
        double litresPerHour, gallonsPerHour, l100km, economyEnglish;
    };
    // Worked through for gasoline: 10 g/s of air / 14.7 is 0.6803 g/s of fuel, × 3.6 is 2.449
    // kg/h, / 0.745 is 3.2872 l/h. Over 96.56064 km/h that is 3.4043 l/100km, and 235.21458 /
    // 3.4043 gives 69.09 mpg.
    const std::vector<Input> cruise = {kSpeed60, {"SAE.MAF", 1.32277, 10}};
    auto with = [&cruise](std::vector<Input> more) {
        // more is a copy, so the cruise values can be put in front of it without changing cruise
        // itself for the other cases.
        more.insert(more.begin(), cruise.begin(), cruise.end());
        return more;
    };
    // The order of sources shows in the numbers. The ECU's own 5 l/h beats the 3.29 computed from
    // air. A lambda divides the fuel: 3.2872 / 0.8 is 4.109, and a measured 1.25 gives 2.630
    // although 0.8 is commanded as well. At standstill the fuel flow remains, but consumption over
    // distance is 0 and not a division by zero.
    const Case cases[] = {
        {"gasoline, MAF 10 g/s at 60 mph", {}, {}, cruise, 3.2872209, 0.8683919, 3.4043073, 69.093229},
        {"diesel", {{"Fuel type", "diesel"}}, {}, cruise, 2.9840849, 0.7883178, 3.0903740, 76.112013},
        {"imperial gallons", {}, {{"Volume", "gal (UK)"}}, cruise, 3.2872209, 0.7230875, 3.4043073, 82.977508},
        {"economy in l/100km", {}, {{"Fuel economy/consumption", "l/100km"}}, cruise, 3.2872209, 0.8683919,
         3.4043073, 3.4043073},
        {"litres chosen", {}, {{"Volume", "l"}}, cruise, 3.2872209, 3.2872209, 3.4043073, 69.093229},
        {"the ECU's fuel rate", {}, {}, with({{"SAE.FUEL_RATE", 1.3209, 5}}), 5, 1.3208603, 5.1781220,
         45.424885},
        {"commanded lambda 0.8", {}, {}, with({{"SAE.EQ_RAT", 0.8, 0.8}}), 4.1090262, 1.0854899, 4.2553841,
         55.274583},
        {"measured lambda first", {{"Lambda (actual) PID", "AUX.LAMBDA"}}, {},
         with({{"SAE.EQ_RAT", 0.8, 0.8}, {"AUX.LAMBDA", 1.25, 1.25}}), 2.6297767, 0.6947135, 2.7234458, 86.366536},
        {"standing still", {}, {}, {{"SAE.VSS", 0, 0}, {"SAE.MAF", 0.0661, 0.5}}, 0.1643610, 0.0434196, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Forget();
        for (const Setting& s : c.vehicle)
            host->SetVehicleSetting(s.name, s.value);
        for (const Setting& s : c.units)
            host->SetUnitSetting(s.name, s.value);
        // One frame is enough because flow and consumption are momentary values that need no
        // earlier sample.
        ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, c.inputs));
        EXPECT_TRUE(Close(Metric("CALC.FUEL_RATE"), c.litresPerHour));
        EXPECT_TRUE(Close(English("CALC.FUEL_RATE"), c.gallonsPerHour));
        EXPECT_TRUE(Close(Metric("CALC.FUEL_CONSUMPTION"), c.l100km));
        EXPECT_TRUE(Close(English("CALC.FUEL_CONSUMPTION"), c.economyEnglish));
    }

    // CO2 of the gasoline cruise: 8887 g per US gallon.
    Forget();
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, cruise));
    // 3.2872209 l/h × 2.3476970 kg/l × 1000 / 96.56064 km/h is 79.92 g/km.
    EXPECT_TRUE(Close(Metric("CALC.CO2"), 79.922822));
    EXPECT_TRUE(Close(English("CALC.CO2"), 4.5370539));
    // Coasting with the fuel cut off: the top of the mpg scale.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 1000, {kSpeed60, {"SAE.FUEL_RATE", 0, 0}}));
    // A fuel rate of 0 is a real reading and must not be taken for a missing one: the air flow of
    // the frame before is still there and would give about 69 mpg. The economy cannot be divided
    // out from 0, so it stops at 999, while the metric consumption is simply 0.
    EXPECT_EQ(English("CALC.FUEL_CONSUMPTION"), 999);
    EXPECT_EQ(Metric("CALC.FUEL_CONSUMPTION"), 0);
}

TEST_F(CalcPidArchiveTest, TripFuelAverageAndRange)
{
    const std::vector<ObdiiPid*> pids =
        WithInputs({"CALC.FUEL_USED", "CALC.DTE", "CALC.FC.IFC", "CALC.FC.AFC.01", "CALC.FC.AFC.06",
                    "CALC.FC.AFC.07", "CALC.FC.AFC.08", "CALC.FC.AFC.11"});
    // Without a tank capacity the level alone tells no volume: fuel
    // remaining and range have no value, not 0.
    ASSERT_NO_FATAL_FAILURE(Drive(pids, 0, 600000, {kSpeed60, {"SAE.MAF", 1.32277, 10}, {"SAE.FLI", 50, 50}}));
    // 600 s at one mile a minute. This shows that the trip itself worked and only the values that
    // depend on the tank are missing.
    EXPECT_TRUE(Close(English("CALC.TRIP"), 10));
    EXPECT_TRUE(NoValue("CALC.FUEL_REMAINING"));
    EXPECT_TRUE(NoValue("CALC.DTE"));
    EXPECT_EQ(host->FindValue("CALC.DTE"), nullptr);

    Forget();
    // Must follow Forget, which drops the settings together with the old host and clears the
    // cached answer that there is no capacity.
    host->SetVehicleSetting("Fuel tank capacity", "15", "gal (US)");
    // An hour at 60 mph burning 3.287 l/h, half a tank left.
    ASSERT_NO_FATAL_FAILURE(Drive(pids, 0, 3600000, {kSpeed60, {"SAE.MAF", 1.32277, 10}, {"SAE.FLI", 50, 50}}));
    EXPECT_TRUE(Close(Metric("CALC.FUEL_USED"), 3.2872209));
    EXPECT_TRUE(Close(English("CALC.FUEL_USED"), 0.8683919));
    EXPECT_TRUE(Close(Metric("CALC.FC.AVERAGE"), 3.4043073));
    EXPECT_TRUE(Close(English("CALC.FC.AVERAGE"), 69.093229));
    EXPECT_TRUE(Close(Metric("CALC.FC.IFC"), 3.4043073));
    // Half of 15 gallons is 7.5, or 28.39 l. At 3.4043 l/100km that lasts 28.390588 / 3.4043073 ×
    // 100 = 833.96 km, or 518.2 miles.
    EXPECT_TRUE(Close(English("CALC.FUEL_REMAINING"), 7.5));
    EXPECT_TRUE(Close(Metric("CALC.FUEL_REMAINING"), 28.390588));
    EXPECT_TRUE(Close(Metric("CALC.DTE"), 833.96080));
    EXPECT_TRUE(Close(English("CALC.DTE"), 518.19921));
    // 60 mph falls in the 60-70 mph band only.
    EXPECT_TRUE(Close(Metric("CALC.FC.AFC.07"), 3.4043073));
    for (const char* other : {"CALC.FC.AFC.01", "CALC.FC.AFC.06", "CALC.FC.AFC.08", "CALC.FC.AFC.11"})
        EXPECT_EQ(Metric(other), 0) << other;

    // A new trip: the averages start again (10 s from 10 to 20 g/s of air),
    // the range keeps the economy it learnt until the trip covers 5 km, the
    // speed bands keep theirs until their own reset.
    instance.GetPidList()->ClearStateValues(u"Trip", u"");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 3610000, {kSpeed60, {"SAE.MAF", 2.6455, 20}, {"SAE.FLI", 25, 25}}));
    // Fuel is added up by trapezoids like the distance: the mean of 3.287 and 6.574 l/h over 10 s.
    // Divided by the distance at a constant speed, this gives 1.5 times the earlier economy
    // figure, 5.1065 l/100km.
    EXPECT_TRUE(Close(Metric("CALC.FUEL_USED"), (3.2872209 + 6.5744419) / 2 / 360));
    EXPECT_TRUE(Close(Metric("CALC.FC.AVERAGE"), 5.1064610));
    // The level fell from 50 to 25 %, so the range halves. It would drop further if the 5.1065 of
    // the new trip, only 10 s old, were already used.
    EXPECT_TRUE(Close(Metric("CALC.DTE"), 833.96080 / 2));
    // The band now holds 361 intervals of equal distance, 360 at 3.4043 and one at 5.1065, so its
    // average barely moves. This is how the test sees that a trip reset leaves the bands alone.
    EXPECT_TRUE(Close(Metric("CALC.FC.AFC.07"), (3.4043073 * 360 + 5.1064610) / 361));
    instance.GetPidList()->ClearStateValues(u"AFC", u"");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 3610000, {kSpeed60}));
    // The stamp did not advance, so nothing was added after the reset. An empty band shows 0, not
    // an absent value.
    EXPECT_EQ(Metric("CALC.FC.AFC.07"), 0);

    // The 100 mph band has no upper end; standing is in no band.
    Forget();
    ASSERT_NO_FATAL_FAILURE(Drive(pids, 0, 60000, {{"SAE.VSS", 120, 193.12128}, {"SAE.MAF", 2.6455, 20}}));
    // Twice the speed with twice the air leaves fuel per distance unchanged, so the figure of the
    // 60 mph cruise is expected again.
    EXPECT_TRUE(Close(Metric("CALC.FC.AFC.11"), 3.4043073));
    Forget();
    ASSERT_NO_FATAL_FAILURE(Drive(pids, 0, 60000, {{"SAE.VSS", 0, 0}, {"SAE.MAF", 0.0661, 0.5}}));
    EXPECT_EQ(Metric("CALC.FC.AFC.01"), 0);
    EXPECT_EQ(Metric("CALC.FC.AVERAGE"), 0);
    // Idling burns fuel without covering distance. The fuel has to be counted all the same, while
    // the averages above stay at 0 as there is no distance to divide by.
    EXPECT_GT(Metric("CALC.FUEL_USED"), 0);
}

TEST_F(CalcPidArchiveTest, AirFlowAndManifoldPressure)
{
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.MAF", "CALC.BOOST_PRESSURE"});
    // The metric sides carry the calculation: 100 kPa and 25 degC. These three inputs are what the
    // speed density estimate needs when there is no air flow sensor.
    const std::vector<Input> engine = {{"SAE.RPM", 3000, 3000}, {"SAE.MAP", 29.53, 100}, {"SAE.IAT", 77, 25}};
    struct Case {
        const char* what;
        const char* mafPid;
        std::vector<Input> inputs;
        double gramsPerSecond;
    };
    // The sets build on each other, so a case always offers the lower-ranked sources too. Getting
    // 10 or 20 then proves that the sensor was preferred and not merely the only one there.
    std::vector<Input> withMaf = engine;
    withMaf.push_back({"SAE.MAF", 1.32277, 10});
    std::vector<Input> withAux = withMaf;
    withAux.push_back({"AUX.MAF", 2.6455, 20});
    // The estimate in numbers: a four-stroke engine fills its 2.0 l every second turn, so 3000 rpm
    // is 25 fillings a second; × 85 % gives 42.5 l/s, and air at 100 kPa and 25 degC weighs about
    // 1.168 g/l, hence about 49.66 g/s.
    const Case cases[] = {
        {"the ECU's sensor", nullptr, withMaf, 10},
        {"the sensor the settings name", "AUX.MAF", withAux, 20},
        {"speed density: 2.0 l at 85 %, 100 kPa, 25 degC, 3000 rpm", nullptr, engine, 49.657970},
    };
    for (const Case& c : cases) {
        Forget();
        if (c.mafPid)
            host->SetVehicleSetting("MAF PID", c.mafPid);
        ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, c.inputs));
        EXPECT_TRUE(Close(Metric("CALC.MAF"), c.gramsPerSecond)) << c.what;
        EXPECT_TRUE(Close(English("CALC.MAF"), c.gramsPerSecond * 60 / 453.59237)) << c.what;
    }
    // Speed density with the engine's own displacement and efficiency.
    Forget();
    host->SetVehicleSetting("Engine displacement", "1600", "cc");
    host->SetVehicleSetting("Volumetric efficiency", "90", "%");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, engine));
    // The estimate is proportional to displacement and efficiency, so the earlier result is scaled
    // by 1.6 / 2.0 and 90 / 85, which gives about 42.06 g/s.
    EXPECT_TRUE(Close(Metric("CALC.MAF"), 49.657970 * 0.8 * 90 / 85));

    // Manifold and boost pressure, with and without barometric pressure.
    Forget();
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {{"SAE.MAP", 44.295, 150}, {"SAE.BARO", 29.53, 100}}));
    EXPECT_TRUE(Close(Metric("CALC.MAP"), 150));
    EXPECT_TRUE(Close(English("CALC.MAP"), 150 / 3.386389));
    EXPECT_TRUE(Close(Metric("CALC.BOOST_PRESSURE"), 50));
    EXPECT_TRUE(Close(English("CALC.BOOST_PRESSURE"), 7.2518869));
    host->SetUnitSetting("Boost pressure", "bar");
    host->SetUnitSetting("Pressure", "kg/cm\u00B2");
    // Removed from the host because a value that is merely left out of a frame stays there. Only
    // this makes the script fall back on what it remembers.
    host->RemoveValue("SAE.BARO");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 1000, {{"SAE.MAP", 44.295, 150}}));
    // 150 kPa less the remembered 100 kPa is 0.5 bar. Had the script gone straight to the standard
    // atmosphere of 101.325 kPa, 0.48675 would appear here.
    EXPECT_TRUE(Close(English("CALC.BOOST_PRESSURE"), 0.5));
    EXPECT_TRUE(Close(English("CALC.MAP"), 150 / 98.0665));
    // Before any barometric pressure: the standard atmosphere.
    Forget();
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {{"SAE.MAP", 44.295, 150}}));
    // Forget has also cleared the remembered barometric pressure, so 150 - 101.325 = 48.675 kPa is
    // left.
    EXPECT_TRUE(Close(Metric("CALC.BOOST_PRESSURE"), 48.675));
    // A manifold sensor of the vehicle's own.
    Forget();
    host->SetVehicleSetting("MAP PID", "AUX.MAP");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {{"SAE.MAP", 29.53, 100}, {"AUX.MAP", 53.15, 180}}));
    // Both sensors have a value, and the named one must win over the standard one's 100 kPa.
    EXPECT_TRUE(Close(Metric("CALC.MAP"), 180));
}

TEST_F(CalcPidArchiveTest, GearFromTheMeasuredRatio)
{
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.GEAR.CURRENT"});
    struct Case {
        // minimum is the lowest engine speed setting, or nullptr to leave it unset. Gear 0 stands
        // for no gear engaged, which is a value and not the absence of one.
        double rpm, kmh;
        const char* minimum;
        double ratio;
        int gear;
    };
    // A 2000 mm wheel at 60 km/h turns 500 times a minute.
    const Case cases[] = {
        {1750, 60, nullptr, 3.5, 1}, {1050, 60, nullptr, 2.1, 2}, {700, 60, nullptr, 1.4, 3},
        {520, 60, nullptr, 1.04, 4}, {1400, 60, nullptr, 2.8, 0},  {700, 60, "900", 1.4, 0},
        {2000, 4, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        Forget();
        // Comma, blank and both together are mixed on purpose as separators. The cases need four
        // ratios to come out of this text.
        host->SetVehicleSetting("Final drive ratios", "3.5, 2.1 1.4,1.0");
        host->SetVehicleSetting("Wheel circumference", "2000", "mm");
        if (c.minimum)
            host->SetVehicleSetting("Minimum engine speed", c.minimum, "rpm");
        ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {{"SAE.RPM", c.rpm, c.rpm}, {"SAE.VSS", c.kmh / 1.609344, c.kmh}}));
        EXPECT_TRUE(Close(Metric("CALC.GEAR.RATIO"), c.ratio)) << c.rpm;
        // 520 rpm gives 1.04, close enough to 1.0 for fourth gear, while 2.8 lies far from both
        // 2.1 and 3.5 and gives 0. Below a set minimum speed of 900 the ratio 1.4 is still shown,
        // but no gear. At 4 km/h even the ratio is 0.
        EXPECT_EQ(Metric("CALC.GEAR.CURRENT"), c.gear) << c.rpm;
    }
    // Without ratios no gear can be told: no value, where neutral was 0.
    for (const char* ratios : {"", "3.5, x"}) {
        // The ratio needs only engine speed, road speed and wheel, so it must stay at 3.5. In
        // "3.5, x" the one bad entry spoils the whole list: keeping the rest would number the
        // gears wrongly.
        Forget();
        host->SetVehicleSetting("Final drive ratios", ratios);
        host->SetVehicleSetting("Wheel circumference", "2000", "mm");
        ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {{"SAE.RPM", 1750, 1750}, {"SAE.VSS", 37.28, 60}}));
        EXPECT_TRUE(Close(Metric("CALC.GEAR.RATIO"), 3.5)) << ratios;
        EXPECT_TRUE(NoValue("CALC.GEAR.CURRENT")) << ratios;
    }
}

TEST_F(CalcPidArchiveTest, TorqueAndPower)
{
    const std::vector<ObdiiPid*> pids = WithInputs({"CALC.ENGINE_POWER", "CALC.SHIFT_LIGHT"});
    // Reported torque: (50 % - 10 % friction) of 400 N·m at 3000 rpm.
    ASSERT_NO_FATAL_FAILURE(
        ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, {{"SAE.TQ_ACT", 50, 50}, {"SAE.TQ_FR", 10, 10}, {"SAE.TQ_REF", 295, 400}, {"SAE.RPM", 3000, 3000}})));
    // (50 - 10) % of 400 is 160 N·m. Power is torque × angular speed: 160 × 2π × 3000 / 60 gives
    // 50.27 kW.
    EXPECT_TRUE(Close(Metric("CALC.ENGINE_TORQUE"), 160));
    EXPECT_TRUE(Close(English("CALC.ENGINE_TORQUE"), 118.00994));
    EXPECT_TRUE(Close(Metric("CALC.ENGINE_POWER"), 50.265482));
    EXPECT_TRUE(Close(English("CALC.ENGINE_POWER"), 67.407122));
    EXPECT_EQ(Metric("CALC.SHIFT_LIGHT"), 0);
    host->SetUnitSetting("Torque", "kg\u00B7m");
    host->SetUnitSetting("Power", "ps");
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 1000, {{"SAE.RPM", 6000, 6000}}));
    EXPECT_TRUE(Close(English("CALC.ENGINE_TORQUE"), 160 / 9.80665));
    // Torque inputs carry over from the first frame, so twice the engine speed gives twice the
    // power, 100.53 kW, shown here in metric horsepower.
    EXPECT_TRUE(Close(English("CALC.ENGINE_POWER"), 100.53096 / 0.73549875));
    EXPECT_EQ(Metric("CALC.SHIFT_LIGHT"), 1);  // 90 % of 6500 rpm

    // Estimated from the road load: 100 km/h held, 1500 kg, Cd 0.32 on
    // 2.2 m², rolling resistance 0.012, at 2500 rpm.
    Forget();
    // No torque inputs are given and Forget dropped the earlier ones, so the scripts have to take
    // the estimate.
    const std::vector<Input> steady = {{"SAE.VSS", 62.137, 100}, {"SAE.RPM", 2500, 2500}};
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 0, steady));
    // The second frame supplies the other speed sample that acceleration needs. The speed is
    // unchanged, so only drag and rolling resistance are left to overcome.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 1000, steady));
    // At 27.78 m/s the drag is 327.0 N and the rolling resistance 176.5 N; 503.5 N × 27.78 m/s is
    // 13.99 kW.
    EXPECT_TRUE(Close(Metric("CALC.WHEEL_POWER"), 13.987001));
    EXPECT_TRUE(Close(English("CALC.WHEEL_POWER"), 18.756878));
    // The engine has to give more than the wheels get: 13.987 / 0.85 is 16.455 kW, and divided by
    // 2π × 2500 / 60 that is 62.85 N·m.
    EXPECT_TRUE(Close(Metric("CALC.ENGINE_TORQUE"), 62.854599));
    EXPECT_TRUE(Close(Metric("CALC.ENGINE_POWER"), 16.455296));
    // Braking is no negative power.
    ASSERT_NO_FATAL_FAILURE(Frame(pids, 2000, {{"SAE.VSS", 37.28, 60}, {"SAE.RPM", 1500, 1500}}));
    // Losing 40 km/h in 1 s takes about 16.7 kN on 1500 kg, far more than the resistances, so the
    // sum of forces is negative. The result is held at exactly 0.
    EXPECT_EQ(Metric("CALC.WHEEL_POWER"), 0);
}

TEST_F(CalcPidArchiveTest, ConstantsFromVehicleSettings)
{
    // Marks the cases that expect no value. NaN is not equal even to itself, so it has to be
    // recognized with isnan and cannot be mistaken for an expected number.
    const double kAbsent = std::nan("");
    struct Setting {
        const char* name;
        const char* value;
        const char* unit;
    };
    struct Case {
        const char* id;
        std::vector<Setting> settings;
        double english, metric;
    };
    // Where a default exists, a bad or negative entry leads to it. An efficiency of 0.85 is read
    // as a fraction, hence 85. A wheel of 800 r/mile is 1609344 / 800 = 2011.68 mm around. P225/45
    // ZR17 is a 17 inch rim plus two side walls of 45 % of 225 mm, 634.3 mm across and × π 1992.71
    // mm; in 31x10.50R15 the 31 is already the diameter in inches.
    const Case cases[] = {
        {"CONST.FUEL_TANK_CAPACITY", {{"Fuel tank capacity", "15", "gal (US)"}}, 15, 56.781177},
        {"CONST.FUEL_TANK_CAPACITY", {{"Fuel tank capacity", "60", "L"}}, 15.850323, 60},
        {"CONST.FUEL_TANK_CAPACITY", {{"Fuel tank capacity", "12", ""}}, 12, 45.424941},
        // No capacity to assume: no value.
        {"CONST.FUEL_TANK_CAPACITY", {{"Fuel tank capacity", "12 gal", "gal (US)"}}, kAbsent, kAbsent},
        {"CONST.FUEL_TANK_CAPACITY", {{"Fuel tank capacity", "60", "barrels"}}, kAbsent, kAbsent},
        {"CONST.FUEL_TANK_CAPACITY", {{"Fuel tank capacity", "0", "l"}}, kAbsent, kAbsent},
        {"CONST.FUEL_TANK_CAPACITY", {}, kAbsent, kAbsent},
        {"CONST.CURB_WEIGHT", {{"Curb weight", "3300", "lb"}}, 3300, 1496.8548},
        {"CONST.CURB_WEIGHT", {{"Curb weight", "", "kg"}}, 3306.9339, 1500},
        {"CONST.VEHICLE_WEIGHT", {{"Curb weight", "1400", "kg"}, {"Additional weight", "200", "lb"}}, 3286.4717,
         1490.7185},
        {"CONST.VEHICLE_WEIGHT", {{"Additional weight", "-5", "kg"}}, 3306.9339, 1500},
        {"CONST.ENGINE_DISPLACEMENT", {{"Engine displacement", "122", "in\u00B3"}}, 122, 1.9992218},
        {"CONST.ENGINE_DISPLACEMENT", {{"Engine displacement", "1,6", "l"}}, 97.637927, 1.6},
        {"CONST.ENGINE_DISPLACEMENT", {}, 122.04749, 2},
        {"CONST.VOLUMETRIC_EFFICIENCY", {{"Volumetric efficiency", "0.85", "%"}}, 85, 85},
        {"CONST.VOLUMETRIC_EFFICIENCY", {{"Volumetric efficiency", "92", "%"}}, 92, 92},
        {"CONST.WHEEL_CIRCUMFERENCE", {{"Wheel circumference", "800", "r/mile"}}, 79.2, 2011.68},
        {"CONST.WHEEL_CIRCUMFERENCE", {{"Wheel circumference", "78", "in"}}, 78, 1981.2},
        {"CONST.WHEEL_CIRCUMFERENCE", {{"Tire size specification", "P225/45 ZR17 94W", ""}}, 78.453237, 1992.7122},
        {"CONST.WHEEL_CIRCUMFERENCE", {{"Tire size specification", "31x10.50R15", ""}}, 97.389372, 2473.6900},
        {"CONST.WHEEL_CIRCUMFERENCE", {{"Tire size specification", "big ones", ""}}, 78.149606, 1985},
        {"CONST.FRONTAL_AREA", {{"Frontal area", "25", "ft\u00B2"}}, 25, 2.322576},
        {"CONST.DRAG_COEFFICIENT", {{"Drag coefficient", "0.29", ""}}, 0.29, 0.29},
        {"CONST.DRAG_COEFFICIENT", {{"Drag coefficient", "-1", ""}}, 0.32, 0.32},
        {"CONST.ROLLING_RESISTANCE", {}, 0.012, 0.012},
        {"CONST.VSS_CORRECTION_FACTOR", {{"Vehicle speed correction factor", " 0.98 ", ""}}, 0.98, 0.98},
        {"CONST.SHIFT_POINT", {{"Maximum engine speed", "7000", "rpm"}}, 6300, 6300},
        {"CONST.SHIFT_POINT", {{"Shift point", "5500", "rpm"}, {"Maximum engine speed", "7000", "rpm"}}, 5500, 5500},
        {"CONST.ENGINE_SPEED_MAX", {}, 6500, 6500},
        {"CONST.ENGINE_SPEED_MIN", {{"Minimum engine speed", "800", "rpm"}}, 800, 800},
        {"CONST.FUEL_AFR", {{"Fuel type", "DIESEL", ""}}, 14.5, 14.5},
        {"CONST.FUEL_AFR", {{"Fuel type", "Kerosene", ""}}, 14.7, 14.7},
        {"CONST.FUEL_DENSITY", {{"Fuel type", "Gasoline", ""}}, 6.2173, 0.745},
        {"CONST.FUEL_CO2", {{"Fuel type", "Diesel", ""}}, 22.443058, 2.6892715},
    };
    for (const Case& c : cases) {
        Forget();
        std::string what = c.id;
        for (const Setting& s : c.settings) {
            host->SetVehicleSetting(s.name, s.value, s.unit);
            what += std::string(" ") + s.value + " " + s.unit;
        }
        // The constant runs alone, without inputs and without other constants before it.
        // CONST.VEHICLE_WEIGHT therefore has to get both weights from the settings: 1400 kg and
        // 200 lb make 1490.72 kg.
        ASSERT_NO_FATAL_FAILURE(Frame({Pid(c.id)}, 0, {}));
        if (std::isnan(c.english)) {
            EXPECT_TRUE(NoValue(c.id)) << what;
            continue;
        }
        EXPECT_TRUE(Close(English(c.id), c.english)) << what;
        EXPECT_TRUE(Close(Metric(c.id), c.metric)) << what;
    }

    // The text constants.
    struct TextCase {
        const char* id;
        const char* setting;
        const char* value;
        const char* text;
    };
    // With semicolons as separators a comma is a decimal sign, so "3,45; 2,10;1.5" has three
    // ratios; with points in the numbers the comma separates. The result is written in one form,
    // with commas between and no trailing zeros. A word or a 0 among the ratios discards the whole
    // list.
    const TextCase texts[] = {
        {"CONST.FUEL_TYPE", "Fuel type", "diesel", "Diesel"},
        {"CONST.FUEL_TYPE", "Fuel type", "", "Gasoline"},
        {"CONST.FINAL_DRIVE_RATIOS", "Final drive ratios", "3,45; 2,10;1.5", "3.45,2.1,1.5"},
        {"CONST.FINAL_DRIVE_RATIOS", "Final drive ratios", "3.45 2.10, 1.5", "3.45,2.1,1.5"},
        // No usable ratios: no value ("" below).
        {"CONST.FINAL_DRIVE_RATIOS", "Final drive ratios", "3.45, x, 1.5", ""},
        {"CONST.FINAL_DRIVE_RATIOS", "Final drive ratios", "3.45, 0", ""},
        {"CONST.FINAL_DRIVE_RATIOS", "Final drive ratios", " ", ""},
    };
    for (const TextCase& c : texts) {
        Forget();
        host->SetVehicleSetting(c.setting, c.value);
        ASSERT_NO_FATAL_FAILURE(Frame({Pid(c.id)}, 0, {}));
        // An empty expected text stands for no value, so the two truth values must agree before
        // the text itself is compared.
        EXPECT_EQ(NoValue(c.id), c.text[0] == 0) << c.value;
        if (NoValue(c.id))
            continue;
        EXPECT_EQ(Utf8(Pid(c.id)->GetScaledValue().EnglishValueString), c.text) << c.value;
        EXPECT_EQ(Utf8(Pid(c.id)->GetScaledValue().MetricValueString), c.text) << c.value;
    }
}

TEST_F(CalcPidArchiveTest, SettingsAreReadAgainWhenLevelZeroIsCleared)
{
    ObdiiPid* tank = Pid("CONST.FUEL_TANK_CAPACITY");
    host->SetVehicleSetting("Fuel tank capacity", "15", "gal (US)");
    ASSERT_NO_FATAL_FAILURE(Frame({tank}, 0, {}));
    EXPECT_TRUE(Close(English("CONST.FUEL_TANK_CAPACITY"), 15));
    // Taken after the first run, which had to ask for the capacity and cached it. The difference
    // below then counts only what a later run still asks.
    const uint64_t before = host->requests;
    ASSERT_NO_FATAL_FAILURE(Frame({tank}, 1000, {}));
    // Only the unit setting is asked again: it may change at any time.
    EXPECT_EQ(host->requests - before, 1u);

    host->SetVehicleSetting("Fuel tank capacity", "20", "gal (US)");
    ASSERT_NO_FATAL_FAILURE(Frame({tank}, 2000, {}));
    // The old capacity is expected although the setting already says 20: a changed setting takes
    // effect only when level 0 is cleared.
    EXPECT_TRUE(Close(English("CONST.FUEL_TANK_CAPACITY"), 15));
    host->SetUnitSetting("Volume", "l");
    ASSERT_NO_FATAL_FAILURE(Frame({tank}, 3000, {}));
    // The cached 15 gallons are shown in litres, 15 × 3.785411784 = 56.78. The unit change works
    // at once, while the new capacity is still waiting.
    EXPECT_TRUE(Close(English("CONST.FUEL_TANK_CAPACITY"), 56.781177));
    SettingsChanged();
    ASSERT_NO_FATAL_FAILURE(Frame({tank}, 4000, {}));
    // After clearing, the 20 gallons are read and shown in the unit chosen before: 20 ×
    // 3.785411784 = 75.71 l.
    EXPECT_TRUE(Close(English("CONST.FUEL_TANK_CAPACITY"), 75.708236));
}

}  // namespace

#endif  // DRIVALTO_CALCPID_DIR
