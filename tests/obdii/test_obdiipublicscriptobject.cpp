/*
 * Exercises calculated parameters whose values come from scripts, and the Obdii object tree those
 * scripts see. A test gives a parameter a script, compiles and runs it, then checks the status,
 * the message, the log lines and the value record the script wrote. Evaluate() takes a single
 * expression and returns its type and value as text, such as "number:5", while Run() returns the
 * status of a whole script. Where a script asks the host program for data, StubHost records the
 * request and supplies the answer. State values persist between runs of a parameter, so several
 * tests depend on the order in which the scripts run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcpidtestkit.h"
#include "foundation/ptime.h"
#include "foundation/pxmltinyxml.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiipublicscriptobject.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/pscriptengine.h"

using calcpidtest::CalcPidTest;
using calcpidtest::Contains;
using calcpidtest::HostAnswer;
using calcpidtest::HostCall;
using calcpidtest::Item;
using calcpidtest::StubHost;
using pidtest::LogCapture;
using pidtest::Utf8;

namespace {

// Adds nothing; it gives these tests a suite name of their own on top of the shared fixture, which
// supplies the instance and the script helpers.
class PublicScriptTest : public CalcPidTest {};

//------------------------------------------------------------------------------
// Script parameters

TEST_F(PublicScriptTest, ScriptParametersTakeTheItemAndSortBuiltInsFirst)
{
    // The 5 becomes the low part of the parameter id and the last argument chooses the high part:
    // 0x20000005 for a user script, 0x10000005 for a built-in one. The smaller number is what puts
    // built-in parameters first in an ascending sort.
    ObdiiPidScript user(&instance, Item(u"CALC.USER", u"", 5), false);
    ObdiiPidScript builtIn(&instance, Item(u"CALC.BUILTIN", u"", 5), true);
    EXPECT_EQ(user.GetParameterId(), 0x20000005u);
    EXPECT_EQ(user.GetPidType(), 2);
    EXPECT_EQ(builtIn.GetParameterId(), 0x10000005u);
    EXPECT_EQ(builtIn.GetPidType(), 4);

    EXPECT_EQ(Utf8(user.GetUniqueId()), "CALC.USER");
    EXPECT_EQ(Utf8(user.GetName()), "Test parameter");
    EXPECT_EQ(Utf8(user.GetCategory()), "Test");
    EXPECT_EQ(Utf8(user.GetManufacturer()), "Tests");
    EXPECT_EQ(Utf8(user.GetEnglishUnits()), "mph");
    EXPECT_EQ(Utf8(user.GetMetricUnits()), "km/h");
    EXPECT_EQ(user.GetPriority(), 3);
    EXPECT_EQ(user.GetEnglishPrecision(), 1);
    EXPECT_EQ(user.GetMetricPrecision(), 2);
    EXPECT_TRUE(user.IsSupported());
    // Construction does not compile. Until CompileScript() succeeds there is nothing to run, and
    // the null pointer is what the run functions check for.
    EXPECT_EQ(user.GetCompiledScript(), nullptr);
}

TEST_F(PublicScriptTest, CompileRefusesEmptyAndBrokenScripts)
{
    LogCapture log;
    ObdiiPidScript empty(&instance, Item(u"CALC.EMPTY", u""), false);
    PString error;
    EXPECT_EQ(empty.CompileScript(error), kObdiiStatusPidScriptEmpty);
    // Two texts report the same refusal: a short one for the caller, and one for the log that
    // names the method and the parameter.
    EXPECT_EQ(Utf8(error), "Error: script is empty!");
    EXPECT_TRUE(Contains(log.TakeTexts(), "ObdiiPidScript::CompileScript() [CALC.EMPTY] Script is empty!"));

    ObdiiPidScript broken(&instance, Item(u"CALC.BROKEN", u"var x = ;"), false);
    EXPECT_EQ(broken.CompileScript(error), kObdiiStatusPidScriptCompileFailed);
    EXPECT_EQ(broken.GetCompiledScript(), nullptr);
    // The parameter's id takes the place of a file name in the engine's message, followed by the
    // line number, so a user can tell which script is broken.
    EXPECT_NE(Utf8(error).find("CALC.BROKEN(1) : ERROR"), std::string::npos) << Utf8(error);
    EXPECT_TRUE(Contains(log.TakeTexts(), "ObdiiPidScript::CompileScript() [CALC.BROKEN] Script Error = " + Utf8(error)));

    ObdiiPidScript good(&instance, Item(u"CALC.GOOD", u"var x = 1;"), false);
    EXPECT_EQ(good.CompileScript(error), kObdiiStatusSuccess);
    PScript* compiled = good.GetCompiledScript();
    // Compiling again succeeds and keeps the same object, so a pointer fetched before the second
    // call still refers to the parameter's script.
    EXPECT_EQ(good.CompileScript(error), kObdiiStatusSuccess);
    EXPECT_EQ(good.GetCompiledScript(), compiled);
}

TEST_F(PublicScriptTest, RunsSucceedOnlyWhenTheScriptWritesBothValues)
{
    // A script carried in the program that writes neither value has no
    // value now: the same status, but no error line; for a user script it
    // stays the error. One value alone is an error for both.
    struct Case {
        const char16_t* script;
        // Passed on to Run(). In this table it changes the outcome only where neither value is
        // written.
        bool builtIn;
        ObdiiStatusCode status;
        // The complete text for the caller, except for kObdiiStatusScriptExecuteFailed, where it
        // is just the beginning.
        const char* message;
        // Whether the run must leave a line at error level or more severe in the log.
        bool logged;
    };
    // The rows fix the order of the checks. An exception outranks the values, so a script that
    // wrote both and then threw still fails. After that a missing English value is reported before
    // a missing Metric one, which is why a script that writes neither gets the English status.
    const Case cases[] = {
        {u"Obdii.PidValue.English = 1.5; Obdii.PidValue.Metric = 2.5;", false, kObdiiStatusSuccess,
         "PidValue.English = 1.5\nPidValue.Metric = 2.5", false},
        {u"Obdii.PidValue.English = 'OPEN'; Obdii.PidValue.Metric = 'OFFEN';", true, kObdiiStatusSuccess,
         "PidValue.English = OPEN\nPidValue.Metric = OFFEN", false},
        {u"Obdii.PidValue.English = 1;", false, kObdiiStatusMetricValueNotSet,
         "User script error [CALC.TEST]: Script did not set PID Metric value!", true},
        {u"Obdii.PidValue.English = 1;", true, kObdiiStatusMetricValueNotSet,
         "User script error [CALC.TEST]: Script did not set PID Metric value!", true},
        {u"Obdii.PidValue.Metric = 1;", false, kObdiiStatusEnglishValueNotSet,
         "User script error [CALC.TEST]: Script did not set PID English value!", true},
        {u"Obdii.PidValue.Metric = 1;", true, kObdiiStatusEnglishValueNotSet,
         "User script error [CALC.TEST]: Script did not set PID English value!", true},
        {u"var x = 1;", false, kObdiiStatusEnglishValueNotSet,
         "User script error [CALC.TEST]: Script did not set PID English value!", true},
        {u"var x = 1;", true, kObdiiStatusEnglishValueNotSet, "CALC.TEST: No value: the script's inputs are missing.",
         false},
        {u"Obdii.PidValue.English = 1; Obdii.PidValue.Metric = 1; throw new Error('late');", false,
         kObdiiStatusScriptExecuteFailed, "CALC.TEST(1) : EXCEPTION", true},
        {u"throw new Error('early');", true, kObdiiStatusScriptExecuteFailed, "CALC.TEST(1) : EXCEPTION", true},
    };
    using Line = std::pair<uint32_t, std::string>;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.script) + (c.builtIn ? " (carried)" : " (user)"));
        LogCapture log;
        std::string message;
        EXPECT_EQ(Run(c.script, &message, c.builtIn), c.status);
        const std::vector<std::pair<uint32_t, std::string>> lines = log.Take();
        bool errorLine = false;
        // Lower numbers are more severe, so this also counts levels above plain errors.
        for (const auto& line : lines)
            errorLine |= line.first <= kObdiiLogError;
        EXPECT_EQ(errorLine, c.logged);
        // back() must not be called on an empty vector; an empty pair stands in and fails a
        // comparison that expects a line.
        const Line last = lines.empty() ? Line() : lines.back();
        // The engine's own text of a failure is only checked for its start.
        if (c.status == kObdiiStatusScriptExecuteFailed) {
            // rfind() with position 0 can match nowhere but at the start, which makes it a prefix
            // test.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_EQ(last, Line(kObdiiLogError, "User script failed [CALC.TEST]: " + message));
        } else {
            EXPECT_EQ(message, c.message);
            // Without an expected error line the last line is left unchecked, since other levels
            // may have been logged.
            if (c.logged) {
                EXPECT_EQ(last, Line(kObdiiLogError, c.message));
            }
        }
    }

    ObdiiPidScript pid(&instance, Item(u"CALC.NONE", u""), false);
    PString message;
    // A null script is refused before anything runs, with a text of its own for the caller.
    EXPECT_EQ(pid.RunPublicScript(nullptr, message), kObdiiStatusPidScriptEmpty);
    EXPECT_EQ(Utf8(message), "Script is NULL");
}

TEST_F(PublicScriptTest, ScalingWritesTheValueThroughTheScriptAndStampsIt)
{
    // The script counts its own runs in the state value 'n': it reads n, stores n + 1 and scales
    // the old n. Three runs see n = 0, 1 and 2, so English becomes 0, 2, 4 and Metric 0, 3, 6.
    // This works only if the state survives from one run to the next.
    ObdiiPidScript* pid = AddScript(u"CALC.DOUBLE",
                                    u"var n = Obdii.PidState.IsDataValueSet('n') ? Obdii.PidState.GetDataValue('n') : 0;\n"
                                    u"Obdii.PidState.SetDataValue('n', n + 1);\n"
                                    u"Obdii.PidValue.English = n * 2;\n"
                                    u"Obdii.PidValue.Metric = n * 3;\n");
    for (int run = 0; run < 3; ++run) {
        uint64_t before = PTimeGetLocalMs();
        ASSERT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess);
        const PidValueRecord& value = pid->GetScaledValue();
        EXPECT_EQ(Utf8(value.UniqueId), "CALC.DOUBLE");
        EXPECT_EQ(value.PidValueType, 1u);
        EXPECT_EQ(value.EnglishValue, run * 2);
        EXPECT_EQ(value.MetricValue, run * 3);
        // Without a scan the stamp is the local clock's low 32 bits.
        EXPECT_GE(value.TimeStamp - static_cast<uint32_t>(before), 0u);
        // Unsigned subtraction stays right when the low 32 bits wrap between the two readings: a
        // stamp of 3 after 0xFFFFFFFE gives 5. The limit of 5000 ms leaves room for a slow
        // machine.
        EXPECT_LT(value.TimeStamp - static_cast<uint32_t>(before), 5000u);
    }
    // The first argument asks for freeze frame data, which a calculated parameter does not have.
    // The refusal must come before the script runs, as the next value shows.
    EXPECT_EQ(pid->ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);
    EXPECT_EQ(pid->ReadValue(false, 0), kObdiiStatusSuccess);
    // The fourth run sees n = 3, giving 3 * 2 = 6. Had the refused call run the script too, n
    // would be 4 and the value 8.
    EXPECT_EQ(pid->GetScaledValue().EnglishValue, 6);
}

TEST_F(PublicScriptTest, AFailedRunKeepsWhatTheScriptWroteBeforeItFailed)
{
    ObdiiPidScript* pid = AddScript(u"CALC.PART", u"Obdii.PidValue.English = 7; Obdii.PidValue.Metric = 8;");
    ASSERT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess);
    PString message;
    // This object serves to compile the second script; its own value record plays no part.
    ObdiiPidScript failing(&instance, Item(u"CALC.PART", u"Obdii.PidValue.English = 9; undefinedFunction();"),
                           false);
    // The same parameter running a script that fails half-way.
    PString error;
    ASSERT_EQ(failing.CompileScript(error), kObdiiStatusSuccess);
    EXPECT_EQ(pid->RunPublicScript(failing.GetCompiledScript(), message), kObdiiStatusScriptExecuteFailed);
    // Writes go straight into the record and are not rolled back: English holds the 9 written just
    // before the exception, Metric the 8 of the earlier run. A caller must look at the status
    // before using the value.
    EXPECT_EQ(pid->GetScaledValue().EnglishValue, 9);
    EXPECT_EQ(pid->GetScaledValue().MetricValue, 8);
}

TEST_F(PublicScriptTest, UserScriptsSeeOnlyTheStandardClassesAndTheirTree)
{
    // Names that are not in the tree read as undefined instead of failing, and the three type
    // names are joined into one string.
    EXPECT_EQ(Evaluate(u"typeof Obdii.RawValue + typeof Obdii.ThisPid + typeof Obdii.ScriptStatus"),
              "string:undefinedundefinedundefined");
    // The parts join without a separator: "1,2,3", then 2, then the JSON text, which explains the
    // "32" in the middle.
    EXPECT_EQ(Evaluate(u"[3, 1, 2].sort().join(',') + Math.max(1, 2) + JSON.stringify({a: 1})"),
              "string:1,2,32{\"a\":1}");

    // A runaway script ends like any failed run.
    instance.GetPublicScriptContext()->SetTimeoutMs(100);
    std::string message;
    EXPECT_EQ(Run(u"while (true) {}", &message), kObdiiStatusScriptExecuteFailed);
    // The engine's wording is left open, but the text must name the parameter that ran too long.
    EXPECT_NE(message.find("CALC.TEST"), std::string::npos) << message;
}

//------------------------------------------------------------------------------
// Required parameters

TEST_F(PublicScriptTest, FindRequiredPidsRunsGetRequiredPidsInModeTwo)
{
    // The %s takes the id of the needed parameter. The block at the end writes values in mode 0
    // only, so a run made for the search defines the function and skips the calculation.
    const char16_t* body = u"function GetRequiredPids() {\n"
                           u"    Obdii.AddRequiredPid('%s');\n"
                           u"    Obdii.ConsolePrint('mode ' + Obdii.ExecutionMode);\n"
                           u"}\n"
                           u"if (Obdii.ExecutionMode == 0) {\n"
                           u"    Obdii.PidValue.English = Obdii.ExecutionMode;\n"
                           u"    Obdii.PidValue.Metric = 0;\n"
                           u"}\n";
    // A chain: the economy needs the distance, which needs the speed.
    struct Link {
        const char16_t* id;
        const char16_t* needs;
    };
    // Each link names just its direct need. Neither needed parameter has been added by this test
    // when the search runs, so recording an id does not require that the parameter exists.
    const Link chain[] = {{u"CALC.ECONOMY", u"CALC.DISTANCE"}, {u"CALC.DISTANCE", u"SAE.VSS"}};
    for (const Link& link : chain) {
        PString source = PString::FromFormat(body, link.needs);
        ObdiiPidScript* pid = AddScript(link.id, std::u16string(source.GetText()));
        // Left over from an imagined earlier search. The list must hold exactly one id afterwards,
        // so the search has to empty it first.
        pid->AddRequiredPid(u"STALE");
        LogCapture log;
        ASSERT_EQ(pid->FindRequiredPids(), kObdiiStatusSuccess);
        ASSERT_EQ(pid->GetRequiredPidList().GetCount(), 1u);
        EXPECT_EQ(Utf8(pid->GetRequiredPidList().GetAt(0)), Utf8(PString(link.needs)));
        // The whole script ran first, skipping its body; the value it did
        // not write is no error there.
        std::vector<std::string> errors;
        // ConsolePrint() logs at error level, so its line passes this filter together with any
        // real error.
        for (const auto& line : log.Take())
            if (line.first <= kObdiiLogError)
                errors.push_back(line.second);
        // A single line shows three things: the function ran once, it ran in mode 2, and the
        // missing values raised no error.
        EXPECT_EQ(errors, std::vector<std::string>{"Script Output: mode 2"});
        // The flag must be reset when the search ends; a parameter stuck in it would not return to
        // mode 0.
        EXPECT_FALSE(pid->IsFindingRequiredPids());
        // Outside the search the body runs in mode 0.
        ASSERT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess);
        // The script stores ExecutionMode as its English value, so 0 confirms that a normal run
        // follows the search.
        EXPECT_EQ(pid->GetScaledValue().EnglishValue, 0);
    }
}

TEST_F(PublicScriptTest, FindRequiredPidsRefusesScriptsWithoutTheFunction)
{
    LogCapture log;
    ObdiiPidScript* silent = AddScript(u"CALC.SILENT", u"Obdii.ConsolePrint('ran');");
    // The source text does not contain the function's name, so the script is refused without being
    // run. That is why "ran" must be missing from the log below.
    EXPECT_EQ(silent->FindRequiredPids(), kObdiiStatusScriptExecuteFailed);
    std::vector<std::string> lines = log.TakeTexts();
    EXPECT_TRUE(Contains(lines, "User script CALC.SILENT does not implement the GetRequiredPids() function!"));
    EXPECT_FALSE(Contains(lines, "Script Output: ran"));

    // Named in a comment only: the call itself fails.
    ObdiiPidScript* named = AddScript(u"CALC.NAMED", u"// GetRequiredPids is missing\nvar x = 1;");
    // The name in the comment satisfies the text search, so the script does run. The failure comes
    // one step later, from calling a function that does not exist, and is logged with a prefix
    // that tells it from an ordinary run.
    EXPECT_EQ(named->FindRequiredPids(), kObdiiStatusScriptExecuteFailed);
    lines = log.TakeTexts();
    bool reported = false;
    for (const std::string& line : lines)
        reported |= line.rfind("User script (for GetRequiredPids) failed [CALC.NAMED]: ", 0) == 0;
    EXPECT_TRUE(reported);

    // Never compiled, so the search stops at the null script even though the source does have the
    // function.
    ObdiiPidScript uncompiled(&instance, Item(u"CALC.RAW", u"function GetRequiredPids() {}"), false);
    EXPECT_EQ(uncompiled.FindRequiredPids(), kObdiiStatusPidScriptEmpty);
    EXPECT_TRUE(Contains(log.TakeTexts(), "ObdiiPidScript::FindRequiredPids() pScript is NULL!"));
}

//------------------------------------------------------------------------------
// The Obdii tree

TEST_F(PublicScriptTest, PropertiesOfTheTree)
{
    LogCapture log;
    EXPECT_EQ(Evaluate(u"Obdii.ScriptApiVersion"), "number:5");
    // The comma expression assigns first and then reads. The write is ignored without an error,
    // unlike the writes refused in the table below.
    EXPECT_EQ(Evaluate(u"(Obdii.ScriptApiVersion = 7, Obdii.ScriptApiVersion)"), "number:5");
    EXPECT_EQ(Evaluate(u"Obdii.ExecutionMode"), "number:0");

    struct Refusal {
        const char16_t* script;
        const char* line;
    };
    // Properties are looked up by number, so a write to a read-only name and an index without a
    // property end in the same message. CurrentFrame is id 1 and ExecutionMode id 2, while 3, 9
    // and -1 name nothing. The last two rows are refused for the type of the value, and TimeStamp
    // turns down a fraction instead of rounding it.
    const Refusal refusals[] = {
        {u"Obdii.CurrentFrame = 3;", "ERROR: (Obdii) Invalid property id: 1"},
        {u"Obdii.ExecutionMode = 2;", "ERROR: (Obdii) Invalid property id: 2"},
        {u"var x = Obdii[3];", "ERROR: (Obdii) Invalid property id: 3"},
        {u"Obdii.PidValue[9] = 1;", "ERROR: (PidValue) Invalid property id: 9"},
        {u"var x = Obdii.PidState[-1];", "ERROR: (PidState) Invalid property id: -1"},
        {u"Obdii.PidValue.English = true;", "Script Error: Obdii.PidValue.English only takes a string or a number!"},
        {u"Obdii.PidValue.TimeStamp = 2.5;", "Script Error: Obdii.PidValue.TimeStamp only takes an integer!"},
    };
    for (const Refusal& r : refusals) {
        // Drops the lines of the previous case, so a match must come from this one.
        log.Take();
        EXPECT_EQ(Run(r.script), kObdiiStatusScriptExecuteFailed) << Utf8(r.script);
        EXPECT_TRUE(Contains(log.TakeTexts(), r.line)) << Utf8(r.script);
    }
}

TEST_F(PublicScriptTest, PidValueFlagsFollowTheWrites)
{
    // The steps of a run are made by hand here, so that the flags can be read between them.
    ObdiiPublicScriptObject* global = instance.GetPublicScriptObject();
    ObdiiPidScript* pid = AddScript(u"CALC.FLAGS", u"Obdii.PidValue.English = 4; Obdii.PidValue.TimeStamp = 77;");
    PString message;
    global->SetCurrentScript(pid);
    global->SetMetricSet(true);
    // Making a parameter current starts both flags afresh.
    global->SetCurrentScript(pid);
    EXPECT_FALSE(global->IsMetricSet());
    PScriptContext* context = instance.GetPublicScriptContext();
    PScriptObject scope;
    // The script runs in a new scope whose prototype is the shared object: names such as Obdii are
    // found through the prototype, while the scope itself is new for this run.
    ASSERT_TRUE(scope.CreateWithPrototype(context, global));
    ASSERT_TRUE(context->Execute(pid->GetCompiledScript(), &scope));
    EXPECT_TRUE(global->IsEnglishSet());
    // TimeStamp is a property of the same object, yet writing it must not count as setting the
    // Metric value.
    EXPECT_FALSE(global->IsMetricSet());
    // Running the script directly skips the stamping that follows a normal run, so the script's
    // own 77 remains.
    EXPECT_EQ(pid->GetScaledValue().TimeStamp, 77u);
    // The shared object was given a plain pointer to the parameter; resetting it leaves none
    // behind when the test ends.
    global->SetCurrentScript(nullptr);
}

TEST_F(PublicScriptTest, HostRequestsCarryTheirCodeTextAndFrame)
{
    // Records the code, the text and the extra argument of each request, and answers from a map
    // keyed by request code. A code without an entry gets no answer.
    StubHost host(instance);
    struct Case {
        const char16_t* expression;
        HostCall call;
    };
    // The frame argument is normalised before it reaches the host: a missing one becomes -1, a
    // negative one such as -5 becomes 0, and 4000000000 is limited to 2147483647, the largest
    // signed 32-bit value. GetVehicleSetting() sends code 12 when units are given and 13 when they
    // are not, so the host need not interpret an empty text.
    const Case cases[] = {
        {u"Obdii.CurrentFrame", {1, "", ""}},
        {u"Obdii.GetPidValueEnglish('SAE.VSS')", {2, "SAE.VSS", "frame -1"}},
        {u"Obdii.GetPidValueMetric('SAE.VSS', 3)", {3, "SAE.VSS", "frame 3"}},
        {u"Obdii.GetPidValueEnglish('SAE.RPM', -5)", {2, "SAE.RPM", "frame 0"}},
        {u"Obdii.GetPidValueMetric('SAE.RPM', 4000000000)", {3, "SAE.RPM", "frame 2147483647"}},
        {u"Obdii.GetPidMinValueEnglish('A')", {4, "A", ""}},
        {u"Obdii.GetPidMinValueMetric('A')", {5, "A", ""}},
        {u"Obdii.GetPidMaxValueEnglish('A')", {6, "A", ""}},
        {u"Obdii.GetPidMaxValueMetric('A')", {7, "A", ""}},
        {u"Obdii.GetPidAverageValueEnglish('A')", {8, "A", ""}},
        {u"Obdii.GetPidAverageValueMetric('A')", {9, "A", ""}},
        {u"Obdii.GetPidTimeStamp('SAE.VSS', 2)", {10, "SAE.VSS", "frame 2"}},
        {u"Obdii.GetPidTimeStamp('SAE.VSS')", {10, "SAE.VSS", "frame -1"}},
        {u"Obdii.GetUnitFormatSetting('Speed')", {11, "Speed", ""}},
        {u"Obdii.GetVehicleSetting('Fuel tank capacity', 'Liters')", {12, "Fuel tank capacity", "text Liters"}},
        {u"Obdii.GetVehicleSetting('Fuel tank capacity')", {13, "Fuel tank capacity", "text "}},
        {u"Obdii.GetVehicleSettingUnits('Wheel circumference')", {14, "Wheel circumference", ""}},
    };
    // CurrentFrame is the one request in the table that cannot do without an answer; missing it
    // fails the run instead of giving null.
    host.answers[1] = HostAnswer{1, 42};
    for (const Case& c : cases) {
        host.calls.clear();
        std::string result = Evaluate(c.expression);
        // Asserted, not expected, because the lines below index the first call and must not do so
        // on an empty list.
        ASSERT_EQ(host.calls.size(), 1u) << Utf8(c.expression);
        EXPECT_EQ(host.calls[0].request, c.call.request) << Utf8(c.expression);
        EXPECT_EQ(host.calls[0].id, c.call.id) << Utf8(c.expression);
        EXPECT_EQ(host.calls[0].extra, c.call.extra) << Utf8(c.expression);
        EXPECT_EQ(result, c.call.request == 1 ? "number:42" : "null") << Utf8(c.expression);
    }

    // The answer's kind decides the script value; another kind is no answer.
    struct Answer {
        // The first number is the kind: 1 takes the integer, 2 the floating point number, 3 the
        // text.
        HostAnswer answer;
        const char* seen;
    };
    // The text keeps its trailing space, so answers are not trimmed. Kind 4 carries a 5 that must
    // be ignored: an unknown kind is treated like kind 0, as no answer.
    const Answer answers[] = {
        {{1, -12}, "number:-12"},
        {{2, 0, 1.25}, "number:1.25"},
        {{3, 0, 0.0, "P0123 "}, "string:P0123 "},
        {{4, 5}, "null"},
        {{0}, "null"},
    };
    for (const Answer& a : answers) {
        // Key 2 is the request code of GetPidValueEnglish(), the call evaluated next.
        host.answers[2] = a.answer;
        EXPECT_EQ(Evaluate(u"Obdii.GetPidValueEnglish('X')"), a.seen);
    }
    // With the answer gone the property read fails the script, where the function calls above give
    // null.
    host.answers.erase(1);
    EXPECT_EQ(Evaluate(u"Obdii.CurrentFrame"), "(failed)");
}

TEST_F(PublicScriptTest, WithoutAHostEveryRequestIsNull)
{
    // These functions share one rule: without a host the script gets null and goes on, so it can
    // test for a missing value itself.
    for (const char16_t* expression :
         {u"Obdii.GetPidValueEnglish('A')", u"Obdii.GetPidMaxValueMetric('A')", u"Obdii.GetPidTimeStamp('A', 1)",
          u"Obdii.GetUnitFormatSetting('Speed')", u"Obdii.GetVehicleSetting('A', 'B')",
          u"Obdii.GetVehicleSettingUnits('A')"})
        EXPECT_EQ(Evaluate(expression), "null") << Utf8(expression);
    LogCapture log;
    // The exception to that rule: reading CurrentFrame without a host ends the run and logs the
    // reason.
    EXPECT_EQ(Run(u"var f = Obdii.CurrentFrame;"), kObdiiStatusScriptExecuteFailed);
    EXPECT_TRUE(Contains(log.TakeTexts(), "Script Error [CALC.TEST]: Obdii.CurrentFrame is not available!"));
}

TEST_F(PublicScriptTest, ExtractArrayElementFromString)
{
    struct Case {
        const char16_t* call;
        const char* result;
    };
    // An empty element gives an empty string, while an index past the end gives null, so a script
    // can tell the two apart. The separator may be longer than one character and is
    // case-sensitive. An empty separator leaves the whole string as element 0. The index
    // 4294967295 is the largest unsigned 32-bit value: it is accepted and must not wrap round to a
    // valid element.
    const Case cases[] = {
        {u"'a,b,c', ',', 0", "string:a"},         {u"'a,b,c', ',', 1", "string:b"},
        {u"'a,b,c', ',', 2", "string:c"},         {u"'a,b,c', ',', 3", "null"},
        {u"'a,,c', ',', 1", "string:"},           {u"'a::b::c', '::', 2", "string:c"},
        {u"'aXb', 'x', 1", "null"},               {u"'', ',', 0", "string:"},
        {u"'abc', '', 0", "string:abc"},          {u"'abc', '', 1", "null"},
        {u"'a,b', ',', 4294967295", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evaluate(u"Obdii.ExtractArrayElementFromString(" + std::u16string(c.call) + u")"), c.result)
            << Utf8(c.call);
}

TEST_F(PublicScriptTest, EveryRefusedCallPrintsItsLineAndFailsTheRun)
{
    struct Refusal {
        const char16_t* call;
        const char* line;
    };
    // Arguments are not converted: '1' is no integer, 1 is no bool, and null is no string.
    // Persistence levels -1 and 3 lie just outside the range 0 to 2. The doubled backslash hands
    // the script an escape of its own, so the tag contains a real tab.
    const Refusal refusals[] = {
        {u"Obdii.ConsolePrint()", "Script Error: Obdii.ConsolePrint() needs at least one parameter!"},
        {u"Obdii.GetCurrentTime(1)", "Script Error [CALC.TEST]: Obdii.GetCurrentTime() does not take any parameters!"},
        {u"Obdii.ExtractArrayElementFromString('a', ',')",
         "Script Error [CALC.TEST]: Obdii.ExtractArrayElementFromString() requires exactly three parameters!"},
        {u"Obdii.ExtractArrayElementFromString(1, ',', 0)",
         "Script Error [CALC.TEST]: Obdii.ExtractArrayElementFromString() must take a string for the first parameter!"},
        {u"Obdii.ExtractArrayElementFromString('a', 1, 0)",
         "Script Error [CALC.TEST]: Obdii.ExtractArrayElementFromString() must take a string for the second "
         "parameter!"},
        {u"Obdii.ExtractArrayElementFromString('a', ',', -1)",
         "Script Error [CALC.TEST]: Obdii.ExtractArrayElementFromString() must take a positive integer value for the "
         "third parameter!"},
        {u"Obdii.ExtractArrayElementFromString('a', ',', 1.5)",
         "Script Error [CALC.TEST]: Obdii.ExtractArrayElementFromString() must take a positive integer value for the "
         "third parameter!"},
        {u"Obdii.GetPidValueEnglish()", "Script Error [CALC.TEST]: Obdii.GetPidValueEnglish() needs at least one parameter!"},
        {u"Obdii.GetPidValueEnglish('A', 1, 2)",
         "Script Error [CALC.TEST]: Obdii.GetPidValueEnglish() only takes max two parameters!"},
        {u"Obdii.GetPidValueEnglish(1)",
         "Script Error [CALC.TEST]: Obdii.GetPidValueEnglish() must take a string for the first parameter!"},
        {u"Obdii.GetPidValueEnglish('A', 2.5)",
         "Script Error [CALC.TEST]: Obdii.GetPidValueEnglish() must take an integer for the second parameter!"},
        {u"Obdii.GetPidValueMetric()", "Script Error [CALC.TEST]: Obdii.GetPidValueMetric() needs at least one parameter!"},
        {u"Obdii.GetPidValueMetric('A', 1, 2)",
         "Script Error [CALC.TEST]: Obdii.GetPidValueMetric() only takes max two parameters!"},
        {u"Obdii.GetPidValueMetric(null)",
         "Script Error [CALC.TEST]: Obdii.GetPidValueMetric() must take a string for the first parameter!"},
        {u"Obdii.GetPidValueMetric('A', '1')",
         "Script Error [CALC.TEST]: Obdii.GetPidValueMetric() must take an integer for the second parameter!"},
        {u"Obdii.GetPidTimeStamp()", "Script Error [CALC.TEST]: Obdii.GetPidTimeStamp() needs at least one parameter!"},
        {u"Obdii.GetPidTimeStamp('A', 1, 2)",
         "Script Error [CALC.TEST]: Obdii.GetPidTimeStamp() only takes max two parameters!"},
        {u"Obdii.GetPidTimeStamp(true)",
         "Script Error [CALC.TEST]: Obdii.GetPidTimeStamp() must take a string for the first parameter!"},
        {u"Obdii.GetPidTimeStamp('A', true)",
         "Script Error [CALC.TEST]: Obdii.GetPidTimeStamp() must take an integer for the second parameter!"},
        {u"Obdii.GetPidMinValueEnglish()", "Script Error [CALC.TEST]: Obdii.GetPidMinValueEnglish() needs one string parameter!"},
        {u"Obdii.GetPidMinValueMetric(1)", "Script Error [CALC.TEST]: Obdii.GetPidMinValueMetric() needs one string parameter!"},
        {u"Obdii.GetPidMaxValueEnglish('A', 'B')",
         "Script Error [CALC.TEST]: Obdii.GetPidMaxValueEnglish() needs one string parameter!"},
        {u"Obdii.GetPidMaxValueMetric(1)", "Script Error [CALC.TEST]: Obdii.GetPidMaxValueMetric() needs one string parameter!"},
        {u"Obdii.GetPidAverageValueEnglish(1)",
         "Script Error [CALC.TEST]: Obdii.GetPidAverageValueEnglish() needs one string parameter!"},
        {u"Obdii.GetPidAverageValueMetric()",
         "Script Error [CALC.TEST]: Obdii.GetPidAverageValueMetric() needs one string parameter!"},
        {u"Obdii.IsPidSupported()", "Script Error [CALC.TEST]: Obdii.IsPidSupported() requires exactly one string parameter!"},
        {u"Obdii.AddRequiredPid(5)", "Script Error [CALC.TEST]: Obdii.AddRequiredPid() needs one string parameter!"},
        {u"Obdii.GetUnitFormatSetting()", "Script Error [CALC.TEST]: Obdii.GetUnitFormatSetting() needs one string parameter!"},
        {u"Obdii.GetVehicleSetting()", "Script Error [CALC.TEST]: Obdii.GetVehicleSetting() needs at least one parameter!"},
        {u"Obdii.GetVehicleSetting('A', 'B', 'C')",
         "Script Error [CALC.TEST]: Obdii.GetVehicleSetting() only takes max two parameters!"},
        {u"Obdii.GetVehicleSetting(1)",
         "Script Error [CALC.TEST]: Obdii.GetVehicleSetting() must take a string for the first parameter!"},
        {u"Obdii.GetVehicleSetting('A', 1)",
         "Script Error [CALC.TEST]: Obdii.GetVehicleSetting() must take a string for the second parameter!"},
        {u"Obdii.GetVehicleSettingUnits()",
         "Script Error [CALC.TEST]: Obdii.GetVehicleSettingUnits() needs one string parameter!"},
        {u"Obdii.PidState.GetDataValue()",
         "Script Error [CALC.TEST]: Obdii.PidState.GetDataValue() requires exactly one string parameter!"},
        {u"Obdii.PidState.SetDataValue('a')",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() requires at least two parameters!"},
        {u"Obdii.PidState.SetDataValue('a', 1, 0, 't', 5)",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() accepts no more than four parameters!"},
        {u"Obdii.PidState.SetDataValue(1, 1)",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() must take a string for the first parameter!"},
        {u"Obdii.PidState.SetDataValue('a', true)",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() must take a string or a number for the second "
         "parameter!"},
        {u"Obdii.PidState.SetDataValue('a', 1, '0')",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() must take a number for the third parameter!"},
        {u"Obdii.PidState.SetDataValue('a', 1, 0, 7)",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() must take a string for the fourth parameter!"},
        {u"Obdii.PidState.SetDataValue('a', 1, 3)",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() does not support the supplied persistence level!"},
        {u"Obdii.PidState.SetDataValue('a', 1, -1)",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() does not support the supplied persistence level!"},
        {u"Obdii.PidState.SetDataValue('a', 1, 0, 'Trip, Fuel')",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() does not allow whitespace in the tags!"},
        {u"Obdii.PidState.SetDataValue('a', 1, 0, 'Trip\\tFuel')",
         "Script Error [CALC.TEST]: Obdii.PidState.SetDataValue() does not allow whitespace in the tags!"},
        {u"Obdii.PidState.ClearDataValue()",
         "Script Error [CALC.TEST]: Obdii.PidState.ClearDataValue() requires at least one parameter!"},
        {u"Obdii.PidState.ClearDataValue('a', true, 1)",
         "Script Error [CALC.TEST]: Obdii.PidState.ClearDataValue() accepts no more than two parameters!"},
        {u"Obdii.PidState.ClearDataValue(1)",
         "Script Error [CALC.TEST]: Obdii.PidState.ClearDataValue() must take a string for the first parameter!"},
        {u"Obdii.PidState.ClearDataValue('a', 1)",
         "Script Error [CALC.TEST]: Obdii.PidState.ClearDataValue() must take a bool for the second parameter!"},
        {u"Obdii.PidState.IsDataValueSet(1)",
         "Script Error [CALC.TEST]: Obdii.PidState.IsDataValueSet() requires exactly one string parameter!"},
    };
    LogCapture log;
    for (const Refusal& r : refusals) {
        log.Take();
        std::string message;
        EXPECT_EQ(Run(std::u16string(r.call) + u";", &message), kObdiiStatusScriptExecuteFailed) << Utf8(r.call);
        std::vector<std::pair<uint32_t, std::string>> lines = log.Take();
        bool found = false;
        // The refusal is searched for among all lines, because the failed run logs a line of its
        // own as well. Level and text must both match exactly.
        for (const auto& line : lines)
            found |= line.first == kObdiiLogError && line.second == r.line;
        EXPECT_TRUE(found) << Utf8(r.call);
    }

    // Quietly refused: nothing to print.
    EXPECT_EQ(Run(u"Obdii.TracePrint();"), kObdiiStatusScriptExecuteFailed);
    EXPECT_EQ(Run(u"Obdii.DebugPrint();"), kObdiiStatusScriptExecuteFailed);
}

TEST_F(PublicScriptTest, PrintFunctionsNameBuiltInScripts)
{
    LogCapture log;
    ObdiiSetScriptPrintEnabled(true);
    std::vector<std::string> printed;
    // The print callback is a plain function pointer, so its lambda cannot capture the vector. A
    // static pointer can be used without capture and leads it there.
    static std::vector<std::string>* s_Printed = nullptr;
    s_Printed = &printed;
    ObdiiSetScriptPrintCallback([](const PChar* text) { s_Printed->push_back(Utf8(PString(text))); });

    ObdiiPidScript* user = AddScript(u"CALC.USER", u"Obdii.ConsolePrint('a', 1, true); Obdii.TracePrint('t', 2); "
                                                   u"Obdii.DebugPrint('d'); Obdii.BreakPoint();");
    // One text lacks the parameter's id and the other begins with it, to test when the id is put
    // in front.
    ObdiiPidScript* builtIn = AddScript(u"CALC.BUILTIN", u"Obdii.ConsolePrint('plain'); "
                                                         u"Obdii.ConsolePrint('CALC.BUILTIN named');",
                                        true);
    PString message;
    user->RunPublicScript(user->GetCompiledScript(), message);
    builtIn->RunPublicScript(builtIn->GetCompiledScript(), message);
    std::vector<std::pair<uint32_t, std::string>> lines = log.Take();
    // Looks for level and text together, since the three print functions differ in the level they
    // log with.
    auto has = [&](uint32_t level, const std::string& text) {
        for (const auto& line : lines)
            if (line.first == level && line.second == text)
                return true;
        return false;
    };
    // The arguments are joined without separators: 'a', 1 and true become "a1true". A user
    // script's output carries no parameter id.
    EXPECT_TRUE(has(kObdiiLogError, "Script Output: a1true"));
    EXPECT_TRUE(has(kObdiiLogInfo, "Script Output: d"));
    EXPECT_TRUE(has(kObdiiLogError, "CALC.BUILTIN: plain"));
    // The text already names the parameter, so the id is not added a second time.
    EXPECT_TRUE(has(kObdiiLogError, "CALC.BUILTIN named"));
    // The carried script wrote no value: script trace says so, nothing else.
    EXPECT_EQ(printed, (std::vector<std::string>{"Script Output: t2",
                                                 "CALC.BUILTIN: No value: the script's inputs are missing."}));

    // Must happen before the test returns: s_Printed points at a local vector, and a later call
    // would write through a dangling pointer.
    ObdiiSetScriptPrintCallback(nullptr);
    ObdiiSetScriptPrintEnabled(false);
}

// A scan with a chosen start time and nothing else, enough for the functions that count from the
// start of a scan.
class ScanFrom : public ObdiiScanMode {
public:
    explicit ScanFrom(uint64_t time) : ObdiiScanMode(nullptr) { SetCurrentTime(time); }
};

TEST_F(PublicScriptTest, CurrentTimeCountsFromTheRunningScan)
{
    // With no scan running there is no start to count from, and the script gets 0 instead of an
    // error.
    EXPECT_EQ(Evaluate(u"Obdii.GetCurrentTime()"), "number:0");
    // A start 5000 ms in the past makes the elapsed time at least 5000 at once, without waiting.
    // The upper limit of 10000 allows for a slow run.
    instance.SetScanMode(new ScanFrom(PTimeGetLocalMs() - 5000));
    std::string seen = Evaluate(u"Obdii.GetCurrentTime()");
    ASSERT_EQ(seen.rfind("number:", 0), 0u) << seen;
    // Skips the seven characters of "number:"; the assertion above makes sure that they are there.
    double elapsed = std::stod(seen.substr(7));
    EXPECT_GE(elapsed, 5000);
    EXPECT_LT(elapsed, 10000);

    // The run's value is stamped from the same start.
    ObdiiPidScript* pid = AddScript(u"CALC.STAMP", u"Obdii.PidValue.English = 1; Obdii.PidValue.Metric = 1;");
    ASSERT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess);
    // With a scan running the stamp counts from its start, so it is small; without one it is taken
    // from the local clock.
    EXPECT_GE(pid->GetScaledValue().TimeStamp, 5000u);
    EXPECT_LT(pid->GetScaledValue().TimeStamp, 10000u);
    instance.SetScanMode(nullptr);
}

TEST_F(PublicScriptTest, IsPidSupportedLooksInTheParameterList)
{
    AddScript(u"CALC.PRESENT", u"var x = 1;");
    EXPECT_EQ(Evaluate(u"Obdii.IsPidSupported('CALC.PRESENT')"), "boolean:true");
    // An id that is not in the list gives false, not null or a failed run.
    EXPECT_EQ(Evaluate(u"Obdii.IsPidSupported('CALC.ABSENT')"), "boolean:false");
}

//------------------------------------------------------------------------------
// State values

TEST_F(PublicScriptTest, StateValuesKeepTheirKind)
{
    struct Case {
        const char16_t* set;
        const char* read;
        // The kind the value must be stored as. The script sees an integer and a float alike as a
        // number, so this can be checked only from outside.
        uint32_t type;
    };
    // Whole numbers from 0 up are stored as unsigned integers, so 4000000000 fits although it
    // exceeds the signed range. -1 does not fit and is stored as a float, yet the script still
    // reads -1 back.
    const Case cases[] = {
        {u"Obdii.PidState.SetDataValue('v', 3)", "number:3", kObdiiStateValueInt},
        {u"Obdii.PidState.SetDataValue('v', 4000000000)", "number:4000000000", kObdiiStateValueInt},
        {u"Obdii.PidState.SetDataValue('v', 2.5)", "number:2.5", kObdiiStateValueFloat},
        {u"Obdii.PidState.SetDataValue('v', -1)", "number:-1", kObdiiStateValueFloat},
        {u"Obdii.PidState.SetDataValue('v', 'text')", "string:text", kObdiiStateValueString},
    };
    for (const Case& c : cases) {
        ObdiiPidScript* pid = AddScript(u"CALC.STATE", std::u16string(c.set) +
                                                           u";\nvar v = Obdii.PidState.GetDataValue('v');\n"
                                                           u"Obdii.PidValue.English = typeof v + ':' + String(v);\n"
                                                           u"Obdii.PidValue.Metric = 0;\n");
        // The script writes the type and the text of the value it read into its English value,
        // which carries them out to the check.
        ASSERT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess) << Utf8(c.set);
        EXPECT_EQ(Utf8(pid->GetScaledValue().EnglishValueString), c.read) << Utf8(c.set);
        // What the record keeps for saving.
        uint32_t integer = 0;
        double number = 0;
        PString text;
        // Calls the getter of the expected kind alone and takes its success as proof that the
        // value was stored as that kind.
        bool kept = c.type == kObdiiStateValueInt     ? pid->GetDataValueInt(u"v", integer) == kObdiiStatusSuccess
                    : c.type == kObdiiStateValueFloat ? pid->GetDataValueFloat(u"v", number) == kObdiiStatusSuccess
                                                      : pid->GetDataValueString(u"v", text) == kObdiiStatusSuccess;
        EXPECT_TRUE(kept) << Utf8(c.set);
    }
    // A name that was never set reads as null and does not fail the run, so a script can use a
    // value before its first write.
    EXPECT_EQ(Evaluate(u"Obdii.PidState.GetDataValue('never')"), "null");
    EXPECT_EQ(Evaluate(u"Obdii.PidState.IsDataValueSet('never')"), "boolean:false");
}

TEST_F(PublicScriptTest, StateValuesCarryLevelAndTagsAndClearByTag)
{
    // The level 2.9 is truncated to 2, not rounded to 3, which would be refused. 'distance'
    // carries two tags, 'count' has level 1 and no tags.
    ObdiiPidScript* trip = AddScript(u"CALC.TRIP", u"Obdii.PidState.SetDataValue('distance', 12.5, 2.9, 'Trip,Fuel');\n"
                                                   u"Obdii.PidState.SetDataValue('count', 1, 1);\n");
    ObdiiPidScript* other = AddScript(u"CALC.OTHER", u"Obdii.PidState.SetDataValue('used', 3, 0, 'Fuel');");
    // Sets a value tagged 'Fuel' and clears that tag at once. The flag true limits the clearing to
    // this parameter's own values.
    ObdiiPidScript* clearer = AddScript(u"CALC.CLEAR", u"Obdii.PidState.SetDataValue('own', 1, 0, 'Fuel');\n"
                                                       u"Obdii.PidState.ClearDataValue('Fuel', true);");
    PString message;
    trip->RunPublicScript(trip->GetCompiledScript(), message);
    other->RunPublicScript(other->GetCompiledScript(), message);
    // Must run last: 'used' and 'distance' carry the tag 'Fuel' too and have to exist by now, or
    // their survival would prove nothing.
    clearer->RunPublicScript(clearer->GetCompiledScript(), message);
    // Only its own values went.
    EXPECT_FALSE(clearer->IsDataValueSet(u"own"));
    EXPECT_TRUE(other->IsDataValueSet(u"used"));

    // Saved per level: the truncated level 2 holds the distance with its tags.
    PXmlTinyXml document(PXML_TEXT_UTF16);
    ASSERT_TRUE(document.LoadFromString(u"<pid unique_id=\"CALC.TRIP\"/>"));
    // Asks for level 2 alone. 'count' was stored with level 1, so it must not appear in the saved
    // text.
    trip->SaveStateValues(&document, document.GetRootElement(), 2);
    PString saved;
    ASSERT_TRUE(document.SaveToString(saved));
    EXPECT_NE(Utf8(saved).find("name=\"distance\""), std::string::npos) << Utf8(saved);
    EXPECT_NE(Utf8(saved).find("Trip,Fuel"), std::string::npos) << Utf8(saved);
    EXPECT_EQ(Utf8(saved).find("count"), std::string::npos) << Utf8(saved);

    // Without the flag the tags clear every parameter.
    ObdiiPidScript* all = AddScript(u"CALC.ALL", u"Obdii.PidState.ClearDataValue(' Trip ');");
    all->RunPublicScript(all->GetCompiledScript(), message);
    EXPECT_FALSE(trip->IsDataValueSet(u"distance"));
    // 'count' has no tags and 'used' has only 'Fuel', so clearing 'Trip' leaves both in place.
    EXPECT_TRUE(trip->IsDataValueSet(u"count"));
    EXPECT_TRUE(other->IsDataValueSet(u"used"));
}

}  // namespace
