/*
 * Plays the adapter's side of a framed serial protocol. OnBytes collects input, cuts out frames
 * whose checksum holds, records them and hands their two fields to Execute, which answers from the
 * identity or passes a request on to the simulated vehicle. Every reply goes through Answer, where
 * injected faults are applied. After a reboot a detection phase may swallow commands until enough
 * version polls have come in. The public setters and getters take m_Mutex themselves.
 */
#include "sim/autotapsimulator.h"

namespace {

const uint8_t kStart = 0x01;
const uint8_t kReplyFlag = 0x80;
const uint8_t kVehicleMessage = 0xC0;
// No command handled in Execute gives this reply code, so the frame matches no request.
const uint8_t kForeignCommand = 0x9F;
// The serial rate is this divided by the divisor: 12 gives 19200, 2 gives 115200.
const uint32_t kDivisorClock = 230400;

// The sum wraps at 256; only its low byte goes on the wire.
uint8_t Sum(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint8_t>(sum);
}

}  // namespace

AutotapSimulator::AutotapSimulator(uint32_t powerUpRate) : SerialAdapterSimulator(powerUpRate)
{
    m_Vehicle = ElmSimVehicle::Typical();
    m_KeepPci = m_Identity.firmwareMajor < 3;
}

// Stops while this class's members and its OnBytes override still exist.
AutotapSimulator::~AutotapSimulator() { Stop(); }

// Layout: start byte, length and bytes of field1, length and bytes of field2, then the sum of all
// before it. Fields 9F 00 and empty give 01 02 9F 00 00 A2. A field can hold at most 255 bytes, as
// its length is one byte.
std::vector<uint8_t> AutotapSimulator::Frame(const std::vector<uint8_t>& field1, const std::vector<uint8_t>& field2)
{
    std::vector<uint8_t> frame = {kStart, static_cast<uint8_t>(field1.size())};
    frame.insert(frame.end(), field1.begin(), field1.end());
    frame.push_back(static_cast<uint8_t>(field2.size()));
    frame.insert(frame.end(), field2.begin(), field2.end());
    frame.push_back(Sum(frame));
    return frame;
}

// The number command 0x03 reports; 0 stands for no vehicle or a protocol not listed.
uint8_t AutotapSimulator::ProtocolIndex(int protocol)
{
    switch (protocol) {
    case kElmSimJ1850Vpw:
        return 1;
    case kElmSimJ1850Pwm:
        return 2;
    case kElmSimIso9141:
        return 3;
    case kElmSimKwpSlow:
        return 4;
    case kElmSimKwpFast:
        return 5;
    case kElmSimCan11At500:
        return 6;
    case kElmSimCan29At500:
        return 7;
    case kElmSimCan11At250:
        return 8;
    case kElmSimCan29At250:
        return 9;
    default:
        return 0;
    }
}

// Also puts the PCI setting back to the firmware's default, dropping what command 0x35 had chosen:
// kept below major version 3, stripped from 3 on.
void AutotapSimulator::SetIdentity(const AutotapSimIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Identity = identity;
    m_KeepPci = m_Identity.firmwareMajor < 3;
}

// Takes effect at the next reboot; a detection already running keeps its own count.
void AutotapSimulator::SetAutodetectPolls(int polls)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AutodetectPolls = polls;
}

void AutotapSimulator::InjectAutotapFault(AutotapSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AutotapFaults.Inject(fault, count);
}

uint32_t AutotapSimulator::GetRebootCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Reboots;
}

bool AutotapSimulator::IsPciByteKept()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_KeepPci;
}

bool AutotapSimulator::IsDetecting()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Detecting;
}

// Returns the whole frame's length, or 0 while bytes are missing. The second length can be read
// only once field1 is in: with length1 = 2 it is at index 4, and an empty field2 makes 2 + 2 + 1 +
// 0 + 1 = 6 bytes.
size_t AutotapSimulator::FrameLength() const
{
    if (m_Input.size() < 2)
        return 0;
    const size_t length1 = m_Input[1];
    if (m_Input.size() < 3 + length1)
        return 0;
    const size_t length = 2 + length1 + 1 + m_Input[2 + length1] + 1;
    return m_Input.size() >= length ? length : 0;
}

