// The ELM simulator is the peer of every ELM driver test: these tests pin
// down that it prints what the chip prints, keeps the chip's timing and
// rates, and fails the way it is told to.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "sim/elmsimulator.h"

namespace {

const int64_t kMs = 1000000;

// Feeds a command line at time t (host and adapter at the same rate, or a
// network link) and returns everything the adapter sends until nothing more
// is due.
std::string Send(ElmSimEngine& e, const std::string& line, int64_t t = 0)
{
    for (char c : line)
        e.Receive(static_cast<uint8_t>(c), 0, t);
    e.Advance(t);
    std::vector<uint8_t> out;
    e.TakeDue(INT64_MAX - 1, 0, out);
    return std::string(out.begin(), out.end());
}

// An adapter with line feeds off from power-on, so that replies read as
// "\r" lines; echo stays on as on the chip. The car's values stay fixed.
ElmSimEngine MakeEngine(ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5))
{
    id.linefeedsByDefault = false;
    ElmSimEngine e;
    e.SetIdentity(id);
    e.Vehicle().StopRamps();
    return e;
}

std::string Last(ElmSimEngine& e, const std::vector<std::string>& commands)
{
    std::string out;
    for (const auto& c : commands)
        out = Send(e, c + "\r");
    return out;
}

TEST(ElmSimEngine, IdentityAndBrandCommands)
{
    ElmSimIdentity oldElm = ElmSimIdentity::Elm327(1, 2);
    ElmSimIdentity v21 = ElmSimIdentity::Elm327(2, 1);
    struct Case {
        ElmSimIdentity id;
        std::vector<std::string> commands;
        std::string reply;  // of the last command
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), {"ATI"}, "ATI\rELM327 v1.5\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"STI"}, "STI\r?\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"AT@1"}, "AT@1\rOBDII to RS232 Interpreter\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"AT@2"}, "AT@2\r?\r\r>"},
        {oldElm, {"AT@2"}, "AT@2\r?\r\r>"},
        {ElmSimIdentity::ObdLink(), {"STI"}, "STI\rSTN1110 v4.0.1\r\r>"},
        {ElmSimIdentity::ObdLink(), {"AT@2"}, "AT@2\rOBDSOL-STN11\r\r>"},
        {ElmSimIdentity::ObdKey(1, 4), {"ATI"}, "ATI\rOBDKey 1.40\r\r>"},
        {ElmSimIdentity::ObdKey(1, 4), {"ATST4B"}, "ATST4B\r?\r\r>"},
        {ElmSimIdentity::Agv(true), {"ATCAF1"}, "ATCAF1\r?\r\r>"},
        {ElmSimIdentity::Agv(true), {"ATCA1"}, "ATCA1\rOK\r\r>"},
        {ElmSimIdentity::Agv(true), {"ATPA0"}, "ATPA0\r\r>"},
        {ElmSimIdentity::Agv(true), {"ATN"}, "ATN\rF0\r\r>"},
        {ElmSimIdentity::Elm32x(320), {"ATSP0"}, "ATSP0\r?\r\r>"},
        {ElmSimIdentity::Elm32x(323), {"ATSW7D"}, "ATSW7D\rOK\r\r>"},
        {ElmSimIdentity::ObdPro(), {"ATBRD 23"}, "ATBRD 23\r?\r\r>"},
        {ElmSimIdentity::ObdPro(), {"ATSCS 6"}, "ATSCS 6\rOK\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"ATSCS 6"}, "ATSCS 6\r?\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"ATBRD 1A0"}, "ATBRD 1A0\r?\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"ATSH18DAF110"}, "ATSH18DAF110\r?\r\r>"},
        {v21, {"ATSH18DAF110"}, "ATSH18DAF110\rOK\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"ATE0", "ATI"}, "ELM327 v1.5\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"atl1", "ati"}, "ati\r\nELM327 v1.5\r\n\r\n>"},
        {ElmSimIdentity::Elm327(1, 5), {"ATRV"}, "ATRV\r12.3V\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"HELLO"}, "HELLO\r?\r\r>"},
        {ElmSimIdentity::Elm327(1, 5), {"ATI", ""}, "\rELM327 v1.5\r\r>"},  // a bare CR repeats
        {ElmSimIdentity::Elm327(1, 5), {"ATZ"}, "ATZ\r\r\rELM327 v1.5\r\r>"},
    };
    for (auto& c : cases) {
        ElmSimEngine e = MakeEngine(c.id);
        EXPECT_EQ(Last(e, c.commands), c.reply) << c.id.ati << ": " << c.commands.back();
    }
}

