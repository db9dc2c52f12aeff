#include "sim/ozensimulator.h"

namespace {

const uint8_t kGeneric = 0x02;
const uint8_t kAck = 0x06;
// The host's request bytes come within this time of the 02 (after the
// acknowledgement) and end with a short silence.
const int64_t kRequestStartNs = 1000000000;
const int64_t kRequestGapNs = 20000000;
const size_t kBusRecordSize = 10;
const size_t kMaxRecordBytes = 250;

}  // namespace

OzenSimulator::OzenSimulator(uint32_t rate) : SerialAdapterSimulator(rate) { m_Vehicle = ElmSimVehicle::Typical(); }

OzenSimulator::~OzenSimulator() { Stop(); }

void OzenSimulator::SetIdentity(const OzenSimIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Identity = identity;
}

void OzenSimulator::SetConnectDelayMs(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ConnectDelayMs = ms;
}

void OzenSimulator::SetDisconnectDelayMs(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DisconnectDelayMs = ms;
}

void OzenSimulator::SetConnectedBits(uint16_t bits)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Bits = bits;
}

uint16_t OzenSimulator::GetConnectedBits()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Bits;
}

void OzenSimulator::InjectOzenFault(OzenSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_OzenFaults.Inject(fault, count);
}

uint16_t OzenSimulator::BitsOfBus(int protocol)
{
    switch (protocol) {
    case kElmSimIso9141:
        return 0x0001;
    case kElmSimKwpSlow:
        return 0x0004;
    case kElmSimKwpFast:
        return 0x0008;
    case kElmSimJ1850Pwm:
        return 0x0010;
    case kElmSimJ1850Vpw:
        return 0x0020;
    case kElmSimCan11At250:
        return 0x0040;
    case kElmSimCan11At500:
        return 0x0080;
    case kElmSimCan29At250:
        return 0x0100;
    case kElmSimCan29At500:
        return 0x0200;
    default:
        return 0;
    }
}

void OzenSimulator::OnBytes(const uint8_t* bytes, size_t count, int64_t nowNs)
{
    for (size_t i = 0; i < count; ++i) {
        if (m_InRequest) {
            m_Request.push_back(bytes[i]);
            m_RequestEndNs = nowNs + kRequestGapNs;
        } else if (bytes[i] == kGeneric) {
            m_InRequest = true;
            m_Request.clear();
            m_RequestEndNs = nowNs + kRequestStartNs;
            if (!m_OzenFaults.Take(OzenSimFault::kNoAck))
                Reply({kAck}, nowNs);
        } else {
            Command(bytes[i], nowNs);
        }
    }
}

int64_t OzenSimulator::NextWakeNs() { return m_InRequest ? m_RequestEndNs : INT64_MAX; }

void OzenSimulator::OnWake(int64_t nowNs)
{
    // The silence that ended the request is the device's time, not the
    // host's (a request that never came waited for the host instead).
    if (!m_Request.empty())
        AddModelledNs(kRequestGapNs);
    m_InRequest = false;
    m_RequestEndNs = INT64_MAX;
    std::vector<uint8_t> command = {kGeneric};
    command.insert(command.end(), m_Request.begin(), m_Request.end());
    Record(command);
    // A request that never came is not answered.
    if (!m_Request.empty())
        Answer(m_Request, nowNs);
}

void OzenSimulator::ValueReply(uint8_t command, uint16_t value, int64_t nowNs, uint32_t delayMs)
{
    Reply({command, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}, nowNs, delayMs);
}

void OzenSimulator::Command(uint8_t command, int64_t nowNs)
{
    switch (command) {
    case 0x03:
        ValueReply(command, m_Identity.serialNumber, nowNs);
        break;
    case 0x04:
        ValueReply(command, m_Identity.versionNumber, nowNs);
        break;
    case 0x05:
        ValueReply(command, m_Bits, nowNs);
        break;
    case 0x06:
        ValueReply(command, m_Identity.chipIdent, nowNs);
        break;
    case 0x07:
        m_Bits = BitsOfBus(m_Vehicle.ecus.empty() ? 0 : m_Vehicle.protocol);
        ValueReply(command, m_Bits, nowNs, m_ConnectDelayMs);
        break;
    case 0x08:
        ValueReply(command, m_Bits, nowNs, m_DisconnectDelayMs);
        m_Bits = 0;
        break;
    default:
        return;  // noise: no command
    }
    Record({command});
}

void OzenSimulator::Answer(const std::vector<uint8_t>& request, int64_t nowNs)
{
    std::vector<uint8_t> records;
    if (m_Bits != 0 && m_Bits == BitsOfBus(m_Vehicle.protocol)) {
        const bool can = ElmSimIsCan(m_Vehicle.protocol);
        const bool extended = ElmSimIsCan29(m_Vehicle.protocol);
        for (const ElmSimFrame& frame : VehicleAnswer(request)) {
            std::vector<uint8_t> record;
            if (can) {
                for (int shift = extended ? 24 : 8; shift >= 0; shift -= 8)
                    record.push_back(static_cast<uint8_t>(frame.canId >> shift));
                record.insert(record.end(), frame.payload.begin(), frame.payload.end());
            } else {
                record = frame.header;
                record.insert(record.end(), frame.payload.begin(), frame.payload.end());
                record.resize(kBusRecordSize, 0);
            }
            if (records.size() + record.size() > kMaxRecordBytes)
                break;
            records.insert(records.end(), record.begin(), record.end());
        }
    }
    std::vector<uint8_t> response = {kGeneric, static_cast<uint8_t>(records.size())};
    response.insert(response.end(), records.begin(), records.end());
    Reply(response, nowNs);
}
