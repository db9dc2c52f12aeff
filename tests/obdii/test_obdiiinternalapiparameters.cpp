// The facade's parameters: loading, descriptions, validation, user scripts
// and state values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internalapitestkit.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiiscanmode.h"

namespace apitest {
namespace {

// Call order and repeats are kept, so a test can compare the whole run at once. The call that ends
// a validation appears as an empty id.
std::vector<std::string> ProgressIds(const CallbackRecorder& recorder)
{
    std::vector<std::string> ids;
    for (const ProgressCall& call : recorder.progress)
        ids.push_back(call.id);
    return ids;
}

// The tests compare these doubles for exact equality, without a tolerance.
std::vector<double> ProgressPercents(const CallbackRecorder& recorder)
{
    std::vector<double> percents;
    for (const ProgressCall& call : recorder.progress)
        percents.push_back(call.percent);
    return percents;
}

// The id doubles as the name. Passing u"" as the script gives an item that ParameterAddPidScript
// refuses.
PidScriptListItem ScriptItem(const char16_t* id, const char16_t* script = u"Obdii.ScriptStatus = Obdii.Status.Success;")
{
    PidScriptListItem item;
    item.UniqueId = id;
    item.Name = id;
    item.Script = script;
    return item;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The content of the level's element in a state text; empty when absent.
std::string LevelSection(const std::string& text, int level)
{
    // The tags are matched as exact text, so an element written with attributes or in self-closing
    // form would count as absent.
    const std::string open = "<pid_state_data_level_" + std::to_string(level) + ">";
    const std::string close = "</pid_state_data_level_" + std::to_string(level) + ">";
    const size_t begin = text.find(open);
    const size_t end = text.find(close);
    if (begin == std::string::npos || end == std::string::npos)
        return std::string();
    // The content starts behind the opening tag. With the level 1 tag (24 characters) found at 16
    // and the closing tag at 45, this takes 45 - 16 - 24 = 5 characters from position 40.
    return text.substr(begin + open.size(), end - begin - open.size());
}

class InternalApiParameterTest : public InternalApiTest {
protected:
    // Gives nullptr for an id that is not in the list, which the removal test relies on.
    ObdiiPid* Pid(const char16_t* id) { return Instance().GetPidList()->FindById(id); }
};

TEST_F(InternalApiParameterTest, LoadingNeedsAVehicleAndNoScan)
{
    // Unlike the fixture's api, which loads below without further setup, this one has no vehicle
    // selected.
    TestApi bare;
    EXPECT_EQ(bare.ParameterLoadSet(), kObdiiStatusNoVehicleSelected);
    EXPECT_EQ(bare.ParameterLoadBuiltInPids(), kObdiiStatusNoVehicleSelected);

    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterLoadBuiltInPids(), kObdiiStatusSuccess);
    // The set brings 4 parameters and the built-in ones are appended as 4 more. The reload below
    // shows the split by falling back to 4.
    EXPECT_EQ(api->ParameterGetCount(), 8u);
    // Loading the set again starts from an empty list.
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    EXPECT_EQ(api->ParameterGetCount(), 4u);

    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    // No validation has run in this test, so logging is first told to start without one.
    ASSERT_EQ(api->EnvironmentSetNumber(kObdiiEnvLoggingWithoutValidation, 1), kObdiiStatusSuccess);
    PArrayString ids;
    ids.Add(u"SAE.RPM");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, ids, false), kObdiiStatusSuccess);
    // A refused load must leave the list as it was: the count of 4 below shows that it was neither
    // emptied nor added to.
    EXPECT_EQ(api->ParameterLoadSet(), kObdiiStatusLoggingNotStopped);
    EXPECT_EQ(api->ParameterLoadAuxDevicePids(u"AEM"), kObdiiStatusLoggingNotStopped);
    EXPECT_EQ(api->ParameterGetCount(), 4u);
}

