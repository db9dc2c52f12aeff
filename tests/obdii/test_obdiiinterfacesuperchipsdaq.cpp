// The Superchips driver's services to the session against the dongle
// simulator: the DAQ configuration and stream, the supported-PID masks, the
// VIN, the trouble codes, the failures they map to, and the whole session
// through the facade.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "internalapitestkit.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscanmode.h"
#include "superchipsdrivertestkit.h"

namespace {

// Parses hex numbers parted by spaces into bytes. The text must hold nothing else: where strtoul
// finds no digit it leaves end at p, and the loop would not move on.
std::vector<uint8_t> DaqFrame(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (const char* p = hex; *p;) {
        char* end = nullptr;
        bytes.push_back(static_cast<uint8_t>(std::strtoul(p, &end, 16)));
        p = end;
        // strtoul skips blanks in front of a number by itself; this loop matters for blanks at the
        // end of the text, where another pass would find no number.
        while (*p == ' ')
            ++p;
    }
    return bytes;
}

// The stored raw bytes read as one number, first byte highest: 1A F8 gives 0x1AF8.
uint32_t RawValue(const ObdiiPid& pid) { return pid.GetRawValue().GetBytesAsUint32(); }

// Returns the first 'F' message with this function and sub-function, or null. The result points
// into the caller's vector, so it lasts only as long as that vector stays unchanged, and two
// results from the same vector can be compared for sending order.
const SuperchipsSimMessage* FindRequest(const std::vector<SuperchipsSimMessage>& sent, uint16_t function,
                                        uint16_t sub)
{
    for (const SuperchipsSimMessage& message : sent)
        if (message.Is('F', function, sub))
            return &message;
    return nullptr;
}

// Each entry of the configuration payload takes eight bytes: the mode, four bytes of PID number,
// the length and two bytes of interval. In 01 00 00 00 0C 02 00 64 that is mode 01, PID 0C, 2
// bytes, interval 100. The expected payloads tie priority 1 to 100, priority 2 to 0x03E8 (1000)
// and priority 3 to 0x1388 (5000).
TEST_F(SuperchipsDriverTest, LoggingStartConfiguresOneEntryPerPid)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The identifiers handed to LoggingStart. They may name parameters that cannot be streamed
        // or are not in the PID list at all.
        PArrayString ids;
        const char* payload;
    };
    const Case cases[] = {
        {"priorities 1 and 2",
         [&] {
             AddPid(u"SAE.RPM", 0x0C, 2, 1);
             AddPid(u"SAE.VSS", 0x0D, 1, 2);
         },
         dbtest::List({u"SAE.RPM", u"SAE.VSS"}), "01 00 00 00 0C 02 00 64 01 00 00 00 0D 01 03 E8"},
        {"one PID twice, the shorter interval kept",
         [&] {
             // Both parameters share PID 0C, so a single entry goes out. Priority 3 alone would
             // give 5000; priority 1 on the other parameter brings it down to 100 (0x64),
             // whichever is named first.
             AddPid(u"SLOW.RPM", 0x0C, 2, 3);
             AddPid(u"FAST.RPM", 0x0C, 2, 1);
         },
         dbtest::List({u"SLOW.RPM", u"FAST.RPM"}), "01 00 00 00 0C 02 00 64"},
        {"priority 3 and another service",
         [&] {
             // Only the mode 01 parameter reaches the payload. The one that requests service 0x22
             // and the unknown NO.SUCH are left out, and the start still reports success.
             AddPid(u"SAE.ECT", 0x05, 1, 3);
             AddPid(u"MAKER.BOOST", 0x12, 2, 1).Request(0x22, 0x1234);
         },
         dbtest::List({u"MAKER.BOOST", u"SAE.ECT", u"NO.SUCH"}), "01 00 00 00 05 01 13 88"},
    };
    for (const Case& c : cases) {
        // The list is emptied so that a case finds only the parameters it adds itself.
        instance.GetPidList()->Clear();
        c.arrange();
        // Nothing stops the stream between the cases. The second and third start while the one
        // before is still running, and must send the same three requests as the first.
        EXPECT_EQ(driver->LoggingStart(c.ids), kObdiiStatusSuccess) << c.name;
        // Taking the messages also empties the record; otherwise the requests of the earlier cases
        // would be counted again in the comparison below.
        const std::vector<SuperchipsSimMessage> sent = TakeHostMessages();
        std::vector<std::string> requests;
        // The first 11 characters of a message's text are its type, function and sub-function in
        // hex, as in "F 0005/000A". The payload behind them is compared separately.
        for (const SuperchipsSimMessage& message : sent)
            if (message.type == 'F')
                requests.push_back(message.Text().substr(0, 11));
        EXPECT_EQ(requests, (std::vector<std::string>{"F 0005/0002", "F 0005/000A", "F 0005/0001"})) << c.name;
        // Sub-function 10 is the 000A of the request list above.
        const SuperchipsSimMessage* configure = FindRequest(sent, 5, 10);
        // Must be an ASSERT, as the next line reads through the pointer.
        ASSERT_TRUE(configure) << c.name;
        EXPECT_EQ(HexText(configure->payload), c.payload) << c.name;
        EXPECT_TRUE(driver->IsDaqActive());
        EXPECT_TRUE(sim.IsStreaming());
    }
    PArrayPointer logged;
    // The key is the mode and the eight-digit PID number, both in hex. PID 05 comes from the last
    // case; 12 is the number MAKER.BOOST was added with before its request was changed to another
    // service.
    EXPECT_TRUE(driver->FindLoggedPids(u"01:00000005", logged));
    EXPECT_FALSE(driver->FindLoggedPids(u"01:00000012", logged));

    EXPECT_EQ(driver->LoggingStop(), kObdiiStatusSuccess);
    EXPECT_FALSE(driver->IsDaqActive());
    EXPECT_FALSE(sim.IsStreaming());

    // Lists of different lengths are refused before anything is sent.
    TakeHostMessages();
    PArrayUint8 modes;
    modes.Add(1);
    EXPECT_FALSE(driver->DAQConfigure(modes, PArrayUint32(), PArrayUint8(), PArrayUint16(), 500));
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::DAQConfigure() PIDs to configure do not match!"));
    EXPECT_TRUE(TakeHostMessages().empty());
}

