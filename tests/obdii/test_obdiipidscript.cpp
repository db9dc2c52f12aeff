/*
 * Runs small JavaScript texts as the scripts of OBD-II parameters and checks what comes back: the
 * status, the scaled value and the log lines. A test adds a parameter to the instance's list,
 * gives it a raw reply and script texts by slot, compiles them and then runs a step. During the
 * run the instance's script object holds the current parameter and a raw value of its own, and
 * scripts reach both through the global Obdii. Scripts must be compiled before a step can use
 * them, and the tests that check log lines empty the capture between cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <js/friend/ErrorMessages.h>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscriptobject.h"
#include "obdii/obdiivehicleselection.h"
#include "obdii/pscriptengine.h"
#include "pidtestkit.h"

using pidtest::LogCapture;
using pidtest::Raw;
using pidtest::ScriptedInstance;
using pidtest::TestPid;
using pidtest::Utf8;

namespace {

// Adds shortcuts to the scripted instance for tests that run many short texts on one parameter.
// RunConversion reports the status of a run, while Evaluate reports the text of a single
// expression.
class PidScriptTest : public ScriptedInstance {
protected:
    // A parameter of the instance's list (the list owns it).
    TestPid* AddPid(const char16_t* uniqueId)
    {
        TestPid* pid = new TestPid(&instance, uniqueId);
        instance.GetPidList()->Add(pid);
        return pid;
    }

    // Compiles the text as the parameter's conversion script, runs it and
    // forgets it again.
    ObdiiStatusCode RunConversion(TestPid* pid, const std::u16string& source)
    {
        pid->SetScript(kObdiiPidScriptConversion, PString(source.c_str()));
        ObdiiStatusCode status = pid->CompileScripts();
        // A text that does not compile is not run, so the caller gets the compile status instead
        // of one left by a script.
        if (status == kObdiiStatusSuccess)
            status = pid->RunScaleValue();
        // CompileScripts leaves a slot alone once it is compiled, so the script is dropped on the
        // success and failure paths alike before the next text arrives.
        pid->ForgetScripts();
        return status;
    }

    // The text of the expression as a script sees it, through a run that
    // succeeds; "(failed)" when the run does not.
    std::string Evaluate(TestPid* pid, const std::u16string& expression)
    {
        // String() turns the result into text, so it lands in EnglishValueString whatever type the
        // expression had: 31 is read back as "31". The status is written last, so an expression
        // that ends the run early cannot leave success behind.
        std::u16string source =
            u"Obdii.PidValue.English = String(" + expression + u"); Obdii.ScriptStatus = Obdii.Status.Success;";
        // The post-scan slot is only a carrier here. RunScript gets the compiled script directly,
        // so neither RunPostScan nor its default takes part.
        pid->SetScript(kObdiiPidScriptPostScan, PString(source.c_str()));
        std::string text = "(not compiled)";
        // The two texts in parentheses keep a syntax error apart from a failed run when an
        // expectation does not match.
        if (pid->CompileScripts() == kObdiiStatusSuccess) {
            bool ok = pid->RunScript(pid->GetCompiled(kObdiiPidScriptPostScan)) == kObdiiStatusSuccess;
            text = ok ? Utf8(pid->GetScaledValue().EnglishValueString) : "(failed)";
        }
        pid->ForgetScripts();
        return text;
    }
};

TEST_F(PidScriptTest, ConversionScriptScalesTheRawReplyInBothUnitSystems)
{
    // The reply 0x1A 0xF8 is 26 * 256 + 248 = 6904, and a quarter of that is the expected 1726.
    TestPid* pid = AddPid(u"SAE.RPM");
    pid->SetRawValue(Raw({0x1A, 0xF8}));
    pid->SetScript(kObdiiPidScriptConversion,
                   u"var rpm = (Obdii.RawValue.GetByte(0) * 256 + Obdii.RawValue.GetByte(1)) / 4;\n"
                   u"Obdii.PidValue.English = rpm;\n"
                   u"Obdii.PidValue.Metric = rpm;\n"
                   u"Obdii.ScriptStatus = Obdii.Status.Success;\n");
    ASSERT_EQ(pid->CompileScripts(), kObdiiStatusSuccess);
    // Compiling happens once and running twice, which shows that a compiled script can be reused
    // and that the first run leaves nothing that disturbs the second.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess);
        const PidValueRecord& value = pid->GetScaledValue();
        EXPECT_EQ(Utf8(value.UniqueId), "SAE.RPM");
        // Type 1 marks a numeric value; a string written last would give 2.
        EXPECT_EQ(value.PidValueType, 1u);
        EXPECT_EQ(value.EnglishValue, 1726);
        EXPECT_EQ(value.MetricValue, 1726);
        // The current parameter is set only for the length of a run, so the script object must not
        // still point at it afterwards.
        EXPECT_EQ(instance.GetPidScriptObject()->GetPid(), nullptr);
    }
}

TEST_F(PidScriptTest, TheStatusTheScriptLeavesIsTheResult)
{
    LogCapture log;
    struct Case {
        const char16_t* source;
        ObdiiStatusCode result;
        std::vector<std::string> lines;
    };
    // A status other than 0 is handed back unchanged with one log line. A run that breaks off
    // gives 407 even when the script had already stored 0. The result of 4 / 2 counts as an
    // integer because its value is whole, while 2.5 is refused. In the exception line, TEST.PID(2)
    // is the parameter's id and the script line of the throw, which stands after the line break.
    const Case cases[] = {
        {u"Obdii.ScriptStatus = Obdii.Status.Success;", 0, {}},
        {u"Obdii.PidValue.English = 1; Obdii.PidValue.Metric = 1;", 10, {"Script did not succeed, status: 10"}},
        {u"Obdii.ScriptStatus = 42;", 42, {"Script did not succeed, status: 42"}},
        {u"Obdii.ScriptStatus = 4 / 2;", 2, {"Script did not succeed, status: 2"}},
        // Every run starts at 10, whatever the last one left.
        {u"if (Obdii.ScriptStatus === Obdii.Status.Error) Obdii.ScriptStatus = 0;", 0, {}},
        {u"Obdii.ScriptStatus = 0;\nthrow new Error('boom');", 407,
         {"Script failed: TEST.PID(2) : EXCEPTION " + std::to_string(JSMSG_UNCAUGHT_EXCEPTION) +
          ": uncaught exception: Error: boom"}},
        {u"Obdii.ScriptStatus = 0; Obdii.ScriptStatus = 2.5;", 407,
         {"Script Error: Obdii.ScriptStatus only takes an integer!", "Script failed: "}},
    };
    TestPid* pid = AddPid(u"TEST.PID");
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.source));
        // Plants a stale status. If the run did not start from 10, the case that writes no status
        // would return 42.
        pid->SetScriptStatus(42);
        EXPECT_EQ(RunConversion(pid, c.source), c.result);
        // Taking the texts also empties the capture, so the next case is compared with its own
        // lines alone.
        EXPECT_EQ(log.TakeTexts(), c.lines);
        EXPECT_EQ(instance.GetPidScriptObject()->GetPid(), nullptr);
    }
}

TEST_F(PidScriptTest, EachStepRunsItsScriptOrFallsBackOnItsDefault)
{
    LogCapture log;
    TestPid* pid = AddPid(u"TEST.PID");
    pid->SetDataType(kObdiiDataTypeUnm);
    pid->SetRawValue(Raw({0x12}));
    // With no scripts set, the two scan steps return the answers queued here. Both raw values are
    // 0x12, so the scaled result of 18 is the same whichever of them is current.
    pid->preScanAnswers = {5};
    pid->postScanAnswers = {6};
    pid->postScanRaw = Raw({0x12});
    EXPECT_EQ(pid->RunPreScan(100), 5u);
    EXPECT_EQ(pid->RunPostScan(100), 6u);
    EXPECT_EQ(pid->RunPrimaryValidate(), kObdiiStatusNotImplemented);
    EXPECT_EQ(pid->RunSecondaryValidate(), kObdiiStatusSuccess);
    EXPECT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess);
    EXPECT_EQ(pid->GetScaledValue().EnglishValue, 0x12);
    // Drops whatever the default steps logged, because the count at the end is meant for the five
    // scripted runs only.
    log.Take();

    // The order must follow the slot numbers: pre-scan, post-scan, primary validation, secondary
    // validation, conversion. The loop below indexes this array up to kObdiiPidScriptCount, so a
    // new slot needs a text here too. Five different statuses show which script a step really ran.
    const char16_t* sources[] = {u"Obdii.ScriptStatus = 21;", u"Obdii.ScriptStatus = 22;",
                                 u"Obdii.ScriptStatus = 23;", u"Obdii.ScriptStatus = 24;",
                                 u"Obdii.ScriptStatus = 25;"};
    for (uint32_t slot = 0; slot < kObdiiPidScriptCount; ++slot)
        pid->SetScript(slot, sources[slot]);
    ASSERT_EQ(pid->CompileScripts(), kObdiiStatusSuccess);
    EXPECT_EQ(pid->RunPreScan(100), 21u);
    EXPECT_EQ(pid->RunPostScan(100), 22u);
    EXPECT_EQ(pid->RunPrimaryValidate(), 23u);
    EXPECT_EQ(pid->RunSecondaryValidate(), 24u);
    EXPECT_EQ(pid->RunScaleValue(), 25u);
    // The parameter keeps the status of the latest run, here that of the conversion script.
    EXPECT_EQ(pid->GetScriptStatus(), 25);
    // None of the five statuses is 0, so each run adds one line.
    EXPECT_EQ(log.TakeTexts().size(), 5u);
}

TEST_F(PidScriptTest, CompileScriptsStopsAtTheFirstSyntaxErrorAndCompilesEachScriptOnce)
{
    TestPid* pid = AddPid(u"SAE.MAF");
    pid->SetScript(kObdiiPidScriptPreScan, u"Obdii.ScriptStatus = 0;");
    // The missing operand is a syntax error in the second slot. The slots after it hold valid
    // texts, so if they stay uncompiled it is because compiling stopped, not because of their
    // content.
    pid->SetScript(kObdiiPidScriptPostScan, u"Obdii.ScriptStatus = ;");
    pid->SetScript(kObdiiPidScriptPrimaryValidate, u"Obdii.ScriptStatus = 0;");
    pid->SetScript(kObdiiPidScriptSecondaryValidate, u"Obdii.ScriptStatus = 0;");
    pid->SetScript(kObdiiPidScriptConversion, u"Obdii.ScriptStatus = 0;");

    EXPECT_EQ(pid->CompileScripts(), kObdiiStatusPidScriptCompileFailed);
    EXPECT_TRUE(pid->IsCompiled(kObdiiPidScriptPreScan));
    for (uint32_t slot : {kObdiiPidScriptPostScan, kObdiiPidScriptPrimaryValidate,
                          kObdiiPidScriptSecondaryValidate, kObdiiPidScriptConversion})
        EXPECT_FALSE(pid->IsCompiled(slot)) << slot;
    std::string error = Utf8(instance.GetPidScriptContext()->GetErrorText());
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix check. The rest of the message comes from the engine and is not compared.
    EXPECT_EQ(error.rfind("SAE.MAF(1) : ERROR ", 0), 0u) << error;

    // The parameter stays usable: the next call tries the failed script
    // again and leaves the compiled one as it is.
    PScript* preScan = pid->GetCompiled(kObdiiPidScriptPreScan);
    EXPECT_EQ(pid->RunPreScan(0), kObdiiStatusSuccess);
    pid->SetScript(kObdiiPidScriptPostScan, u"Obdii.ScriptStatus = 1;");
    EXPECT_EQ(pid->CompileScripts(), kObdiiStatusSuccess);
    // The same pointer as before the second call shows that the pre-scan script was kept and not
    // compiled again. Pointers obtained from GetCompiled therefore survive a repeated
    // CompileScripts.
    EXPECT_EQ(pid->GetCompiled(kObdiiPidScriptPreScan), preScan);
    EXPECT_TRUE(pid->IsCompiled(kObdiiPidScriptConversion));
    // The other four scripts leave 0 and only the post-scan script leaves 1, so it is the
    // post-scan result that keeps this read from ending in success.
    EXPECT_EQ(pid->ReadValue(false, 0), kObdiiStatusMoreProcessingRequired);
}

TEST_F(PidScriptTest, PidValueWritesTheScaledValueAndTheLastWriteDecidesItsType)
{
    TestPid* pid = AddPid(u"TEST.PID");
    // The script reads back what it wrote and throws on a difference. That turns a wrong getter
    // into a failed run, which the assertion catches before the fields are checked.
    ASSERT_EQ(RunConversion(pid, u"Obdii.PidValue.English = 1.5; Obdii.PidValue.Metric = 2.5;"
                                 u"Obdii.PidValue.TimeStamp = 1234;"
                                 u"if (Obdii.PidValue.English !== 1.5 || Obdii.PidValue.TimeStamp !== 1234) throw 1;"
                                 u"Obdii.ScriptStatus = Obdii.Status.Success;"),
              kObdiiStatusSuccess);
    EXPECT_EQ(pid->GetScaledValue().PidValueType, 1u);
    EXPECT_EQ(pid->GetScaledValue().EnglishValue, 1.5);
    EXPECT_EQ(pid->GetScaledValue().MetricValue, 2.5);
    EXPECT_EQ(pid->GetScaledValue().TimeStamp, 1234u);
    EXPECT_EQ(Utf8(pid->GetScaledValue().UniqueId), "TEST.PID");

    // A new parameter is used so that the numeric English value of 0 below cannot be mixed up with
    // the 1.5 written above.
    TestPid* text = AddPid(u"TEST.TEXT");
    // Both getters follow the shared value type. After English receives a string, Metric reads as
    // an empty string too, although its number 2.5 is still stored, as the check on MetricValue
    // shows.
    ASSERT_EQ(RunConversion(text, u"Obdii.PidValue.Metric = 2.5; Obdii.PidValue.English = 'OPEN';"
                                  u"if (Obdii.PidValue.English !== 'OPEN' || Obdii.PidValue.Metric !== '') throw 1;"
                                  u"Obdii.ScriptStatus = Obdii.Status.Success;"),
              kObdiiStatusSuccess);
    EXPECT_EQ(text->GetScaledValue().PidValueType, 2u);
    EXPECT_EQ(Utf8(text->GetScaledValue().EnglishValueString), "OPEN");
    EXPECT_EQ(text->GetScaledValue().EnglishValue, 0);
    EXPECT_EQ(text->GetScaledValue().MetricValue, 2.5);
    EXPECT_TRUE(text->GetScaledValue().MetricValueString.IsEmpty());
}

TEST_F(PidScriptTest, ScriptsReadTheRawValueTheVehicleAndTroubleCodeTexts)
{
    // The dollar sign marks a hexadecimal number, so $1F is read as 31. The table asks for this
    // variable in lower case and still finds it. The second argument of the getters is what they
    // return when the name is not there.
    instance.GetVehicleSelection()->AddVehicleVariable(u"TIRE_SIZE", u"$1F");
    instance.GetVehicleSelection()->AddVehicleVariable(u"RATIO", u"3.73");
    instance.GetVehicleSelection()->AddVehicleVariable(u"NAME", u"Van");
    TestPid* pid = AddPid(u"TEST.PID");
    // The two bounds of an entry are inclusive. Lookups cut the fraction off first: 2.9 becomes 2
    // and falls into 1 to 3, and -0.5 becomes 0 and gives Off.
    pid->AddEnum(0, 0, u"Off");
    pid->AddEnum(1, 3, u"On");
    pid->preScanAnswers = {7};

    struct Case {
        std::vector<uint8_t> raw;
        int32_t bitLength;
        const char16_t* expression;
        const char* expected;
    };
    // The first argument of GetFordBPPAsFloat64 is a count of fraction bits: 0x0100 is 256, so 4
    // gives 256 / 16 = 16 and -1 doubles it to 512. With the sign flag, 0xFF00 is -256 and gives
    // -16. Five bytes make 2^32 + 1, which a 32-bit result could not hold. A byte index outside
    // the reply reads as 0. Trouble codes use the low 16 bits: 49408 is 0xC100 and gives U0100,
    // while 0x10123 loses its top bit and gives P0123. Writing to a status constant is ignored
    // without an error.
    const Case cases[] = {
        {{0x01, 0x00}, 16, u"Obdii.RawValue.GetFordBPPAsFloat64(4, false)", "16"},
        {{0x01, 0x00}, 16, u"Obdii.RawValue.GetFordBPPAsFloat64(-1, false)", "512"},
        {{0xFF, 0x00}, 16, u"Obdii.RawValue.GetFordBPPAsFloat64(4, true)", "-16"},
        {{0xFF, 0x00}, 16, u"Obdii.RawValue.GetFordBPPAsFloat64(0, false)", "65280"},
        {{0x01, 0x00}, 16, u"Obdii.RawValue.GetFordBPPAsFloat64.length", "3"},
        {{0x01, 0x00}, 16, u"Obdii.RawValue.GetByte(8)", "0"},
        {{0x01, 0x00}, 16, u"Obdii.RawValue.GetByte(-1)", "0"},
        {{0x01, 0x02}, 16, u"Obdii.RawValue.GetByte(1)", "2"},
        {{0x01, 0x02, 0x03}, 20, u"Obdii.RawValue.GetByteCount() + '/' + Obdii.RawValue.GetBitLength()", "3/20"},
        {{0xFF, 0xFE}, 16, u"Obdii.RawValue.GetBytesAsUint32()", "65534"},
        {{0xFF, 0xFE}, 16, u"Obdii.RawValue.GetBytesAsFloat64Signed()", "-2"},
        {{0x01, 0, 0, 0, 0x01}, 40, u"Obdii.RawValue.GetBytesAsFloat64()", "4294967297"},
        {{0x01}, 8, u"(Obdii.RawValue.TimeStamp = 99, Obdii.RawValue.TimeStamp)", "99"},
        {{}, 0, u"Obdii.DtcValueToString(49408)", "U0100"},
        {{}, 0, u"Obdii.DtcValueToString(0x10123)", "P0123"},
        {{}, 0, u"Obdii.DtcValueToString(4 / 2)", "P0002"},
        {{}, 0, u"Obdii.Status.Success + '/' + Obdii.Status.Error", "0/10"},
        {{}, 0, u"(Obdii.Status.Success = 5, Obdii.Status.Success)", "0"},
        {{}, 0, u"Obdii.GetVehicleVariableUint32('X', 7)", "7"},
        {{}, 0, u"Obdii.GetVehicleVariableUint32('tire_size', 7)", "31"},
        {{}, 0, u"Obdii.GetVehicleVariableUint32('X', 0xFFFFFFFF)", "4294967295"},
        {{}, 0, u"Obdii.GetVehicleVariableString('NAME', 'none')", "Van"},
        {{}, 0, u"Obdii.GetVehicleVariableString('MAKE', 'none')", "none"},
        {{}, 0, u"Obdii.GetVehicleVariableFloat64('RATIO', 1)", "3.73"},
        {{}, 0, u"Obdii.GetVehicleVariableFloat64('AXLE', 2.5)", "2.5"},
        {{}, 0, u"Obdii.ThisPid.LookupEnumString(2.9)", "On"},
        {{}, 0, u"Obdii.ThisPid.LookupEnumString(-0.5)", "Off"},
        {{}, 0, u"Obdii.ThisPid.LookupEnumString(9)", "Unknown ENM Value"},
        {{}, 0, u"Obdii.ThisPid.DefaultPreScan()", "7"},
        {{}, 0, u"Obdii.ThisPid.DefaultPrimaryValidate()", "13"},
        {{}, 0, u"Obdii.BreakPoint()", "undefined"},
        {{}, 0, u"typeof Obdii.ThisPid.ValidEcuList", "object"},
        {{}, 0, u"(Obdii.PidValue = 1, typeof Obdii.PidValue)", "object"},
        {{}, 0, u"Obdii.PidValue.unknownName", "undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.expression));
        // The value is built by hand because the bit length is a separate input: three bytes may
        // carry only 20 valid bits.
        ObdiiRawValue raw(uint8_t(c.raw.size()), c.raw.data(), c.bitLength, ObdiiRawValue::kByteOrderBigEndian);
        // The time stamp starts at 5, so the 99 expected in one case can only come from the
        // script's own write.
        raw.SetTimeStamp(5);
        pid->SetRawValue(raw);
        EXPECT_EQ(Evaluate(pid, c.expression), c.expected);
    }
}

TEST_F(PidScriptTest, RefusedCallsPrintTheirLineAndFailTheRun)
{
    LogCapture log;
    struct Case {
        const char16_t* call;
        const char* line;  // null: the call fails without a line
    };
    // Whole-number keys are refused where an object has no such member, also when written as a
    // string like '2', whereas an unknown name just reads as undefined. The expected lines are
    // compared in full, so a changed wording in the script objects must be repeated here.
    const Case cases[] = {
        {u"Obdii.ConsolePrint()", nullptr},
        {u"Obdii.TracePrint()", nullptr},
        {u"Obdii.DebugPrint()", nullptr},
        {u"Obdii.DtcValueToString()", "Script Error: Obdii.DtcValueToString() only takes one integer parameter!"},
        {u"Obdii.DtcValueToString(2.5)", "Script Error: Obdii.DtcValueToString() only takes one integer parameter!"},
        {u"Obdii.DtcValueToString('1')", "Script Error: Obdii.DtcValueToString() only takes one integer parameter!"},
        {u"Obdii.GetValidEcuRawValue('A')",
         "Script Error: Obdii.GetValidEcuRawValue() takes two parameters, one string, and one integer!"},
        {u"Obdii.GetValidEcuRawValue(1, 2)",
         "Script Error: Obdii.GetValidEcuRawValue() takes two parameters, one string, and one integer!"},
        {u"Obdii.GetVehicleVariableString('A', 1)",
         "Script Error: Obdii.GetVehicleVariableString() takes two string parameters!"},
        {u"Obdii.GetVehicleVariableUint32('A', 1.5)",
         "Script Error: Obdii.GetVehicleVariableUint32() takes two parameters, the first must be a string, and the "
         "second must be an integer!"},
        {u"Obdii.GetVehicleVariableFloat64('A', '1')",
         "Script Error: Obdii.GetVehicleVariableFloat64() takes two parameters, the first must be a string, and the "
         "second must be a double!"},
        {u"Obdii.RawValue.GetByteCount(1)",
         "Script Error: Obdii.RawValue.GetByteCount() doesn't take any function parameters!"},
        {u"Obdii.RawValue.GetBitLength(1)",
         "Script Error: Obdii.RawValue.GetBitLength() doesn't take any function parameters!"},
        {u"Obdii.RawValue.GetByte()", "Script Error: Obdii.RawValue.GetByte() only takes 1 function parameter!"},
        {u"Obdii.RawValue.GetByte(1, 2)", "Script Error: Obdii.RawValue.GetByte() only takes 1 function parameter!"},
        {u"Obdii.RawValue.GetByte(0.5)",
         "Script Error: Obdii.RawValue.GetByte() requires an integer function parameter!"},
        {u"Obdii.RawValue.GetBytesAsUint32(1)",
         "Script Error: Obdii.RawValue.GetBytesAsUint32() doesn't take any function parameters!"},
        {u"Obdii.RawValue.GetBytesAsFloat64(1)",
         "Script Error: Obdii.RawValue.GetBytesAsFloat64() doesn't take any function parameters!"},
        {u"Obdii.RawValue.GetBytesAsFloat64Signed(1)",
         "Script Error: Obdii.RawValue.GetBytesAsFloat64Signed() doesn't take any function parameters!"},
        {u"Obdii.RawValue.GetFordBPPAsFloat64(1)",
         "Script Error: Obdii.RawValue.RawValue_GetFordBPPAsFloat64() requires two function parameters!"},
        {u"Obdii.RawValue.GetFordBPPAsFloat64(1, true, 3)",
         "Script Error: Obdii.RawValue.RawValue_GetFordBPPAsFloat64() requires two function parameters!"},
        {u"Obdii.RawValue.GetFordBPPAsFloat64(1.5, true)",
         "Script Error: Obdii.RawValue.RawValue_GetFordBPPAsFloat64() requires the first function parameter to be "
         "an integer!"},
        {u"Obdii.RawValue.GetFordBPPAsFloat64(1, 0)",
         "Script Error: Obdii.RawValue.RawValue_GetFordBPPAsFloat64() requires the second function parameter to be "
         "a boolean!"},
        {u"Obdii.RawValue.TimeStamp = 'x'", "Script Error: Obdii.RawValue.TimeStamp only takes an integer!"},
        {u"Obdii.ThisPid.DefaultPreScan(1)",
         "Script Error: Obdii.ThisPid.DefaultPreScan() doesn't take any parameters!"},
        {u"Obdii.ThisPid.DefaultPostScan(1)",
         "Script Error: Obdii.ThisPid.DefaultPostScan() doesn't take any parameters!"},
        {u"Obdii.ThisPid.DefaultPrimaryValidate(1)",
         "Script Error: Obdii.ThisPid.DefaultPrimaryValidate() doesn't take any parameters!"},
        {u"Obdii.ThisPid.DefaultScaleValue(1)",
         "Script Error: Obdii.ThisPid.DefaultScaleValue() doesn't take any parameters!"},
        {u"Obdii.ThisPid.LookupEnumString('1')",
         "Script Error: Obdii.ThisPid.LookupEnumString() only takes one numeric parameter!"},
        {u"Obdii.ThisPid.LookupEnumString()",
         "Script Error: Obdii.ThisPid.LookupEnumString() only takes one numeric parameter!"},
        {u"Obdii.ThisPid.GetValidEcuRawValue(0x7E8 + 0.5)",
         "Script Error: Obdii.ThisPid.GetValidEcuRawValue() only takes one integer parameter!"},
        {u"Obdii.ThisPid.RemoveValidEcu()",
         "Script Error: Obdii.ThisPid.RemoveValidEcu() only takes one integer parameter!"},
        {u"Obdii.PidValue.English = true",
         "Script Error: Obdii.PidValue.English only takes a string or a number!"},
        {u"Obdii.PidValue.Metric = null", "Script Error: Obdii.PidValue.Metric only takes a string or a number!"},
        {u"Obdii.PidValue.TimeStamp = 1.5", "Script Error: Obdii.PidValue.TimeStamp only takes an integer!"},
        {u"Obdii[0]", "ERROR: (Obdii) Invalid property id: 0"},
        {u"Obdii.PidValue[9]", "ERROR: (PidValue) Invalid property id: 9"},
        {u"Obdii.PidValue[-7]", "ERROR: (PidValue) Invalid property id: -7"},
        {u"Obdii.PidValue[5] = 1", "ERROR: (PidValue) Invalid property id: 5"},
        {u"Obdii.RawValue[3]", "ERROR: (RawValue) Invalid property id: 3"},
        {u"Obdii.ThisPid[1]", "ERROR: (ThisPid) Invalid property id: 1"},
        {u"Obdii.Status['2']", "ERROR: (Status) Invalid property id: 2"},
        {u"Obdii.ThisPid.ValidEcuList[-1]", "ERROR: (ValidEcuList) Invalid property id: -1"},
    };
    TestPid* pid = AddPid(u"TEST.PID");
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.call));
        // The run succeeds unless the call fails it; nothing catches that.
        std::u16string source = u"Obdii.ScriptStatus = 0; try { ";
        // The script stores success first and wraps the call in a catch that swallows exceptions.
        // If a refusal were an ordinary exception, the run would end with 0; it has to stop the
        // script in a way that a catch cannot hold.
        source += c.call;
        source += u"; } catch (e) {}";
        EXPECT_EQ(RunConversion(pid, source), kObdiiStatusScriptExecuteFailed);
        std::vector<std::pair<uint32_t, std::string>> lines = log.Take();
        std::vector<std::pair<uint32_t, std::string>> expected;
        if (c.line)
            expected.emplace_back(1, c.line);
        // Nothing follows the colon because a refusal leaves no exception to report. In contrast,
        // an uncaught throw puts its message there.
        expected.emplace_back(1, "Script failed: ");
        EXPECT_EQ(lines, expected);
    }
}

// Kept at file level because the print callback receives only the text and so has no other way to
// reach the test.
std::vector<std::string> g_ScriptLines;

void CaptureScriptLine(const PChar* text)
{
    g_ScriptLines.push_back(Utf8(PString(text)));
}

TEST_F(PidScriptTest, PrintsJoinTheirArgumentsOnTheirChannels)
{
    LogCapture log;
    ObdiiSetScriptPrintCallback(CaptureScriptLine);
    ObdiiSetScriptPrintEnabled(true);
    TestPid* pid = AddPid(u"TEST.PID");
    // Arguments are turned into strings and joined without a separator, so the space in the first
    // line is an argument of its own. The first argument is no format string: %s stays as it is,
    // and the array [1, 2] follows it as 1,2.
    EXPECT_EQ(RunConversion(pid, u"Obdii.ConsolePrint('rpm=', 1726, ' ', true);"
                                 u"Obdii.DebugPrint('%s', [1, 2]);"
                                 u"Obdii.TracePrint('t', null);"
                                 u"Obdii.ScriptStatus = 0;"),
              kObdiiStatusSuccess);
    // Console prints go to channel 1 and debug prints to channel 3, in the order of the calls.
    // Trace prints are missing here because they go to the callback.
    std::vector<std::pair<uint32_t, std::string>> expected = {{1, "rpm=1726 true"}, {3, "%s1,2"}};
    EXPECT_EQ(log.Take(), expected);
    EXPECT_EQ(g_ScriptLines, std::vector<std::string>{"tnull"});
    // These settings are not made on the instance, so the test undoes them itself. The checks
    // above use EXPECT, which carries on after a mismatch, so this point is still reached.
    ObdiiSetScriptPrintEnabled(false);
    ObdiiSetScriptPrintCallback(nullptr);
}

TEST_F(PidScriptTest, ValidEcuListEnumeratesASnapshotAndAnswersAnyIndexWithItself)
{
    TestPid* pid = AddPid(u"TEST.PID");
    // The list yields its entries as decimal keys, so 0x7E8 shows up as 2024 and 0x7E9 as 2025.
    pid->AddValidEcu(0x7E8);
    pid->AddValidEcu(0x7E9);
    struct Case {
        const char16_t* expression;
        const char* expected;
    };
    // The cases share one parameter and depend on their order: the third removes 0x7E9, and the
    // fourth expects it gone. The removal runs in both rounds of that loop, so removing an ECU
    // that is no longer listed must not fail the script. An index is answered without asking
    // whether such an ECU exists, so a script cannot test membership with it.
    const Case cases[] = {
        {u"(function () { var s = ''; for (var e in Obdii.ThisPid.ValidEcuList) s += e + ','; return s; })()",
         "2024,2025,"},
        {u"Object.keys(Obdii.ThisPid.ValidEcuList).join()", "2024,2025"},
        // Removing during the loop does not change what it yields.
        {u"(function () { var s = ''; for (var e in Obdii.ThisPid.ValidEcuList) {"
         u" Obdii.ThisPid.RemoveValidEcu(0x7E9); s += e + ','; } return s; })()",
         "2024,2025,"},
        // The next enumeration sees the list as it is now.
        {u"Object.keys(Obdii.ThisPid.ValidEcuList).join()", "2024"},
        {u"Obdii.ThisPid.ValidEcuList[5]", "5"},
        {u"Obdii.ThisPid.ValidEcuList[2024]", "2024"},
        {u"(Obdii.ThisPid.ValidEcuList[5] = 9, Obdii.ThisPid.ValidEcuList[5])", "5"},
        {u"Obdii.ThisPid.ValidEcuList.length", "undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.expression));
        EXPECT_EQ(Evaluate(pid, c.expression), c.expected);
    }
    // A parameter without valid ECUs yields nothing.
    pid->RemoveValidEcu(0x7E8);
    EXPECT_EQ(Evaluate(pid, u"Object.keys(Obdii.ThisPid.ValidEcuList).length"), "0");
}

TEST_F(PidScriptTest, ValidEcuRepliesAreChosenForScalingOrForTheRawValueObject)
{
    TestPid* other = AddPid(u"SAE.OTHER");
    other->AddValidEcuWithRawValue(0x7E8, Raw({0x44}));
    // This ECU is valid but has no stored reply, so a request for it must return false just like
    // one for an unknown ECU.
    other->AddValidEcu(0x7EA);
    TestPid* pid = AddPid(u"SAE.RPM");
    pid->SetDataType(kObdiiDataTypeUnm);
    pid->SetRawValue(Raw({0x11}));
    pid->AddValidEcuWithRawValue(0x7E8, Raw({0x01, 0x00}));
    pid->AddValidEcuWithRawValue(0x7E9, Raw({0x02, 0x00}));

    // The parameter scales the second ECU's reply while the script's raw
    // value still shows the reply the run began with.
    pid->SetScript(kObdiiPidScriptConversion,
                   u"if (Obdii.ThisPid.GetValidEcuRawValue(0x7EA)) throw 'no such ECU';\n"
                   u"if (!Obdii.ThisPid.GetValidEcuRawValue(0x7E9)) throw 'missing';\n"
                   u"if (Obdii.ThisPid.DefaultScaleValue() !== 0) throw 'scaling';\n"
                   u"if (Obdii.RawValue.GetByte(0) !== 0x11) throw 'raw value changed';\n"
                   u"Obdii.ScriptStatus = Obdii.Status.Success;\n");
    // The script asks for 0x7EA first: it is listed for the other parameter only, so the request
    // on ThisPid has to fail. Choosing 0x7E9 then makes 0x0200 the parameter's reply, and the
    // default scaling turns it into 512.
    ASSERT_EQ(pid->CompileScripts(), kObdiiStatusSuccess);
    ASSERT_EQ(pid->RunScaleValue(), kObdiiStatusSuccess);
    EXPECT_EQ(pid->GetScaledValue().EnglishValue, 512);
    // The choice outlasts the run: the parameter now holds the second ECU's reply instead of 0x11.
    // That is why the raw value is set again before the next part.
    EXPECT_EQ(pid->GetRawValue().GetBytesAsUint32(), 0x0200u);

    // Obdii.GetValidEcuRawValue replaces the script's raw value instead.
    pid->SetRawValue(Raw({0x11}));
    // The first request finds 0x44, which is 68. The next three fail because of a missing reply, a
    // name in the wrong case and an unknown parameter. A failed request leaves the raw value as it
    // was, so the last read still gives 68.
    EXPECT_EQ(Evaluate(pid, u"[Obdii.GetValidEcuRawValue('SAE.OTHER', 0x7E8), Obdii.RawValue.GetByte(0),"
                            u" Obdii.GetValidEcuRawValue('SAE.OTHER', 0x7EA),"
                            u" Obdii.GetValidEcuRawValue('sae.other', 0x7E8),"
                            u" Obdii.GetValidEcuRawValue('SAE.NONE', 0x7E8), Obdii.RawValue.GetByte(0)].join()"),
              "true,68,false,false,false,68");
    // Only the script object's raw value was replaced; the parameter keeps its own.
    EXPECT_EQ(pid->GetRawValue().GetBytesAsUint32(), 0x11u);
}

TEST_F(PidScriptTest, TheEngineGlobalIsTheScriptObjectOfItsInstance)
{
    ObdiiPidScriptObject* scriptObject = instance.GetPidScriptObject();
    ASSERT_NE(scriptObject, nullptr);
    EXPECT_EQ(scriptObject->GetInstance(), &instance);
    EXPECT_EQ(scriptObject->GetPid(), nullptr);

    TestPid* pid = AddPid(u"TEST.PID");
    pid->SetRawValue(Raw({0x05}));
    // Setting a parameter also brings its raw value into the script object, so the first byte
    // reads 5.
    scriptObject->SetPid(pid);
    EXPECT_EQ(scriptObject->GetPid(), pid);
    EXPECT_EQ(scriptObject->GetRawValue().GetByte(0), 0x05);
    scriptObject->SetRawValue(Raw({0x06}));
    // Clearing the parameter leaves the raw value in place. The value 6 set just before is what
    // the first script below reads.
    scriptObject->SetPid(nullptr);
    EXPECT_EQ(scriptObject->GetRawValue().GetByte(0), 0x06);

    // Run outside a parameter's run, what needs the current parameter
    // fails with a line; the rest works.
    LogCapture log;
    struct Case {
        const char16_t* source;
        bool ok;
        const char* line;
    };
    // The first script fails through undefinedName if one of its two comparisons is false; when
    // both hold, the || never reaches that name. In the last one the throw would fail the run if
    // the list yielded an entry. It yields none without a parameter, although the methods of
    // ThisPid need one.
    const Case cases[] = {
        {u"Obdii.RawValue.GetByte(0) === 6 && Obdii.DtcValueToString(1) === 'P0001' || undefinedName;", true, nullptr},
        {u"Obdii.ScriptStatus = 0;", false, "Script Error: Obdii.ScriptStatus needs a current parameter!"},
        {u"Obdii.PidValue.English;", false, "Script Error: Obdii.PidValue needs a current parameter!"},
        {u"Obdii.ThisPid.DefaultScaleValue();", false, "Script Error: Obdii.ThisPid needs a current parameter!"},
        {u"for (var e in Obdii.ThisPid.ValidEcuList) throw 'an ECU';", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.source));
        PScript script;
        // The script object is passed as the global for compiling and running alike, which is how
        // the name Obdii can be found without a parameter's run around it.
        ASSERT_TRUE(script.Compile(instance.GetPidScriptContext(), scriptObject, c.source, u"probe", 1));
        EXPECT_EQ(script.Execute(instance.GetPidScriptContext(), scriptObject), c.ok);
        // Destroying needs the context, so it is called by hand before the script goes out of
        // scope in each round.
        script.Destroy(instance.GetPidScriptContext());
        std::vector<std::string> lines = log.TakeTexts();
        // A refused script leaves just its own line here. The "Script failed" line belongs to a
        // parameter's run, which Execute bypasses.
        EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

}  // namespace
