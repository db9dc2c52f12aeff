/*
 * Builds the byte stream of a PLX sensor chain and checks that the line settings suit it. The
 * chain holds the sensor table and pending faults under its own mutex, and each packet is encoded
 * from the table as it stands at that moment, so readings can change between packets. The
 * simulator takes its messages from the chain, either as a plain stream or framed as a counted
 * fast download, which expects a different speed and parity.
 */
#include "sim/plxsimulator.h"

#include <cmath>

namespace {

const uint8_t kStart = 0x80;
const uint8_t kStop = 0x40;
const uint8_t kSixBits = 0x3F;

const std::vector<uint8_t> kGarbage = {0x12, 0x3F, 0x05};

}  // namespace

void PlxSensorChain::SetSensor(uint16_t address, uint8_t instance, uint16_t data)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (PlxSimSensor& sensor : m_Sensors) {
        if (sensor.address == address && sensor.instance == instance) {
            sensor.data = data;
            return;
        }
    }
    m_Sensors.push_back({address, instance, data});
}

void PlxSensorChain::RemoveSensor(uint16_t address, uint8_t instance)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < m_Sensors.size(); ++i) {
        if (m_Sensors[i].address == address && m_Sensors[i].instance == instance) {
            m_Sensors.erase(m_Sensors.begin() + long(i));
            return;
        }
    }
}

std::vector<PlxSimSensor> PlxSensorChain::GetSensors()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Sensors;
}

void PlxSensorChain::InjectFault(PlxSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.Inject(fault, count);
}

std::vector<uint8_t> PlxSensorChain::EncodePacket(const std::vector<PlxSimSensor>& sensors)
{
    // Each value is split into six-bit halves, high half first, so no record byte can equal the
    // start or stop byte. Data 300 becomes 0x04, 0x2C (4 * 64 + 44). Bits above the twelfth are
    // dropped, and instances keep six bits.
    std::vector<uint8_t> packet = {kStart};
    for (const PlxSimSensor& sensor : sensors) {
        packet.push_back(uint8_t((sensor.address >> 6) & kSixBits));
        packet.push_back(uint8_t(sensor.address & kSixBits));
        packet.push_back(uint8_t(sensor.instance & kSixBits));
        packet.push_back(uint8_t((sensor.data >> 6) & kSixBits));
        packet.push_back(uint8_t(sensor.data & kSixBits));
    }
    packet.push_back(kStop);
    return packet;
}

bool PlxSensorChain::TakeFault(PlxSimFault fault)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Faults.Take(fault);
}

void PlxSensorChain::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Silent = silent;
}

std::vector<uint8_t> PlxSensorChain::NextPacket()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Returns before any fault is taken, so silence uses none up.
    if (m_Silent)
        return {};
    // The mutex is already held and is not recursive, so the code below must call m_Faults.Take
    // directly, not TakeFault.
    std::vector<uint8_t> packet = EncodePacket(m_Sensors);
    // Without a module the packet has no record to shorten.
    if (packet.size() > 2 && m_Faults.Take(PlxSimFault::ShortRecord))
        packet.erase(packet.end() - 2);
    if (m_Faults.Take(PlxSimFault::StrayStart))
        packet.insert(packet.begin(), {kStart, 0x00, 0x01});
    if (m_Faults.Take(PlxSimFault::Garbage))
        packet.insert(packet.begin(), kGarbage.begin(), kGarbage.end());
    return packet;
}

PlxSimulator::PlxSimulator() : AuxStreamSimulator(kBaudRate) {}

PlxSimulator::~PlxSimulator()
{
    // Must happen here, since m_Chain is already destroyed when the base destructor runs.
    StopStreaming();
}

void PlxSimulator::StartFastDownload(uint32_t packetCount)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DownloadPackets = packetCount;
    // The extra two are the preamble and the closing 0xFF. For 3 packets the count starts at 5:
    // preamble at 5, packets at 4, 3 and 2, closing byte at 1.
    m_DownloadLeft = packetCount + 2;
}

uint32_t PlxSimulator::GetFastDownloadMessagesLeft()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DownloadLeft;
}

std::vector<uint8_t> PlxSimulator::NextMessage()
{
    // Latched before the count drops, so LineFits still expects download settings for the closing
    // byte, when the count is already 0.
    m_SendingDownload = m_DownloadLeft != 0;
    if (!m_SendingDownload)
        return m_Chain.NextPacket();
    const uint32_t left = m_DownloadLeft--;
    if (left == m_DownloadPackets + 2) {
        const uint8_t count = uint8_t(m_Chain.GetSensors().size());
        std::vector<uint8_t> preamble = {0xAA, 0x55, 0xAA, 0x55, 0xFF, count};
        if (m_Chain.TakeFault(PlxSimFault::Garbage))
            preamble.insert(preamble.begin(), kGarbage.begin(), kGarbage.end());
        return preamble;
    }
    if (left == 1)
        return {0xFF};
    return m_Chain.NextPacket();
}

bool PlxSimulator::LineFits(const PtyLineState& line)
{
    // A pseudo-terminal drops the parity-enable flag of its line; the
    // parity check on input, set with parity, stays.
    const bool parity = line.parityEnabled || line.parityChecked;
    if (m_SendingDownload)
        return line.outputSpeed == kFastDownloadBaudRate && parity && !line.parityOdd && !line.parityStick;
    return line.outputSpeed == kBaudRate && !parity;
}

// One sweep lasts ten seconds. At 0 seconds the wave is 0, giving raw values 120, 600, 580 and
// 227; the casts truncate fractions.
void PlxSetDemoReadings(PlxSensorChain& chain, double seconds)
{
    const double wave = std::sin(seconds * 2 * M_PI / 10);
    // Lambda 0.8 to 1.2, EGT 400 to 800 C, boost 0 to 20 psi.
    chain.SetSensor(0, 0, uint16_t((1.0 + 0.2 * wave) * 375 - 255));
    chain.SetSensor(1, 0, uint16_t(600 + 200 * wave));
    chain.SetSensor(1, 1, uint16_t(580 + 200 * wave));
    chain.SetSensor(4, 0, uint16_t((10 + 10 * wave) * 22.73));
}
