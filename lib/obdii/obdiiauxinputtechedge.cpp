/*
 * Finds TechEdge frames in bursts of serial data and converts the kept one into voltages, lambda
 * and air/fuel ratio. A worker pass reads a burst and scans it on its own; no bytes are carried
 * over to the next one. A valid frame replaces m_Frame, m_FrameType and m_FrameTime together, and
 * a burst without one leaves all three alone. The value methods decode at each call: the frame
 * type picks a row of kLayouts, which says where the words are, and then the scaling. Frames of
 * type 1.5 need the step tables, as they carry a voltage instead of lambda.
 */
#include "obdii/obdiiauxinputtechedge.h"

#include "foundation/ptime.h"
#include "obdii/obdiilog.h"

namespace {

// The serial line of the controller.
const uint32_t kBaudRate = 19200;
// Bytes per read of a burst.
const uint32_t kChunkSize = 256;

const uint8_t kHeader0 = 0x5A;
const uint8_t kHeader1 = 0xA5;
const uint8_t kFrameSum = 0xFF;

// Where the words are (the positions of their low bytes), by frame type; 0
// for a word the layout does not have.
struct Layout {
    uint32_t wideBandWord;
    uint32_t userWords[3];
};
// Indexed by the frame type, so the rows must follow the order of the kTechEdgeFrame values. A
// position of 4 means the word made of bytes 3 and 4.
const Layout kLayouts[] = {
    {0, {0, 0, 0}},     // no frame
    {4, {6, 8, 0}},     // 1.5: the sensor voltage
    {6, {10, 12, 14}},  // 2.0: lambda
};

// A 13-bit reading of 0 to 5 V.
const double kVoltsPerCount = 5.0 / 8192.0;
// Lambda words from here on count in 1/128 above lambda 5; below, in 1/8192
// above lambda 0.5.
const uint32_t kRichLeanSplit = 0x9000;
// The air/fuel ratio of lambda 1 (gasoline).
const double kStoichiometricAfr = 14.7;

// The thresholds must rise from row to row, because the lookup searches from the end and takes the
// first row that fits.
const TechEdgeStep kAfrSteps[] = {
    {1.399, 10.1}, {1.422, 10.2}, {1.457, 10.3}, {1.491, 10.4}, {1.524, 10.5}, {1.556, 10.6}, {1.587, 10.7},
    {1.618, 10.8}, {1.648, 10.9}, {1.678, 11.0}, {1.707, 11.1}, {1.735, 11.2}, {1.763, 11.3}, {1.791, 11.4},
    {1.818, 11.5}, {1.844, 11.6}, {1.871, 11.7}, {1.896, 11.8}, {1.922, 11.9}, {1.947, 12.0}, {1.971, 12.1},
    {1.995, 12.2}, {2.019, 12.3}, {2.042, 12.4}, {2.065, 12.5}, {2.088, 12.6}, {2.11, 12.7}, {2.132, 12.8},
    {2.154, 12.9}, {2.175, 13.0}, {2.196, 13.1}, {2.217, 13.2}, {2.237, 13.3}, {2.257, 13.4}, {2.277, 13.5},
    {2.296, 13.6}, {2.315, 13.7}, {2.334, 13.8}, {2.353, 13.9}, {2.371, 14.0}, {2.389, 14.1}, {2.406, 14.2},
    {2.424, 14.3}, {2.441, 14.4}, {2.458, 14.5}, {2.474, 14.6}, {2.491, 14.7}, {2.504, 14.8}, {2.514, 14.9},
    {2.523, 15.0}, {2.532, 15.1}, {2.541, 15.2}, {2.549, 15.3}, {2.558, 15.4}, {2.567, 15.5}, {2.575, 15.6},
    {2.583, 15.7}, {2.592, 15.8}, {2.6, 15.9}, {2.608, 16.0}, {2.616, 16.1}, {2.624, 16.2}, {2.632, 16.3},
    {2.639, 16.4}, {2.647, 16.5}, {2.654, 16.6}, {2.662, 16.7}, {2.669, 16.8}, {2.676, 16.9}, {2.684, 17.0},
    {2.691, 17.1}, {2.698, 17.2}, {2.704, 17.3}, {2.711, 17.4}, {2.718, 17.5}, {2.725, 17.6}, {2.731, 17.7},
    {2.738, 17.8}, {2.744, 17.9}, {2.751, 18.0}, {2.757, 18.1}, {2.763, 18.2}, {2.769, 18.3}, {2.775, 18.4},
    {2.781, 18.5}, {2.787, 18.6}, {2.793, 18.7}, {2.799, 18.8}, {2.805, 18.9}, {2.81, 19.0}, {2.816, 19.1},
    {2.822, 19.2}, {2.827, 19.3}, {2.833, 19.4}, {2.838, 19.5}, {2.844, 19.6}, {2.849, 19.7}, {2.854, 19.8},
    {2.859, 19.9}, {2.865, 20.0}, {2.87, 20.1}, {2.875, 20.2}, {2.88, 20.3}, {2.885, 20.4}, {2.89, 20.5},
    {2.895, 20.6}, {2.899, 20.7}
};

// Rising thresholds here too. The steps do not line up with those of the air/fuel table: 2.49 V
// gives lambda 1.00 here but 14.6 there, as the row for 14.7 begins at 2.491 V.
const TechEdgeStep kLambdaSteps[] = {
    {1.399, 0.69}, {1.445, 0.70}, {1.495, 0.71}, {1.543, 0.72}, {1.589, 0.73}, {1.634, 0.74}, {1.678, 0.75},
    {1.721, 0.76}, {1.762, 0.77}, {1.802, 0.78}, {1.842, 0.79}, {1.88, 0.80}, {1.918, 0.81}, {1.954, 0.82},
    {1.99, 0.83}, {2.025, 0.84}, {2.059, 0.85}, {2.092, 0.86}, {2.125, 0.87}, {2.157, 0.88}, {2.188, 0.89},
    {2.218, 0.90}, {2.248, 0.91}, {2.277, 0.92}, {2.305, 0.93}, {2.333, 0.94}, {2.36, 0.95}, {2.387, 0.96},
    {2.413, 0.97}, {2.438, 0.98}, {2.463, 0.99}, {2.487, 1.00}, {2.507, 1.01}, {2.52, 1.02}, {2.533, 1.03},
    {2.546, 1.04}, {2.559, 1.05}, {2.572, 1.06}, {2.584, 1.07}, {2.596, 1.08}, {2.608, 1.09}, {2.62, 1.10},
    {2.631, 1.11}, {2.642, 1.12}, {2.653, 1.13}, {2.664, 1.14}, {2.675, 1.15}, {2.686, 1.16}, {2.696, 1.17},
    {2.706, 1.18}, {2.716, 1.19}, {2.726, 1.20}, {2.735, 1.21}, {2.745, 1.22}, {2.754, 1.23}, {2.763, 1.24},
    {2.772, 1.25}, {2.781, 1.26}, {2.79, 1.27}, {2.799, 1.28}, {2.807, 1.29}, {2.815, 1.30}, {2.824, 1.31},
    {2.832, 1.32}, {2.84, 1.33}, {2.848, 1.34}, {2.855, 1.35}, {2.863, 1.36}, {2.87, 1.37}, {2.878, 1.38},
    {2.885, 1.39}, {2.892, 1.40}
};

// What a frame check logs, by layout.
struct FrameCheck {
    // Both the fewest bytes that must be there and the number of bytes that are summed.
    uint32_t length;
    const PChar* entry;
    const PChar* tooShort;
    const PChar* header;
    const PChar* checksum;
    const PChar* valid;
};

const FrameCheck kCheck1_5 = {
    kTechEdgeFrameLength1_5,
    u"ObdiiAuxInputTechEdge::IsValidFrameType1_5()",
    u"ObdiiAuxInputTechEdge::IsValidFrameType1_5() frame is too short!",
    u"ObdiiAuxInputTechEdge::IsValidFrameType1_5() invalid header bytes!",
    u"ObdiiAuxInputTechEdge::IsValidFrameType1_5() invalid checksum!",
    u"ObdiiAuxInputTechEdge::IsValidFrameType1_5() found valid frame!",
};
const FrameCheck kCheck2_0 = {
    kTechEdgeFrameLength2_0,
    u"ObdiiAuxInputTechEdge::IsValidFrameType2_0()",
    u"ObdiiAuxInputTechEdge::IsValidFrameType2_0() frame is too short!",
    u"ObdiiAuxInputTechEdge::IsValidFrameType2_0() invalid header bytes!",
    u"ObdiiAuxInputTechEdge::IsValidFrameType2_0() invalid checksum!",
    u"ObdiiAuxInputTechEdge::IsValidFrameType2_0() found valid frame!",
};

// The length is checked before any byte is read, which keeps the header and sum checks inside the
// buffer. Bytes beyond the frame's length are ignored, so a frame passes with others behind it.
bool IsValidFrame(const uint8_t* bytes, uint32_t count, const FrameCheck& check)
{
    ObdiiLogPrint(kObdiiLogDriver, check.entry);
    if (count < check.length) {
        ObdiiLogPrint(kObdiiLogDriver, check.tooShort);
        return false;
    }
    if (bytes[0] != kHeader0 || bytes[1] != kHeader1) {
        ObdiiLogPrint(kObdiiLogDriver, check.header);
        return false;
    }
    // The sum wraps at 256. The header alone gives 0x5A + 0xA5 = 0xFF, so the remaining bytes,
    // checksum included, must add up to a multiple of 256.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < check.length; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != kFrameSum) {
        ObdiiLogPrint(kObdiiLogDriver, check.checksum);
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, check.valid);
    return true;
}

}  // namespace

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be visible in this source only. The counts come from the arrays
// and follow when rows are added.
const TechEdgeStepTable kTechEdgeAfrTable = {kAfrSteps, sizeof(kAfrSteps) / sizeof(kAfrSteps[0])};
const TechEdgeStepTable kTechEdgeLambdaTable = {kLambdaSteps, sizeof(kLambdaSteps) / sizeof(kLambdaSteps[0])};