TEST(ElmSimEngine, VehicleRepliesOnEachBus)
{
    ElmSimEcu second;
    second.canId = 0x7E9;
    second.address = 0x18;
    second.SetPid(0x0D, {0x40});
    struct Case {
        const char* name;
        int protocol;
        bool twoEcus;
        std::vector<std::string> commands;
        std::string reply;
    } cases[] = {
        {"search on 11-bit CAN", 6, false, {"ATH1", "0100"}, "0100\rSEARCHING...\r7E8 06 41 00 98 19 00 03 00\r\r>"},
        {"found protocol", 6, false, {"0100", "ATDPN"}, "ATDPN\rA6\r\r>"},
        {"headers off", 6, false, {"010C"}, "010C\rSEARCHING...\r41 0C 1A F8\r\r>"},
        {"29-bit", 7, false, {"ATH1", "ATSP7", "010D"}, "010D\r18 DA F1 10 03 41 0D 32 00 00 00 00\r\r>"},
        {"ISO 9141 init", 3, false, {"ATH1", "ATSP3", "0100"},
         "0100\rBUS INIT: ...OK\r48 6B 10 41 00 98 19 00 03 B8\r\r>"},
        {"ISO 9141 search", 3, false, {"ATH1", "0100"}, "0100\rSEARCHING...\r48 6B 10 41 00 98 19 00 03 B8\r\r>"},
        {"KWP fast", 5, false, {"ATH1", "ATTP5", "010D"}, "010D\rBUS INIT: ...OK\r83 F1 10 41 0D 32 04\r\r>"},
        {"J1850 VPW", 2, false, {"ATH1", "ATSP2", "010D"}, "010D\r48 6B 10 41 0D 32 BA\r\r>"},
        {"J1850 wrong bus", 6, false, {"ATTP1", "0100"}, "0100\rNO DATA\r\r>"},
        {"ISO on CAN car", 6, false, {"ATTP3", "0100"}, "0100\rBUS INIT: ...ERROR\r\r>"},
        {"CAN wrong speed", 6, false, {"ATTP8", "0100"}, "0100\rCAN ERROR\r\r>"},
        {"CAN wrong length", 6, false, {"ATTP7", "0100"}, "0100\rNO DATA\r\r>"},
        {"nothing there", 0, false, {"0100"}, "0100\rSEARCHING...\rUNABLE TO CONNECT\r\r>"},
        {"no spaces", 6, false, {"ATS0", "ATTP6", "0106"}, "0106\rNODATA\r\r>"},
        {"VIN in three frames", 6, false, {"ATH1", "ATTP6", "0902"},
         "0902\r7E8 10 14 49 02 01 31 47 31\r7E8 21 4A 43 35 34 34 34 52\r7E8 22 37 32 35 32 33 36 37\r\r>"},
        {"VIN on 29-bit CAN", 7, false, {"ATH1", "ATSP7", "0902"},
         "0902\r18 DA F1 10 10 14 49 02 01 31 47 31\r18 DA F1 10 21 4A 43 35 34 34 34 52\r"
         "18 DA F1 10 22 37 32 35 32 33 36 37\r\r>"},
        {"VIN without headers", 6, false, {"ATTP6", "0902"},
         "0902\r014\r0: 49 02 01 31 47 31\r1: 4A 43 35 34 34 34 52\r2: 37 32 35 32 33 36 37\r\r>"},
        {"VIN on ISO 9141", 3, false, {"ATSP3", "0902"},
         "0902\rBUS INIT: ...OK\r49 02 01 00 00 00 31\r49 02 02 47 31 4A 43\r49 02 03 35 34 34 34\r"
         "49 02 04 52 37 32 35\r49 02 05 32 33 36 37\r\r>"},
        {"codes on CAN", 6, false, {"ATTP6", "03"}, "03\r43 02 04 20 01 71\r\r>"},
        {"codes on ISO", 3, false, {"ATSP3", "03"}, "03\rBUS INIT: ...OK\r43 04 20 01 71 00 00\r\r>"},
        {"two ECUs", 6, true, {"ATH1", "ATTP6", "010D"},
         "010D\r7E8 03 41 0D 32 00 00 00 00\r7E9 03 41 0D 40 00 00 00 00\r\r>"},
        {"count digit", 6, true, {"ATH1", "ATTP6", "010D1"}, "010D1\r7E8 03 41 0D 32 00 00 00 00\r\r>"},
        {"physical header", 6, true, {"ATH1", "ATTP6", "ATSH7E1", "010D"}, "010D\r7E9 03 41 0D 40 00 00 00 00\r\r>"},
        {"unknown PID", 6, false, {"ATTP6", "01A6"}, "01A6\rNO DATA\r\r>"},
        {"too long", 6, false, {"0102030405060708"}, "0102030405060708\r?\r\r>"},
    };
    for (auto& c : cases) {
        ElmSimEngine e = MakeEngine();
        e.Vehicle().protocol = c.protocol;
        if (c.twoEcus)
            e.Vehicle().ecus.push_back(second);
        EXPECT_EQ(Last(e, c.commands), c.reply) << c.name;
    }
}