// Bytes may arrive in any portions: an unfinished frame stays in m_Input for the next call, and
// several frames in one portion are handled in turn.
void AutotapSimulator::OnBytes(const uint8_t* bytes, size_t count, int64_t nowNs)
{
    m_Input.insert(m_Input.end(), bytes, bytes + count);
    for (;;) {
        // Noise before a start byte is dropped.
        size_t start = 0;
        while (start < m_Input.size() && m_Input[start] != kStart)
            ++start;
        m_Input.erase(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(start));
        const size_t length = FrameLength();
        if (length == 0)
            return;
        std::vector<uint8_t> frame(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(length));
        m_Input.erase(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(length));
        // A frame with a wrong sum is dropped whole, neither recorded nor answered.
        if (Sum(std::vector<uint8_t>(frame.begin(), frame.end() - 1)) != frame.back())
            continue;
        Record(frame);
        const size_t length1 = frame[1];
        const std::vector<uint8_t> field1(frame.begin() + 2, frame.begin() + 2 + static_cast<std::ptrdiff_t>(length1));
        const std::vector<uint8_t> field2(frame.begin() + 3 + static_cast<std::ptrdiff_t>(length1), frame.end() - 1);
        if (!field1.empty())
            Execute(field1, field2, nowNs);
    }
}

void AutotapSimulator::Answer(const std::vector<uint8_t>& field1, const std::vector<uint8_t>& field2, int64_t nowNs,
                              uint32_t rateAfter)
{
    // The foreign frame is sent in addition, ahead of the real answer.
    if (m_AutotapFaults.Take(AutotapSimFault::kForeignFrame))
        Reply(Frame({kForeignCommand, 0x00}), nowNs);
    std::vector<uint8_t> frame = Frame(field1, field2);
    // One more than the right sum, so the check must fail while the length and fields stay intact.
    if (m_AutotapFaults.Take(AutotapSimFault::kBadChecksum))
        ++frame.back();
    Reply(frame, nowNs, 0, rateAfter);
}

// A poll count of 0 skips detection. The fault counts and the identity survive.
void AutotapSimulator::Reboot()
{
    ++m_Reboots;
    m_KeepPci = m_Identity.firmwareMajor < 3;
    m_Detecting = m_AutodetectPolls != 0;
    m_PollsLeft = m_AutodetectPolls;
}

void AutotapSimulator::Execute(const std::vector<uint8_t>& field1, const std::vector<uint8_t>& field2, int64_t nowNs)
{
    const uint8_t command = field1[0];
    const uint8_t reply = static_cast<uint8_t>(command + kReplyFlag);
    // Every command is dropped here, even another reboot. The poll that brings the count to 0 goes
    // unanswered too: with 2 polls, the third is the first to get a reply. A negative count never
    // runs out.
    if (m_Detecting) {
        // Busy with the vehicle: the polls count down the detection.
        if (command == 0x00 && m_PollsLeft > 0 && --m_PollsLeft == 0)
            m_Detecting = false;
        return;
    }
    switch (command) {
    case 0x00:
        Answer({reply, m_Identity.firmwareMajor, static_cast<uint8_t>(m_Identity.firmwareMinor >> 8),
                static_cast<uint8_t>(m_Identity.firmwareMinor)},
               {}, nowNs);
        break;
    case 0x01:
        Answer({reply, m_Identity.date[0], m_Identity.date[1], m_Identity.date[2]}, {}, nowNs);
        break;
    case 0x02: {
        std::vector<uint8_t> answer = {reply};
        answer.insert(answer.end(), m_Identity.modelNumber.begin(), m_Identity.modelNumber.end());
        Answer(answer, {}, nowNs);
        break;
    }
    case 0x03:
        // A vehicle without ECUs reports 0, whatever its protocol.
        Answer({reply, ProtocolIndex(m_Vehicle.ecus.empty() ? 0 : m_Vehicle.protocol)}, {}, nowNs);
        break;
    case 0x04: {
        std::vector<uint8_t> answer = {reply};
        std::string serial = m_Identity.serialNumber;
        // The serial number always fills 10 bytes, padded with blanks or cut.
        serial.resize(10, ' ');
        answer.insert(answer.end(), serial.begin(), serial.end());
        Answer(answer, {}, nowNs);
        break;
    }
    case 0x07: {
        if (field1.size() < 3)
            return;
        const uint32_t divisor = uint32_t(field1[1]) << 8 | field1[2];
        // The zero test must come first, as it guards the division. A refused divisor is answered
        // with the one in force, at 19200 baud 230400 / 19200 = 12, sent as 00 0C, and the rate
        // stays.
        if (divisor == 0 || kDivisorClock / divisor > m_Identity.fastestRate) {
            const uint32_t kept = kDivisorClock / GetDeviceRateLocked();
            Answer({reply, static_cast<uint8_t>(kept >> 8), static_cast<uint8_t>(kept)}, {}, nowNs);
            break;
        }
        // The new rate is handed on with the answer that confirms it, not set here.
        Answer({reply, field1[1], field1[2]}, {}, nowNs, kDivisorClock / divisor);
        break;
    }
    case 0x13:
        Answer({reply, m_Identity.vehicleInterface}, {}, nowNs);
        break;
    case 0x22:
        Answer({reply}, {}, nowNs);
        Reboot();
        break;
    case 0x35:
        if (m_Identity.firmwareMajor < 3 || field1.size() < 2)
            return;  // unknown to older firmware
        // Any value but 1 strips the PCI byte; the choice lasts until a reboot or a new identity.
        m_KeepPci = field1[1] == 1;
        Answer({reply}, {}, nowNs);
        break;
    case 0x40:
    case 0x41:
        SendToVehicle(command == 0x40, field2, nowNs);
        break;
    default:
        break;
    }
}

