// The facade's operations that add built-in, calculated, user-script and
// aux-device parameters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calcpidtestkit.h"
#include "obdii/obdiicalcpidfile.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiparameterapi.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/obdiivehicleselection.h"

using calcpidtest::CalcPidTest;
using calcpidtest::Contains;
using calcpidtest::Item;
using pidtest::LogCapture;
using pidtest::Utf8;

namespace {

class ParameterApiTest : public CalcPidTest {
protected:
    // The load operations answer kObdiiStatusNoVehicleSelected until this has run, so each test
    // that expects a load to work calls it first.
    void SelectVehicle()
    {
        instance.GetVehicleSelection()->Select(u"2008", u"Generic", u"OBD-II", u"", u"GENERIC", 0);
    }

    // The ids come in list order, so comparing the whole vector checks the order of loading as
    // well as the contents.
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        ObdiiPidList* list = instance.GetPidList();
        for (uint32_t i = 0; i < list->GetCount(); ++i)
            ids.push_back(Utf8(list->GetAt(i)->GetUniqueId()));
        return ids;
    }
};

// Two conditions guard each load, and a refusal must leave the list empty. The vehicle condition
// is tried first, while no scan mode is set, so each status has one possible cause.
TEST_F(ParameterApiTest, LoadingNeedsASelectedVehicleAndNoLogging)
{
    using Load = ObdiiStatusCode (*)(ObdiiInstance*);
    // The loads take different arguments. Lambdas without captures convert to one plain function
    // pointer type, which lets the loops below treat them alike.
    const Load loads[] = {
        [](ObdiiInstance* i) { return ObdiiParameterLoadBuiltInPids(i); },
        [](ObdiiInstance* i) { return ObdiiParameterLoadAuxDevicePids(i, u"AEM"); },
        [](ObdiiInstance* i) { return ObdiiParameterLoadCalcPids(i, u"Drivalto"); },
    };
    for (Load load : loads) {
        EXPECT_EQ(load(&instance), kObdiiStatusNoVehicleSelected);
        EXPECT_EQ(instance.GetPidList()->GetCount(), 0u);
    }
    SelectVehicle();
    // A scan mode object on the instance is enough to count as logging; no scan has to be started.
    instance.SetScanMode(new ObdiiScanMode(&instance));
    for (Load load : loads)
        EXPECT_EQ(load(&instance), kObdiiStatusLoggingNotStopped);
    EXPECT_EQ(instance.GetPidList()->GetCount(), 0u);
    // Taking the scan mode away lifts the refusal. The check is then called directly, which shows
    // the result without adding parameters.
    instance.SetScanMode(nullptr);
    EXPECT_EQ(ObdiiParameterLoadCheck(&instance), kObdiiStatusSuccess);
}

TEST_F(ParameterApiTest, LoadersAppendTheirParameters)
{
    SelectVehicle();
    ASSERT_EQ(ObdiiParameterLoadBuiltInPids(&instance), kObdiiStatusSuccess);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"SAE.STORED_DTC", "SAE.PENDING_DTC", "SAE.PERMANENT_DTC",
                                               "VEHICLE.VOLTAGE"}));

    // The device name is accepted in lower case. It adds two parameters to the four built-in ones,
    // giving 6, and an unknown name afterwards leaves that 6 alone.
    ASSERT_EQ(ObdiiParameterLoadAuxDevicePids(&instance, u"aem"), kObdiiStatusSuccess);
    EXPECT_EQ(instance.GetPidList()->GetCount(), 6u);
    EXPECT_EQ(ObdiiParameterLoadAuxDevicePids(&instance, u"Wideband"), kObdiiStatusUnknownAuxInputType);
    EXPECT_EQ(instance.GetPidList()->GetCount(), 6u);

    // The carried archive: 0 when it yields parameters, else 311.
    uint32_t before = instance.GetPidList()->GetCount();
    // The outcome depends on what the archive yields, so the test fixes only the link between
    // status and count: success exactly when something was added.
    ObdiiStatusCode status = ObdiiParameterLoadCalcPids(&instance, u"Drivalto");
    uint32_t added = instance.GetPidList()->GetCount() - before;
    EXPECT_EQ(status, added ? kObdiiStatusSuccess : kObdiiStatusParameterSetLoadFailed);
}

TEST_F(ParameterApiTest, AddPidScriptCompilesAndShowsTheItem)
{
    LogCapture log;
    ObdiiSetScriptPrintEnabled(true);
    // The callback must be a lambda without captures, and such a lambda can still reach a static
    // local. Being static, the vector outlives one run of the test, hence the clear that follows.
    static std::vector<std::string> s_Printed;
    s_Printed.clear();
    ObdiiSetScriptPrintCallback([](const PChar* text) { s_Printed.push_back(Utf8(PString(text))); });

    // The last argument, 5, returns in the low bits of the parameter id, 0x20000005. The script
    // mixes a CRLF and a tab to show how the printed text is laid out: each script line is
    // indented by 16 blanks, and the tab becomes 8 more.
    PidScriptListItem item = Item(u"USER.SPEED", u"var a = 1;\r\n\tvar b = 2;", 5);
    ASSERT_EQ(ObdiiParameterAddPidScript(&instance, item), kObdiiStatusSuccess);
    ASSERT_EQ(instance.GetPidList()->GetCount(), 1u);
    auto* pid = static_cast<ObdiiPidScript*>(instance.GetPidList()->GetAt(0));
    EXPECT_EQ(pid->GetPidType(), 2);
    EXPECT_EQ(pid->GetParameterId(), 0x20000005u);
    EXPECT_NE(pid->GetCompiledScript(), nullptr);
    EXPECT_TRUE(Contains(log.TakeTexts(), "ObdiiInternalAPI::ParameterAddPidScript() UniqueId = USER.SPEED"));
    EXPECT_EQ(s_Printed, (std::vector<std::string>{
                             "    UniqueId = USER.SPEED",
                             "    Name = Test parameter",
                             "    Category = Test",
                             "    Manufacturer = Tests",
                             "    EnglishUnits = mph",
                             "    MetricUnits = km/h",
                             "    Priority = 3",
                             "    EnglishPrecision = 1",
                             "    MetricPrecision = 2",
                             "    PidScript:\n                var a = 1;\n                        var b = 2;",
                         }));

    // Refused scripts are not added.
    EXPECT_EQ(ObdiiParameterAddPidScript(&instance, Item(u"USER.EMPTY", u"")), kObdiiStatusPidScriptEmpty);
    // An empty script and one that does not compile have separate statuses, and the count stays at
    // the one parameter added before.
    EXPECT_EQ(ObdiiParameterAddPidScript(&instance, Item(u"USER.BROKEN", u"if (")), kObdiiStatusPidScriptCompileFailed);
    EXPECT_EQ(instance.GetPidList()->GetCount(), 1u);

    // With the script output off nothing is shown.
    ObdiiSetScriptPrintEnabled(false);
    // Cleared again so that only output from the next call could fill it.
    s_Printed.clear();
    ASSERT_EQ(ObdiiParameterAddPidScript(&instance, Item(u"USER.QUIET", u"var q;")), kObdiiStatusSuccess);
    EXPECT_TRUE(s_Printed.empty());
    // The callback is set by a free function and not on the instance, so it is taken back here and
    // does not stay behind for later tests.
    ObdiiSetScriptPrintCallback(nullptr);
}

}  // namespace
