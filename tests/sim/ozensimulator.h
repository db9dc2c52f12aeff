#pragma once
// The Ozen adapter simulator on a serial line at 9600 baud. The device
// answers one-byte commands with three bytes (the command, then a 16-bit
// value, high byte first):
//   03 serial number, 04 version number, 05 the protocol word of the
//   connection (0 while none), 06 chip ident, 07 connect to the vehicle
//   (answered once the bus is found, after the connect delay, with the
//   protocol word: 0x0020 J1850 VPW ... 0x0200 29-bit CAN at 500 kbit/s,
//   0 when no vehicle answers), 08 disconnect (answered with the word it
//   had, after the disconnect delay);
// and a vehicle request as 02 (acknowledged at once with 06), then the
// request's bytes, which end when the host pauses (a request that does not
// begin within a second is dropped). The vehicle's answers
// come back as 02, n, then n bytes of records: 3 header bytes and 7 message
// bytes on J1850 and K-line buses (zero-padded, longer messages cut), 2 or
// 4 identifier bytes and the 8 frame bytes on CAN; 02 00 when nobody
// answered or no connection is up.

#include "sim/serialadaptersimulator.h"

#include <cstdint>
#include <vector>

enum class OzenSimFault {
    kNoAck,  // the next 02 is not acknowledged (the request is still taken)
    kCount
};

struct OzenSimIdentity {
    uint16_t serialNumber = 0x2341;
    uint16_t versionNumber = 0x0105;
    uint16_t chipIdent = 790;
};

class OzenSimulator : public SerialAdapterSimulator {
public:
    // A typical car on 11-bit CAN at 500 kbit/s; the device answers at
    // rate baud.
    explicit OzenSimulator(uint32_t rate = 9600);
    ~OzenSimulator() override;

    void SetIdentity(const OzenSimIdentity& identity);
    void SetConnectDelayMs(uint32_t ms);
    void SetDisconnectDelayMs(uint32_t ms);
    // The protocol word the device holds, as if connected before.
    void SetConnectedBits(uint16_t bits);
    uint16_t GetConnectedBits();
    void InjectOzenFault(OzenSimFault fault, int count = 1);

    // The protocol word of the vehicle's bus.
    static uint16_t BitsOfBus(int elmSimProtocol);

protected:
    void OnBytes(const uint8_t* bytes, size_t count, int64_t nowNs) override;
    int64_t NextWakeNs() override;
    void OnWake(int64_t nowNs) override;

private:
    void Command(uint8_t command, int64_t nowNs);
    void ValueReply(uint8_t command, uint16_t value, int64_t nowNs, uint32_t delayMs = 0);
    void Answer(const std::vector<uint8_t>& request, int64_t nowNs);

    OzenSimIdentity m_Identity;
    uint32_t m_ConnectDelayMs = 20;
    uint32_t m_DisconnectDelayMs = 0;
    uint16_t m_Bits = 0;
    bool m_InRequest = false;
    std::vector<uint8_t> m_Request;
    int64_t m_RequestEndNs = INT64_MAX;
    SimFaultSchedule<OzenSimFault, static_cast<int>(OzenSimFault::kCount)> m_OzenFaults;
};
