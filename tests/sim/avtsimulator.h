#pragma once
// The AVT-838/841 adapter simulator on a serial line. It speaks the
// adapter's packets (a header byte with the packet type in its high nibble
// and the body length in its low one; 0x11 and 0x12 announce one or two
// length bytes) and drives a J1850 VPW vehicle:
//   D0        -> 91 m          the operating mode (0x07 once on J1850 VPW)
//   E1 m      -> 91 m'         mode switch (an AVT-841 goes to J1850 VPW on 0x33)
//   F1 A5     -> 91 m, 92 04 v restart (AVT-841 only): mode and acknowledgements
//                              back to their power-up state
//   52 40 e   -> 62 40 e       transmit acknowledgements on (1) or off (0)
//   0n bytes  -> [61 00]       one vehicle message out (acknowledged while on),
//                              then per answering ECU 0n 00 header data
// An AVT-838 is on J1850 VPW from power-up; an AVT-841 powers up in another
// mode and sends nothing to the vehicle until switched. Both power up with
// transmit acknowledgements on.

#include "sim/serialadaptersimulator.h"

#include <cstdint>
#include <vector>

enum class AvtSimFault {
    kBadStatus,   // the next vehicle message packet carries status 01
    kLongPacket,  // the next vehicle message comes in a 0x11 packet
    kCount
};

class AvtSimulator : public SerialAdapterSimulator {
public:
    // The operating mode an AVT reports while on J1850 VPW, and the one an
    // AVT-841 powers up in.
    static constexpr uint8_t kVpwModeReport = 0x07;
    static constexpr uint8_t kPowerUpMode841 = 0x01;

    // model 838 or 841, answering at rate baud; the vehicle is a typical
    // car on J1850 VPW.
    explicit AvtSimulator(uint32_t model = 838, uint32_t rate = 57600);
    ~AvtSimulator() override;

    void InjectAvtFault(AvtSimFault fault, int count = 1);
    uint8_t GetOperatingMode();
    bool AreAcknowledgementsOn();
    uint32_t GetRestartCount();

protected:
    void OnBytes(const uint8_t* bytes, size_t count, int64_t nowNs) override;

private:
    // The length of the packet at the front of the input, 0 while it is
    // not complete.
    size_t PacketLength() const;
    void Execute(const std::vector<uint8_t>& packet, int64_t nowNs);
    void SendToVehicle(const std::vector<uint8_t>& message, int64_t nowNs);
    void PowerUp();

    const uint32_t m_Model;
    std::vector<uint8_t> m_Input;
    uint8_t m_Mode = 0;
    bool m_Acks = true;
    uint32_t m_Restarts = 0;
    SimFaultSchedule<AvtSimFault, static_cast<int>(AvtSimFault::kCount)> m_AvtFaults;
};
