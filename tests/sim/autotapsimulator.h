#pragma once
// The Autotap adapter simulator (a VIA LDV) on a serial line. Host and
// adapter exchange frames 01, L1, field 1, L2, field 2, checksum (the low
// byte of the sum of all bytes before it); frames with a wrong sum are
// ignored. The adapter answers the commands in field 1 with field 1 =
// command + 0x80 and its data:
//   00 firmware version (major, minor high, minor low), 01 firmware date
//   (3 bytes), 02 model number (text), 03 current protocol (index: 1 J1850
//   VPW, 2 J1850 PWM, 3 ISO 9141, 4 ISO 14230 slow init, 5 ISO 14230 fast
//   init, 6-9 CAN 11/29-bit at 500, 11/29-bit at 250 kbit/s, 0 none),
//   04 serial number (10 characters), 07 hi lo baud rate divisor (echoed at
//   the old rate, then the adapter speaks at 230400 / divisor), 13 the
//   interface the vehicle supports, 22 [mode] reboot, 35 x whether CAN
//   frames keep their PCI byte (1 keeps it; firmware 3 and later only).
// After a reboot the adapter detects the vehicle's protocol and answers
// nothing until that is done: a number of firmware-version polls go
// unanswered. Vehicle requests come as 40 (functional: 11-bit CAN the two
// identifier bytes, 29-bit CAN the four, then the data length and the data;
// other buses the header and the data) or 41 (physical: the header bytes
// and the data) in field 2; each answering frame is forwarded as field 1 =
// C0, field 2 = the CAN identifier and frame bytes, or the header and data.
// Firmware 3 and later remove the PCI byte of CAN frames until told to keep
// it.

#include "sim/serialadaptersimulator.h"

#include <cstdint>
#include <string>
#include <vector>

enum class AutotapSimFault {
    kBadChecksum,   // the next frame carries a wrong sum
    kForeignFrame,  // a frame of another command comes before the next one
    kCount
};

struct AutotapSimIdentity {
    uint8_t firmwareMajor = 3;
    uint16_t firmwareMinor = 0x0102;
    uint8_t date[3] = {9, 6, 15};
    std::string modelNumber = "LDV-2100";
    std::string serialNumber = "0012345678";
    uint8_t vehicleInterface = 0x01;
    // A divisor for a faster rate is answered with the one the adapter keeps.
    uint32_t fastestRate = 115200;
};

class AutotapSimulator : public SerialAdapterSimulator {
public:
    // Powered up at 19200 baud unless another rate is given; a typical car
    // on 11-bit CAN at 500 kbit/s.
    explicit AutotapSimulator(uint32_t powerUpRate = 19200);
    ~AutotapSimulator() override;

    void SetIdentity(const AutotapSimIdentity& identity);
    // Firmware-version polls left unanswered after a reboot; -1: the
    // detection never ends.
    void SetAutodetectPolls(int polls);
    void InjectAutotapFault(AutotapSimFault fault, int count = 1);
    uint32_t GetRebootCount();
    bool IsPciByteKept();
    bool IsDetecting();

    // A whole frame with its checksum.
    static std::vector<uint8_t> Frame(const std::vector<uint8_t>& field1, const std::vector<uint8_t>& field2 = {});
    // The protocol index of a bus (ElmSim protocol number).
    static uint8_t ProtocolIndex(int elmSimProtocol);

protected:
    void OnBytes(const uint8_t* bytes, size_t count, int64_t nowNs) override;

private:
    // The length of the frame at the front of the input (which begins with
    // the start byte), 0 while it is not complete.
    size_t FrameLength() const;
    void Execute(const std::vector<uint8_t>& field1, const std::vector<uint8_t>& field2, int64_t nowNs);
    void Answer(const std::vector<uint8_t>& field1, const std::vector<uint8_t>& field2, int64_t nowNs,
                uint32_t rateAfter = 0);
    void SendToVehicle(bool functional, const std::vector<uint8_t>& field2, int64_t nowNs);
    void Reboot();

    AutotapSimIdentity m_Identity;
    std::vector<uint8_t> m_Input;
    int m_AutodetectPolls = 2;
    int m_PollsLeft = 0;
    bool m_Detecting = false;
    bool m_KeepPci = false;
    uint32_t m_Reboots = 0;
    SimFaultSchedule<AutotapSimFault, static_cast<int>(AutotapSimFault::kCount)> m_AutotapFaults;
};