double TechEdgeStepLookup(double voltage, const TechEdgeStepTable& table)
{
    // The index runs one above the row, since an unsigned counter cannot go below 0 to end the
    // loop. With the air/fuel table 2.0 V passes over the row at 2.019 and stops at 1.995, giving
    // 12.2. A voltage above the last threshold gets the last row's value.
    for (size_t i = table.count; i > 0; --i) {
        if (table.rows[i - 1].threshold <= voltage)
            return table.rows[i - 1].value;
    }
    return 0.0;
}

// With no frame type and an empty frame, the value methods return 0 until the first valid frame.
ObdiiAuxInputTechEdge::ObdiiAuxInputTechEdge(ObdiiInstance* instance, PDataPort* port)
    : ObdiiAuxStreamInput(instance, port, kBaudRate), m_FrameType(kTechEdgeFrameNone), m_FrameTime(0)
{
}

uint32_t ObdiiAuxInputTechEdge::GetType()
{
    return kObdiiAuxInputTechEdge;
}

ObdiiStatusCode ObdiiAuxInputTechEdge::Worker()
{
    PArrayUint8 burst;
    // Without new bytes the kept frame and its time stay, so its age goes on growing.
    if (!ReadBurst(kChunkSize, burst))
        return kObdiiStatusSuccess;
    ObdiiLogPrint(kObdiiLogDriver, u"Read %u bytes of data from the TechEdge.", burst.GetCount());
    ProcessReceivedData(burst);
    return kObdiiStatusSuccess;
}