// Like a real ECU: the monitor status (PID 01) from the stored codes and
// the lamp, and Mode $04 clearing stored and pending codes (never the
// permanent ones), putting the lamp out and restarting the monitors.
TEST(ElmSimEngine, MonitorStatusFollowsTheCodesAndClearingWorks)
{
    ElmSimEngine e = MakeEngine();
    ElmSimEcu& engine = e.Vehicle().ecus.at(0);
    engine.dtcs[0x07] = {0x0300};
    engine.dtcs[0x0A] = {0x0420};
    EXPECT_EQ(Last(e, {"ATTP6", "0101"}), "0101\r41 01 82 07 65 00\r\r>");
    EXPECT_EQ(Send(e, "04\r"), "04\r44\r\r>");
    EXPECT_EQ(Send(e, "03\r"), "03\r43 00\r\r>");
    EXPECT_EQ(Send(e, "07\r"), "07\r47 00\r\r>");
    EXPECT_EQ(Send(e, "0A\r"), "0A\r4A 01 04 20\r\r>");
    EXPECT_EQ(Send(e, "0101\r"), "0101\r41 01 00 07 65 65\r\r>");

    // On a byte bus too; an ECU given its own PID 01, or no emissions
    // role, answers that.
    ElmSimEngine iso = MakeEngine();
    iso.Vehicle().protocol = kElmSimIso9141;
    EXPECT_EQ(Last(iso, {"ATSP3", "04"}), "04\rBUS INIT: ...OK\r44\r\r>");
    ElmSimEngine given = MakeEngine();
    given.Vehicle().ecus.at(0).SetPid(0x01, {0x00, 0x04, 0x00, 0x00});
    EXPECT_EQ(Last(given, {"ATTP6", "0101"}), "0101\r41 01 00 04 00 00\r\r>");
    ElmSimEngine body = MakeEngine();
    body.Vehicle().ecus.at(0).emissions = false;
    EXPECT_EQ(Last(body, {"ATTP6", "0101"}), "0101\rNO DATA\r\r>");
    EXPECT_EQ(Send(body, "0100\r"), "0100\r41 00 18 19 00 03\r\r>");
}

// The typical car's engine speed, road speed, load and air flow move by
// themselves, slowly, on the simulator's clock; a fixed value ends a ramp.
TEST(ElmSimEngine, TheTypicalCarsValuesRampSlowlyUntilFixed)
{
    auto typical = [] {
        ElmSimEngine e;
        ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
        id.linefeedsByDefault = false;
        e.SetIdentity(id);
        Send(e, "ATTP6\r");
        return e;
    };
    const int64_t s = 1000000000;
    struct Case {
        const char* request;
        int64_t at;
        const char* reply;
    } cases[] = {
        {"010C", 0, "41 0C 0C 80"},       // 800 rpm
        {"010C", 5 * s, "41 0C 1D B0"},   // 1900 rpm, rising
        {"010C", 10 * s, "41 0C 2E E0"},  // 3000 rpm
        {"010C", 15 * s, "41 0C 1D B0"},  // falling again
        {"010C", 20 * s, "41 0C 0C 80"},
        {"010D", 20 * s, "41 0D 64"},  // 100 km/h after 20 of its 40 s
        {"0104", 10 * s, "41 04 99"},
        {"0110", 10 * s, "41 10 09 C4"},
    };
    for (const Case& c : cases) {
        ElmSimEngine e = typical();
        EXPECT_EQ(Send(e, std::string(c.request) + "\r", c.at), std::string(c.request) + "\r" + c.reply + "\r\r>")
            << c.request << " at " << c.at / s << " s";
    }
    ElmSimEngine e = typical();
    e.Vehicle().ecus.at(0).SetPid(0x0C, {0x10, 0x00});
    EXPECT_EQ(Send(e, "010C\r", 5 * s), "010C\r41 0C 10 00\r\r>");
    e.Vehicle().StopRamps();
    EXPECT_EQ(Send(e, "010D\r", 20 * s), "010D\r41 0D 32\r\r>");
}

