#include "sim/t16simulator.h"

namespace {

const size_t kRequestLength = 15;
const size_t kResponseLength = 14;
const size_t kReportLength = 16;

const uint8_t kVersion = 0x21;
const uint8_t kCapabilities = 0x0F;

enum class Bus { kNone, kVpw, kPwm, kIsoOrKwp, kIso, kKwp };

// The bus a request command goes out on.
Bus BusOfCommand(uint8_t command)
{
    switch (command) {
    case 0x02: case 0x46: case 0x47: case 0x49: case 0x82: return Bus::kVpw;
    case 0x04: case 0x80: case 0x84: return Bus::kPwm;
    case 0x81: return Bus::kIsoOrKwp;
    case 0x01: case 0x10: return Bus::kIso;
    case 0x85: case 0x87: case 0x88: case 0x89: return Bus::kKwp;
    default: return Bus::kNone;
    }
}

// Commands after which only the first response comes back.
bool FirstResponseOnly(uint8_t command)
{
    return command == 0x81 || command == 0x82 || command == 0x84 || command == 0x89;
}

}  // namespace

T16Simulator::T16Simulator(uint32_t deviceRate)
    : DeviceLinkSimulator(ElmSimVehicle::Typical()), m_DeviceRate(deviceRate)
{
    m_Vehicle.protocol = kElmSimJ1850Vpw;
}

T16Simulator::~T16Simulator()
{
    Stop();
}

void T16Simulator::SetDeviceRate(uint32_t rate)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DeviceRate = rate;
}

void T16Simulator::SetBatteryCount(uint8_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_BatteryCount = count;
}

void T16Simulator::InjectError(uint8_t code, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Errors.emplace_back(code, count);
}

void T16Simulator::InjectFault(T16SimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.emplace_back(fault, count);
}

std::vector<uint8_t> T16Simulator::GetCommands()
{
    std::vector<uint8_t> commands;
    for (const std::string& frame : GetTranscript()) {
        const std::vector<uint8_t> bytes = SimHexBytes(frame);
        if (bytes.size() > 1)
            commands.push_back(bytes[1]);
    }
    return commands;
}

const std::vector<uint8_t>& T16Simulator::T21ReportDescriptor()
{
    static const std::vector<uint8_t> descriptor = {
        0x06, 0x00, 0xFF,  // usage page (vendor)
        0x09, 0x01,        // usage
        0xA1, 0x01,        // collection (application)
        0x15, 0x00,        //   logical minimum 0
        0x26, 0xFF, 0x00,  //   logical maximum 255
        0x75, 0x08,        //   report size 8
        0x95, 0x10,        //   report count 16
        0x09, 0x01,        //   usage
        0x81, 0x02,        //   input
        0x95, 0x10,        //   report count 16
        0x09, 0x01,        //   usage
        0x91, 0x02,        //   output
        0xC0,              // end collection
    };
    return descriptor;
}

void T16Simulator::OnReceive(const uint8_t* bytes, size_t count, uint32_t hostRate,
                             std::vector<std::vector<uint8_t>>& replies)
{
    m_PacketLink = hostRate == 0;
    if (m_PacketLink) {
        // One output report: the report id, then the frame.
        if (count > 1)
            OnRequest(std::vector<uint8_t>(bytes + 1, bytes + count), replies);
        return;
    }
    // At another rate the adapter hears only noise.
    if (hostRate != m_DeviceRate) {
        m_Input.clear();
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        m_Input.push_back(bytes[i]);
        if (m_Input.size() == kRequestLength) {
            OnRequest(m_Input, replies);
            m_Input.clear();
        }
    }
}

