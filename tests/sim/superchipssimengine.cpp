#include "sim/superchipssimengine.h"

#include <algorithm>
#include <cstdio>

namespace {

const uint8_t kStart = 0xB5;
const uint8_t kEnd = 0xBE;
const size_t kHeaderSize = 10;
const size_t kFrameSize = 16;

const uint16_t kAcknowledge = 0x55AA;
const uint16_t kIdle = 0x5A5A;
const uint16_t kComplete = 0x55DE;
const uint16_t kInvalidFunction = 0x55FF;
const uint16_t kPidsSupported = 0x4443;
const uint16_t kXmlSetup = 0x7000;
const uint16_t kXmlFirstPage = 0x7001;
const uint16_t kMustNotMove = 529;
// Half done, in tenths of a percent.
const uint16_t kHalfDone = 500;

const int64_t kNsPerMs = 1000000;

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Attribute(const char* element, const std::string& text)
{
    return std::string("<") + element + " Text=\"" + Escaped(text) + "\"/>";
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

uint8_t SuperchipsSimChecksum(const uint8_t* bytes, size_t count)
{
    uint8_t value = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        uint8_t crc = bytes[i] ^ value;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x1D : crc << 1);
        value = static_cast<uint8_t>(~crc);
    }
    return value;
}

std::vector<uint8_t> SuperchipsSimEncode(uint16_t index, char type, uint16_t value1, uint16_t value2,
                                         const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes{kStart};
    PutBigEndian(bytes, index, 2);
    bytes.push_back(static_cast<uint8_t>(type));
    PutBigEndian(bytes, value1, 2);
    PutBigEndian(bytes, value2, 2);
    PutBigEndian(bytes, static_cast<uint32_t>(payload.size()), 2);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(kEnd);
    bytes.push_back(SuperchipsSimChecksum(bytes.data(), bytes.size()));
    return bytes;
}

std::string SuperchipsSimMessage::Text() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%c %04X/%04X #%04X", type, value1, value2, index);
    std::string out = text;
    for (uint8_t byte : payload) {
        std::snprintf(text, sizeof text, " %02X", byte);
        out += text;
    }
    return out;
}

SuperchipsSimVehicle SuperchipsSimVehicle::Standard()
{
    SuperchipsSimVehicle vehicle;
    vehicle.vin = "1SCHP0SIM0T000042";
    vehicle.ecuPartNumbers = {"PCM-5512-A", "TCM-0318-C"};
    vehicle.dtcs = {{"P0300"}, {"P0705"}};
    vehicle.values[0x05] = {0x7B};        // coolant 83 C
    vehicle.values[0x0C] = {0x1A, 0xF8};  // 1726 rpm
    vehicle.values[0x0D] = {0x3C};        // 60 km/h
    return vehicle;
}

SuperchipsSimEngine::SuperchipsSimEngine() : m_Vehicle(SuperchipsSimVehicle::Standard()) {}

void SuperchipsSimEngine::InjectFault(SuperchipsSimFault fault, int count) { m_Faults[fault] = count; }

bool SuperchipsSimEngine::TakeFault(SuperchipsSimFault fault)
{
    auto found = m_Faults.find(fault);
    if (found == m_Faults.end() || found->second <= 0)
        return false;
    --found->second;
    return true;
}

void SuperchipsSimEngine::SendRaw(const std::vector<uint8_t>& bytes)
{
    m_Raw.insert(m_Raw.end(), bytes.begin(), bytes.end());
}

void SuperchipsSimEngine::Queue(char type, uint16_t value1, uint16_t value2, const std::vector<uint8_t>& payload)
{
    Outgoing message;
    message.bytes = SuperchipsSimEncode(m_Index++, type, value1, value2, payload);
    message.needsAcknowledge = value2 != kAcknowledge && value2 != kIdle;
    message.type = type;
    message.value1 = value1;
    m_Queue.push_back(message);
}