bool ObdiiAuxInputTechEdge::IsValidFrameType1_5(const uint8_t* bytes, uint32_t count)
{
    return IsValidFrame(bytes, count, kCheck1_5);
}

bool ObdiiAuxInputTechEdge::IsValidFrameType2_0(const uint8_t* bytes, uint32_t count)
{
    return IsValidFrame(bytes, count, kCheck2_0);
}

void ObdiiAuxInputTechEdge::ProcessReceivedData(const PArrayUint8& burst)
{
    const uint32_t count = burst.GetCount();
    ObdiiLogPrint(kObdiiLogDriver, u"Processing %u bytes of received data from the TechEdge.", count);
    if (count == 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error: data frame was empty. Using old data frame instead (if any).");
        return;
    }

    // The candidate is where its bytes start in the burst. A 2.0 frame
    // whose first 12 bytes happen to sum up right is taken as a 1.5 frame:
    // the shorter layout is tried first.
    const uint8_t* bytes = burst.GetStorage();
    uint32_t candidate = 0;
    uint32_t candidateType = kTechEdgeFrameNone;
    uint32_t at = 0;
    // Later candidates overwrite earlier ones, so the newest frame wins. With 5 stray bytes, two
    // 1.5 frames and 1 more byte, the scan finds frames at 5 and 17, and 17 is kept. A valid frame
    // is stepped over whole, so a 0x5A among its data cannot start another.
    while (at < count) {
        // Counted from the current position, so a frame cut off by the end of the burst fails the
        // length check instead of being read past the end.
        const uint32_t left = count - at;
        // Testing the first byte here spares the full check, and the log lines it writes, at
        // positions that cannot begin a frame.
        if (bytes[at] == kHeader0 && IsValidFrameType1_5(bytes + at, left)) {
            candidate = at;
            candidateType = kTechEdgeFrame1_5;
            at += kTechEdgeFrameLength1_5;
        } else if (bytes[at] == kHeader0 && IsValidFrameType2_0(bytes + at, left)) {
            candidate = at;
            candidateType = kTechEdgeFrame2_0;
            at += kTechEdgeFrameLength2_0;
        } else {
            ++at;
        }
    }
    if (candidateType == kTechEdgeFrameNone) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error: start of frame byte not found. This data frame is probably corrupt. "
                                       u"Using old data frame instead (if any).");
        return;
    }

    // Only the two real types get this far, as the case without a candidate has returned above.
    const uint32_t length = candidateType == kTechEdgeFrame1_5 ? kTechEdgeFrameLength1_5 : kTechEdgeFrameLength2_0;
    // The bytes are copied because the burst is a local of Worker and gone when the pass ends.
    // Frame and type must change together: the type decides which positions are read from the
    // frame.
    m_Frame.RemoveAll();
    for (uint32_t i = 0; i < length; ++i)
        m_Frame.Add(bytes[candidate + i]);
    m_FrameType = candidateType;
    m_FrameTime = GetLocalTimeMs();
    if (ObdiiGetDebugLevel() >= kObdiiLogDriver) {
        ObdiiLogPrint(kObdiiLogDriver, u"Dumping received TechEdge frame (%u bytes):", length);
        for (uint32_t i = 0; i < length; ++i)
            ObdiiLogPrint(kObdiiLogDriver, u"Data byte %u: 0x%02X", i, uint32_t(m_Frame[i]));
    }
}