TEST_F(InternalApiParameterTest, InfoRecordCutsAndMapsTypes)
{
    // A name of 200 units, and one whose cut falls inside a surrogate pair.
    PidScriptListItem longName = ScriptItem(u"CALC.LONG");
    // The record keeps 127 units of the name and ends it with a zero, so 73 of these 200 are cut
    // off.
    longName.Name = PString(std::u16string(200, u'n').c_str());
    longName.EnglishUnits = u"mi/gal";
    PidScriptListItem pairAtCut = ScriptItem(u"CALC.PAIR");
    // The emoji takes units 126 and 127. A plain cut after 127 units would keep its first half
    // alone, so the whole pair has to go and 126 units remain.
    pairAtCut.Name = PString((std::u16string(126, u'p') + u"\U0001F600tail").c_str());
    ASSERT_EQ(api->ParameterAddPidScript(longName), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterAddPidScript(pairAtCut), kObdiiStatusSuccess);
    // Loaded after the two scripts, so the first auxiliary parameter gets index 2, which is used
    // below.
    ASSERT_EQ(api->ParameterLoadAuxDevicePids(u"AEM"), kObdiiStatusSuccess);

    ObdiiPidInfo info;
    ASSERT_EQ(api->ParameterGetInfo(u"CALC.LONG", info), kObdiiStatusSuccess);
    EXPECT_EQ(std::u16string(info.Name), std::u16string(127, u'n'));
    EXPECT_EQ(std::u16string(info.EnglishUnits), u"mi/gal");
    EXPECT_EQ(info.Type, 2u);
    // Scripts count as supported although no validation has run.
    EXPECT_EQ(info.Supported, 1);
    ASSERT_EQ(api->ParameterGetInfo(u"CALC.PAIR", info), kObdiiStatusSuccess);
    EXPECT_EQ(std::u16string(info.Name), std::u16string(126, u'p'));

    ASSERT_EQ(api->ParameterGetInfoByIndex(2, info), kObdiiStatusSuccess);
    // rfind with position 0 can match at the very start and nowhere else, which makes this a
    // prefix test.
    EXPECT_EQ(std::u16string(info.UniqueId).rfind(u"AUX.", 0), 0u);
    EXPECT_EQ(info.Type, kObdiiPidInfoAuxType);

    const uint32_t count = api->ParameterGetCount();
    // Valid indexes run from 0 to count - 1, so the count itself is the first one refused.
    EXPECT_EQ(api->ParameterGetInfoByIndex(count, info), kObdiiStatusPidIndexOutOfRange);
    // Ids are compared with case: CALC.LONG is loaded, calc.long is not found.
    EXPECT_EQ(api->ParameterGetInfo(u"calc.long", info), kObdiiStatusPidNotFound);
    // The record last held an AUX id. After a failed lookup it must read as empty, so that a
    // caller cannot take the old parameter for the answer.
    EXPECT_EQ(info.UniqueId[0], 0);
}

TEST_F(InternalApiParameterTest, ValidationPreconditions)
{
    TestApi bare;
    // With neither a vehicle nor a connection, the missing vehicle is the one reported.
    EXPECT_EQ(bare.ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusNoVehicleSelected);
    EXPECT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusInterfaceNotConnected);
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);

    // An adapter that reads the vehicle itself validates on its own.
    Fake().SetMessageInterface(false);
    // A failure is set as the adapter's result because it shows that its answer is handed through;
    // success could also come from the facade's own validation.
    Fake().SetResult(FakeObdiiCall::ValidatePids, kObdiiStatusNoResponse);
    EXPECT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusNoResponse);
    EXPECT_EQ(Fake().GetCallCount(FakeObdiiCall::ValidatePids), 1);
    // The facade does not walk the parameters in this mode, so the client gets no progress calls.
    EXPECT_TRUE(recorder.progress.empty());
    // Back to the ordinary interface before the logging check.
    Fake().SetMessageInterface(true);

    ASSERT_EQ(api->EnvironmentSetNumber(kObdiiEnvLoggingWithoutValidation, 1), kObdiiStatusSuccess);
    PArrayString ids;
    ids.Add(u"SAE.RPM");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, ids, false), kObdiiStatusSuccess);
    EXPECT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusLoggingNotStopped);
}