void SuperchipsSimEngine::Receive(const uint8_t* bytes, size_t count, int64_t nowNs)
{
    m_Input.insert(m_Input.end(), bytes, bytes + count);
    for (;;) {
        auto start = std::find(m_Input.begin(), m_Input.end(), kStart);
        m_Input.erase(m_Input.begin(), start);
        if (m_Input.size() < kHeaderSize)
            return;
        const size_t length = size_t(m_Input[8]) << 8 | m_Input[9];
        const size_t total = kHeaderSize + length + 2;
        if (m_Input.size() < total)
            return;
        std::vector<uint8_t> bytesIn(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(total));
        m_Input.erase(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(total));
        if (bytesIn[total - 2] != kEnd || SuperchipsSimChecksum(bytesIn.data(), total - 1) != bytesIn[total - 1]) {
            ++m_DamagedHostMessages;
            continue;
        }
        SuperchipsSimMessage message;
        message.index = static_cast<uint16_t>(bytesIn[1] << 8 | bytesIn[2]);
        message.type = static_cast<char>(bytesIn[3]);
        message.value1 = static_cast<uint16_t>(bytesIn[4] << 8 | bytesIn[5]);
        message.value2 = static_cast<uint16_t>(bytesIn[6] << 8 | bytesIn[7]);
        message.payload.assign(bytesIn.begin() + kHeaderSize, bytesIn.end() - 2);
        message.bytes = bytesIn;
        m_HostMessages.push_back(message);
        Execute(message, nowNs);
    }
}

void SuperchipsSimEngine::Execute(const SuperchipsSimMessage& request, int64_t nowNs)
{
    if (request.value2 == kAcknowledge) {
        if (m_Awaiting && request.type == m_AwaitedType && request.value1 == m_AwaitedValue1)
            m_Awaiting = false;
        return;
    }
    // Dismissed errors, and whatever else is no request, need no answer.
    if (request.type != 'F')
        return;
    if (TakeFault(SuperchipsSimFault::kSilence) || TakeFault(SuperchipsSimFault::kNoAcknowledge))
        return;
    const uint16_t function = request.value1;
    const uint16_t sub = request.value2;
    // A new request ends whatever the last one still had to say.
    m_Queue.clear();
    m_Awaiting = false;

    const bool daqConfigure = function == 5 && sub == 10;
    if (daqConfigure && request.payload.size() % 8 != 0) {
        Queue('S', function, kInvalidFunction);
        return;
    }
    const bool known = (function == 1 && (sub == 0 || sub == kIdle)) ||
                       (function == 5 && (sub == 1 || sub == 2 || sub == 6 || sub == 10)) ||
                       (function == 10 && sub == 0) || (function == 11 && sub >= 1 && sub <= 5) ||
                       (function == 12 && (sub == 5 || sub == 7));
    if (!known) {
        Queue('S', function, kInvalidFunction);
        return;
    }
    if (m_Vehicle.moving && m_Vehicle.refusedWhileMoving.count(function)) {
        Queue('E', 0, kMustNotMove);
        return;
    }
    Queue('F', function, kAcknowledge);
    switch (function) {
    case 1:
        if (sub == 0) {
            m_Streaming = false;
            Queue('S', function, kComplete);
        }
        break;
    case 5:
        ExecuteDaq(sub, request.payload, nowNs);
        break;
    case 10:
        Queue('S', function, kHalfDone);
        SendDocument(function, VehicleDocument());
        Queue('S', function, kComplete);
        break;
    case 11:
        if (sub == 1)
            SendDocument(function, StatusDocument());
        Queue('S', function, kComplete);
        if (sub == 5)
            Reboot();
        break;
    case 12:
        if (sub == 7) {
            Queue('S', function, kHalfDone);
            const std::string reading = "Reading trouble codes";
            Queue('M', 0, 0, std::vector<uint8_t>(reading.begin(), reading.end()));
            SendDocument(function, DtcDocument());
        } else {
            m_Vehicle.dtcs.clear();
        }
        Queue('S', function, kComplete);
        break;
    }
}