// A reply made late on purpose comes that much after its command, in real
// time also when unpaced; the echo does not wait.
TEST(ElmSimEngine, AReplyDelayHoldsBackTheReplyButNotTheEcho)
{
    ElmSimEngine e = MakeEngine();
    Send(e, "0100\r");
    e.SetReplyDelay("at dpn", 505);
    const int64_t ms = 1000000;
    for (char c : std::string("ATDPN\r"))
        e.Receive(static_cast<uint8_t>(c), 0, 0);
    std::vector<uint8_t> out;
    e.TakeDue(0, 0, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "ATDPN\r");
    out.clear();
    e.TakeDue(504 * ms, 0, out);
    EXPECT_TRUE(out.empty());
    e.TakeDue(506 * ms, 0, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "A6\r\r>");
    // Other commands are not held back; 0 ends the delay.
    EXPECT_EQ(Send(e, "ATRV\r", 600 * ms), "ATRV\r12.3V\r\r>");
    e.SetReplyDelay("ATDPN", 0);
    EXPECT_EQ(Send(e, "ATDPN\r", 700 * ms), "ATDPN\rA6\r\r>");
}

TEST(ElmSimEngine, J1850CrcIsTheSaeCrc8)
{
    EXPECT_EQ(ElmSimJ1850Crc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x4B);
}

TEST(ElmSimEngine, CountDigitNeedsVersionOneThree)
{
    ElmSimEngine old = MakeEngine(ElmSimIdentity::Elm327(1, 2));
    EXPECT_EQ(Send(old, "01001\r"), "01001\r?\r\r>");
    ElmSimEngine v13 = MakeEngine(ElmSimIdentity::Elm327(1, 3));
    EXPECT_NE(Send(v13, "01001\r").find("41 00"), std::string::npos);
}

TEST(ElmSimEngine, InitBypassReachesOnlyCarsWithoutInit)
{
    for (bool needsInit : {false, true}) {
        ElmSimEngine e = MakeEngine();
        e.Vehicle().protocol = kElmSimIso9141;
        e.Vehicle().busInitNeeded = needsInit;
        std::string reply = Last(e, {"ATSP3", "ATBI", "010D"});
        EXPECT_EQ(reply, needsInit ? "010D\rNO DATA\r\r>" : "010D\r41 0D 32\r\r>") << needsInit;
    }
}

TEST(ElmSimEngine, Err94ResetsTheAdapterSettings)
{
    ElmSimEngine e = MakeEngine();
    e.Vehicle().err94Protocols = {kElmSimCan11At500};
    EXPECT_EQ(Last(e, {"ATH1", "ATTP6", "0100"}), "0100\rERR94\r\r>");
    e.Vehicle().err94Protocols.clear();
    EXPECT_EQ(Last(e, {"ATTP6", "010D"}), "010D\r41 0D 32\r\r>");  // headers are off again
}

TEST(ElmSimEngine, ObdLinkFiltersAndStCommands)
{
    ElmSimEngine e = MakeEngine(ElmSimIdentity::ObdLink());
    e.Vehicle().ecus.push_back(ElmSimEcu());
    e.Vehicle().ecus.back().canId = 0x7E9;
    e.Vehicle().ecus.back().SetPid(0x0D, {0x40});
    EXPECT_EQ(Last(e, {"ATH1", "ATTP6", "STFAP 07E9,07FF"}), "STFAP 07E9,07FF\rOK\r\r>");
    EXPECT_EQ(Send(e, "010D\r"), "010D\r7E9 03 41 0D 40 00 00 00 00\r\r>");
    EXPECT_EQ(Send(e, "STCAFCP 7E0,7E8\r"), "STCAFCP 7E0,7E8\rOK\r\r>");
    EXPECT_EQ(e.Filters(), (std::vector<std::string>{"STFAP07E9,07FF", "STCAFCP7E0,7E8"}));
    EXPECT_EQ(Send(e, "STFAP 07E,07FF\r"), "STFAP 07E,07FF\r?\r\r>");
    EXPECT_EQ(Last(e, {"ATZ", "STP53", "0100"}), "0100\rCAN ERROR\r\r>");
    e.Vehicle().protocol = kElmSimStMsCan;
    EXPECT_EQ(Send(e, "010D1\r"), "010D1\r41 0D 32\r\r>");
}

