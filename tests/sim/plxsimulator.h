#pragma once
// A simulated chain of PLX sensor modules. The chain puts iMFD packets on
// its bus: a start byte 0x80, one 5-byte record per module (sensor address
// in two 6-bit halves, instance, 12-bit reading in two 6-bit halves), a stop
// byte 0x40. The packets stream on a serial line at 19200 baud 8N1
// (PlxSimulator), or through a PLX Kiwi WiFi's iMFD mode (ElmSimIdentity::
// imfdSource set to a chain's NextPacket).
//
// Told to dump its stored log, the chain sends a fast download at 150000
// baud with even parity: 0xAA 0x55 0xAA 0x55 0xFF, the sensor count, the
// packets, and a 0xFF at the end.

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/auxstreamsimulator.h"

struct PlxSimSensor {
    uint16_t address;
    uint8_t instance;
    uint16_t data;  // 0 to 4095
};

enum class PlxSimFault {
    // Bytes that belong to no packet come before it (or before a fast
    // download's preamble).
    Garbage,
    // A record loses its last byte: a packet of the wrong length.
    ShortRecord,
    // A start byte and two bytes of a record that never ends come before
    // the packet.
    StrayStart,
    kCount
};

// The modules of the chain. Every call is thread-safe.
class PlxSensorChain {
public:
    // The module's reading; a module not on the chain yet is added at its
    // end.
    void SetSensor(uint16_t address, uint8_t instance, uint16_t data);
    void RemoveSensor(uint16_t address, uint8_t instance);
    std::vector<PlxSimSensor> GetSensors();
    // The next count packets carry the fault.
    void InjectFault(PlxSimFault fault, int count = 1);
    // True, and one fewer due, when the fault is due (for what the modules
    // send besides packets).
    bool TakeFault(PlxSimFault fault);
    // A silent chain puts nothing on its bus (NextPacket is empty).
    void SetSilent(bool silent);
    // The chain's next packet, with the faults that are due.
    std::vector<uint8_t> NextPacket();

    static std::vector<uint8_t> EncodePacket(const std::vector<PlxSimSensor>& sensors);

private:
    std::mutex m_Mutex;
    std::vector<PlxSimSensor> m_Sensors;
    bool m_Silent = false;
    SimFaultSchedule<PlxSimFault, int(PlxSimFault::kCount)> m_Faults;
};

class PlxSimulator final : public AuxStreamSimulator {
public:
    enum : uint32_t { kBaudRate = 19200, kFastDownloadBaudRate = 150000 };

    PlxSimulator();
    ~PlxSimulator() override;

    PlxSensorChain& Chain() { return m_Chain; }

    // The modules dump their log: the next messages are the preamble with
    // the sensor count, packetCount packets of the chain and the end byte,
    // one message each, sent only while the host's line is at 150000 baud
    // with even parity. Then the chain streams at 19200 baud again.
    void StartFastDownload(uint32_t packetCount);
    // Messages of the download not sent yet.
    uint32_t GetFastDownloadMessagesLeft();

protected:
    std::vector<uint8_t> NextMessage() override;
    bool LineFits(const PtyLineState& line) override;

private:
    PlxSensorChain m_Chain;
    // The preamble, the packets and the end still to come.
    uint32_t m_DownloadLeft = 0;
    uint32_t m_DownloadPackets = 0;
    // The message going out belongs to the download.
    bool m_SendingDownload = false;
};

// For the simulators run by hand: a wideband O2 module, two EGT modules and
// a boost module whose readings move with the seconds since the start.
void PlxSetDemoReadings(PlxSensorChain& chain, double seconds);