void SuperchipsSimEngine::ExecuteDaq(uint16_t subFunction, const std::vector<uint8_t>& payload, int64_t nowNs)
{
    switch (subFunction) {
    case 1:
        m_Streaming = true;
        m_StreamStartNs = nowNs;
        m_Frames = 0;
        m_NextFrameNs.clear();
        for (const SuperchipsSimDaqEntry& entry : m_Daq)
            m_NextFrameNs.push_back(nowNs + int64_t(entry.intervalMs) * kNsPerMs);
        break;
    case 2:
        m_Streaming = false;
        Queue('S', 5, kComplete);
        break;
    case 6: {
        std::vector<uint8_t> masks;
        for (uint32_t mask : Masks())
            PutBigEndian(masks, mask, 4);
        Queue('S', 5, kPidsSupported, masks);
        Queue('S', 5, kComplete);
        break;
    }
    case 10:
        // A new configuration waits for the next start.
        m_Streaming = false;
        m_Daq.clear();
        for (size_t at = 0; at + 8 <= payload.size(); at += 8) {
            SuperchipsSimDaqEntry entry;
            entry.mode = payload[at];
            entry.number = uint32_t(payload[at + 1]) << 24 | uint32_t(payload[at + 2]) << 16 |
                           uint32_t(payload[at + 3]) << 8 | payload[at + 4];
            entry.length = payload[at + 5];
            entry.intervalMs = static_cast<uint16_t>(payload[at + 6] << 8 | payload[at + 7]);
            m_Daq.push_back(entry);
        }
        Queue('S', 5, kComplete);
        break;
    }
}

void SuperchipsSimEngine::SendDocument(uint16_t function, const std::string& made)
{
    auto own = m_Documents.find(function);
    const std::string& text = own != m_Documents.end() && !own->second.empty() ? own->second : made;
    const size_t pages = (text.size() + m_PageSize - 1) / m_PageSize;
    std::vector<uint8_t> setup;
    PutBigEndian(setup, static_cast<uint32_t>(text.size()), 4);
    PutBigEndian(setup, static_cast<uint32_t>(pages), 2);
    PutBigEndian(setup, static_cast<uint32_t>(m_PageSize), 2);
    Queue('S', function, kXmlSetup, setup);
    const size_t lost = TakeFault(SuperchipsSimFault::kLostPage) ? (pages > 1 ? 1 : 0) : pages;
    for (size_t page = 0; page < pages; ++page) {
        if (page == lost)
            continue;
        const size_t from = page * m_PageSize;
        const size_t to = std::min(text.size(), from + m_PageSize);
        Queue('S', function, static_cast<uint16_t>(kXmlFirstPage + page),
              std::vector<uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(from),
                                   text.begin() + static_cast<std::ptrdiff_t>(to)));
    }
}

std::string SuperchipsSimEngine::StatusDocument() const
{
    return "<?xml version=\"1.0\"?><DongleStatus><Vehicle><Status Text=\"" + Escaped(m_Vehicle.statusText) +
           "\" Enum=\"1\"/><VehicleType Text=\"" + Escaped(m_Vehicle.vehicleType) +
           "\" Enum=\"2\"/></Vehicle></DongleStatus>";
}

std::string SuperchipsSimEngine::VehicleDocument() const
{
    std::string text = "<?xml version=\"1.0\"?><VehicleInformation><Vehicle>" + Attribute("Vin", m_Vehicle.vin) +
                       "<Engine>";
    for (const std::string& number : m_Vehicle.ecuPartNumbers)
        text += Attribute("ecupn", number);
    return text + "</Engine></Vehicle></VehicleInformation>";
}

std::string SuperchipsSimEngine::DtcDocument() const
{
    std::string text = "<?xml version=\"1.0\"?><DtcList>";
    for (const std::vector<std::string>& ecu : m_Vehicle.dtcs) {
        text += "<ecu>";
        for (const std::string& code : ecu)
            text += Attribute("dtc", code);
        text += "</ecu>";
    }
    return text + "</DtcList>";
}

