#pragma once
// The T16 adapter on a pseudo-terminal at 19200 or 9600 baud (silent to a
// host at any other rate), and its USB sibling the T21 on a packet socket
// pair whose packets are its HID reports (16 bytes each way, with the
// report id byte 0 in front of what the host writes, as a raw HID node
// takes it).
//
// It takes 15-byte request frames (destination, command, byte count, 11
// payload bytes, sum check of bytes 1-13) and answers with 14-byte
// response frames (16 on the T21): the battery voltage, bus
// initialisations for the vehicle's bus, and the vehicle's answers to
// requests, one frame per message (header and at most 8 data bytes). A
// request on a bus the vehicle does not speak, or one nobody answers, gets
// the error frame of that bus's "no response" code (7 J1850, 5 ISO, 12
// KWP); a wrong sum check gets error 2.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devicelinksimulator.h"
#include "sim/elmsimvehicle.h"

enum class T16SimFault {
    kBadSum,    // a response whose sum check is one off
    kCutFrame,  // a response that stops half-way; the rest never comes
};

class T16Simulator : public DeviceLinkSimulator {
public:
    // The vehicle: the J1850 VPW bus with the ECUs of
    // ElmSimVehicle::Typical; battery count 0x3C (13.8 V).
    explicit T16Simulator(uint32_t deviceRate = 19200);
    ~T16Simulator() override;

    // The rate it speaks at on a serial line.
    void SetDeviceRate(uint32_t rate);
    // The vehicle's bus (ElmSimVehicle::protocol) is one of kElmSimJ1850Pwm,
    // kElmSimJ1850Vpw, kElmSimIso9141, kElmSimKwpSlow or kElmSimKwpFast;
    // any other bus is out of the adapter's reach. The transcript holds
    // every request frame received (15 bytes; 16 on the T21).
    void SetBatteryCount(uint8_t count);
    // The next count requests are answered with error code.
    void InjectError(uint8_t code, int count = 1);
    // The next count response frames carry the fault.
    void InjectFault(T16SimFault fault, int count = 1);

    // The commands of the requests in the transcript, in order.
    std::vector<uint8_t> GetCommands();

    // The T21's HID report descriptor: 16-byte input and output reports
    // without report ids.
    static const std::vector<uint8_t>& T21ReportDescriptor();

protected:
    void OnReceive(const uint8_t* bytes, size_t count, uint32_t hostRate,
                   std::vector<std::vector<uint8_t>>& replies) override;

private:
    void OnRequest(const std::vector<uint8_t>& frame, std::vector<std::vector<uint8_t>>& replies);
    void Respond(uint8_t destination, uint8_t command, const std::vector<uint8_t>& data,
                 std::vector<std::vector<uint8_t>>& replies);
    void RespondError(uint8_t destination, uint8_t code, std::vector<std::vector<uint8_t>>& replies);

    uint32_t m_DeviceRate;
    uint8_t m_BatteryCount = 0x3C;
    bool m_PacketLink = false;
    std::vector<std::pair<uint8_t, int>> m_Errors;
    std::vector<std::pair<T16SimFault, int>> m_Faults;
    std::vector<uint8_t> m_Input;
};
