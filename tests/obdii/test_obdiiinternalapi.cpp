// The facade: one whole session, then set-up, databases, the vehicle, the
// connection, aux inputs, the VIN, trouble codes and monitors.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "comm/pdataport.h"
#include "internalapitestkit.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiiauxinputlm1.h"
#include "obdii/obdiimonitorhelper.h"
#include "obdii/obdiiscanmode.h"
#include "sim/obdii/fakeobdiiauxinput.h"

namespace apitest {
namespace {

using Status = std::pair<int32_t, int32_t>;
using StatusList = std::vector<Status>;

// Gives a UTF-8 std::string, so the tests can compare against narrow literals and a mismatch
// prints as readable text.
std::string Text(const PString& text)
{
    return Utf8(text);
}

// The steps build on one another: parameters are loaded, the connection opens, validation marks
// what is supported, logging runs, the vehicle drops out and the facade is destroyed. The ASSERT
// checks stop the test where the later steps would have nothing to work on.
TEST_F(InternalApiTest, OneSessionFromConnectionToDestruction)
{
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterGetCount(), 4u);

    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    // The whole list is compared, so an extra or repeated status callback fails the test just as a
    // missing one does.
    EXPECT_EQ(recorder.connection, (StatusList{{3, 3}}));
    PString text;
    api->GetCurrentDiagnosticSystemName(text);
    EXPECT_EQ(Text(text), "OBDII_GENERIC");
    api->ConnectionGetInterfaceName(text);
    EXPECT_EQ(Text(text), "FAKE");
    EXPECT_EQ(api->ConnectionGetProtocol(), uint32_t(kObdiiFamilyCan11Bit));