TEST_F(InternalApiParameterTest, CancelAtZeroSkipsPrimaryAndAsksAgainForSecondary)
{
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    // Drops whatever was recorded while connecting, so the check for no sends below covers the
    // validation alone.
    Fake().ClearRecords();
    recorder.cancelAfter = 0;
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 5), kObdiiStatusSuccess);
    // The first call at 0 opens the primary pass and is cancelled before SAE.RPM is tried. The
    // secondary pass still asks once, at 90, and is cancelled too. The closing call comes
    // regardless, and the validation answers success.
    EXPECT_EQ(ProgressIds(recorder), (std::vector<std::string>{"SAE.RPM", "SAE.RPM", ""}));
    EXPECT_EQ(ProgressPercents(recorder), (std::vector<double>{0, 90, 100}));
    EXPECT_EQ(CountLogged("Performing primary validation for PID: SAE.RPM"), 0u);
    EXPECT_TRUE(Fake().GetSends().empty());
}

TEST_F(InternalApiParameterTest, FailedPrimaryAndScriptsStayOutOfTheSecondaryPass)
{
    // SAE.FAILS fails its primary validation script; CALC.USER is a script.
    api->DatabaseUnloadAll();
    // Adds a fifth parameter to the fixture's four. Its primary script sets an error status
    // without asking the vehicle, so the failure does not depend on what the fake adapter answers.
    ASSERT_EQ(LoadFixture("INSERT INTO PARAMETERS_SAE (TYPE, UNIQUE_ID, NAME, OBDII_TYPE, PARAMETER_ID, PID_LENGTH, "
                          "START_BYTE, START_BIT, BIT_LENGTH, DATA_TYPE, PRIMARY_VALIDATE_SCRIPT) VALUES "
                          "(100, 'SAE.FAILS', 'Fails', '1', '$05', 1, 0, 7, 8, 'UNM', "
                          "'Obdii.ScriptStatus = Obdii.Status.Error;');"),
              kObdiiStatusSuccess);
    ASSERT_EQ(SelectVehicle(u"OBDII_GENERIC"), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterAddPidScript(ScriptItem(u"CALC.USER")), kObdiiStatusSuccess);
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);

    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);
    // Five parameters in the primary pass, then the four that passed it. CALC.USER is in the list
    // but appears in neither pass.
    EXPECT_EQ(ProgressIds(recorder),
              (std::vector<std::string>{"SAE.RPM", "SAE.VSS", "SAE.FUELSYS1", "SAE.MIL", "SAE.FAILS", "SAE.RPM",
                                        "SAE.VSS", "SAE.FUELSYS1", "SAE.MIL", ""}));
    // The primary pass covers 0 to 90 and the secondary 90 to 100, each split evenly and reported
    // before the step: 90 / 5 = 18 per parameter, then 10 / 4 = 2.5. The second divisor is the
    // count left after SAE.FAILS is dropped, not the original five.
    EXPECT_EQ(ProgressPercents(recorder), (std::vector<double>{0, 18, 36, 54, 72, 90, 92.5, 95, 97.5, 100}));
    EXPECT_EQ(CountLogged("Primary validation failed, removing PID from secondary validation list!"), 1u);
    EXPECT_EQ(CountLogged("Performing secondary validation for PID: SAE.FAILS"), 0u);
    EXPECT_EQ(CountLogged("PID: SAE.RPM is supported!"), 1u);
    // The dump lists every supported parameter of the list, scripts too.
    EXPECT_EQ(CountLogged("CALC.USER is supported!"), 1u);
}