TEST(ElmSimEngine, ReadyOrNotAnswersItsProbeAndGenuineChipsIgnoreIt)
{
    ElmSimIdentity ron = ElmSimIdentity::Elm327(1, 5);
    ron.readyOrNot = true;
    ElmSimEngine device = MakeEngine(ron);
    EXPECT_EQ(Send(device, std::string("\x01\x03", 2)), std::string("\x01\x83\x02\x86", 4));
    ElmSimEngine genuine = MakeEngine();
    EXPECT_EQ(Send(genuine, std::string("\x01\x03\x1B\x7F", 4)), "");
    EXPECT_EQ(Send(genuine, "A\r"), "A\r?\r\r>");
}

TEST(ElmSimEngine, OldObdKeyPrefixesByteBusLinesAndDescribesInWords)
{
    ElmSimEngine e = MakeEngine(ElmSimIdentity::ObdKey(1, 2));
    e.Vehicle().protocol = kElmSimIso9141;
    EXPECT_EQ(Last(e, {"ATH1", "ATPA3", "010D"}), "010D\rSEARCHING...\r0748 6B 10 41 0D 32 43\r\r>");
    EXPECT_EQ(Send(e, "ATDP\r"), "ATDP\rAUTO, ISO 9141-2\r\r>");
    e.Vehicle().protocol = kElmSimCan11At250;
    EXPECT_EQ(Last(e, {"ATPA8", "0100", "ATDP"}), "ATDP\rAUTO, ISO 15765-4 CAN 11 bit ID, 250K\r\r>");
}

TEST(ElmSimEngine, FaultsSpoilTheNextReply)
{
    struct Case {
        ElmSimFault fault;
        std::string line;
        std::string reply;
    } cases[] = {
        {ElmSimFault::kGarbleEcho, "ATI\r", "@TI\rELM327 v1.5\r\r>"},
        {ElmSimFault::kGarbleLine, "ATI\r", "ATI\rE~M327 v1.5\r\r>"},
        {ElmSimFault::kDropBytes, "ATI\r", "ATI\rELM321.5\r\r>"},
        {ElmSimFault::kLosePrompt, "ATI\r", "ATI\rELM327 v1.5\r\r"},
        {ElmSimFault::kNulBytes, "ATI\r", std::string("ATI\r\0ELM327 v1.5\r\r\0>", 20)},
        {ElmSimFault::kResetMidRequest, "010D\r", "010D\r\r\rELM327 v1.5\r\r>"},
    };
    for (auto& c : cases) {
        ElmSimEngine e = MakeEngine();
        e.InjectFault(c.fault, 1);
        EXPECT_EQ(Send(e, c.line), c.reply) << static_cast<int>(c.fault);
        // One reply only: the next one is clean.
        std::string again = Send(e, c.line);
        EXPECT_EQ(again.find_first_of(std::string("~@\0", 3)), std::string::npos) << static_cast<int>(c.fault);
        EXPECT_EQ(again.back(), '>') << static_cast<int>(c.fault);
    }
    ElmSimEngine e = MakeEngine();
    e.InjectReply("41 0D\rBUFFER FULL\r");
    EXPECT_EQ(Send(e, "010D\r"), "010D\r41 0D\rBUFFER FULL\r\r>");
}

TEST(ElmSimEngine, OverriddenRepliesReplaceACommandTheirCountOfTimes)
{
    ElmSimEngine e = MakeEngine();
    e.OverrideReply("at dpn", "?", true, 2);
    e.OverrideReply("ATST4B", "OK", false);
    EXPECT_EQ(Send(e, "ATDPN\r"), "ATDPN\r?\r\r>");
    EXPECT_EQ(Send(e, "AT DPN\r"), "AT DPN\r?\r\r>");
    EXPECT_EQ(Send(e, "ATDPN\r"), "ATDPN\rA0\r\r>");
    EXPECT_EQ(Send(e, "ATST4B\r"), "ATST4B\rOK\r");  // the prompt never comes
}

TEST(ElmSimEngine, PlxKiwiStreamsImfdPacketsBetweenTheSwitchBytes)
{
    ElmSimIdentity kiwi = ElmSimIdentity::Elm327(1, 5);
    kiwi.plxKiwi = true;
    ElmSimEngine e = MakeEngine(kiwi);
    const std::string packet(kiwi.imfdPacket.begin(), kiwi.imfdPacket.end());
    EXPECT_EQ(Send(e, "-", 1000), packet);
    EXPECT_TRUE(e.IsImfdMode());
    EXPECT_EQ(Send(e, "ATI\r", 2000), "");  // commands are not heard, no packet due yet
    EXPECT_EQ(e.NextEventNs(), 1000 + 50000000);
    EXPECT_EQ(Send(e, "", 1000 + 50000000), packet);
    EXPECT_EQ(Send(e, "+", 1000 + 60000000), "");
    EXPECT_FALSE(e.IsImfdMode());
    EXPECT_EQ(e.NextEventNs(), INT64_MAX);
    EXPECT_EQ(Send(e, "ATI\r", 1000 + 70000000), "ATI\rELM327 v1.5\r\r>");

    // Any other adapter takes "-" as the start of a command line.
    ElmSimEngine plain = MakeEngine();
    EXPECT_EQ(Send(plain, "-\r"), "-\r?\r\r>");
    EXPECT_FALSE(plain.IsImfdMode());
}