    // Four parameters pass both passes: 90 % spread over the first, 10 %
    // over the second, then the closing call with no id.
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 77), kObdiiStatusSuccess);
    // With four parameters a step of the first pass is 90 / 4 = 22.5 and a step of the second is
    // 10 / 4 = 2.5. Entry 5 is therefore 90 + 1 * 2.5 = 92.5, and the ninth entry is the closing
    // 100.
    const std::vector<double> percents = {0, 22.5, 45, 67.5, 90, 92.5, 95, 97.5, 100};
    const std::vector<std::string> ids = {"SAE.RPM", "SAE.VSS", "SAE.FUELSYS1", "SAE.MIL"};
    // An ASSERT, because the loop below indexes the recorded calls by the expected count.
    ASSERT_EQ(recorder.progress.size(), percents.size());
    for (size_t i = 0; i < percents.size(); ++i) {
        EXPECT_DOUBLE_EQ(recorder.progress[i].percent, percents[i]);
        // Both passes go through the parameters in the same order, so i % 4 finds the id: entry 6
        // is ids[2], SAE.FUELSYS1. Entry 8 is the closing call and has an empty id.
        EXPECT_EQ(recorder.progress[i].id, i < 8 ? ids[i % 4] : std::string());
        // The 77 handed to ParameterValidate comes back unchanged with each progress call.
        EXPECT_EQ(recorder.progress[i].userValue, 77u);
    }
    ObdiiPidInfo info;
    ASSERT_EQ(api->ParameterGetInfo(u"SAE.RPM", info), kObdiiStatusSuccess);
    EXPECT_EQ(info.Supported, 1);
    EXPECT_TRUE(Logged("SAE.RPM is supported!"));

    // One parameter, however its id is cased in the request.
    PArrayString request;
    request.Add(u"SAE.RPM");
    request.Add(u"sae.rpm");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, request, true), kObdiiStatusSuccess);
    EXPECT_TRUE(api->LoggingIsStarted());
    // GetPidAt answers null past the end, so an entry at 0 and none at 1 prove that the two
    // spellings became one parameter.
    EXPECT_NE(Instance().GetScanMode()->GetPidAt(0), nullptr);
    EXPECT_EQ(Instance().GetScanMode()->GetPidAt(1), nullptr);
    ASSERT_TRUE(RunUntilValues(2));
    // A frame with one parameter is three events: start, value, end. The size check guards the
    // three reads that follow.
    ASSERT_GE(recorder.scan.size(), 3u);
    EXPECT_EQ(recorder.scan[0].event, kObdiiScanEventFrameStart);
    EXPECT_EQ(recorder.scan[1].event, kObdiiScanEventValueScaled);
    EXPECT_EQ(recorder.scan[1].id, "SAE.RPM");
    EXPECT_DOUBLE_EQ(recorder.scan[1].metric, 1726.0);
    EXPECT_EQ(recorder.scan[2].event, kObdiiScanEventFrameEnd);

    // The vehicle goes away; the adapter still answers. Three missed pings,
    // the client declines to reconnect, and the connection closes.
    FakeObdiiInterface& fake = Fake();
    // From here on requests no longer reach the vehicle, while the adapter's own ping keeps its
    // normal answer. That difference decides the first status pair expected below.
    fake.SetRefuseSends(true);
    recorder.connection.clear();
    recorder.reconnect = 0;
    for (int step = 0; step < 3; ++step) {
        // Moving the fake clock makes the next ping due without any real waiting, and each worker
        // call then misses one.
        FakeObdiiClock::Advance(5000);
        EXPECT_EQ(api->ObdiiWorker(), kObdiiStatusError);
        // The first two misses return an error but tell the client nothing; the status callbacks
        // come with the third.
        if (step < 2) {
            EXPECT_TRUE(recorder.connection.empty());
        }
    }
    EXPECT_TRUE(Logged("ObdiiInternalAPI::ObdiiWorker() Ping failed! Ping fail count = 3"));
    // The order matters: the loss is reported first and the close last. {7, 5} belongs to an
    // adapter that still answers; the logging tests get {7, 4} when the adapter is silent as well.
    // {7, 0} is the pair an ordinary close reports.
    EXPECT_EQ(recorder.connection, (StatusList{{7, 5}, {4, 0}, {7, 0}}));
    EXPECT_FALSE(api->ConnectionIsOpen());
    // Null means that no fake adapter is left, so the driver was deleted and not just closed.
    EXPECT_EQ(FakeObdiiInterface::GetLastCreated(), nullptr);

    // Logging outlives the connection until stopped; its stop step finds no
    // adapter.
    EXPECT_TRUE(api->LoggingIsStarted());
    EXPECT_EQ(api->LoggingStop(), kObdiiStatusInterfaceNotConnected);
    EXPECT_FALSE(api->LoggingIsStarted());
    // The first stop returned an error and still ended the logging, so a second one finds nothing
    // to stop.
    EXPECT_EQ(api->LoggingStop(), kObdiiStatusLoggingNotStarted);

    recorder.connection.clear();
    // The connection was closed by the worker already. The list is emptied first, so a second
    // close report from the destructor would show up.
    api.reset();
    EXPECT_TRUE(recorder.connection.empty());
}

// The counterpart to the end of the session above: here the connection is still open when the
// facade goes, so the destructor closes it, reports that once and deletes the driver.
TEST_F(InternalApiTest, DestructionClosesAnOpenConnection)
{
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    recorder.connection.clear();
    api.reset();
    EXPECT_EQ(recorder.connection, (StatusList{{7, 0}}));
    EXPECT_EQ(FakeObdiiInterface::GetLastCreated(), nullptr);
}

//------------------------------------------------------------------------------
// Connection

