#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "obdii/obdiiauxinputlm1.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "sim/mtsstream.h"

namespace {

std::vector<std::string> g_Lines;

void RecordLog(uint32_t, const PChar* text)
{
    g_Lines.push_back(WideToUtf8String(text).GetText());
}

bool Logged(const std::string& text)
{
    for (const std::string& line : g_Lines)
        if (line == text)
            return true;
    return false;
}

PArrayUint8 ToArray(const std::vector<uint8_t>& bytes)
{
    PArrayUint8 array;
    for (uint8_t b : bytes)
        array.Add(b);
    return array;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

MtsLm1Fields Lm1(uint16_t function, uint16_t lambda, uint16_t multiplier)
{
    MtsLm1Fields f;
    f.function = function;
    f.lambda = lambda;
    f.afrMultiplier = multiplier;
    f.batteryDivider = 3;
    f.battery = 1023;
    for (int i = 0; i < 5; ++i)
        f.aux[i] = static_cast<uint16_t>(200 * i + 23);
    return f;
}

MtsLc1Fields Lc1(uint16_t function, uint16_t lambda, uint16_t multiplier)
{
    MtsLc1Fields f;
    f.function = function;
    f.lambda = lambda;
    f.afrMultiplier = multiplier;
    return f;
}

class MtsDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Lines.clear();
        ObdiiSetLogCallback(RecordLog);
        ObdiiSetDebugLevel(kObdiiLogDriver);
    }
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(3);
    }

    // Feeds bytes as one burst the way the serial worker does: decoded only
    // when a whole packet is there.
    void Feed(ObdiiAuxInputLM1& lm1, const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes)
            lm1.GetReceiveBuffer().Add(b);
        if (lm1.HasFullPacket(lm1.GetReceiveBuffer())) {
            lm1.ProcessReceivedData(lm1.GetReceiveBuffer());
            lm1.ParseLastPacket();
        }
    }

    ObdiiInstance instance;
};

TEST(MtsExtractBits, PacksTheMaskedBitsFromTheLowest)
{
    // Bits 0-6 and 8: bit 8 becomes bit 7, bit 7 is not taken.
    EXPECT_EQ(MtsExtractBits(0x017F, 0x017F), 0xFFu);
    EXPECT_EQ(MtsExtractBits(0x0100, 0x017F), 0x80u);
    EXPECT_EQ(MtsExtractBits(0x0080, 0x017F), 0u);
    EXPECT_EQ(MtsExtractBits(0x0055, 0x017F), 0x55u);
    EXPECT_EQ(MtsExtractBits(0xFFFF, 0x3F7F), 0x1FFFu);
    EXPECT_EQ(MtsExtractBits(0x2800, 0x3800), 5u);
    // The encoder of the simulator is its inverse.
    for (uint32_t v = 0; v < 256; ++v)
        EXPECT_EQ(MtsExtractBits(MtsDepositBits(v, 0x017F), 0x017F), v);
}

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    double lambda, afr, battery, aux1, aux5;
    uint32_t words;
    bool protocol2;
    uint32_t left;  // bytes still in the buffer
};

