#include "sim/golinksimulator.h"


namespace {

const uint8_t kDelimiter = 0x7F;
const uint8_t kEscape = 0x7D;
// Longer than any frame the host sends: input past it is noise.
const size_t kMaxFrameBytes = 600;

void AppendEscaped(std::vector<uint8_t>& out, uint8_t byte)
{
    if (byte == kDelimiter || byte == kEscape) {
        out.push_back(kEscape);
        out.push_back(byte == kDelimiter ? 0x5F : 0x5D);
    } else {
        out.push_back(byte);
    }
}

}  // namespace

GolinkSimulator::GolinkSimulator() : DeviceLinkSimulator(ElmSimVehicle::Typical()) {}

GolinkSimulator::~GolinkSimulator()
{
    Stop();
}

void GolinkSimulator::SetModelNumber(uint16_t model)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ModelNumber = model;
}

void GolinkSimulator::SetAdapterMessages(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AdapterMessages = on;
}

void GolinkSimulator::SetCanLengthByte(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CanLengthByte = on;
}

void GolinkSimulator::InjectFault(GolinkSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.emplace_back(fault, count);
}

uint32_t GolinkSimulator::GetBadFrameCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_BadFrames;
}

uint8_t GolinkSimulator::BusTypeOf(int protocol)
{
    switch (protocol) {
    case kElmSimCan11At500: return 0;
    case kElmSimCan29At500: return 1;
    case kElmSimCan11At250: return 2;
    case kElmSimCan29At250: return 3;
    case kElmSimJ1850Vpw: return 4;
    case kElmSimJ1850Pwm: return 5;
    case kElmSimKwpFast: return 6;
    case kElmSimKwpSlow: return 7;
    case kElmSimIso9141: return 8;
    default: return 9;
    }
}

std::vector<uint8_t> GolinkSimulator::EncodeFrame(const std::vector<uint8_t>& payload)
{
    return Encode(payload, 0);
}

std::vector<uint8_t> GolinkSimulator::Encode(const std::vector<uint8_t>& payload, uint8_t checksumError)
{
    std::vector<uint8_t> frame = {kDelimiter};
    uint8_t checksum = static_cast<uint8_t>(payload.size());
    AppendEscaped(frame, checksum);
    for (uint8_t byte : payload) {
        AppendEscaped(frame, byte);
        checksum = static_cast<uint8_t>(checksum + byte);
    }
    AppendEscaped(frame, static_cast<uint8_t>(checksum + checksumError));
    frame.push_back(kDelimiter);
    return frame;
}

void GolinkSimulator::OnReceive(const uint8_t* bytes, size_t count, uint32_t hostRate,
                                std::vector<std::vector<uint8_t>>& replies)
{
    // At another rate the adapter hears only noise.
    if (hostRate != kRate) {
        m_Input.clear();
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (m_Input.empty()) {
            if (byte == kDelimiter)
                m_Input.push_back(byte);
            continue;
        }
        if (byte == kDelimiter && m_Input.size() == 1)
            continue;  // an end delimiter followed by a start
        m_Input.push_back(byte);
        if (byte == kDelimiter) {
            OnFrame(m_Input, replies);
            m_Input.clear();
        } else if (m_Input.size() > kMaxFrameBytes) {
            m_Input.clear();
        }
    }
}

void GolinkSimulator::OnFrame(const std::vector<uint8_t>& raw, std::vector<std::vector<uint8_t>>& replies)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] != kEscape) {
            bytes.push_back(raw[i]);
            continue;
        }
        if (i + 2 >= raw.size() || (raw[i + 1] != 0x5F && raw[i + 1] != 0x5D)) {
            ++m_BadFrames;
            return;
        }
        bytes.push_back(raw[++i] == 0x5F ? kDelimiter : kEscape);
    }
    if (bytes.size() < 2 || bytes[0] != bytes.size() - 2) {
        ++m_BadFrames;
        return;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != bytes.back()) {
        ++m_BadFrames;
        return;
    }
    const std::vector<uint8_t> payload(bytes.begin() + 1, bytes.end() - 1);
    m_Transcript.push_back(SimHexText(payload));
    OnPayload(payload, replies);
}

void GolinkSimulator::OnPayload(const std::vector<uint8_t>& payload, std::vector<std::vector<uint8_t>>& replies)
{
    const uint8_t busType = BusTypeOf(m_Vehicle.protocol);
    if (payload.size() == 4 && payload[0] == 0x07 && payload[1] == 0x00 && payload[2] == 0x01) {
        if (payload[3] == 1)
            Send({0x07, 0x08, 0x02, 0x01, busType}, replies);
        else if (payload[3] == 2)
            Send({0x07, 0x08, 0x03, 0x02, uint8_t(m_ModelNumber >> 8), uint8_t(m_ModelNumber)}, replies);
        return;
    }
    if (payload.size() < 3 || payload[0] != 0x07 || payload[1] != 0xDF || payload[2] != payload.size() - 3 ||
        busType == 9)
        return;

    const std::vector<uint8_t> request(payload.begin() + 3, payload.end());
    const int protocol = m_Vehicle.protocol;
    const bool can = ElmSimIsCan(protocol);
    for (ElmSimEcu& ecu : m_Vehicle.ecus) {
        for (const auto& message : ecu.Answer(request, can, SimPortServer::NowNs())) {
            for (const ElmSimFrame& frame : ElmSimFrameMessage(protocol, ecu, message)) {
                std::vector<uint8_t> out;
                if (can) {
                    // The type's two bytes end in the responder's address.
                    out = {static_cast<uint8_t>(ElmSimIsCan29(protocol) ? 0xDA : frame.canId >> 8),
                           static_cast<uint8_t>(frame.canId)};
                    if (m_CanLengthByte)
                        out.push_back(8);
                } else {
                    out = {frame.header[0], frame.header[2], frame.header[1]};
                }
                out.insert(out.end(), frame.payload.begin(), frame.payload.end());
                if (m_AdapterMessages)
                    Send({0x01, 0x00, 0x04}, replies);
                Send(out, replies);
            }
        }
    }
}

void GolinkSimulator::Send(const std::vector<uint8_t>& payload, std::vector<std::vector<uint8_t>>& replies)
{
    GolinkSimFault fault = GolinkSimFault::kBadChecksum;
    const bool faulty = !m_Faults.empty();
    if (faulty) {
        fault = m_Faults.front().first;
        if (--m_Faults.front().second <= 0)
            m_Faults.erase(m_Faults.begin());
    }
    std::vector<uint8_t> frame = Encode(payload, faulty && fault == GolinkSimFault::kBadChecksum ? 1 : 0);
    if (faulty) {
        switch (fault) {
        case GolinkSimFault::kBadEscape:
            frame.insert(frame.begin() + 2, {kEscape, 0x00});
            break;
        case GolinkSimFault::kBadChecksum:
            break;
        case GolinkSimFault::kCutFrame:
            frame.resize(frame.size() / 2);
            break;
        case GolinkSimFault::kBadEndDelimiter:
            frame.insert(frame.end() - 1, 0x00);
            break;
        case GolinkSimFault::kNoise:
            frame.insert(frame.begin(), {0x00, 0x12});
            break;
        }
    }
    replies.push_back(std::move(frame));
}