// A refusal by the dongle and a missing acknowledgement must come back as different status codes,
// and both must leave the driver and the simulator without a stream.
TEST_F(SuperchipsDriverTest, AStreamThatDoesNotStartIsReported)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    AddPid(u"SAE.RPM", 0x0C, 2, 1);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        ObdiiStatusCode expected;
    };
    const Case cases[] = {
        {"vehicle moving",
         [&] {
             // The 5 is the function number of the DAQ requests, seen as F 0005 in the test above,
             // so a moving vehicle has exactly these refused.
             sim.ConfigureVehicle([](SuperchipsSimVehicle& v) {
                 v.moving = true;
                 v.refusedWhileMoving = {5};
             });
         },
         kObdiiStatusVehicleMustBeStopped},
        {"no acknowledgement", [&] { sim.InjectFault(SuperchipsSimFault::kNoAcknowledge, 2); }, kObdiiStatusCommError},
    };
    for (const Case& c : cases) {
        // Undoes the first case. The refusal list stays in place but has no effect on a standing
        // vehicle, so the second case fails for its own reason.
        sim.ConfigureVehicle([](SuperchipsSimVehicle& v) { v.moving = false; });
        c.arrange();
        EXPECT_EQ(driver->LoggingStart(dbtest::List({u"SAE.RPM"})), c.expected) << c.name;
        EXPECT_FALSE(driver->IsDaqActive()) << c.name;
        EXPECT_FALSE(sim.IsStreaming()) << c.name;
    }
    // The dongle said the vehicle must stand still: the driver rebooted it.
    EXPECT_GE(sim.GetRebootCount(), 1);
    // Stopping reports success whatever the dongle answers.
    sim.InjectFault(SuperchipsSimFault::kSilence, 100);
    EXPECT_EQ(driver->LoggingStop(), kObdiiStatusSuccess);
}