TEST_F(MtsDecoderTest, DecodesThePacketsOfTheStream)
{
    const MtsLm1Fields stoich = Lm1(0, 500, 147);
    std::vector<uint8_t> lm1Alone = MtsLm1PacketBytes(stoich);
    // The last packet's first half: a burst ending in the middle of it.
    std::vector<uint8_t> midPacket(lm1Alone.begin() + 6, lm1Alone.end());
    // A chain packet without its protocol-2 header: the LM-1 sub-packet's
    // header begins an 8-word LM-1 packet, the LC-1 words wait.
    std::vector<uint8_t> chain = MtsChain().AddLm1(stoich).AddLc1(Lc1(0, 900, 100)).Bytes();
    std::vector<uint8_t> chainCut(chain.begin() + 2, chain.end());
    const double aux1 = 23 * 5.0 / 1023, aux5 = 823 * 5.0 / 1023;

    const DecodeCase cases[] = {
        {"lm1 alone: F0, 500, 147", lm1Alone, 1.0, 14.7, 15.0, aux1, aux5, 8, false, 0},
        {"two packets keep the second", Concat({MtsLm1PacketBytes(Lm1(1, 123, 100)), lm1Alone}), 1.0, 14.7, 15.0,
         aux1, aux5, 8, false, 0},
        {"lm1 then lc1: lc1 overwrites", MtsChain().AddLm1(Lm1(0, 100, 100)).AddLc1(Lc1(0, 500, 147)).Bytes(), 1.0,
         14.7, 15.0, aux1, aux5, 10, true, 0},
        {"lc1 alone", MtsChain().AddLc1(Lc1(0, 700, 147)).Bytes(), 1.2, 1.2 * 14.7, 0, 0, 0, 2, true, 0},
        {"function 2", MtsLm1PacketBytes(Lm1(2, 500, 147)), 0, 0, 15.0, aux1, aux5, 8, false, 0},
        {"function 9", MtsLm1PacketBytes(Lm1(9, 500, 147)), -1, 0, 15.0, aux1, aux5, 8, false, 0},
        {"function 1", MtsLm1PacketBytes(Lm1(1, 123, 147)), 12.3, 0, 15.0, aux1, aux5, 8, false, 0},
        {"function 5", MtsLm1PacketBytes(Lm1(5, 123, 147)), 123, 0, 15.0, aux1, aux5, 8, false, 0},
        // Words of a packet cut at its start are passed over; its LM-1
        // words 3 to 7 carry no header, so the next header begins.
        {"start mid-packet", Concat({midPacket, lm1Alone}), 1.0, 14.7, 15.0, aux1, aux5, 8, false, 0},
        {"start inside a chain packet", chainCut, 1.0, 14.7, 15.0, aux1, aux5, 8, false, 4},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObdiiAuxInputLM1 lm1(&instance, nullptr);
        Feed(lm1, c.bytes);
        EXPECT_NEAR(lm1.GetLambda(), c.lambda, 1e-9);
        EXPECT_NEAR(lm1.GetAfr(), c.afr, 1e-9);
        EXPECT_NEAR(lm1.GetBatteryVoltage(), c.battery, 1e-9);
        EXPECT_NEAR(lm1.GetAux1Voltage(), c.aux1, 1e-9);
        EXPECT_NEAR(lm1.GetAux5Voltage(), c.aux5, 1e-9);
        EXPECT_EQ(lm1.GetLastPacketWordCount(), c.words);
        EXPECT_EQ(lm1.IsProtocol2Packet(), c.protocol2);
        EXPECT_EQ(lm1.GetReceiveBuffer().GetCount(), c.left);
        EXPECT_NE(lm1.GetPacketTime(), 0u);
    }
}

TEST_F(MtsDecoderTest, BeforeAnyPacketLambdaIsHalfAndTheRestZero)
{
    ObdiiAuxInputLM1 lm1(&instance, nullptr);
    EXPECT_DOUBLE_EQ(lm1.GetLambda(), 0.5);
    EXPECT_DOUBLE_EQ(lm1.GetAfr(), 0.0);
    EXPECT_DOUBLE_EQ(lm1.GetBatteryVoltage(), 0.0);
    EXPECT_EQ(lm1.GetPacketTime(), 0u);
    uint16_t word = 0;
    EXPECT_FALSE(lm1.GetPacketWord(0, word));
}