// A client may call back into the facade from its progress callback: a
// reload of the parameters the validation holds is refused, and a closed
// connection ends the validation instead of failing every parameter.
TEST_F(InternalApiParameterTest, AClientCallingBackFromTheProgressCannotPullTheParametersAway)
{
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    std::vector<ObdiiStatusCode> reloads;
    // Runs inside the outer ParameterValidate, so all three calls are nested in it, a second
    // validation included.
    recorder.onProgress = [&] {
        reloads.push_back(api->ParameterLoadSet());
        reloads.push_back(api->ParameterLoadBuiltInPids());
        reloads.push_back(api->ParameterValidate(kObdiiValidationNormal, 0));
    };
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);
    // Without this the loop below would pass even if the callback had never run.
    ASSERT_FALSE(reloads.empty());
    for (ObdiiStatusCode code : reloads)
        EXPECT_EQ(code, kObdiiStatusRecursiveCall);
    // The refused calls leave the outer validation to finish normally.
    EXPECT_EQ(CountLogged("PID: SAE.RPM is supported!"), 1u);
    // Afterwards loads work again.
    recorder.onProgress = nullptr;
    EXPECT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);

    // Closing in the second progress call: nothing more is sent, the
    // validation answers 107 and the client still hears the end.
    recorder.progress.clear();
    // Both records start afresh: the new callback counts progress calls up to 2, and the first run
    // has already logged the SAE.VSS line that must be absent below.
    trace.Clear();
    // The second call announces SAE.VSS and is already recorded when this runs, so the connection
    // closes after SAE.RPM was tried and before SAE.VSS is.
    recorder.onProgress = [&] {
        if (recorder.progress.size() == 2)
            api->ConnectionClose();
    };
    EXPECT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusInterfaceNotConnected);
    // SAE.RPM, SAE.VSS and the closing call with its empty id.
    ASSERT_EQ(recorder.progress.size(), 3u);
    EXPECT_EQ(recorder.progress.back().id, "");
    EXPECT_EQ(recorder.progress.back().percent, 100.0);
    EXPECT_EQ(CountLogged("Performing primary validation for PID: SAE.VSS"), 0u);
    // Losing the connection does not unload the parameters.
    EXPECT_EQ(api->ParameterGetCount(), 4u);
}

TEST_F(InternalApiParameterTest, RemovingScriptsKeepsBuiltInOnes)
{
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    // Put straight into the list because the last argument, true, marks the script as built in;
    // those added through the facade below are the removable kind.
    Instance().GetPidList()->Add(new ObdiiPidScript(&Instance(), ScriptItem(u"CALC.BUILTIN"), true));
    ASSERT_EQ(api->ParameterAddPidScript(ScriptItem(u"CALC.USER1")), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterAddPidScript(ScriptItem(u"CALC.USER2")), kObdiiStatusSuccess);
    EXPECT_EQ(api->ParameterAddPidScript(ScriptItem(u"CALC.EMPTY", u"")), kObdiiStatusPidScriptEmpty);
    // 4 from the set, 1 built-in script and 2 user scripts; the empty one was refused and not
    // added.
    ASSERT_EQ(api->ParameterGetCount(), 7u);

    ASSERT_EQ(api->ParameterRemovePidScripts(), kObdiiStatusSuccess);
    // 7 less the two user scripts.
    EXPECT_EQ(api->ParameterGetCount(), 5u);
    EXPECT_NE(Pid(u"CALC.BUILTIN"), nullptr);
    EXPECT_EQ(Pid(u"CALC.USER1"), nullptr);
    EXPECT_EQ(Pid(u"CALC.USER2"), nullptr);
}

