#pragma once
// The goLINK adapter on a pseudo-terminal at 57600 baud (silent to a host
// at any other rate). It speaks the adapter's frames (0x7F, LEN, escaped
// payload and checksum, 0x7F), answers the bus-type and model-number
// requests and carries functional OBD-II requests (07 DF n data) to the
// vehicle, whose ECUs answer as they would on its bus: CAN replies frame by
// frame (single, first and consecutive frames), the other buses one
// message per frame. It can put its own messages (01 00 ...) between the
// vehicle's and spoil frames on the way out.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devicelinksimulator.h"
#include "sim/elmsimvehicle.h"

enum class GolinkSimFault {
    kBadEscape,        // an escape followed by a byte that escapes nothing
    kBadChecksum,      // the checksum is one off
    kCutFrame,         // the frame stops half-way; the rest never comes
    kBadEndDelimiter,  // a stray byte between the checksum and the delimiter
    kNoise,            // two stray bytes before the frame
};

class GolinkSimulator : public DeviceLinkSimulator {
public:
    enum : uint32_t { kRate = 57600 };

    // A 500 kbit/s 11-bit CAN car (ElmSimVehicle::Typical), model 0x0203.
    GolinkSimulator();
    ~GolinkSimulator() override;

    // The vehicle's bus (ElmSimVehicle::protocol) decides the bus type
    // reported: 6-9 the CAN types, 2 VPW, 1 PWM, 5 KWP fast, 4 KWP slow, 3
    // ISO 9141; anything else "no bus found". The transcript holds the
    // payloads of the valid frames received.
    void SetModelNumber(uint16_t model);
    // An adapter message (01 00 ...) before every vehicle frame.
    void SetAdapterMessages(bool on);
    // CAN frames begin with their length byte 8 (the default), or with the
    // PCI byte.
    void SetCanLengthByte(bool on);
    // The next count frames the adapter sends carry the fault.
    void InjectFault(GolinkSimFault fault, int count = 1);

    // Frames received with a wrong checksum, escape or length.
    uint32_t GetBadFrameCount();

    // The bus type of an ElmSimVehicle protocol number.
    static uint8_t BusTypeOf(int protocol);
    // A payload as the adapter frames it, escapes included.
    static std::vector<uint8_t> EncodeFrame(const std::vector<uint8_t>& payload);

protected:
    void OnReceive(const uint8_t* bytes, size_t count, uint32_t hostRate,
                   std::vector<std::vector<uint8_t>>& replies) override;

private:
    static std::vector<uint8_t> Encode(const std::vector<uint8_t>& payload, uint8_t checksumError);
    void OnFrame(const std::vector<uint8_t>& raw, std::vector<std::vector<uint8_t>>& replies);
    void OnPayload(const std::vector<uint8_t>& payload, std::vector<std::vector<uint8_t>>& replies);
    void Send(const std::vector<uint8_t>& payload, std::vector<std::vector<uint8_t>>& replies);

    uint16_t m_ModelNumber = 0x0203;
    bool m_AdapterMessages = false;
    bool m_CanLengthByte = true;
    std::vector<std::pair<GolinkSimFault, int>> m_Faults;
    std::vector<uint8_t> m_Input;
    uint32_t m_BadFrames = 0;
};
