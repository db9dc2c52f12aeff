/*
 * Builds each message of the simulated stream from the current packet and whatever faults have
 * been queued. NextMessage first sends what a split held back, then any noise, then the packet, so
 * a split packet is completed before anything else follows it.
 */
#include "sim/mtscontrollersimulator.h"

namespace {

MtsLm1Fields Stoichiometric()
{
    MtsLm1Fields fields;
    fields.lambda = 500;
    fields.afrMultiplier = 147;
    fields.batteryDivider = 3;
    fields.battery = 900;
    return fields;
}

}  // namespace

MtsControllerSimulator::MtsControllerSimulator() : AuxStreamSimulator(19200), m_Packet(MtsLm1PacketBytes(Stoichiometric()))
{
}

MtsControllerSimulator::~MtsControllerSimulator()
{
    // Streaming has to end while this class's members and its NextMessage override still exist; by
    // the base destructor they are gone.
    StopStreaming();
}

void MtsControllerSimulator::SetPacket(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Packet = bytes;
}

void MtsControllerSimulator::InjectFault(MtsSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults[static_cast<int>(fault)] += count;
}

std::vector<uint8_t> MtsControllerSimulator::NextMessage()
{
    auto take = [this](MtsSimFault fault) {
        int& left = m_Faults[static_cast<int>(fault)];
        if (left == 0)
            return false;
        --left;
        return true;
    };
    std::vector<uint8_t> message(m_Rest);
    m_Rest.clear();
    if (take(MtsSimFault::Noise))
        message.insert(message.end(), {0x12, 0x34, 0x01, 0x02});
    message.insert(message.end(), m_Packet.begin(), m_Packet.end());
    if (take(MtsSimFault::SplitPacket)) {
        // Only the new packet's last half is held back: with 4 noise bytes and a 16-byte packet,
        // 20 - 8 = 12 go now and 8 wait in m_Rest.
        const size_t half = message.size() - m_Packet.size() / 2;
        m_Rest.assign(message.begin() + long(half), message.end());
        message.resize(half);
    }
    return message;
}