// Feeds hand-made frames to the worker one at a time and checks which parameters are reported and
// which raw value they keep. The driver is configured by a real LoggingStart first, because the
// lengths and the parameters behind a PID come from there.
TEST_F(SuperchipsDriverTest, TurnsDaqFramesIntoModeOneReplies)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    FakeObdiiPid& rpm = AddPid(u"SAE.RPM", 0x0C, 2, 1);
    FakeObdiiPid& vss = AddPid(u"SAE.VSS", 0x0D, 1, 1);
    // A second parameter on the same PID, and one the stream must not
    // reach (an aux-like kind).
    FakeObdiiPid& rpmHigh = AddPid(u"SAE.RPM_HIGH", 0x0C, 1, 1);
    AddPid(u"AUX.RPM", 0x0C, 2, 1).Type(10001);
    ASSERT_EQ(driver->LoggingStart(dbtest::List({u"SAE.RPM", u"SAE.VSS", u"SAE.RPM_HIGH", u"AUX.RPM"})),
              kObdiiStatusSuccess);
    // The simulated car's own stream is not wanted here.
    ASSERT_TRUE(driver->DAQStop(500));
    // Waiting for the 'S' message that follows the stop lets frames still under way arrive before
    // the values are cleared. Otherwise they could be reported among the hand-made ones.
    ASSERT_TRUE(driver->WaitForSpecificMessage('S', 5, 0x55DE, true, 500));
    SuperchipsValues().clear();

    struct Case {
        const char* frame;
        std::vector<std::string> reported;
        // Null where the frame reports nothing; the raw value is then not checked.
        const ObdiiPid* pid;
        uint32_t raw;
    };
    // A frame has 16 bytes: the marker 44 41, four of timestamp, the length, the mode, four of PID
    // number and four of data. The first one, for PID 0C, must report both parameters on that PID
    // but not AUX.RPM, which has the same PID and another type.
    const Case cases[] = {
        {"44 41 00 00 12 34 02 01 00 00 00 0C 1A F8 00 00", {"SAE.RPM", "SAE.RPM_HIGH"}, &rpm, 0x1AF8},
        // The configured length wins over the frame's.
        {"44 41 00 00 12 35 04 01 00 00 00 0D 3C 99 99 99", {"SAE.VSS"}, &vss, 0x3C},
        // Stray bytes first; then a PID nobody logs: consumed, unreported.
        {"00 44 00 44 41 00 00 12 36 01 01 00 00 00 2F 80 00 00 00", {}, nullptr, 0},
    };
    for (const Case& c : cases) {
        sim.SendRaw(DaqFrame(c.frame));
        EXPECT_TRUE(driver->DAQWorker(true, 1000)) << c.frame;
        std::vector<std::string> reported;
        for (const SuperchipsValue& value : SuperchipsValues())
            reported.push_back(value.id);
        EXPECT_EQ(reported, c.reported) << c.frame;
        if (c.pid) {
            EXPECT_EQ(RawValue(*c.pid), c.raw) << c.frame;
        }
        // Leaves only the values of the next frame for the next comparison.
        SuperchipsValues().clear();
    }
    // This parameter is one byte long, so of the data 1A F8 it takes the first byte, while SAE.RPM
    // takes both.
    EXPECT_EQ(RawValue(rpmHigh), 0x1Au);
    // The three skipped bytes are the 00 44 00 before the last frame. A 44 that is not followed by
    // 41 must not pass for the start of a frame.
    EXPECT_EQ(CountLogged("skipping unknown start of DAQ frame byte"), 3u);
    // The second frame in numbers: the timestamp 00 00 12 35 is 4661, and the configured length 1
    // replaces the 04 in the frame, so the 99 bytes are cut off.
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::DAQWorkerProcessData() got DAQ frame for PID number $0000000D: "
                       "Timestamp: 4661 Length: 1 Mode: $01 Data: 003C"));
    // The unused data bytes of a frame must be consumed with it; left in the buffer they would
    // count as stray bytes before the next frame.
    EXPECT_EQ(driver->GetDaqBufferedCount(), 0u);
    // Nothing left: the worker gives up after its time-out.
    EXPECT_FALSE(driver->DAQWorker(true, 20));
    EXPECT_FALSE(driver->DAQWorker(false, 20));
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::DAQWorker() not DAQ'ing!"));
}