void T16Simulator::OnRequest(const std::vector<uint8_t>& frame, std::vector<std::vector<uint8_t>>& replies)
{
    m_Transcript.push_back(SimHexText(frame));
    if (frame.size() < kRequestLength)
        return;
    const uint8_t destination = frame[0];
    const uint8_t command = frame[1];
    uint8_t sum = 0;
    for (size_t i = 1; i < kRequestLength - 1; ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    if (sum != frame[kRequestLength - 1]) {
        RespondError(destination, 2, replies);
        return;
    }
    if (!m_Errors.empty()) {
        const uint8_t code = m_Errors.front().first;
        if (--m_Errors.front().second <= 0)
            m_Errors.erase(m_Errors.begin());
        RespondError(destination, code, replies);
        return;
    }
    if (command == 0x83) {
        Respond(destination, 0x83, {m_BatteryCount}, replies);
        return;
    }

    const Bus bus = BusOfCommand(command);
    if (bus == Bus::kNone) {
        RespondError(destination, 0, replies);  // not implemented in this interface
        return;
    }
    if (command == 0x46)
        return;  // no response expected
    const int protocol = m_Vehicle.protocol;
    const uint8_t noResponse = bus == Bus::kVpw || bus == Bus::kPwm ? 7 : bus == Bus::kIso ? 5 : 12;
    bool reached;
    switch (bus) {
    case Bus::kVpw: reached = protocol == kElmSimJ1850Vpw; break;
    case Bus::kPwm: reached = protocol == kElmSimJ1850Pwm; break;
    case Bus::kIso: reached = protocol == kElmSimIso9141; break;
    case Bus::kIsoOrKwp: reached = ElmSimIsIso(protocol); break;
    default:
        // Each initialisation wakes only ECUs that expect it.
        reached = command == 0x85 ? protocol == kElmSimKwpSlow
                : command == 0x87 ? protocol == kElmSimKwpFast
                                  : protocol == kElmSimKwpSlow || protocol == kElmSimKwpFast;
        break;
    }
    const uint8_t count = frame[2] > 11 ? 11 : frame[2];
    if (!reached || count < 4) {
        RespondError(destination, bus == Bus::kIsoOrKwp ? (protocol == kElmSimIso9141 ? 5 : 12) : noResponse, replies);
        return;
    }

    // The payload is the request's header and data; the ECUs answer the data.
    const std::vector<uint8_t> request(frame.begin() + 6, frame.begin() + 3 + count);
    const uint8_t reply = protocol == kElmSimJ1850Vpw ? 0x82 : protocol == kElmSimJ1850Pwm ? 0x84 : 0x81;
    bool answered = false;
    for (ElmSimEcu& ecu : m_Vehicle.ecus) {
        std::vector<std::vector<uint8_t>> messages = ecu.Answer(request, false, SimPortServer::NowNs());
        // KWP StartCommunication.
        if (request == std::vector<uint8_t>{0x81})
            messages = {{0xC1, 0xEF, 0x8F}};
        for (const auto& message : messages) {
            for (const ElmSimFrame& onBus : ElmSimFrameMessage(protocol, ecu, message)) {
                std::vector<uint8_t> data = onBus.header;
                data.insert(data.end(), onBus.payload.begin(), onBus.payload.end());
                Respond(destination, reply, data, replies);
                answered = true;
                if (FirstResponseOnly(command))
                    return;
            }
        }
    }
    if (!answered)
        RespondError(destination, noResponse, replies);
}

void T16Simulator::Respond(uint8_t destination, uint8_t command, const std::vector<uint8_t>& data,
                           std::vector<std::vector<uint8_t>>& replies)
{
    std::vector<uint8_t> frame(m_PacketLink ? kReportLength : kResponseLength, 0);
    frame[0] = destination;
    frame[1] = command;
    for (size_t i = 0; i < data.size() && i < 11; ++i)
        frame[2 + i] = data[i];
    uint8_t sum = 0;
    for (size_t i = 1; i < kResponseLength - 1; ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    frame[kResponseLength - 1] = sum;
    if (!m_Faults.empty()) {
        const T16SimFault fault = m_Faults.front().first;
        if (--m_Faults.front().second <= 0)
            m_Faults.erase(m_Faults.begin());
        if (fault == T16SimFault::kBadSum)
            frame[kResponseLength - 1] = static_cast<uint8_t>(sum + 1);
        else
            frame.resize(frame.size() / 2);
    }
    replies.push_back(std::move(frame));
}

void T16Simulator::RespondError(uint8_t destination, uint8_t code, std::vector<std::vector<uint8_t>>& replies)
{
    Respond(destination, 0x80, {kVersion, code, kCapabilities}, replies);
}