bool ObdiiAuxInputTechEdge::GetFrameWord(uint32_t position, uint16_t& word) const
{
    // Position 0 marks a word the layout lacks. Refusing it also keeps position - 1 from wrapping
    // around.
    if (position == 0 || position >= m_Frame.GetCount())
        return false;
    // The high byte comes first: 0x12 followed by 0x34 gives 0x1234.
    word = static_cast<uint16_t>((m_Frame[position - 1] << 8) | m_Frame[position]);
    return true;
}

double ObdiiAuxInputTechEdge::GetUserVoltage(uint32_t input) const
{
    uint16_t word = 0;
    // The type is tested before it indexes the three rows of kLayouts. The input is not tested;
    // callers must pass 0 to 2.
    if (m_FrameType > kTechEdgeFrame2_0 || !GetFrameWord(kLayouts[m_FrameType].userWords[input], word))
        return 0.0;
    // The reading sits in the upper 13 bits, so the low three are shifted out: 0x8000 becomes
    // 4096, which is 2.5 V. The largest word gives 8191 counts, just under 5 V.
    return (word >> 3) * kVoltsPerCount;
}

double ObdiiAuxInputTechEdge::GetWideBandValue() const
{
    uint16_t word = 0;
    if (m_FrameType > kTechEdgeFrame2_0 || !GetFrameWord(kLayouts[m_FrameType].wideBandWord, word))
        return 0.0;
    // This word is scaled without the shift that the user inputs need: 4096 is 2.5 V.
    if (m_FrameType == kTechEdgeFrame1_5)
        return word * kVoltsPerCount;
    // 0x1000 is 4096 counts, 0.5 + 0.5 = lambda 1.0. The last word of this range, 0x8FFF, comes to
    // just under 5.
    if (word < kRichLeanSplit)
        return 0.5 + word / 8192.0;
    // Carries on at exactly 5.0 where the fine range ends, in coarser steps: 0x9080 is 128 counts
    // above the split, so lambda 6.0. The subtraction cannot wrap, as smaller words have returned
    // already.
    return 5.0 + (word - kRichLeanSplit) / 128.0;
}

double ObdiiAuxInputTechEdge::GetAfr() const
{
    // The wideband value has a different meaning in each frame type, so each needs its own way to
    // the ratio: a table step for the voltage of a 1.5 frame, a plain product for lambda, where
    // 1.0 gives 14.7.
    switch (m_FrameType) {
    case kTechEdgeFrame1_5:
        return TechEdgeStepLookup(GetWideBandValue(), kTechEdgeAfrTable);
    case kTechEdgeFrame2_0:
        return GetWideBandValue() * kStoichiometricAfr;
    default:
        return 0.0;
    }
}

double ObdiiAuxInputTechEdge::GetLambda() const
{
    switch (m_FrameType) {
    case kTechEdgeFrame1_5:
        // Looked up from the voltage directly and not derived from GetAfr, so the two results step
        // at different voltages.
        return TechEdgeStepLookup(GetWideBandValue(), kTechEdgeLambdaTable);
    case kTechEdgeFrame2_0:
        return GetWideBandValue();
    default:
        return 0.0;
    }
}

double ObdiiAuxInputTechEdge::GetUser1Voltage() const
{
    return GetUserVoltage(0);
}

double ObdiiAuxInputTechEdge::GetUser2Voltage() const
{
    return GetUserVoltage(1);
}

double ObdiiAuxInputTechEdge::GetUser3Voltage() const
{
    // In a 1.5 frame this input has position 0 in the layout, which GetFrameWord refuses, and the
    // result is 0.
    return GetUserVoltage(2);
}

uint32_t ObdiiAuxInputTechEdge::GetSampleTimeOffset() const
{
    // Before the first frame the time passed on is 0.
    return ObdiiAuxSampleTimeOffset(GetInstance(), m_FrameTime);
}