TEST(ElmSimEngine, TranscriptKeepsEveryCommandLineAsReceived)
{
    ElmSimEngine e = MakeEngine();
    Last(e, {"ATI", "at sp 0", "", "0100"});
    EXPECT_EQ(e.Transcript(), (std::vector<std::string>{"ATI", "at sp 0", "", "0100"}));
    EXPECT_EQ(e.ReceivedBytes(), "ATI\rat sp 0\r\r0100\r");
}

// Paced runs: every byte takes ten bit times of the line rate, echoes
// overlap the command, and the adapter and ECUs take their modelled time.
class ElmSimPacedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        e = MakeEngine();
        e.SetPaced(true);
    }
    // Due times of the bytes sent for a line written at t.
    std::vector<ElmSimEngine::Out> Schedule(const std::string& line, int64_t t)
    {
        size_t before = Pending().size();
        for (char c : line)
            e.Receive(static_cast<uint8_t>(c), 0, t);
        std::vector<ElmSimEngine::Out> all = Pending();
        return std::vector<ElmSimEngine::Out>(all.begin() + static_cast<long>(before), all.end());
    }
    std::vector<ElmSimEngine::Out> Pending()
    {
        // The engine's queue, read by taking nothing yet: the bytes' due
        // times are what TakeDue releases them at.
        std::vector<ElmSimEngine::Out> out;
        int64_t t = 0;
        std::vector<uint8_t> bytes;
        ElmSimEngine copy = e;
        while (copy.NextEventNs() != INT64_MAX) {
            t = copy.NextEventNs();
            bytes.clear();
            copy.TakeDue(t, 0, bytes);
            for (uint8_t b : bytes)
                out.push_back({b, 0, 0, t});
        }
        return out;
    }
    ElmSimEngine e;
};

TEST_F(ElmSimPacedTest, HostTimeCountsFromThePromptAndStartsOverOnAReset)
{
    const int64_t byte = 1000000000LL * 10 / 38400;
    const int64_t ms = 1000000;
    // The host's time: from the prompt that ended an answer to the next
    // command's first byte (less that byte's own line time).
    int64_t prompt = Schedule("ATI\r", 0).back().dueNs;
    prompt = Schedule("ATI\r", prompt + byte + 5 * ms).back().dueNs;
    const int64_t offset = static_cast<int64_t>(e.Counters().hostNs) - 5 * ms;
    EXPECT_LE(std::abs(offset), byte);
    // A reset drops the wait that began before it: the host may have paused
    // on purpose between two measured runs.
    e.ResetCounters();
    prompt = Schedule("ATI\r", prompt + byte + 700 * ms).back().dueNs;
    EXPECT_EQ(e.Counters().hostNs, 0u);
    Schedule("ATI\r", prompt + byte + 3 * ms);
    EXPECT_EQ(static_cast<int64_t>(e.Counters().hostNs), 3 * ms + offset);
}

TEST_F(ElmSimPacedTest, BytesKeepTheLineRateAndEchoesOverlap)
{
    const int64_t byte = 1000000000LL * 10 / 38400;
    auto out = Schedule("ATI\r", 0);
    ASSERT_EQ(out.size(), 4u + 14u);  // echo, then "ELM327 v1.5\r\r>"
    // The echo of each character leaves one byte time after it came in.
    EXPECT_EQ(out[0].dueNs, 2 * byte);
    EXPECT_EQ(out[3].dueNs, 5 * byte);
    // The reply starts after the command time and then runs at the line rate.
    int64_t cr = 4 * byte;
    EXPECT_EQ(out[4].dueNs, cr + 600000 + byte);
    EXPECT_EQ(out.back().dueNs, cr + 600000 + 14 * byte);
}