// Here the simulator's own stream runs through AcquisitionWorker, the way a scan drives it,
// instead of hand-made frames.
TEST_F(SuperchipsDriverTest, TheStreamReportsScaledValues)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    AddPid(u"SAE.RPM", 0x0C, 2, 1);
    AddPid(u"SAE.ECT", 0x05, 1, 1);
    ASSERT_EQ(driver->LoggingStart(dbtest::List({u"SAE.RPM", u"SAE.ECT"})), kObdiiStatusSuccess);
    // One pass need not bring a value, so the loop runs until there are four; the limit of 500
    // passes keeps a dead stream from hanging the test.
    for (int pass = 0; pass < 500 && SuperchipsValues().size() < 4; ++pass)
        driver->AcquisitionWorker();
    ASSERT_GE(SuperchipsValues().size(), 4u);
    // These test parameters report the raw number unchanged, so 0x1AF8 arrives as 6904. The
    // session test at the end applies the database's scripts and gets 1726 for the same parameter.
    for (const SuperchipsValue& value : SuperchipsValues())
        EXPECT_EQ(value.metric, value.id == "SAE.RPM" ? 0x1AF8 : 0x7B) << value.id;
    EXPECT_EQ(driver->LoggingStop(), kObdiiStatusSuccess);
}

// One mask covers 32 PIDs, the highest bit standing for the lowest PID: the first mask is for 01
// to 20, the second for 21 to 40, the third for 41 to 60.
TEST_F(SuperchipsDriverTest, SupportedPidsFromTheMasks)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    sim.ConfigureVehicle([](SuperchipsSimVehicle& v) { v.masks = {0xBE1FA813, 0x80000000, 0x00000000}; });
    ASSERT_EQ(driver->RequestSupportedPids(), kObdiiStatusSuccess);
    ObdiiMessageList* replies = instance.GetFirstReplyBuffer();
    ASSERT_EQ(replies->GetCount(), 3u);
    // The driver turns the masks into replies as a car would give them: 41, the PID the mask
    // belongs to, then the four mask bytes, highest first.
    const char* expected[] = {"41 00 BE 1F A8 13", "41 20 80 00 00 00", "41 40 00 00 00 00"};
    for (uint32_t i = 0; i < 3; ++i) {
        const ObdiiMessage reply = replies->GetAt(i);
        EXPECT_EQ(HexText(std::vector<uint8_t>(reply.GetData(), reply.GetData() + reply.GetDataLength())),
                  expected[i]);
    }

    // 0xBE1FA813 begins with the bits 1011, so PID 01 is supported and 02 is not, and its lowest
    // bit is set for PID 20. The second mask has only its highest bit, PID 21. PID 61 would need a
    // fourth mask, which does not exist, and so counts as unsupported.
    FakeObdiiPid& pid01 = AddPid(u"SAE.MIL", 0x01, 4, 1);
    FakeObdiiPid& pid02 = AddPid(u"SAE.FREEZE", 0x02, 2, 1);
    FakeObdiiPid& pid20 = AddPid(u"SAE.PIDS_21_40", 0x20, 4, 1);
    FakeObdiiPid& pid21 = AddPid(u"SAE.DIST_MIL", 0x21, 2, 1);
    FakeObdiiPid& pid61 = AddPid(u"SAE.DEMAND", 0x61, 1, 1);
    ASSERT_EQ(driver->ValidatePids(), kObdiiStatusSuccess);
    EXPECT_TRUE(pid01.IsSupported());
    EXPECT_EQ(pid01.GetValidEcu(0), 0u);
    EXPECT_FALSE(pid02.IsSupported());
    EXPECT_TRUE(pid20.IsSupported());
    EXPECT_TRUE(pid21.IsSupported());
    EXPECT_FALSE(pid61.IsSupported());
    // PID 20 is the edge case: it is the last bit of mask 0, not the first of mask 1. Dividing
    // 0x20 by 32 without taking off one first would pick the wrong mask.
    EXPECT_TRUE(Logged("PID: SAE.PIDS_21_40 ParameterId: $20 PidMaskListIndex: 0 PidMaskValue: 0x00000001"));

    // Masks cut short are no masks.
    sim.ConfigureVehicle([](SuperchipsSimVehicle& v) { v.masks = {0x80000000}; });
    EXPECT_EQ(driver->ValidatePids(), kObdiiStatusCommError);
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::DAQRequestAvailablePids() error getting available PIDs!"));
    EXPECT_EQ(driver->RequestSupportedPids(), kObdiiStatusCommError);
    // The failed request must also empty the reply buffer, or the three replies of the earlier
    // success would look current.
    EXPECT_EQ(replies->GetCount(), 0u);
}

