// The Zeitronix input: its 14- and 17-byte frames, the resynchronisation,
// the channels' conversions, and the simulated controller on a serial line
// with its faults, unplugged and plugged in again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "auxinputtestkit.h"
#include "comm/pdataport.h"
#include "obdii/obdiiauxinputzeitronix.h"
#include "obdii/obdiipidzeitronix.h"
#include "sim/zeitronixsimulator.h"

namespace {

using auxtest::Bytes;

ZeitronixSimReadings Readings(uint8_t afr, uint16_t user2, uint8_t format)
{
    ZeitronixSimReadings r;
    r.afr = afr;
    r.user2 = user2;
    r.user2Format = format;
    return r;
}

std::vector<uint8_t> Frame(uint8_t afr, bool longFrame, uint16_t user2 = 0, uint8_t format = 0)
{
    return ZeitronixSimulator::EncodeFrame(Readings(afr, user2, format), longFrame);
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ObdiiAuxInputZeitronixFrames, FramesAreReadAsLongAsTheNextHeaderAllows)
{
    const std::vector<uint8_t> header = {0x00, 0x01, 0x02};
    std::vector<uint8_t> shortFrame13 = Frame(147, false);
    shortFrame13.resize(13);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> chunks;
        uint8_t afr;       // of the last frame taken
        uint16_t user2;
        bool waiting;      // bytes wait for the rest of a frame
    } cases[] = {
        {"14 bytes", {Frame(147, false)}, 147, 0, false},
        {"17 bytes", {Frame(150, true, 0x1234, 3)}, 150, 0x1234, false},
        // Bytes 14 to 16 that start a header end a short frame.
        {"short before a header", {Frame(130, false), header}, 130, 0, true},
        {"short then long", {Frame(130, false), Frame(140, true, 77, 2)}, 140, 77, false},
        // A frame not complete yet waits.
        {"13 bytes", {shortFrame13}, 0, 0, true},
        {"split", {{0x00, 0x01, 0x02, 120}, std::vector<uint8_t>(10, 0)}, 120, 0, false},
        // Resynchronising drops a byte at a time: the header after a stray
        // 00, or after a header broken off, is found.
        {"00 00 01 02", {Join({{0x00}, Frame(145, true, 5, 1)})}, 145, 5, false},
        {"00 01 00 01 02", {Join({{0x00, 0x01}, Frame(146, true, 6, 1)})}, 146, 6, false},
        {"garbage", {Join({{0x37, 0x02, 0x01}, Frame(144, false)})}, 144, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObdiiAuxInputZeitronix zeitronix(nullptr, nullptr);
        for (const auto& chunk : c.chunks)
            zeitronix.ProcessBytes(Bytes(chunk));
        EXPECT_EQ(zeitronix.GetAfr(), c.afr);
        EXPECT_EQ(zeitronix.GetUser2(), c.user2);
        EXPECT_EQ(zeitronix.GetFrameTime() != 0, c.afr != 0);
        // Nothing waits: the next frame is taken whole.
        if (!c.waiting) {
            zeitronix.ProcessBytes(Bytes(Frame(99, false)));
            EXPECT_EQ(zeitronix.GetAfr(), 99);
        }
    }
}

TEST(ObdiiAuxInputZeitronixFrames, EveryFieldOfAFrameIsKept)
{
    ZeitronixSimReadings r;
    r.afr = 147;
    r.egt = 0x0321;
    r.rpm = 2000;
    r.map = 0x8064;
    r.tps = 55;
    r.user1 = 200;
    r.user2 = 0x84D2;
    r.user2Format = 0x13;
    ObdiiAuxInputZeitronix zeitronix(nullptr, nullptr);
    zeitronix.ProcessBytes(Bytes(ZeitronixSimulator::EncodeFrame(r, true)));
    EXPECT_EQ(zeitronix.GetAfr(), 147);
    EXPECT_EQ(zeitronix.GetEgt(), 0x0321);
    EXPECT_EQ(zeitronix.GetRpm(), 2000);
    EXPECT_EQ(zeitronix.GetMap(), 0x8064);
    EXPECT_EQ(zeitronix.GetTps(), 55);
    EXPECT_EQ(zeitronix.GetUser1(), 200);
    EXPECT_EQ(zeitronix.GetUser2(), 0x84D2);
    EXPECT_EQ(zeitronix.GetUser2Format(), 0x13);
    // A short frame keeps the second user input.
    r.user2 = 1;
    r.afr = 100;
    zeitronix.ProcessBytes(Bytes(ZeitronixSimulator::EncodeFrame(r, false)));
    EXPECT_EQ(zeitronix.GetAfr(), 100);
    EXPECT_EQ(zeitronix.GetUser2(), 0x84D2);
}

TEST(ObdiiPidZeitronixConversion, TheChannelsScaleTheirRawFields)
{
    struct Case {
        uint32_t index;
        uint32_t raw;
        uint8_t format;
        double english;
        double metric;
    } cases[] = {
        {1, 147, 0, 14.7, 14.7},
        {2, 100, 0, 212.0, 100.0},
        {3, 100, 0, 10.0, 68.94757},             // boost
        {3, 0x8000 + 100, 0, -4.912, -33.86705},  // vacuum
        {4, 42, 0, 42.0, 42.0},
        {5, 255, 0, 5.0, 5.0},
        {11, 2000, 0, 4590.0, 4590.0},
        {14, 2000, 0, 1147.0, 1147.0},            // floor(2295 / 2)
        {20, 2000, 0, 459.0, 459.0},
        {14, 0, 0, 0.0, 0.0},                     // no pulses
        {21, 0x8000 + 1234, 3, -12.34, -12.34},
        {21, 1234, 0x13, 12.34, 12.34},           // the low four bits choose
        {21, 1234, 1, 1234.0, 1234.0},
        {21, 1234, 2, 123.4, 123.4},
        {21, 1234, 9, 1.234, 1.234},
        {99, 7, 0, 7.0, 7.0},
    };
    for (const Case& c : cases) {
        double english = -1, metric = -1;
        ObdiiPidZeitronix::ConvertValue(c.index, c.raw, c.format, english, metric);
        EXPECT_NEAR(english, c.english, 1e-5) << c.index << " " << c.raw;
        EXPECT_NEAR(metric, c.metric, 1e-5) << c.index << " " << c.raw;
    }
    // Every cylinder count reads 0 without pulses.
    for (uint32_t index = 11; index <= 20; ++index) {
        double english = -1, metric = -1;
        ObdiiPidZeitronix::ConvertValue(index, 0, 0, english, metric);
        EXPECT_EQ(english, 0.0);
    }
}

//------------------------------------------------------------------------------
// The pass's window

uint64_t g_Now = 0;

uint64_t FakeNow()
{
    return g_Now;
}

// A controller that never pauses: a byte every millisecond of the fake
// clock.
class EndlessPort : public PDataPort {
public:
    EndlessPort() : PDataPort(0) {}

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_TCP; }
    const PChar* GetName() const override { return u"endless"; }
    PString GetDescription() const override { return PString(u"endless"); }
    bool DoWriteByte(uint8_t) override { return false; }
    bool DoWrite(const uint8_t*, uint32_t) override { return false; }
    void DoFlush() override {}

    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override
    {
        g_Now += timeoutMs;
        *out = Next();
        return true;
    }
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t) override
    {
        for (*got = 0; *got < count && *got < 3; ++*got)
            buffer[*got] = Next();
        return true;
    }