TEST_F(MtsDecoderTest, AnEmptyProtocol2PacketKeepsTheOldPacket)
{
    ObdiiAuxInputLM1 lm1(&instance, nullptr);
    Feed(lm1, MtsLm1PacketBytes(Lm1(0, 500, 147)));
    const uint64_t time = lm1.GetPacketTime();
    g_Lines.clear();

    Feed(lm1, MtsChain().Bytes());
    EXPECT_TRUE(Logged("Found serial protocol 2."));
    EXPECT_TRUE(Logged("Data word count is 0."));
    EXPECT_TRUE(Logged("Error: data packet was empty. Using old data packet instead."));
    EXPECT_EQ(lm1.GetPacketTime(), time);
    EXPECT_FALSE(lm1.IsProtocol2Packet());
    EXPECT_EQ(lm1.GetLastPacketWordCount(), 8u);
    EXPECT_NEAR(lm1.GetAfr(), 14.7, 1e-9);
}

// Behind a good packet in the same burst, an empty one keeps that packet
// just as it keeps the one of an earlier burst.
TEST_F(MtsDecoderTest, AnEmptyProtocol2PacketKeepsThePacketBeforeItInTheBurst)
{
    ObdiiAuxInputLM1 lm1(&instance, nullptr);
    Feed(lm1, Concat({MtsLm1PacketBytes(Lm1(0, 500, 147)), MtsChain().Bytes(), {0x81}}));
    EXPECT_NE(lm1.GetPacketTime(), 0u);
    EXPECT_FALSE(lm1.IsProtocol2Packet());
    EXPECT_EQ(lm1.GetLastPacketWordCount(), 8u);
    EXPECT_NEAR(lm1.GetAfr(), 14.7, 1e-9);
    EXPECT_FALSE(Logged("Error: data packet was empty. Using old data packet instead."));
    EXPECT_EQ(lm1.GetReceiveBuffer().GetCount(), 1u);
}

TEST_F(MtsDecoderTest, AShortLm1SubPacketLeavesTheMissingFields)
{
    // An LM-1 sub-packet cut to three words by the LC-1 behind it: the
    // AUX fields keep what the packet before gave.
    ObdiiAuxInputLM1 lm1(&instance, nullptr);
    Feed(lm1, MtsLm1PacketBytes(Lm1(0, 500, 147)));
    std::vector<uint16_t> lm1Words = MtsLm1Words(Lm1(0, 600, 100));
    lm1Words.resize(3);
    lm1Words[2] = 0x0000;  // battery 0
    std::vector<uint16_t> lc1 = MtsLc1Words(Lc1(0, 600, 100));
    std::vector<uint16_t> payload = lm1Words;
    payload.insert(payload.end(), lc1.begin(), lc1.end());
    std::vector<uint16_t> packet = {MtsProtocol2Header(static_cast<uint32_t>(payload.size()))};
    packet.insert(packet.end(), payload.begin(), payload.end());
    Feed(lm1, MtsWordsToBytes(packet));

    uint32_t start = 0, count = 0;
    ASSERT_TRUE(lm1.FindLm1SubPacket(start, count));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(lm1.FindLc1SubPacket(start, count));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(count, 2u);
    EXPECT_NEAR(lm1.GetLambda(), 1.1, 1e-9);
    EXPECT_DOUBLE_EQ(lm1.GetBatteryVoltage(), 0.0);
    EXPECT_NEAR(lm1.GetAux1Voltage(), 23 * 5.0 / 1023, 1e-9);
}