TEST_F(SuperchipsDriverTest, TheVinAfterAReboot)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    PString vin;
    ASSERT_EQ(driver->ReadVin(vin), kObdiiStatusSuccess);
    EXPECT_EQ(dbtest::Utf8(vin), "1SCHP0SIM0T000042");
    EXPECT_EQ(sim.GetRebootCount(), 1);
    EXPECT_TRUE(Logged("EcuPN: TCM-0318-C"));
    const std::vector<SuperchipsSimMessage> sent = TakeHostMessages();
    ASSERT_TRUE(FindRequest(sent, 11, 5));
    ASSERT_TRUE(FindRequest(sent, 10, 0));
    // Both pointers lead into the same vector, so the lower one was sent first. The two ASSERTs
    // above rule out null, for which the comparison would mean nothing.
    EXPECT_LT(FindRequest(sent, 11, 5), FindRequest(sent, 10, 0));
}

TEST_F(SuperchipsDriverTest, TroubleCodesFromEveryEcuElement)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* document;
        std::vector<std::string> codes;
    };
    // The second document shows the filter. DTC, Dtc and dtc all count, as do ECU and ecu; the
    // note element and the dtc below "other" do not. P0300 stands in two ECU elements and is
    // reported once, in the place where it came first.
    const Case cases[] = {
        {"", {"P0300", "P0705"}},
        {"<Codes><ECU><DTC Text=\"C0035\"/><Dtc Text=\"P0300\"/><note Text=\"P9999\"/></ECU>"
         "<other><dtc Text=\"U0100\"/></other><ecu><dtc Text=\"P0300\"/></ecu></Codes>",
         {"C0035", "P0300"}},
    };
    for (const Case& c : cases) {
        sim.SetDocument(12, c.document);
        ObdiiDtcList codes;
        ASSERT_EQ(driver->ReadTroubleCodes(codes), kObdiiStatusSuccess);
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < codes.GetCount(); ++i) {
            texts.push_back(dbtest::Utf8(codes.GetAt(i).GetCodeString()));
            // The driver gives its codes address 0 and status 1, the same for each.
            EXPECT_EQ(codes.GetAt(i).GetEcuAddress(), 0u);
            EXPECT_EQ(codes.GetAt(i).GetStatus(), 1u);
        }
        EXPECT_EQ(texts, c.codes);
    }
    // The dongle's word on the way is acknowledged and logged.
    EXPECT_TRUE(Logged("LinqMessage Description = Message: Reading trouble codes"));
}

}  // namespace