TEST_F(ElmSimPacedTest, RequestsWaitForTimeoutUnlessTheCountIsReached)
{
    int64_t t = 0;
    auto promptAfter = [&](const std::string& line) {
        auto out = Schedule(line, t);
        int64_t cr = t + static_cast<int64_t>(line.size()) * (1000000000LL * 10 / 38400);
        t = out.back().dueNs + 1 * kMs;
        return (out.back().dueNs - cr) / kMs;
    };
    promptAfter("ATTP6\r");
    promptAfter("ATST19\r");  // 100 ms
    EXPECT_GE(promptAfter("0106\r"), 100);  // NO DATA after the full time-out
    EXPECT_LT(promptAfter("010D1\r"), 15);  // the count returns after the ECU's 5 ms
    int64_t adaptive = promptAfter("010D\r");
    EXPECT_GE(adaptive, 10);  // waits for more answers...
    EXPECT_LT(adaptive, 40);  // ...but only as long as adaptive timing learnt
    promptAfter("ATAT0\r");
    EXPECT_GE(promptAfter("010D\r"), 100);
    EXPECT_GE(promptAfter("ATZ\r"), 500);  // reset time
}

TEST_F(ElmSimPacedTest, AByteDuringAnOpenRequestStopsIt)
{
    Schedule("ATTP6\r", 0);
    Schedule("0106\r", 10 * kMs);  // would wait 200 ms for NO DATA
    auto out = Schedule(" ", 60 * kMs);
    std::string text;
    for (auto& o : Pending())
        text += static_cast<char>(o.byte);
    EXPECT_EQ(text.find("NO DATA"), std::string::npos);
    EXPECT_NE(text.find("0106\rSTOPPED\r\r>"), std::string::npos) << text;
    (void)out;
}

TEST(ElmSimLine, BytesAtAnotherRateArriveGarbledOrNotAtAll)
{
    struct Case {
        uint32_t sent, received;
        bool arrives, intact;
    } cases[] = {
        {38400, 38400, true, true},   {38400, 38461, true, true},   {115200, 114285, true, true},
        {38400, 57600, true, false},  {115200, 57600, true, false}, {9600, 38400, false, false},
        {115200, 38400, false, false}, {38400, 9600, false, false},
    };
    for (const Case& c : cases) {
        for (int value = 0; value < 256; ++value) {
            uint8_t b = static_cast<uint8_t>(value);
            bool arrived = ElmSimLineTransfer(b, c.sent, c.received);
            ASSERT_EQ(arrived, c.arrives) << c.sent << "->" << c.received;
            if (arrived && c.intact) {
                ASSERT_EQ(b, value);
            } else if (arrived) {
                ASSERT_NE(b, '\r');
            }
        }
    }
}

TEST(ElmSimEngine, BaudRateSwitchNeedsTheConfirmingCr)
{
    for (bool confirm : {true, false}) {
        ElmSimEngine e = MakeEngine();
        for (char c : std::string("ATBRD 23\r"))
            e.Receive(static_cast<uint8_t>(c), 38400, 0);
        std::vector<uint8_t> out;
        e.TakeDue(1 * kMs, 38400, out);
        EXPECT_EQ(std::string(out.begin(), out.end()), "ATBRD 23\rOK\r");
        EXPECT_EQ(e.GetLineRate(), 4000000u / 0x23);
        // The identification waits for the host to follow to the new rate.
        out.clear();
        e.TakeDue(2 * kMs, 38400, out);
        EXPECT_TRUE(out.empty());
        e.TakeDue(3 * kMs, 115200, out);
        EXPECT_EQ(std::string(out.begin(), out.end()), "ELM327 v1.5\r");
        out.clear();
        if (confirm) {
            e.Receive('\r', 115200, 20 * kMs);
            e.TakeDue(21 * kMs, 115200, out);
            EXPECT_EQ(std::string(out.begin(), out.end()), "OK\r\r>");
            EXPECT_EQ(e.GetLineRate(), 4000000u / 0x23);
        } else {
            e.Advance(3 * kMs + 76 * kMs);
            e.TakeDue(80 * kMs, 38400, out);
            EXPECT_EQ(std::string(out.begin(), out.end()), "\r>");
            EXPECT_EQ(e.GetLineRate(), 38400u);
        }
    }
}

// The simulator on real ports, opened the way the drivers open them.
class ElmSimTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
    }
    void TearDown() override
    {
        sim.Stop();
        PSerialSetDeviceDirectory(nullptr);
    }
    static std::string ReadToPrompt(PDataPort* port, uint32_t timeoutMs)
    {
        std::string text;
        uint8_t b;
        while (port->ReadByte(&b, timeoutMs)) {
            text += static_cast<char>(b);
            if (b == '>')
                break;
        }
        return text;
    }
    static bool Write(PDataPort* port, const std::string& text)
    {
        return port->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    }
    PtyPair pty{"ttyELM0"};
    ElmSimulator sim;
};