// Sends nothing itself when the vehicle stays silent or the request is too short; the sender sees
// only the vehicle's frames.
void AutotapSimulator::SendToVehicle(bool functional, const std::vector<uint8_t>& field2, int64_t nowNs)
{
    const int protocol = m_Vehicle.protocol;
    if (protocol == 0)
        return;
    const bool can = ElmSimIsCan(protocol);
    const bool extended = ElmSimIsCan29(protocol);
    std::vector<uint8_t> request;
    uint32_t target = 0;
    // Functional CAN requests carry the id, a length and the data: 07 DF 02 01 00 on an 11-bit bus
    // asks 01 00. Bytes beyond the length are cut off.
    if (can && functional) {
        const size_t idBytes = extended ? 4 : 2;
        if (field2.size() < idBytes + 1)
            return;
        const size_t length = field2[idBytes];
        request.assign(field2.begin() + static_cast<std::ptrdiff_t>(idBytes + 1), field2.end());
        if (request.size() > length)
            request.resize(length);
    } else {
        // Other requests have no length byte. A physical CAN header takes 4 bytes even for 11-bit
        // ids, other buses take 3.
        const size_t headerBytes = can ? 4 : 3;
        if (field2.size() <= headerBytes)
            return;
        request.assign(field2.begin() + static_cast<std::ptrdiff_t>(headerBytes), field2.end());
        for (size_t i = 0; i < headerBytes; ++i)
            target = target << 8 | field2[i];
    }
    auto addressed = [&](const ElmSimEcu& ecu) {
        if (functional)
            return true;
        if (!can)
            return ((target >> 8) & 0xFF) == ecu.address;  // the header's target byte
        // With 29-bit ids the target is the second lowest byte: 18 DA 10 F1 reaches address 10.
        // With 11-bit ids an ECU listens 8 below the id it answers from: 7E0 for 7E8.
        return extended ? ((target >> 8) & 0xFF) == ecu.address : target == uint32_t(ecu.canId - 8);
    };
    for (const ElmSimFrame& frame : VehicleAnswer(request, addressed)) {
        std::vector<uint8_t> bytes;
        if (can) {
            // The id goes high byte first, 4 bytes for 29-bit ids and 2 for 11-bit ones, so 7E8
            // becomes 07 E8.
            for (int shift = extended ? 24 : 8; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(frame.canId >> shift));
            // Skipping the first payload byte leaves out the PCI byte, so the payload must not be
            // empty then.
            bytes.insert(bytes.end(), frame.payload.begin() + (m_KeepPci ? 0 : 1), frame.payload.end());
        } else {
            bytes = frame.header;
            bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
        }
        // Each vehicle frame is an answer of its own, so an injected fault can hit one of several.
        Answer({kVehicleMessage}, bytes, nowNs);
    }
}