TEST_F(InternalApiParameterTest, StateTextKeepsOtherLevelsAndReplacesItsOwn)
{
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ObdiiPid* rpm = Pid(u"SAE.RPM");
    ObdiiPid* vss = Pid(u"SAE.VSS");
    // The third argument is the level: this value belongs to level 1 and the next one to level 2,
    // so each save should pick up one of them.
    rpm->SetDataValueInt(u"count", 5, 1, u"trip");
    vss->SetDataValueFloat(u"distance", 2.5, 2, u"trip");

    PString text;
    // The text starts empty. The first save creates the document, the second adds its level beside
    // the first.
    api->PidStateDataSave(text, 1);
    api->PidStateDataSave(text, 2);
    const std::string both = Utf8(text);
    EXPECT_EQ(Occurrences(both, "<pid_state_data_level_1>"), 1u);
    EXPECT_EQ(Occurrences(both, "<pid_state_data_level_2>"), 1u);
    EXPECT_NE(LevelSection(both, 1).find("count"), std::string::npos);
    // Kept whole, to check later that saving level 1 again leaves level 2 unchanged to the
    // character.
    const std::string level2 = LevelSection(both, 2);
    EXPECT_NE(level2.find("distance"), std::string::npos);

    // The same level again: "count" is gone from the parameter, "laps" new.
    rpm->RemoveAllStateValues();
    rpm->SetDataValueInt(u"laps", 3, 1, u"trip");
    api->PidStateDataSave(text, 1);
    const std::string again = Utf8(text);
    const std::string level1 = LevelSection(again, 1);
    // The parameter's old element is replaced, not joined by a second one.
    EXPECT_EQ(Occurrences(level1, "unique_id=\"SAE.RPM\""), 1u);
    EXPECT_EQ(level1.find("count"), std::string::npos);
    EXPECT_NE(level1.find("laps"), std::string::npos);
    EXPECT_EQ(LevelSection(again, 2), level2);

    // Loading a level replaces that level's values only.
    rpm->RemoveAllStateValues();
    // "stale" is of level 1 but not in the text, so loading must drop it. "session" is of level 0
    // and must survive.
    rpm->SetDataValueInt(u"stale", 9, 1, u"trip");
    rpm->SetDataValueInt(u"session", 4, 0, u"");
    api->PidStateDataLoad(text, 1);
    uint32_t value = 0;
    EXPECT_EQ(rpm->GetDataValueInt(u"laps", value), kObdiiStatusSuccess);
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(rpm->IsDataValueSet(u"stale"));
    EXPECT_TRUE(rpm->IsDataValueSet(u"session"));

    // A parameter without values loses its element.
    rpm->RemoveAllStateValues();
    api->PidStateDataSave(text, 1);
    EXPECT_EQ(LevelSection(Utf8(text), 1).find("unique_id=\"SAE.RPM\""), std::string::npos);
    // SAE.RPM never had a level 2 value, yet its element is there: level 2 was saved while the
    // parameter held a level 1 value. An element is left out when a parameter has no values at
    // all, and saving level 1 does not reach into level 2.
    EXPECT_NE(LevelSection(Utf8(text), 2).find("unique_id=\"SAE.RPM\""), std::string::npos);
}

TEST_F(InternalApiParameterTest, StateTextThatIsNotXml)
{
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ObdiiPid* rpm = Pid(u"SAE.RPM");
    rpm->SetDataValueInt(u"count", 5, 1, u"trip");
    rpm->SetDataValueInt(u"keep", 1, 0, u"");

    // Text that cannot be parsed does not make the save fail; it is thrown away and a new document
    // is written.
    PString text(u"<pid_state_data><unclosed>");
    api->PidStateDataSave(text, 1);
    const std::string saved = Utf8(text);
    EXPECT_NE(saved.find("<pid_state_data>"), std::string::npos);
    EXPECT_NE(saved.find("<pid_state_data_level_1>"), std::string::npos);
    EXPECT_EQ(saved.find("unclosed"), std::string::npos);

    // There is nothing to read, but the level's values are still cleared: "count" of level 1 goes,
    // "keep" of level 0 stays.
    api->PidStateDataLoad(u"not xml at all", 1);
    EXPECT_FALSE(rpm->IsDataValueSet(u"count"));
    EXPECT_TRUE(rpm->IsDataValueSet(u"keep"));

    // Elements of parameters that are not loaded are passed over.
    api->PidStateDataLoad(u"<pid_state_data><pid_state_data_level_0><pid unique_id=\"SAE.NONE\"/>"
                          u"</pid_state_data_level_0></pid_state_data>",
                          0);
    // The text has a level 0 with no element for SAE.RPM, so its level 0 value is cleared and
    // nothing replaces it.
    EXPECT_FALSE(rpm->IsDataValueSet(u"keep"));
}

}  // namespace
}  // namespace apitest