TEST_F(MtsDecoderTest, AStreamSplitAtEveryByteReadsLikeTheWhole)
{
    MtsLm1Fields last = Lm1(0, 432, 147);
    last.recording = true;
    const std::vector<uint8_t> stream =
        Concat({{0x12, 0x34}, MtsLm1PacketBytes(Lm1(1, 50, 120)),
                MtsChain().AddLm1(Lm1(0, 480, 147)).AddLc1(Lc1(0, 510, 147)).AddLc1(Lc1(0, 520, 147)).Bytes(),
                MtsChain().AddLm1(last).Bytes()});
    ObdiiAuxInputLM1 whole(&instance, nullptr);
    Feed(whole, stream);
    ASSERT_TRUE(whole.IsRecordingToFlash());

    for (size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        ObdiiAuxInputLM1 lm1(&instance, nullptr);
        Feed(lm1, std::vector<uint8_t>(stream.begin(), stream.begin() + split));
        Feed(lm1, std::vector<uint8_t>(stream.begin() + split, stream.end()));
        EXPECT_DOUBLE_EQ(lm1.GetLambda(), whole.GetLambda());
        EXPECT_DOUBLE_EQ(lm1.GetAfr(), whole.GetAfr());
        EXPECT_DOUBLE_EQ(lm1.GetBatteryVoltage(), whole.GetBatteryVoltage());
        EXPECT_DOUBLE_EQ(lm1.GetAux3Voltage(), whole.GetAux3Voltage());
        EXPECT_TRUE(lm1.IsRecordingToFlash());
        EXPECT_EQ(lm1.GetReceiveBuffer().GetCount(), 0u);
    }
}

// A controller's line on a clock of its own: each burst the test gives
// comes at once, then the line is quiet (a read that finds nothing waits
// its time-out out on the clock, so the worker's burst ends).
uint64_t g_LineNow = 0;

uint64_t LineNow()
{
    return g_LineNow;
}

class BurstLine : public PDataPort {
public:
    BurstLine() : PDataPort(0) {}

    void Send(std::vector<uint8_t> bytes) { m_Pending = std::move(bytes); }

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_TCP; }
    const PChar* GetName() const override { return u"line"; }
    PString GetDescription() const override { return PString(u"line"); }
    bool DoWriteByte(uint8_t) override { return true; }
    bool DoWrite(const uint8_t*, uint32_t) override { return true; }
    void DoFlush() override {}
    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override
    {
        uint32_t got = 0;
        return DoRead(out, 1, &got, timeoutMs) && got == 1;
    }
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = static_cast<uint32_t>(std::min<size_t>(count, m_Pending.size()));
        std::copy(m_Pending.begin(), m_Pending.begin() + *got, buffer);
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + *got);
        if (*got == 0)
            g_LineNow += timeoutMs > 0 ? timeoutMs : 1;
        return *got != 0;
    }

private:
    std::vector<uint8_t> m_Pending;
};

// What a stream decoded to: the packet kept and its readings, and the
// bytes still waiting.
struct Decoded {
    std::vector<uint16_t> words;
    bool protocol2 = false;
    std::vector<double> readings;
    std::vector<uint8_t> waiting;

    bool operator==(const Decoded& other) const
    {
        return words == other.words && protocol2 == other.protocol2 && readings == other.readings &&
               waiting == other.waiting;
    }
};

void PrintTo(const Decoded& d, std::ostream* out)
{
    *out << d.words.size() << " words" << (d.protocol2 ? " (protocol 2)" : "") << ", " << d.waiting.size()
         << " bytes waiting, lambda " << d.readings.at(0);
}

// The stream through the worker, in bursts that end at the given offsets.
Decoded DecodeInBursts(ObdiiInstance& instance, const std::vector<uint8_t>& stream, std::vector<size_t> ends)
{
    BurstLine* line = new BurstLine;
    ObdiiAuxInputLM1 lm1(&instance, line);
    lm1.SetClock(LineNow);
    ends.push_back(stream.size());
    size_t at = 0;
    for (size_t end : ends) {
        line->Send(std::vector<uint8_t>(stream.begin() + long(at), stream.begin() + long(end)));
        lm1.Worker();
        at = end;
    }
    Decoded d;
    uint16_t word = 0;
    for (uint32_t i = 0; lm1.GetPacketWord(i, word); ++i)
        d.words.push_back(word);
    d.protocol2 = lm1.IsProtocol2Packet();
    d.readings = {lm1.GetLambda(),       lm1.GetAfr(),          lm1.GetBatteryVoltage(), lm1.GetAux1Voltage(),
                  lm1.GetAux2Voltage(),  lm1.GetAux3Voltage(),  lm1.GetAux4Voltage(),    lm1.GetAux5Voltage(),
                  lm1.IsRecordingToFlash() ? 1.0 : 0.0};
    for (uint32_t i = 0; i < lm1.GetReceiveBuffer().GetCount(); ++i)
        d.waiting.push_back(lm1.GetReceiveBuffer()[i]);
    return d;
}

