#include "sim/avtsimulator.h"

namespace {

const uint8_t kModeReport = 0x91;
const uint8_t kVpwModeRequest = 0x33;
const uint8_t kFirmware = 0x21;
const uint8_t kAckSelector = 0x40;
const std::vector<uint8_t> kTransmitAck = {0x61, 0x00};
const uint8_t kBadStatus = 0x01;
// J1850 VPW headers: priority and functional target, or a physical one.
const uint8_t kFunctionalTarget = 0x6A;
const uint8_t kPhysicalPriority = 0x6C;

}  // namespace

AvtSimulator::AvtSimulator(uint32_t model, uint32_t rate) : SerialAdapterSimulator(rate), m_Model(model)
{
    PowerUp();
    m_Vehicle = ElmSimVehicle::Typical();
    m_Vehicle.protocol = kElmSimJ1850Vpw;
}

AvtSimulator::~AvtSimulator() { Stop(); }

void AvtSimulator::PowerUp()
{
    m_Mode = m_Model == 841 ? kPowerUpMode841 : kVpwModeReport;
    m_Acks = true;
    m_Input.clear();
}

void AvtSimulator::InjectAvtFault(AvtSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AvtFaults.Inject(fault, count);
}

uint8_t AvtSimulator::GetOperatingMode()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Mode;
}

bool AvtSimulator::AreAcknowledgementsOn()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Acks;
}

uint32_t AvtSimulator::GetRestartCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Restarts;
}

size_t AvtSimulator::PacketLength() const
{
    const uint8_t header = m_Input[0];
    size_t length;
    if (header == 0x11) {
        if (m_Input.size() < 2)
            return 0;
        length = 2 + m_Input[1];
    } else if (header == 0x12) {
        if (m_Input.size() < 3)
            return 0;
        length = 3 + (size_t(m_Input[1]) << 8 | m_Input[2]);
    } else {
        length = 1 + (header & 0x0F);
    }
    return m_Input.size() >= length ? length : 0;
}

void AvtSimulator::OnBytes(const uint8_t* bytes, size_t count, int64_t nowNs)
{
    m_Input.insert(m_Input.end(), bytes, bytes + count);
    for (size_t length; !m_Input.empty() && (length = PacketLength()) > 0;) {
        std::vector<uint8_t> packet(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(length));
        m_Input.erase(m_Input.begin(), m_Input.begin() + static_cast<std::ptrdiff_t>(length));
        Record(packet);
        Execute(packet, nowNs);
    }
}

void AvtSimulator::Execute(const std::vector<uint8_t>& packet, int64_t nowNs)
{
    const uint8_t header = packet[0];
    const std::vector<uint8_t> body(packet.begin() + 1, packet.end());
    if ((header & 0xF0) == 0x00 && !body.empty()) {
        SendToVehicle(body, nowNs);
        return;
    }
    if (header == 0xF1 && body == std::vector<uint8_t>{0xA5}) {
        if (m_Model != 841)
            return;  // the AVT-838 knows no restart
        PowerUp();
        ++m_Restarts;
        Reply({kModeReport, m_Mode}, nowNs);
        Reply({0x92, 0x04, kFirmware}, nowNs);
        return;
    }
    if (header == 0xD0) {
        Reply({kModeReport, m_Mode}, nowNs);
        return;
    }
    if (header == 0xE1 && body.size() == 1) {
        if (m_Model == 841 && body[0] == kVpwModeRequest)
            m_Mode = kVpwModeReport;
        Reply({kModeReport, m_Mode}, nowNs);
        return;
    }
    if (header == 0x52 && body.size() == 2 && body[0] == kAckSelector) {
        m_Acks = body[1] != 0;
        Reply({0x62, kAckSelector, body[1]}, nowNs);
        return;
    }
    // Anything else goes unanswered.
}

void AvtSimulator::SendToVehicle(const std::vector<uint8_t>& message, int64_t nowNs)
{
    // Off J1850 VPW the adapter puts nothing on the vehicle's bus.
    if (m_Mode != kVpwModeReport)
        return;
    if (m_Acks)
        Reply(kTransmitAck, nowNs);
    if (message.size() < 4 || m_Vehicle.protocol != kElmSimJ1850Vpw)
        return;
    const std::vector<uint8_t> request(message.begin() + 3, message.end());
    const bool functional = message[1] == kFunctionalTarget;
    const uint8_t target = message[1];
    if (!functional && message[0] != kPhysicalPriority)
        return;
    for (const ElmSimFrame& frame :
         VehicleAnswer(request, [&](const ElmSimEcu& ecu) { return functional || ecu.address == target; })) {
        std::vector<uint8_t> bytes = frame.header;
        bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
        if (bytes.size() > 14)
            bytes.resize(14);
        const uint8_t status = m_AvtFaults.Take(AvtSimFault::kBadStatus) ? kBadStatus : 0x00;
        std::vector<uint8_t> packet;
        if (m_AvtFaults.Take(AvtSimFault::kLongPacket))
            packet = {0x11, static_cast<uint8_t>(bytes.size() + 1), status};
        else
            packet = {static_cast<uint8_t>(bytes.size() + 1), status};
        packet.insert(packet.end(), bytes.begin(), bytes.end());
        Reply(packet, nowNs);
    }
}