namespace apitest {
namespace {

// A whole session through the facade: the dongle on its local service.
class SuperchipsSessionTest : public InternalApiTest {
protected:
    // The service must be up before a test opens the connection, because PortName asks the
    // simulator for its name.
    void SetUp() override
    {
        InternalApiTest::SetUp();
        ASSERT_TRUE(sim.ServeTcp());
    }
    // The reverse of SetUp: the facade is taken down while the dongle still answers, and only then
    // is the service stopped.
    void TearDown() override
    {
        InternalApiTest::TearDown();
        sim.Stop();
    }
    PString PortName() const { return Utf8ToWideString(sim.GetTcpName().c_str()); }

    SuperchipsSimulator sim;
};

// One connection is carried through all the steps, so the order counts: the parameters are loaded
// before they are validated, and the stream is stopped before the VIN and the codes are read.
TEST_F(SuperchipsSessionTest, ValidatesLogsReadsTheVinAndTheCodes)
{
    ASSERT_EQ(api->ConnectionOpen(u"Superchips", u"Vivid Linq", PortName(), kGenericSystem), kObdiiStatusSuccess);
    PString text;
    api->ConnectionGetInterfaceDescription(text);
    EXPECT_EQ(Utf8(text), "Vivid Linq");

    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);
    ObdiiPidList* list = Instance().GetPidList();
    // The lookups below use the result without a check, so a missing parameter has to end the test
    // here.
    for (const char16_t* id : {u"SAE.RPM", u"SAE.VSS", u"SAE.FUELSYS1"})
        ASSERT_TRUE(list->FindById(id)) << Utf8(PString(id));
    EXPECT_TRUE(list->FindById(u"SAE.RPM")->IsSupported());
    EXPECT_TRUE(list->FindById(u"SAE.VSS")->IsSupported());
    EXPECT_FALSE(list->FindById(u"SAE.FUELSYS1")->IsSupported());

    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, dbtest::List({u"SAE.RPM", u"SAE.VSS"}), true),
              kObdiiStatusSuccess);
    ASSERT_TRUE(RunUntilValues(2, 500));
    // Each flag holds the verdict on the last value of its parameter and stays false if none came.
    // 1726 is 6904 / 4, where 6904 is the raw 0x1AF8.
    bool rpm = false, vss = false;
    for (const ScanEvent& value : TakeValues()) {
        // The database's conversion scripts apply.
        if (value.id == "SAE.RPM")
            rpm = value.metric == 1726.0;
        if (value.id == "SAE.VSS")
            vss = value.metric == 60.0;
    }
    EXPECT_TRUE(rpm);
    EXPECT_TRUE(vss);
    EXPECT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
    EXPECT_FALSE(sim.IsStreaming());

    PString vin;
    EXPECT_EQ(api->VehicleReadVin(vin), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(vin), "1SCHP0SIM0T000042");
    ASSERT_EQ(api->DtcReadStored(), kObdiiStatusSuccess);
    EXPECT_EQ(Instance().GetDtcList()->GetCount(), 2u);

    // A dongle that refuses the stream: the scan does not start.
    sim.ConfigureVehicle([](SuperchipsSimVehicle& v) {
        v.moving = true;
        v.refusedWhileMoving = {5};
    });
    EXPECT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, dbtest::List({u"SAE.RPM"}), true),
              kObdiiStatusVehicleMustBeStopped);
    // A refused start must leave no half-started scan behind, and the connection must still close
    // normally.
    EXPECT_FALSE(api->LoggingIsStarted());
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
}

}  // namespace
}  // namespace apitest