// The same bytes decode the same however the line's bursts split them:
// in two at every byte, and a byte at a time.
TEST_F(MtsDecoderTest, EveryStreamDecodesAlikeHoweverItsBurstsEnd)
{
    ObdiiSetDebugLevel(3);
    // A chain's packet of ten words whose last byte has bit 7 set: with
    // the 0xB8 after it, the pair is a protocol-2 header, so the packet
    // was cut short there.
    std::vector<uint8_t> cutAtItsEnd = MtsChain().AddLm1(Lm1(0, 600, 147)).AddLc1(Lc1(0, 450, 100)).Bytes();
    cutAtItsEnd.back() = 0xFF;
    cutAtItsEnd.push_back(0xB8);
    const std::vector<uint8_t> lm1Start = MtsLm1PacketBytes(Lm1(0, 300, 147));
    cutAtItsEnd.insert(cutAtItsEnd.end(), lm1Start.begin(), lm1Start.begin() + 11);
    ASSERT_EQ(cutAtItsEnd.size(), 34u);
    // The same packet followed by a byte that makes no header with it.
    std::vector<uint8_t> highLastByte = MtsChain().AddLm1(Lm1(0, 600, 147)).AddLc1(Lc1(0, 450, 100)).Bytes();
    highLastByte.back() = 0xFF;
    highLastByte.push_back(0x05);
    const std::vector<uint8_t> chain = MtsChain().AddLm1(Lm1(0, 600, 147)).AddLc1(Lc1(0, 450, 100)).Bytes();
    MtsLm1Fields last = Lm1(0, 432, 147);
    last.recording = true;
    struct StreamCase {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const StreamCase streams[] = {
        {"a packet ending in 0xFF before 0xB8", cutAtItsEnd},
        {"a packet ending in 0xFF before 0x05", highLastByte},
        {"junk, packets of both kinds",
         Concat({{0x12, 0x34}, MtsLm1PacketBytes(Lm1(1, 50, 120)),
                 MtsChain().AddLm1(Lm1(0, 480, 147)).AddLc1(Lc1(0, 510, 147)).AddLc1(Lc1(0, 520, 147)).Bytes(),
                 MtsChain().AddLm1(last).Bytes()})},
        {"joined in a chain's packet", Concat({std::vector<uint8_t>(chain.begin() + 3, chain.end()), chain, chain})},
        {"an empty protocol-2 packet, then a chain",
         Concat({MtsWordsToBytes({MtsProtocol2Header(0)}), MtsChain().AddLm1(last).Bytes()})},
        {"a packet cut short by the next",
         Concat({std::vector<uint8_t>(lm1Start.begin(), lm1Start.begin() + 7), MtsLm1PacketBytes(last)})},
        {"a packet, then an empty protocol-2 packet",
         {0x81, 0x13, 0x00, 0x74, 0x09, 0x55, 0x00, 0x22, 0x01, 0x22, 0x02, 0x22, 0x03, 0x22, 0x04, 0x22, 0xA2, 0x80,
          0x81}},
        {"a chain, an empty protocol-2 packet, a chain's start",
         Concat({chain, MtsWordsToBytes({MtsProtocol2Header(0)}),
                 std::vector<uint8_t>(chain.begin(), chain.begin() + 5)})},
    };
    for (const StreamCase& c : streams) {
        SCOPED_TRACE(c.name);
        const Decoded whole = DecodeInBursts(instance, c.bytes, {});
        for (size_t split = 1; split < c.bytes.size(); ++split)
            ASSERT_EQ(DecodeInBursts(instance, c.bytes, {split}), whole) << "split after byte " << split;
        std::vector<size_t> bytewise;
        for (size_t end = 1; end < c.bytes.size(); ++end)
            bytewise.push_back(end);
        EXPECT_EQ(DecodeInBursts(instance, c.bytes, bytewise), whole) << "a byte at a time";
    }
}

// The port opened or flushed in the middle of a packet: the stream may
// begin at any of its bytes, odd ones too. From the first whole packet on
// the readings are right; before it nothing is read but, from a chain, its
// LM-1's own reading when its sub-packet came whole.
TEST_F(MtsDecoderTest, AStreamJoinedAtAnyByteReadsFromTheFirstWholePacket)
{
    ObdiiSetDebugLevel(3);
    const MtsLm1Fields lm1 = Lm1(0, 600, 147);  // lambda 1.1, battery 15 V
    const MtsLc1Fields lc1 = Lc1(0, 450, 100);  // lambda 0.95, AFR 9.5
    struct JoinCase {
        const char* name;
        std::vector<uint8_t> packet;
        double lambda, afr;
        std::vector<double> early;  // lambdas that may show before
    };
    const JoinCase cases[] = {
        {"lm1 alone", MtsLm1PacketBytes(lm1), 1.1, 1.1 * 14.7, {}},
        {"lm1 and lc1 chain", MtsChain().AddLm1(lm1).AddLc1(lc1).Bytes(), 0.95, 0.95 * 10.0, {1.1}},
    };
    for (const JoinCase& c : cases) {
        const size_t size = c.packet.size();
        for (size_t join = 0; join < size; ++join) {
            // The rest of the cut packet unless the join is at its start,
            // then whole packets.
            std::vector<uint8_t> stream(c.packet.begin() + long(join), c.packet.end());
            const size_t firstWholeEnd = join == 0 ? size : stream.size() + size;
            for (int i = 0; i < 3; ++i)
                stream.insert(stream.end(), c.packet.begin(), c.packet.end());
            for (size_t chunk : {size_t(1), size_t(5), stream.size()}) {
                SCOPED_TRACE(std::string(c.name) + " joined at byte " + std::to_string(join) + ", bursts of " +
                             std::to_string(chunk));
                ObdiiAuxInputLM1 decoder(&instance, nullptr);
                for (size_t at = 0; at < stream.size();) {
                    // A burst never runs past the first whole packet's end:
                    // the readings are looked at there.
                    size_t end = std::min(stream.size(), at + chunk);
                    if (at < firstWholeEnd)
                        end = std::min(end, firstWholeEnd);
                    Feed(decoder, std::vector<uint8_t>(stream.begin() + long(at), stream.begin() + long(end)));
                    at = end;
                    if (at < firstWholeEnd) {
                        if (decoder.GetPacketTime() == 0)
                            continue;
                        bool known = false;
                        for (double lambda : c.early)
                            known = known || std::abs(decoder.GetLambda() - lambda) < 1e-9;
                        ASSERT_TRUE(known) << "read " << decoder.GetLambda() << " after " << at << " bytes";
                        ASSERT_NEAR(decoder.GetBatteryVoltage(), 15.0, 1e-9);
                        continue;
                    }
                    ASSERT_NE(decoder.GetPacketTime(), 0u) << "after " << at << " bytes";
                    ASSERT_NEAR(decoder.GetLambda(), c.lambda, 1e-9) << "after " << at << " bytes";
                    ASSERT_NEAR(decoder.GetAfr(), c.afr, 1e-9);
                    ASSERT_NEAR(decoder.GetBatteryVoltage(), 15.0, 1e-9);
                    ASSERT_NEAR(decoder.GetAux5Voltage(), 823 * 5.0 / 1023, 1e-9);
                }
                EXPECT_EQ(decoder.GetReceiveBuffer().GetCount(), 0u);
            }
        }
    }
}

// A packet cut short by the next one (bytes lost on the line) is passed
// over as soon as the next header shows, not filled up with that packet's
// bytes.
TEST_F(MtsDecoderTest, APacketCutShortGivesWayToTheNext)
{
    const std::vector<uint8_t> old = MtsLm1PacketBytes(Lm1(0, 700, 147));
    const std::vector<uint8_t> chainOld = MtsChain().AddLm1(Lm1(0, 700, 147)).AddLc1(Lc1(0, 700, 147)).Bytes();
    const std::vector<uint8_t> next = MtsLm1PacketBytes(Lm1(0, 900, 147));
    const std::vector<uint8_t> chainNext = MtsChain().AddLm1(Lm1(0, 900, 147)).AddLc1(Lc1(0, 900, 147)).Bytes();
    struct CutCase {
        const char* name;
        std::vector<uint8_t> cut, next;
    };
    const CutCase cases[] = {
        {"lm1 cut after 7 bytes", std::vector<uint8_t>(old.begin(), old.begin() + 7), next},
        {"lm1 cut after 6 bytes", std::vector<uint8_t>(old.begin(), old.begin() + 6), next},
        {"chain cut after 9 bytes", std::vector<uint8_t>(chainOld.begin(), chainOld.begin() + 9), chainNext},
        {"chain cut after 20 bytes", std::vector<uint8_t>(chainOld.begin(), chainOld.begin() + 20), chainNext},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObdiiAuxInputLM1 lm1(&instance, nullptr);
        Feed(lm1, c.cut);
        Feed(lm1, c.next);
        EXPECT_NEAR(lm1.GetLambda(), 1.4, 1e-9);
        EXPECT_EQ(lm1.GetReceiveBuffer().GetCount(), 0u);
        Feed(lm1, c.next);
        EXPECT_NEAR(lm1.GetLambda(), 1.4, 1e-9);
        EXPECT_EQ(lm1.GetReceiveBuffer().GetCount(), 0u);
    }
}

TEST_F(MtsDecoderTest, AnIncompletePacketWaitsInTheBuffer)
{
    ObdiiAuxInputLM1 lm1(&instance, nullptr);
    std::vector<uint8_t> chain = MtsChain().AddLm1(Lm1(0, 500, 147)).Bytes();
    PArrayUint8 buffer = ToArray(std::vector<uint8_t>(chain.begin(), chain.end() - 1));
    EXPECT_FALSE(lm1.HasFullPacket(buffer));
    buffer.Add(chain.back());
    EXPECT_TRUE(lm1.HasFullPacket(buffer));
    // A whole packet followed by the start of the next: the start stays.
    for (size_t i = 0; i < 5; ++i)
        buffer.Add(chain[i]);
    lm1.ProcessReceivedData(buffer);
    EXPECT_EQ(buffer.GetCount(), 5u);
    EXPECT_EQ(lm1.GetLastPacketWordCount(), 8u);
}

TEST_F(MtsDecoderTest, DumpsOnlyFromDriverLevelOn)
{
    ObdiiAuxInputLM1 lm1(&instance, nullptr);
    Feed(lm1, MtsChain().AddLm1(Lm1(0, 500, 147)).AddLc1(Lc1(0, 500, 147)).Bytes());
    EXPECT_TRUE(Logged("Dumping received LM-1 packet (10 words):"));
    EXPECT_TRUE(Logged("Data word 9: 0x0374"));
    EXPECT_TRUE(Logged("Dumping parsed LM-1 packet:"));
    EXPECT_TRUE(Logged("Recording to flash: false"));
    EXPECT_TRUE(Logged("Lambda: 0x01F4"));
    EXPECT_TRUE(Logged("Battery Voltage: 0x03FF"));
    EXPECT_TRUE(Logged("Dumping parsed LC-1 packet:"));

    g_Lines.clear();
    ObdiiSetDebugLevel(6);
    Feed(lm1, MtsChain().AddLm1(Lm1(0, 500, 147)).Bytes());
    EXPECT_TRUE(g_Lines.empty());
}

}  // namespace