private:
    uint8_t Next()
    {
        if (stream.empty()) {
            const std::vector<uint8_t> frame = Frame(147, true);
            stream.assign(frame.begin(), frame.end());
        }
        const uint8_t b = stream.front();
        stream.pop_front();
        return b;
    }
    std::deque<uint8_t> stream;
};

TEST(ObdiiAuxInputZeitronixWorker, APassReadsForAFixedWindowEvenWhenBytesKeepComing)
{
    dbtest::TraceLines trace;
    g_Now = 5000;
    ObdiiAuxInputZeitronix zeitronix(nullptr, new EndlessPort);
    zeitronix.SetClock(FakeNow);
    EXPECT_EQ(zeitronix.Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(g_Now, 5000u + ObdiiAuxInputZeitronix::kReadWindowMs);
    // The first read's 3 bytes and one byte a millisecond.
    EXPECT_TRUE(trace.Logged("Read 28 bytes of data from the Zeitronix device."));
    EXPECT_EQ(zeitronix.GetAfr(), 147);
    EXPECT_EQ(zeitronix.GetFrameTime(), 5025u);
}

//------------------------------------------------------------------------------
// The controller on its line

class ZeitronixInputTest : public auxtest::AuxInputTest<ZeitronixSimulator> {};

TEST_F(ZeitronixInputTest, TheControllerAt9600BaudFeedsItsChannels)
{
    ObdiiAuxInputZeitronix* zeitronix = Connect<ObdiiAuxInputZeitronix>(u"Zeitronix");
    ASSERT_NE(zeitronix, nullptr);
    EXPECT_EQ(zeitronix->GetType(), uint32_t(kObdiiAuxInputZeitronix));
    EXPECT_EQ(sim.GetHostRate(), 9600u);
    ObdiiPidZeitronix afr(&instance, 1), rpm(&instance, 14), user2(&instance, 21), map(&instance, 3);
    EXPECT_TRUE(afr.IsSupported());

    ZeitronixSimReadings r = Readings(147, 0x8000 + 1234, 3);
    r.rpm = 2000;
    r.map = 0x8000 + 100;
    sim.SetReadings(r);
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(zeitronix->Worker(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Read 17 bytes of data from the Zeitronix device."));
    const uint32_t offset = zeitronix->GetSampleTimeOffset();
    EXPECT_GE(offset, 1000u);
    struct Expect {
        ObdiiPidZeitronix* pid;
        double english;
    } expected[] = {{&afr, 14.7}, {&rpm, 1147}, {&user2, -12.34}, {&map, -4.912}};
    for (const Expect& e : expected) {
        EXPECT_EQ(e.pid->DefaultPreScan(0), kObdiiStatusSuccess);
        ASSERT_EQ(e.pid->DefaultScaleValue(), kObdiiStatusSuccess);
        EXPECT_NEAR(e.pid->GetScaledValue().EnglishValue, e.english, 1e-9);
        EXPECT_EQ(e.pid->GetScaledValue().TimeStamp, offset);
        EXPECT_EQ(e.pid->DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    }

    // Stray bytes and a frame broken off: the stream finds the next header.
    sim.InjectFault(ZeitronixSimFault::StrayZero);
    sim.SetReadings(Readings(140, 1, 0));
    ASSERT_TRUE(sim.SendMessage());
    zeitronix->Worker();
    EXPECT_EQ(zeitronix->GetAfr(), 140);
    sim.InjectFault(ZeitronixSimFault::ShortFrame);
    ASSERT_TRUE(sim.SendMessage());
    zeitronix->Worker();
    sim.SetReadings(Readings(135, 2, 0));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sim.SendMessage());
        zeitronix->Worker();
    }
    EXPECT_EQ(zeitronix->GetAfr(), 135);
    EXPECT_EQ(zeitronix->GetUser2(), 2);

    // Unplugged: the readings stay and nothing new is converted.
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);
    sim.Vanish();
    EXPECT_EQ(zeitronix->Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(zeitronix->GetAfr(), 135);
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_EQ(afr.ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);
}

TEST_F(ZeitronixInputTest, AControllerPluggedInAgainIsReadAgain)
{
    ObdiiAuxInputZeitronix* zeitronix = Connect<ObdiiAuxInputZeitronix>(u"Zeitronix");
    ASSERT_NE(zeitronix, nullptr);
    // Local time, after the scan's start: the readings are told apart by
    // their offsets from it.
    auxtest::TickingMs = PTimeGetLocalMs();
    zeitronix->SetClock(auxtest::TickingNow);
    ObdiiPidZeitronix afr(&instance, 1);
    auto pass = [&] {
        zeitronix->RecoverPort();
        zeitronix->Worker();
    };
    sim.SetReadings(Readings(140, 0, 0));
    ASSERT_TRUE(sim.SendMessage());
    pass();
    ASSERT_EQ(zeitronix->GetAfr(), 140);
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);

    // Gone: looked for again, not there; the reading stays and is not
    // reported again.
    sim.Vanish();
    auxtest::TickingMs += ObdiiAuxStreamInput::kPortLookMs;
    pass();
    EXPECT_EQ(zeitronix->GetAfr(), 140);
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);

    // Plugged in again under its name: taken back at the next look, with
    // the line at the controller's rate (it says nothing at another).
    ASSERT_EQ(unlink((pty.GetDirectory() + "/ttyAUX0").c_str()), 0);
    PtyPair back("ttyAUX0", pty.GetDirectory());
    ASSERT_TRUE(back.IsValid() && sim.Serve(&back));
    sim.SetReadings(Readings(150, 0, 0));
    pass();
    EXPECT_FALSE(sim.SendMessage()) << "taken back before the look was due";
    auxtest::TickingMs += ObdiiAuxStreamInput::kPortLookMs;
    pass();
    EXPECT_TRUE(Logged("The aux input device on ttyAUX0 is back; its port is open again."));
    ASSERT_TRUE(sim.SendMessage());
    pass();
    EXPECT_EQ(zeitronix->GetAfr(), 150);
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusSuccess);
    sim.Vanish();
}

}  // namespace