TEST_F(InternalApiTest, DemonstrationAdapterNeedsNoVehicleInAnyCase)
{
    // A second facade without a selected vehicle. The recorder has to be installed on it too, or
    // its status callbacks would not reach the list checked below.
    TestApi bare;
    recorder.Install(bare);
    ASSERT_EQ(bare.ConnectionOpen(u"dummy", u"", u"", u""), kObdiiStatusSuccess);
    // The pair differs from the {3, 3} of an open that reaches a vehicle.
    EXPECT_EQ(recorder.connection, (StatusList{{3, 1}}));
    PString text;
    bare.ConnectionGetInterfaceName(text);
    // The type was requested in lower case; the name comes back in upper case.
    EXPECT_EQ(Text(text), "DUMMY");
    bare.GetCurrentDiagnosticSystemName(text);
    // Without a vehicle there is no diagnostic system to name, although the connection is open.
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(bare.ConnectionClose(), kObdiiStatusSuccess);
    bare.ConnectionGetInterfaceName(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(bare.ConnectionGetProtocol(), 0u);
    // The same facade refuses any adapter type that needs a vehicle, which shows that the open
    // above succeeded because of its type.
    EXPECT_EQ(bare.ConnectionOpen(kFakeType, u"", u"ttyFAKE", kGenericSystem), kObdiiStatusNoVehicleSelected);
}

TEST_F(InternalApiTest, AutoInAnyCaseSearchesWithoutOpeningAPort)
{
    // An unknown type on a named port fails at the port; searching makes no
    // port and fails at the type.
    EXPECT_EQ(api->ConnectionOpen(u"NOSUCH", u"", u"ttyNOSUCH26", kGenericSystem), kObdiiStatusDataPortOpenFailed);
    // The same unknown type as above, but now the port is searched for. The status moves from the
    // port to the type, which shows that no port was tried.
    EXPECT_EQ(api->ConnectionOpen(u"NOSUCH", u"", u"auto", kGenericSystem), kObdiiStatusInvalidInterfaceType);
    EXPECT_TRUE(Logged("ERROR: Unknown interface type!\n"));
    // Both failures come before a connection attempt is announced, so the client hears nothing of
    // them.
    EXPECT_TRUE(recorder.connection.empty());
    EXPECT_EQ(api->ConnectionOpen(kFakeType, u"", u"Auto", kGenericSystem), kObdiiStatusSuccess);
    EXPECT_EQ(recorder.connection, (StatusList{{3, 3}}));
}

// The system is checked against the selected vehicle before a driver is made. That is why there is
// neither an adapter nor a status callback here, while an open that fails later reports {3, 0}.
TEST_F(InternalApiTest, SystemTheVehicleLacksCreatesNoDriver)
{
    EXPECT_EQ(Connect(u"OHARE_ECM"), kObdiiStatusInvalidDiagnosticSystem);
    EXPECT_EQ(FakeObdiiInterface::GetLastCreated(), nullptr);
    EXPECT_TRUE(recorder.connection.empty());
    EXPECT_FALSE(api->ConnectionIsOpen());
}

TEST_F(InternalApiTest, FailedOpenLeavesNothingBehind)
{
    // The setup function prepares the fake adapter that the open creates, so each case can fail at
    // a different stage of the same call.
    struct Case {
        const char* what;
        std::function<void(FakeObdiiInterface&)> setup;
        ObdiiStatusCode expected;
    };
    // The first adapter fails its own OpenConnection. The second finds a protocol but has no ECU
    // with a reply, so the open gets as far as asking the vehicle and hears nothing.
    const Case cases[] = {
        {"adapter refuses", [](FakeObdiiInterface& fake) { fake.SetResult(FakeObdiiCall::OpenConnection, 104); },
         kObdiiStatusProtocolDetectFailed},
        {"vehicle silent", [](FakeObdiiInterface& fake) { fake.SetProtocol(OBDII_ISO15765_11BIT_500); },
         kObdiiStatusNoResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A type name of its own keeps these failing setups apart from the adapter registered
        // under kFakeType.
        FakeObdiiInterface::Register(u"FAKEFAIL", c.setup);
        recorder.connection.clear();
        EXPECT_EQ(api->ConnectionOpen(u"FAKEFAIL", u"", u"ttyFAKE", kGenericSystem), c.expected);
        // A failed open reports just this one pair. No {7, 0} follows, since no connection was
        // ever reported as open.
        EXPECT_EQ(recorder.connection, (StatusList{{3, 0}}));
        EXPECT_EQ(FakeObdiiInterface::GetLastCreated(), nullptr);
        EXPECT_FALSE(api->ConnectionIsOpen());
        PString name;
        api->GetCurrentDiagnosticSystemName(name);
        EXPECT_TRUE(name.IsEmpty());
    }
    // The registration is not tied to this test's objects, so it has to be taken back by hand.
    FakeObdiiInterface::Unregister(u"FAKEFAIL");
}

TEST_F(InternalApiTest, SecondOpenClosesTheFirstConnection)
{
    // The first driver is closed and deleted (the sanitizer build sees a
    // leak otherwise).
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    // The close of the first connection is reported between the two opens, so a client never sees
    // two connections open at once.
    EXPECT_EQ(recorder.connection, (StatusList{{3, 3}, {7, 0}, {3, 3}}));
}

TEST_F(InternalApiTest, AnOpenThatFailsItsChecksLeavesTheWorkingConnectionAlone)
{
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    // The address is kept to prove identity later: a connection that was closed and opened again
    // would have the same names but could have another driver.
    FakeObdiiInterface* working = &Fake();
    recorder.connection.clear();
    // Each case fails at a check made before the old connection may be touched: the system, the
    // type while searching, the type on a port already in use, and the port itself. Moving the
    // close ahead of any of these checks would cost the client its working connection.
    struct Case {
        const char16_t* type;
        const char16_t* port;
        const char16_t* system;
        ObdiiStatusCode expected;
    } cases[] = {
        {kFakeType, u"ttyFAKE", u"OHARE_ECM", kObdiiStatusInvalidDiagnosticSystem},
        {u"NOSUCH", u"AUTO", kGenericSystem, kObdiiStatusInvalidInterfaceType},
        {u"NOSUCH", u"ttyFAKE", kGenericSystem, kObdiiStatusInvalidInterfaceType},  // the open one's port
        {u"ELM", u"ttyNOSUCH68", kGenericSystem, kObdiiStatusDataPortOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(PString(c.type)) + " on " + Text(PString(c.port)));
        EXPECT_EQ(api->ConnectionOpen(c.type, u"", c.port, c.system), c.expected);
        EXPECT_TRUE(api->ConnectionIsOpen());
        EXPECT_EQ(FakeObdiiInterface::GetLastCreated(), working);
        PString name;
        api->GetCurrentDiagnosticSystemName(name);
        EXPECT_EQ(Text(name), "OBDII_GENERIC");
    }
    // The list was emptied before the loop, so this covers all four cases at once.
    EXPECT_TRUE(recorder.connection.empty());
    // Zero is what a closed connection answers.
    EXPECT_NE(api->ConnectionGetProtocol(), 0u);
}

TEST_F(InternalApiTest, VehicleSelectKeepsOrDropsTheConnection)
{
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    recorder.connection.clear();
    // The log is emptied so that the check for an absent warning below looks at lines from the
    // vehicle changes alone.
    trace.Clear();

    // With the generic rows the Falcon has the current system too.
    EXPECT_EQ(SelectVehicle(u"OHARE_FALCON_2007", kObdiiVehicleFlagIncludeGeneric), kObdiiStatusSuccess);
    EXPECT_TRUE(api->ConnectionIsOpen());
    PString name;
    api->GetCurrentDiagnosticSystemName(name);
    EXPECT_EQ(Text(name), "OBDII_GENERIC");
    EXPECT_FALSE(Logged("Warning: You will have to reconnect to the vehicle now."));

    // The same vehicle without the generic flag no longer offers the system in use, so the
    // connection cannot be kept and is closed with the ordinary {7, 0}.
    EXPECT_EQ(SelectVehicle(u"OHARE_FALCON_2007"), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Warning: You have changed the vehicle selection to an incompatible vehicle."));
    EXPECT_TRUE(Logged("Warning: You will have to reconnect to the vehicle now."));
    EXPECT_FALSE(api->ConnectionIsOpen());
    EXPECT_EQ(recorder.connection, (StatusList{{7, 0}}));
}

TEST_F(InternalApiTest, VehicleSelectLastFailureDecides)
{
    // A second row with a system id that the fixture data already holds makes loading the systems
    // fail.
    const char* duplicateSystem = "INSERT INTO _DIAGNOSTIC_SYSTEM_MASTER_LIST_ (SYSTEM_ID) VALUES ('OBDII_GENERIC');";
    // Text that does not parse as vehicle variables makes the settings step fail, while the
    // vehicle itself can still be found.
    const char* brokenVariables =
        "UPDATE _VEHICLE_MASTER_LIST_ SET VEHICLE_VARS = 'BROKEN' WHERE MAKE = 'Brightwater';";
    struct Case {
        std::string sql;
        ObdiiStatusCode expected;
    };
    // The third case breaks both steps in one database. The settings failure is returned, so a
    // later failure replaces an earlier one.
    const Case cases[] = {
        {duplicateSystem, kObdiiStatusDiagnosticSystemsLoadFailed},
        {brokenVariables, kObdiiStatusVehicleSettingsLoadFailed},
        {std::string(duplicateSystem) + brokenVariables, kObdiiStatusVehicleSettingsLoadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Clears the databases of the previous case, so that just the sound one and the altered
        // one are loaded, in that order.
        ASSERT_EQ(api->DatabaseUnloadAll(), kObdiiStatusSuccess);
        ASSERT_EQ(LoadFixture(), kObdiiStatusSuccess);
        ASSERT_EQ(LoadFixture(c.sql), kObdiiStatusSuccess);
        // The sound first database does not clear the second one's failure.
        EXPECT_EQ(SelectVehicle(u"BW_HERON_2009_A"), c.expected);
    }
}

//------------------------------------------------------------------------------
// Aux inputs

TEST_F(InternalApiTest, AuxInputConnectThroughTheFactory)
{
    TestApi bare;
    // The answer names the missing vehicle, so that check comes before the port and the type are
    // looked at.
    EXPECT_EQ(bare.AuxInputConnect(u"ttyS0", u"AEM"), kObdiiStatusNoVehicleSelected);

    // Names are exact.
    EXPECT_EQ(api->AuxInputConnect(u"ttyS0", u"Wideband"), kObdiiStatusUnknownAuxInputType);
    EXPECT_EQ(api->AuxInputConnect(u"ttyS0", u"techedge"), kObdiiStatusUnknownAuxInputType);

    FakeObdiiAuxInput::Register(kObdiiAuxInputAem);
    FakeObdiiAuxInput::Register(kObdiiAuxInputPlx);
    // The AEM driver is registered by now, so this refusal comes from the spelling of the name and
    // not from a missing driver.
    EXPECT_EQ(api->AuxInputConnect(u"ttyS0", u"aem"), kObdiiStatusUnknownAuxInputType);
    EXPECT_EQ(api->AuxInputConnect(u"ttyNOSUCH26", u"AEM"), kObdiiStatusDataPortOpenFailed);
    // Neither a refused name nor a port that fails to open leaves an entry in the list.
    EXPECT_EQ(Instance().GetAuxInputCount(), 0u);
    // A PLX on the adapter's WiFi link opens no port of its own.
    EXPECT_EQ(api->AuxInputConnect(u"wifi", u"PLX"), kObdiiStatusSuccess);
    ASSERT_EQ(Instance().GetAuxInputCount(), 1u);
    EXPECT_EQ(Instance().GetAuxInputAt(0)->GetType(), uint32_t(kObdiiAuxInputPlx));
    EXPECT_EQ(FakeObdiiAuxInput::GetLastCreated()->GetDataPort(), nullptr);
    EXPECT_EQ(Instance().GetDedicatedAuxInput(), nullptr);

    // No adapter was connected in this test. The close succeeds all the same, and it removes and
    // deletes the aux input.
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    EXPECT_EQ(Instance().GetAuxInputCount(), 0u);
    EXPECT_EQ(FakeObdiiAuxInput::GetLastCreated(), nullptr);
    FakeObdiiAuxInput::Unregister(kObdiiAuxInputAem);
    FakeObdiiAuxInput::Unregister(kObdiiAuxInputPlx);
}

TEST_F(InternalApiTest, InnovateAdapterConnectsItsSensorChain)
{
    // The interface type is set in the setup function because the open itself acts on it. The ECU
    // with its reply to 01 00 is needed too: without an answer the open would end in
    // kObdiiStatusNoResponse before any sensor chain is attached.
    FakeObdiiInterface::Register(kFakeType, [](FakeObdiiInterface& fake) {
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        fake.AddRule(fake.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("01 00"), {FakeReply(FakeHex(kSupportedPidsReply))});
        fake.SetInterfaceType(kObdiiInterfaceTypeInnovate);
    });
    // The MTS driver reads through the adapter's link: no port of its own.
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    ASSERT_EQ(Instance().GetAuxInputCount(), 1u);
    // No fake is registered for this type yet, so the real driver class is created, and the cast
    // proves it.
    ObdiiAuxInputLM1* lm1 = dynamic_cast<ObdiiAuxInputLM1*>(Instance().GetAuxInputAt(0));
    ASSERT_TRUE(lm1);
    EXPECT_TRUE(lm1->IsReadFromObdiiDevice());
    EXPECT_EQ(lm1->GetDataPort(), nullptr);

    FakeObdiiAuxInput::Register(kObdiiAuxInputInnovateMts);
    // Connecting again closes the first connection along with its aux input. The count therefore
    // stays at one instead of growing to two.
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    ASSERT_EQ(Instance().GetAuxInputCount(), 1u);
    EXPECT_EQ(Instance().GetAuxInputAt(0)->GetType(), uint32_t(kObdiiAuxInputInnovateMts));
    EXPECT_EQ(FakeObdiiAuxInput::GetLastCreated()->GetDataPort(), nullptr);
    FakeObdiiAuxInput::Unregister(kObdiiAuxInputInnovateMts);
}

//------------------------------------------------------------------------------
// VIN, trouble codes, monitors

TEST_F(InternalApiTest, VinFromTheVehicleOrTheAdapter)
{
    TestApi bare;
    PString vin;
    EXPECT_EQ(bare.VehicleReadVin(vin), kObdiiStatusNoVehicleSelected);
    // Nothing asks the vehicle without a connection.
    EXPECT_EQ(api->VehicleReadVin(vin), kObdiiStatusNoResponse);

    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    // Connected, but the fake has no rule for the VIN request yet, so the vehicle stays silent.
    EXPECT_EQ(api->VehicleReadVin(vin), kObdiiStatusNoResponse);
    EXPECT_TRUE(vin.IsEmpty());

    const int ecm = 0;
    // The reply opens with 49, which is the request's mode 09 plus 40 hex, then 02 for the
    // requested item and 01 for one item. The 17 bytes after that are the VIN in ASCII: 31 47 31
    // 4A 43 reads 1G1JC.
    Fake().AddRule(ecm, FakeHex("09 02"),
                   {FakeReply(FakeHex("49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37"))});
    ASSERT_EQ(api->VehicleReadVin(vin), kObdiiStatusSuccess);
    EXPECT_EQ(Text(vin), "1G1JC5444R7252367");

    // An adapter that reads the vehicle itself answers for it.
    Fake().SetMessageInterface(false);
    // The rule for 09 02 is still in place, so getting a different VIN shows that the adapter was
    // asked and not the vehicle.
    Fake().SetVin(u"WDB1240221A123456");
    ASSERT_EQ(api->VehicleReadVin(vin), kObdiiStatusSuccess);
    EXPECT_EQ(Text(vin), "WDB1240221A123456");
}

TEST_F(InternalApiTest, TroubleCodesAndTheirDescriptions)
{
    EXPECT_EQ(api->DtcReadStored(), kObdiiStatusInterfaceNotConnected);
    EXPECT_EQ(api->DtcClear(), kObdiiStatusInterfaceNotConnected);
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    // 43 answers request 03 and 02 is the number of codes. Two bytes follow for each code: 01 33
    // is P0133 and 03 00 is P0300.
    Fake().AddRule(0, FakeHex("03"), {FakeReply(FakeHex("43 02 01 33 03 00"))});

    ASSERT_EQ(api->DtcReadStored(), kObdiiStatusSuccess);
    ASSERT_EQ(api->DtcGetCount(), 2u);
    PString code;
    PString description;
    uint32_t ecu = 0;
    ASSERT_EQ(api->DtcGetAt(0, code, description, ecu), kObdiiStatusSuccess);
    EXPECT_EQ(Text(code), "P0133");
    EXPECT_EQ(Text(description), "Oxygen sensor slow to respond, bank 1 sensor 1");
    // The ECU reported with a code is the address that sent the reply.
    EXPECT_EQ(ecu, 0x7E8u);
    ASSERT_EQ(api->DtcGetAt(1, code, description, ecu), kObdiiStatusSuccess);
    EXPECT_EQ(Text(code), "P0300");

    // One past the end: nothing of the earlier answer stays.
    EXPECT_EQ(api->DtcGetAt(2, code, description, ecu), kObdiiStatusIndexOutOfRange);
    EXPECT_TRUE(code.IsEmpty());
    EXPECT_TRUE(description.IsEmpty());
    EXPECT_EQ(ecu, 0u);

    // Silence is no success, for reads and clears alike; the list empties.
    EXPECT_EQ(api->DtcReadPending(), kObdiiStatusNoResponse);
    EXPECT_EQ(api->DtcGetCount(), 0u);
    EXPECT_EQ(api->DtcReadPermanent(), kObdiiStatusNoResponse);
    EXPECT_EQ(api->DtcClear(), kObdiiStatusNoResponse);
    // 44 is the positive answer to request 04; with it the same call succeeds.
    Fake().AddRule(0, FakeHex("04"), {FakeReply(FakeHex("44"))});
    EXPECT_EQ(api->DtcClear(), kObdiiStatusSuccess);
}

TEST_F(InternalApiTest, SelfReadingAdapterReadsStoredCodesOnly)
{
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    FakeObdiiInterface& fake = Fake();
    fake.SetMessageInterface(false);
    // The adapter's own list holds P0300 and the rule for 07 yields P0133, so the code that comes
    // back tells which source was used.
    fake.SetTroubleCodes({ObdiiDtc(u"P0300", 0x10, 1)});
    fake.AddRule(0, FakeHex("07"), {FakeReply(FakeHex("47 01 01 33"))});

    ASSERT_EQ(api->DtcReadStored(), kObdiiStatusSuccess);
    ASSERT_EQ(api->DtcGetCount(), 1u);
    EXPECT_EQ(fake.GetCallCount(FakeObdiiCall::ReadTroubleCodes), 1);

    // Pending codes still come through the systems.
    ASSERT_EQ(api->DtcReadPending(), kObdiiStatusSuccess);
    // Still one call: the pending read did not go to the adapter's own list.
    EXPECT_EQ(fake.GetCallCount(FakeObdiiCall::ReadTroubleCodes), 1);
    PString code;
    PString description;
    uint32_t ecu = 0;
    ASSERT_EQ(api->DtcGetAt(0, code, description, ecu), kObdiiStatusSuccess);
    EXPECT_EQ(Text(code), "P0133");

    // An adapter that carries no requests at all (a dongle with its own
    // services) has no pending or permanent codes; that is no failure.
    fake.SetRefuseSends(true);
    // With an adapter that does carry requests, the same silence is kObdiiStatusNoResponse, as the
    // trouble code test above shows.
    EXPECT_EQ(api->DtcReadPending(), kObdiiStatusSuccess);
    // The P0133 of the earlier read is gone, so a successful read without codes empties the list
    // too.
    EXPECT_EQ(api->DtcGetCount(), 0u);
    EXPECT_EQ(api->DtcReadPermanent(), kObdiiStatusSuccess);
}

TEST_F(InternalApiTest, MonitorStatusNeedsAVehicle)
{
    TestApi bare;
    ObdiiMonitorStatus status;
    // This facade has neither a vehicle nor a connection, and the answer names the vehicle, so
    // that is checked first.
    EXPECT_EQ(bare.ReadMonitorStatus(status), kObdiiStatusNoVehicleSelected);
    ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ReadMonitorStatus(status), kObdiiStatusSuccess);
    EXPECT_EQ(status.States[kObdiiMonitorMisfire], kObdiiMonitorStateComplete);
}

//------------------------------------------------------------------------------
// Databases

TEST_F(InternalApiTest, DatabasesOpenFindAndUnload)
{
    PString key;
    // The apostrophe in the make is deliberate: pasted into an SQL string literal as it stands, it
    // would end the literal early and break the lookup.
    EXPECT_EQ(api->VehicleFind(u"2007", u"O'Hare Motors", u"Falcon", u"2.4L", key), kObdiiStatusSuccess);
    EXPECT_EQ(Text(key), "OHARE_FALCON_2007");
    EXPECT_EQ(api->VehicleFind(u"2007", u"O'Hare Motors", u"Condor", u"2.4L", key), kObdiiStatusNotFound);

    EXPECT_EQ(api->DatabaseLoad(u"/nonexistent/pobdii.001", u""), kObdiiStatusDatabaseOpenFailed);
    EXPECT_EQ(api->DatabaseUnloadAll(), kObdiiStatusSuccess);
    // The same lookup that succeeded at the start. Without databases it answers "not found" and
    // not an error of its own.
    EXPECT_EQ(api->VehicleFind(u"2007", u"O'Hare Motors", u"Falcon", u"2.4L", key), kObdiiStatusNotFound);
}

TEST_F(InternalApiTest, WrongPasswordIsNeverLogged)
{
    // Sealing the test database needs the external tool, so the test is skipped without it instead
    // of failing.
    if (!ObdiiFixtureDatabase::HasPdbCrypt())
        GTEST_SKIP() << "pdbcrypt is not built";
    const std::string plain = fixtures.Build("plain.db", {"testvehicles.sql"});
    // The right and the wrong password share their first three characters, so one search per log
    // line catches either of them, whole or cut short after that prefix.
    const std::string sealed = fixtures.Encrypt(plain, "sealed.db", "Kx9-right", "aes128");
    ASSERT_FALSE(sealed.empty());
    trace.Clear();
    EXPECT_EQ(api->DatabaseLoad(Utf8ToWideString(sealed.c_str()), u"Kx9-wrong"), kObdiiStatusDatabaseOpenFailed);
    // Guards against an empty pass: with no log lines at all, the search in the loop would find
    // nothing and prove nothing.
    bool reported = false;
    for (const std::string& line : trace.Lines()) {
        EXPECT_EQ(line.find("Kx9"), std::string::npos) << line;
        // rfind with position 0 is a starts-with test.
        reported |= line.rfind("Failed to open database file! ", 0) == 0;
    }
    EXPECT_TRUE(reported);
    // The right password opens the same file, so the earlier failure was due to the password and
    // not to a damaged file.
    EXPECT_EQ(api->DatabaseLoad(Utf8ToWideString(sealed.c_str()), u"Kx9-right"), kObdiiStatusSuccess);
}

}  // namespace
}  // namespace apitest