std::vector<uint32_t> SuperchipsSimEngine::Masks() const
{
    if (!m_Vehicle.masks.empty())
        return m_Vehicle.masks;
    std::vector<uint32_t> masks(3, 0);
    for (const auto& value : m_Vehicle.values) {
        const uint32_t pid = value.first;
        if (pid >= 1 && pid <= 96)
            masks[(pid - 1) / 32] |= 0x80000000u >> ((pid - 1) % 32);
    }
    return masks;
}

void SuperchipsSimEngine::Reboot()
{
    ++m_Reboots;
    m_Streaming = false;
    m_Daq.clear();
    m_Index = 1;
}

void SuperchipsSimEngine::AppendFrame(const SuperchipsSimDaqEntry& entry, int64_t nowNs, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> frame{'D', 'A'};
    PutBigEndian(frame, static_cast<uint32_t>((nowNs - m_StreamStartNs) / kNsPerMs), 4);
    frame.push_back(entry.length);
    frame.push_back(entry.mode);
    PutBigEndian(frame, entry.number, 4);
    const std::vector<uint8_t>& value = m_Vehicle.values.at(entry.number);
    for (size_t i = 0; i < 4; ++i)
        frame.push_back(i < value.size() ? value[i] : 0);
    out.insert(out.end(), frame.begin(), frame.end());
    ++m_Frames;
}

void SuperchipsSimEngine::TakeDue(int64_t nowNs, std::vector<uint8_t>& out)
{
    out.insert(out.end(), m_Raw.begin(), m_Raw.end());
    m_Raw.clear();
    if (m_Awaiting && nowNs >= m_AwaitDeadlineNs) {
        ++m_Unacknowledged;
        m_Awaiting = false;
    }
    while (!m_Awaiting && !m_Queue.empty()) {
        Outgoing message = m_Queue.front();
        m_Queue.pop_front();
        const bool badChecksum = TakeFault(SuperchipsSimFault::kBadChecksum);
        if (badChecksum || TakeFault(SuperchipsSimFault::kBadEndByte)) {
            std::vector<uint8_t> damaged = message.bytes;
            if (badChecksum)
                damaged.back() = static_cast<uint8_t>(damaged.back() ^ 0x5A);
            else
                damaged[damaged.size() - 2] = 0xBD;
            out.insert(out.end(), damaged.begin(), damaged.end());
        }
        out.insert(out.end(), message.bytes.begin(), message.bytes.end());
        if (message.needsAcknowledge) {
            m_Awaiting = true;
            m_AwaitedType = message.type;
            m_AwaitedValue1 = message.value1;
            m_AwaitDeadlineNs = nowNs + kAcknowledgeWaitNs;
        }
    }
    if (!m_Streaming)
        return;
    for (size_t i = 0; i < m_Daq.size(); ++i) {
        const SuperchipsSimDaqEntry& entry = m_Daq[i];
        // A PID the vehicle does not have, or without an interval, is not
        // sampled.
        if (entry.intervalMs == 0 || !m_Vehicle.values.count(entry.number))
            continue;
        while (m_NextFrameNs[i] <= nowNs) {
            AppendFrame(entry, m_NextFrameNs[i], out);
            m_NextFrameNs[i] += int64_t(entry.intervalMs) * kNsPerMs;
        }
    }
}

int64_t SuperchipsSimEngine::NextEventNs() const
{
    if (!m_Raw.empty() || (!m_Awaiting && !m_Queue.empty()))
        return 0;
    int64_t next = m_Awaiting ? m_AwaitDeadlineNs : INT64_MAX;
    if (m_Streaming) {
        for (size_t i = 0; i < m_Daq.size(); ++i) {
            if (m_Daq[i].intervalMs != 0 && m_Vehicle.values.count(m_Daq[i].number))
                next = std::min(next, m_NextFrameNs[i]);
        }
    }
    return next;
}
