/*
 * Turns the bytes a host sends into commands, runs them against a model vehicle and queues the
 * answers. Receive gathers input, CommandLength cuts it according to the current mode, and Execute
 * hands each command to the setup or expert handler, which answers through Reply into m_Output.
 * TakeDue later empties that queue and adds the timed MTS packet while streaming. Vehicle data
 * comes back only once the host has stopped the stream with 'S', entered the right expert mode
 * with 'e', set the matching rate with 'R', initialised a K-line bus, and set filters that let the
 * reply through.
 */
#include "sim/innovatesimengine.h"

#include <climits>
#include <cstdio>

#include "sim/devicelinksimulator.h"

namespace {

const uint8_t kEnd = 0xFF;
const uint32_t kCanFunctional11 = 0x7DF;
const uint32_t kCanFunctional29 = 0x18DB33F1;
// 'b' announces the packet size plus one for the packet number in a single byte: 254 + 1 = 255
// still fits.
const size_t kMaxMtsBytes = 254;

// Reads four bytes, lowest first: E8 07 00 00 gives 0x7E8. The casts come before the shifts so
// that a high last byte is not shifted into the sign bit of an int.
uint32_t LittleEndian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The ISO 15765 frames of one reply, 8 bytes each (padded with zeros).
std::vector<std::vector<uint8_t>> CanFrames(const std::vector<uint8_t>& reply)
{
    std::vector<std::vector<uint8_t>> frames;
    const size_t n = reply.size();
    // Up to 7 bytes fit one frame behind a length byte: 41 0C 1A F8 becomes 04 41 0C 1A F8 00 00
    // 00.
    if (n <= 7) {
        std::vector<uint8_t> frame = {static_cast<uint8_t>(n)};
        frame.insert(frame.end(), reply.begin(), reply.end());
        frame.resize(8, 0);
        frames.push_back(frame);
        return frames;
    }
    // A longer reply opens with a 12-bit length over two bytes, then its first 6 bytes. The
    // 20-byte VIN reply of Standard starts with 10 14 and leaves 14 bytes for two more frames.
    std::vector<uint8_t> first = {static_cast<uint8_t>(0x10 | ((n >> 8) & 0x0F)), static_cast<uint8_t>(n & 0xFF)};
    first.insert(first.end(), reply.begin(), reply.begin() + 6);
    frames.push_back(first);
    uint8_t sequence = 1;
    // The sequence number has only four bits, so it runs from 1 to 15 and then wraps to 0.
    for (size_t at = 6; at < n; at += 7, sequence = (sequence + 1) & 0x0F) {
        std::vector<uint8_t> frame = {static_cast<uint8_t>(0x20 | sequence)};
        for (size_t i = at; i < at + 7 && i < n; ++i)
            frame.push_back(reply[i]);
        frame.resize(8, 0);
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace

std::string InnovateSimHex(const std::vector<uint8_t>& bytes)
{
    return SimHexText(bytes);
}

InnovateSimVehicle InnovateSimVehicle::Standard(InnovateSimBus bus)
{
    InnovateSimVehicle vehicle;
    vehicle.bus = bus;
    InnovateSimEcu ecu;
    // Off CAN only the low byte counts, as the ECU's source address.
    ecu.id = bus == InnovateSimBus::kCan11 ? 0x7E8 : bus == InnovateSimBus::kCan29 ? 0x18DAF110 : 0x10;
    ecu.replies[{0x01, 0x00}] = {0x41, 0x00, 0xBE, 0x3E, 0xB8, 0x11};
    ecu.replies[{0x01, 0x0C}] = {0x41, 0x0C, 0x1A, 0xF8};
    std::vector<uint8_t> vin = {0x49, 0x02, 0x01};
    for (char c : std::string("1G1JC5444R7252367"))
        vin.push_back(static_cast<uint8_t>(c));
    ecu.replies[{0x09, 0x02}] = vin;
    vehicle.ecus.push_back(ecu);
    return vehicle;
}

InnovateSimEngine::InnovateSimEngine() { SetIdentity(InnovateSimIdentity()); }

// The vehicle, the MTS packet and its number, pending faults, the transcript and the received-byte
// count all survive this reset.
void InnovateSimEngine::SetIdentity(const InnovateSimIdentity& identity)
{
    m_Identity = identity;
    // The header copies exactly four identifier characters, so a shorter one is padded with spaces
    // and a longer one cut.
    m_Identity.identifier.resize(4, ' ');
    m_Mode = identity.streamAtPowerUp ? kMts : kSetup;
    m_Input.clear();
    m_Output.clear();
    m_PassFilters.clear();
    m_HandshakeFilters.clear();
    m_BusFilters.clear();
    m_RateCode = 0;
    m_Led = false;
    m_Initialised = false;
    m_StatusQueries = 0;
    m_NextStreamNs = 0;
}

void InnovateSimEngine::SetMtsPacket(const std::vector<uint8_t>& bytes)
{
    m_MtsPacket = bytes;
    if (m_MtsPacket.size() > kMaxMtsBytes)
        m_MtsPacket.resize(kMaxMtsBytes);
    // After 255 comes 1 again (255 % 255 + 1), which keeps 0 for "no chain". Setting the same
    // bytes again still moves the number on.
    m_PacketNumber = m_MtsPacket.empty() ? 0 : static_cast<uint8_t>(m_PacketNumber % 255 + 1);
}

// Replaces a count left from an earlier call instead of adding to it; 0 or less switches the fault
// off.
void InnovateSimEngine::InjectFault(InnovateSimFault fault, int count) { m_Faults[fault] = count; }

void InnovateSimEngine::Receive(const uint8_t* bytes, size_t count, int64_t)
{
    m_ReceivedBytes += count;
    m_Input.insert(m_Input.end(), bytes, bytes + count);
    // An incomplete command stays in m_Input until the rest arrives. The length is worked out anew
    // each time because Execute may change the mode: after 65 01 the CAN mode is on, so an 'F'
    // right behind it needs nine bytes.
    for (size_t length; !m_Input.empty() && (length = CommandLength()) > 0;) {
        std::vector<uint8_t> command(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(length));
        m_Input.erase(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(length));
        Execute(command);
    }
}

// Needs a non-empty m_Input. A byte that starts no known command has length 1, so it is dropped by
// itself and does not block the input behind it.
size_t InnovateSimEngine::CommandLength() const
{
    const uint8_t first = m_Input[0];
    const size_t have = m_Input.size();
    auto need = [have](size_t n) -> size_t { return have >= n ? n : 0; };
    if (m_Mode == kMts)
        return 1;
    if (m_Mode == kSetup)
        return first == 'e' ? need(2) : 1;
    switch (first) {
    case 'R':
    case 'L':
        return need(2);
    case 'F':
        // CAN filters carry two 32-bit values (1 + 4 + 4), the other buses three header and three
        // mask bytes (1 + 3 + 3).
        return need(m_Mode == kExpertCan ? 9 : 7);
    case 'E':
        return m_Mode == kExpertCan ? need(9) : 1;
    case 'O':
        if (m_Mode == kExpertCan)
            return need(17);
        // The message length is in the low seven bits of byte 3 here, and of byte 5 in the ISO
        // mode, so that byte must be in before the total is known: 85 at byte 3 makes 4 + 5 = 9.
        if (m_Mode == kExpertJ1850)
            return have >= 4 ? need(4 + (m_Input[3] & 0x7F)) : 0;
        return have >= 6 ? need(6 + (m_Input[5] & 0x7F)) : 0;
    default:
        return 1;
    }
}

// Replies enter m_Output only here, so the two reply faults work on whichever command answers
// next; a command without an answer leaves their counts alone.
void InnovateSimEngine::Reply(std::vector<uint8_t> bytes)
{
    auto take = [this](InnovateSimFault fault) {
        auto it = m_Faults.find(fault);
        if (it == m_Faults.end() || it->second <= 0)
            return false;
        --it->second;
        return true;
    };
    // The replacement has to differ from the true byte: 0 becomes 0x3F, other values become 0.
    if (!bytes.empty() && take(InnovateSimFault::kWrongReply))
        bytes[0] = bytes[0] != 0 ? 0 : 0x3F;
    // Halving rounds down: a 15-byte header leaves 7 bytes, and a one-byte reply vanishes.
    if (take(InnovateSimFault::kCutReply))
        bytes.resize(bytes.size() / 2);
    m_Output.insert(m_Output.end(), bytes.begin(), bytes.end());
}

void InnovateSimEngine::Execute(const std::vector<uint8_t>& command)
{
    // Recorded before faults and modes are looked at, so silenced and unknown commands show up in
    // the transcript too.
    m_Transcript.push_back(InnovateSimHex(command));
    // A silenced command has no effect at all, not just no reply: an 'S' swallowed here leaves the
    // stream running.
    auto silent = m_Faults.find(InnovateSimFault::kSilence);
    if (silent != m_Faults.end() && silent->second > 0) {
        --silent->second;
        return;
    }
    if (m_Mode == kMts) {
        // Only 'S' stops the stream; the adapter says nothing to it.
        if (command[0] == 'S')
            m_Mode = kSetup;
        return;
    }
    if (m_Mode == kSetup)
        ExecuteSetup(command);
    else
        ExecuteExpert(command);
}

void InnovateSimEngine::ExecuteSetup(const std::vector<uint8_t>& command)
{
    switch (command[0]) {
    case 'S': {
        // Firmware high byte first, then the identifier, then zeros up to 15 bytes: the default
        // identity starts 11 05 4F 54 32 20.
        std::vector<uint8_t> header = {static_cast<uint8_t>(m_Identity.firmware >> 8),
                                       static_cast<uint8_t>(m_Identity.firmware & 0xFF)};
        header.insert(header.end(), m_Identity.identifier.begin(), m_Identity.identifier.begin() + 4);
        header.resize(15, 0);
        Reply(header);
        break;
    }
    case 'm':
        Reply({0x0D});
        break;
    case kEnd:
        Reply({kEnd});
        break;
    case 'e': {
        const uint8_t mode = command[1];
        // A mode out of range answers 0 and stays in setup mode.
        if (mode < 1 || mode > 3) {
            Reply({0});
            break;
        }
        // Relies on the expert modes being consecutive in Mode: 1 gives kExpertCan (3), 3 gives
        // kExpertIso (5).
        m_Mode = static_cast<Mode>(kExpertCan + mode - 1);
        m_PassFilters.clear();
        m_HandshakeFilters.clear();
        m_BusFilters.clear();
        // With rate code 0 BusMatchesExpertMode fails, so output commands bring no vehicle data
        // until 'R' is sent.
        m_RateCode = 0;
        m_Led = false;
        m_Initialised = false;
        Reply({mode});
        break;
    }
    case 'j': {
        std::vector<uint8_t> status(33, 0);
        // Indexed by InnovateSimBus, so the order must follow the enum: kJ1850Pwm is index 4 and
        // reports 2, kKwp is index 6 and reports 4.
        static const uint8_t kStatusByBus[] = {0, 1, 1, 3, 2, 5, 4};
        if (m_Vehicle.poweredDown)
            status[0] = 255;
        else if (m_StatusQueries < m_Vehicle.statusQueriesBeforeConnected)
            ++m_StatusQueries;
        else
            status[0] = kStatusByBus[static_cast<int>(m_Vehicle.bus)];
        Reply(status);
        break;
    }
    default:
        break;  // not a setup-mode command
    }
}

bool InnovateSimEngine::BusMatchesExpertMode() const
{
    switch (m_Vehicle.bus) {
    case InnovateSimBus::kCan11:
    case InnovateSimBus::kCan29:
        // A canRate other than 250000 is treated as the faster rate, code 2.
        return m_Mode == kExpertCan && m_RateCode == (m_Vehicle.canRate == 250000 ? 1 : 2);
    case InnovateSimBus::kJ1850Vpw:
        return m_Mode == kExpertJ1850 && m_RateCode == 1;
    case InnovateSimBus::kJ1850Pwm:
        return m_Mode == kExpertJ1850 && m_RateCode == 2;
    case InnovateSimBus::kIso9141:
        return m_Mode == kExpertIso && m_RateCode == 1 && m_Initialised;
    case InnovateSimBus::kKwp:
        return m_Mode == kExpertIso && m_RateCode == 2 && m_Initialised;
    default:
        return false;
    }
}

void InnovateSimEngine::ExecuteExpert(const std::vector<uint8_t>& command)
{
    const bool can = m_Mode == kExpertCan;
    switch (command[0]) {
    case kEnd:
        Reply({kEnd});
        break;
    case 's':
    // A host that lost track of the adapter starts over with 'S': the
    // adapter leaves the expert mode as it does after 's'.
    case 'S':
        // Nothing is answered here, so a host that sent 'S' must send it once more to get the
        // header.
        m_Mode = kSetup;
        break;
    case 'b': {
        // The first byte counts the packet number along with the packet; without a chain the reply
        // is 01 00.
        std::vector<uint8_t> reply = {static_cast<uint8_t>(m_MtsPacket.size() + 1), m_PacketNumber};
        reply.insert(reply.end(), m_MtsPacket.begin(), m_MtsPacket.end());
        Reply(reply);
        break;
    }
    case 'R': {
        const uint8_t code = command[1];
        // An unknown code answers 0 and leaves the earlier rate in force.
        const bool known = code == 1 || code == 2;
        if (known)
            m_RateCode = code;
        Reply({known ? code : uint8_t(0)});
        break;
    }
    case 'L':
        m_Led = command[1] != 0;
        Reply({command[1]});
        break;
    case 'f':
        // Handshake filters survive this; in the CAN mode 'e' clears them.
        m_PassFilters.clear();
        m_BusFilters.clear();
        Reply({0});
        break;
    case 'F':
        if (can) {
            m_PassFilters.push_back({LittleEndian(&command[1]), LittleEndian(&command[5])});
        } else {
            BusFilter filter;
            for (int i = 0; i < 3; ++i) {
                filter.header[i] = command[1 + i];
                filter.mask[i] = command[4 + i];
            }
            m_BusFilters.push_back(filter);
        }
        Reply({1});
        break;
    case 'E':
        if (can) {
            m_HandshakeFilters.emplace_back(LittleEndian(&command[1]), LittleEndian(&command[5]));
            Reply({1});
        }
        break;
    case 'e':
        if (can) {
            m_HandshakeFilters.clear();
            Reply({0});
        }
        break;
    case '5':
    case 'q':
        if (m_Mode == kExpertIso) {
            const bool kLine = m_Vehicle.bus == InnovateSimBus::kIso9141 || m_Vehicle.bus == InnovateSimBus::kKwp;
            const bool fast = command[0] == 'q';
            // The slow init wakes either K-line bus; the fast one only KWP.
            const bool works = kLine && (!fast || m_Vehicle.bus == InnovateSimBus::kKwp) &&
                               m_RateCode == (m_Vehicle.bus == InnovateSimBus::kIso9141 ? 1 : 2);
            // Once woken, the bus stays awake until the next expert-mode entry or SetIdentity; a
            // later failed init answers 0 but does not undo it.
            m_Initialised = m_Initialised || works;
            Reply({works ? (fast ? uint8_t(1) : m_Vehicle.fiveBaudReply) : uint8_t(0)});
        }
        break;
    case 'O':
        if (can)
            OutputCan(command);
        else if (m_Mode == kExpertJ1850)
            OutputBus(&command[4], command.size() - 4, command[2]);
        else
            OutputBus(&command[6], command.size() - 6, command[2]);
        break;
    default:
        break;
    }
}

// Without filters nothing passes. A pass filter 7E8/7F8 lets 0x7E8 to 0x7EF through, as the low
// three bits are masked out.
bool InnovateSimEngine::CanFramePasses(uint32_t id) const
{
    for (const CanFilter& f : m_PassFilters)
        if ((id & f.mask) == (f.id & f.mask))
            return true;
    // A handshake filter also admits its ECU's exact id, with no pass filter needed; the tester id
    // plays no part.
    for (const auto& h : m_HandshakeFilters)
        if (h.first == id)
            return true;
    return false;
}

bool InnovateSimEngine::BusMessagePasses(const std::vector<uint8_t>& message) const
{
    for (const BusFilter& f : m_BusFilters) {
        // The length check keeps the loop inside the message. A zero mask byte accepts any value
        // at its place.
        bool pass = message.size() >= 3;
        for (int i = 0; pass && i < 3; ++i)
            pass = (message[i] & f.mask[i]) == (f.header[i] & f.mask[i]);
        if (pass)
            return true;
    }
    return false;
}

// An 8-byte frame from 0x7E8 becomes 00 E8 07 00 00 08 and its data, 14 bytes in all.
void InnovateSimEngine::AppendCanRecord(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& data) const
{
    out.push_back(m_Vehicle.bus == InnovateSimBus::kCan29 ? 1 : 0);
    PutLittleEndian(out, id);
    out.push_back(static_cast<uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

void InnovateSimEngine::OutputCan(const std::vector<uint8_t>& command)
{
    const uint8_t expected = command[2];
    const bool extended = command[3] != 0;
    const uint32_t id = LittleEndian(&command[4]);
    const uint8_t* frame = &command[9];
    std::vector<uint8_t> reply;
    auto unexpected = m_Faults.find(InnovateSimFault::kUnexpectedFirst);
    // Spent even when the bus does not match, so 02 may stand before a lone end byte.
    if (unexpected != m_Faults.end() && unexpected->second > 0) {
        --unexpected->second;
        reply.push_back(0x02);
    }
    const bool onBus = BusMatchesExpertMode() && extended == (m_Vehicle.bus == InnovateSimBus::kCan29);
    // A single frame of an OBD-II request; anything else (a mixed-mode
    // request) no ECU of the model answers.
    if (onBus && frame[0] <= 7) {
        // The first frame byte is the request length: 02 01 0C looks up {01, 0C} and leaves out
        // the padding.
        const std::vector<uint8_t> request(frame + 1, frame + 1 + frame[0]);
        const bool functional = id == (extended ? kCanFunctional29 : kCanFunctional11);
        int answered = 0;
        for (const InnovateSimEcu& ecu : m_Vehicle.ecus) {
            // A physical request finds its ECU by id: 0x7E0 + 8 = 0x7E8, and 0x18DA10F1 holds the
            // target 10, which gives 0x18DAF110.
            const bool addressed =
                functional || (extended ? (id & 0xFFFF00FF) == 0x18DA00F1 && ecu.id == (0x18DAF100 | ((id >> 8) & 0xFF))
                                        : ecu.id == id + 8);
            auto it = ecu.replies.find(request);
            // An expected count of FF means no limit, while 0 lets no ECU answer.
            if (!addressed || it == ecu.replies.end() || (expected != 0xFF && answered >= expected))
                continue;
            // Counted before the filters, so an ECU whose frames are filtered out still uses up
            // one expected answer.
            ++answered;
            // The adapter keeps a multi-frame reply flowing only for an ECU
            // it holds a handshake filter for.
            bool flowControl = false;
            for (const auto& h : m_HandshakeFilters)
                flowControl = flowControl || h.first == ecu.id;
            const std::vector<std::vector<uint8_t>> frames = CanFrames(it->second);
            for (size_t i = 0; i < frames.size() && (i == 0 || flowControl); ++i) {
                if (CanFramePasses(ecu.id))
                    AppendCanRecord(reply, ecu.id, frames[i]);
            }
        }
    }
    if (onBus) {
        // Extra frames follow the ECU records even when no ECU answered, and do not count as
        // answers.
        for (const InnovateSimExtraFrame& extra : m_Vehicle.extraFrames) {
            if (CanFramePasses(extra.id))
                AppendCanRecord(reply, extra.id, extra.data);
        }
    }
    reply.push_back(kEnd);
    Reply(reply);
}

void InnovateSimEngine::OutputBus(const uint8_t* message, size_t length, uint8_t expected)
{
    std::vector<uint8_t> reply;
    if (BusMatchesExpertMode() && length >= 3) {
        // What follows the three header bytes is the lookup key as a whole, so it must equal a
        // stored request exactly.
        const std::vector<uint8_t> request(message + 3, message + length);
        // 6A (J1850, ISO 9141) and 33 (KWP) address every OBD-II ECU.
        const bool functional = message[1] == 0x6A || message[1] == 0x33;
        int answered = 0;
        for (const InnovateSimEcu& ecu : m_Vehicle.ecus) {
            const uint8_t address = static_cast<uint8_t>(ecu.id & 0xFF);
            auto it = ecu.replies.find(request);
            if ((!functional && message[1] != address) || it == ecu.replies.end() ||
                (expected != 0xFF && answered >= expected))
                continue;
            ++answered;
            std::vector<uint8_t> answer;
            switch (m_Vehicle.bus) {
            case InnovateSimBus::kJ1850Pwm:
                answer = {0x41, 0x6B, address};
                break;
            case InnovateSimBus::kKwp:
                // The KWP format byte holds the data length: a 6-byte reply from ECU 10 starts 86
                // F1 10.
                answer = {static_cast<uint8_t>(0x80 | (it->second.size() & 0x3F)), 0xF1, address};
                break;
            default:
                answer = {0x48, 0x6B, address};
                break;
            }
            answer.insert(answer.end(), it->second.begin(), it->second.end());
            if (!BusMessagePasses(answer))
                continue;
            // The record's length byte has its high bit set: 3 header and 6 data bytes give 89.
            reply.push_back(static_cast<uint8_t>(0x80 | answer.size()));
            reply.insert(reply.end(), answer.begin(), answer.end());
        }
    }
    reply.push_back(kEnd);
    Reply(reply);
}

// Appends to out, with waiting replies ahead of a stream packet.
void InnovateSimEngine::TakeDue(int64_t nowNs, std::vector<uint8_t>& out)
{
    out.insert(out.end(), m_Output.begin(), m_Output.end());
    m_Output.clear();
    if (m_Mode == kMts && !m_MtsPacket.empty() && nowNs >= m_NextStreamNs) {
        out.insert(out.end(), m_MtsPacket.begin(), m_MtsPacket.end());
        // Counting from nowNs rather than from the old due time gives a late caller one packet,
        // not a burst of missed ones.
        m_NextStreamNs = nowNs + kStreamPeriodNs;
    }
}

// Returns 0 when a reply is waiting and INT64_MAX when nothing is scheduled; callers compare
// against these.
int64_t InnovateSimEngine::NextEventNs() const
{
    if (!m_Output.empty())
        return 0;
    if (m_Mode == kMts && !m_MtsPacket.empty())
        return m_NextStreamNs;
    return INT64_MAX;
}

namespace {

std::string PairText(uint32_t first, uint32_t second)
{
    char text[32];
    std::snprintf(text, sizeof text, "%X/%X", first, second);
    return text;
}

}  // namespace

std::vector<std::string> InnovateSimEngine::PassFilters() const
{
    std::vector<std::string> filters;
    // At most one of the two lists has entries: 'F' fills the one for the current mode, and
    // entering a mode clears both.
    for (const CanFilter& f : m_PassFilters)
        filters.push_back(PairText(f.id, f.mask));
    char text[64];
    for (const BusFilter& f : m_BusFilters) {
        std::snprintf(text, sizeof text, "%02X %02X %02X/%02X %02X %02X", f.header[0], f.header[1], f.header[2],
                      f.mask[0], f.mask[1], f.mask[2]);
        filters.push_back(text);
    }
    return filters;
}

std::vector<std::string> InnovateSimEngine::HandshakeFilters() const
{
    std::vector<std::string> filters;
    for (const auto& h : m_HandshakeFilters)
        filters.push_back(PairText(h.first, h.second));
    return filters;
}