TEST_F(ElmSimTransportTest, SerialLineAnswersOnlyAtTheAdaptersRate)
{
    ASSERT_TRUE(sim.ServePty(&pty));
    std::unique_ptr<PDataPort> port(OpenDataPortByName(u"ttyELM0", 0));
    ASSERT_TRUE(port);
    auto* serial = static_cast<PDataPortRs232*>(port.get());
    ASSERT_TRUE(serial->SetParameters(38400, 8, 2, 0, false));
    ASSERT_TRUE(Write(port.get(), "ATI\r"));
    EXPECT_EQ(ReadToPrompt(port.get(), 500), "ATI\r\nELM327 v1.5\r\n\r\n>");
    ASSERT_TRUE(serial->SetParameters(9600, 8, 2, 0, false));
    ASSERT_TRUE(Write(port.get(), "ATI\r"));
    EXPECT_EQ(ReadToPrompt(port.get(), 200), "");
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"ATI"});

    sim.Vanish();
    uint8_t b;
    EXPECT_FALSE(Write(port.get(), "ATI\r") && port->ReadByte(&b, 100));
}

TEST_F(ElmSimTransportTest, PacedRepliesTakeTheirLineTime)
{
    // 9600 baud: four bytes in, then the echoed line end and a 16-byte
    // answer out: 22 byte times of 1.04 ms.
    ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
    id.powerOnRate = 9600;
    sim.SetIdentity(id);
    sim.SetPaced(true);
    ASSERT_TRUE(sim.ServePty(&pty));
    std::unique_ptr<PDataPort> port(OpenDataPortByName(u"ttyELM0", 0));
    ASSERT_TRUE(port);
    ASSERT_TRUE(static_cast<PDataPortRs232*>(port.get())->SetParameters(9600, 8, 2, 0, false));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Write(port.get(), "ATI\r"));
    EXPECT_EQ(ReadToPrompt(port.get(), 500), "ATI\r\nELM327 v1.5\r\n\r\n>");
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(us, 22 * 1042);
}

TEST_F(ElmSimTransportTest, TcpListenerServesOneClientAtATimeAndCanVanish)
{
    ASSERT_TRUE(sim.ServeTcp());
    PString name = Utf8ToWideString(sim.GetTcpName().c_str());
    std::unique_ptr<PDataPort> port(OpenDataPortByName(name, 0));
    ASSERT_TRUE(port);
    ASSERT_TRUE(Write(port.get(), "ATE0\r"));
    EXPECT_EQ(ReadToPrompt(port.get(), 500), "ATE0\r\nOK\r\n\r\n>");
    port.reset();
    // The adapter keeps its settings for the next client.
    port.reset(OpenDataPortByName(name, 0));
    ASSERT_TRUE(port);
    ASSERT_TRUE(Write(port.get(), "ATI\r"));
    EXPECT_EQ(ReadToPrompt(port.get(), 500), "ELM327 v1.5\r\n\r\n>");

    sim.Vanish();
    uint8_t b;
    EXPECT_FALSE(port->ReadByte(&b, 200));
    EXPECT_EQ(OpenDataPortByName(name, 0), nullptr);
}

// The kernel gives a closed pseudo-terminal's number to the next one
// opened, here or in a test running beside this one. A vanished pair's
// name must not lead there: a host opening it again (a driver
// reconnecting) would take and lock the other test's line, whose own open
// would then fail.
TEST(PtyPairTest, AVanishedNameNeverLeadsToATerminalOpenedAfter)
{
    PtyPair gone{"ttyGONE"};
    ASSERT_TRUE(gone.IsValid());
    const std::string goneName = gone.GetDirectory() + "/" + gone.GetPortName();
    gone.Vanish();
    // Enough new pairs that this process takes the freed number back,
    // unless a process beside it did.
    std::vector<std::unique_ptr<PtyPair>> next;
    for (int i = 0; i < 4; ++i) {
        next.emplace_back(new PtyPair(("ttyNEXT" + std::to_string(i)).c_str()));
        ASSERT_TRUE(next.back()->IsValid());
    }
    std::unique_ptr<PDataPort> stale(OpenDataPortByName(Utf8ToWideString(goneName.c_str()), 0));
    EXPECT_FALSE(stale);
    for (const auto& pair : next) {
        std::unique_ptr<PDataPort> own(
            OpenDataPortByName(Utf8ToWideString((pair->GetDirectory() + "/" + pair->GetPortName()).c_str()), 0));
        EXPECT_TRUE(own) << pair->GetPortName();
    }
}

}  // namespace
