#pragma once
// The driver of the T16 adapter on a serial port (19200 or 9600 baud) and
// of its USB sibling, the T21, on a T21 USB HID port. The adapter handles
// J1850 VPW, J1850 PWM, ISO 9141-2 and ISO 14230 (KWP) itself; the driver
// sends each OBD-II request as one command frame and turns each response
// frame into one message.
//
// Request frame (15 bytes; 16 on the T21, the last one 0): destination
// (setting 0), command, byte count, 11 payload bytes zero-filled, sum check
// of bytes 1-13. Response frame (14 bytes; 16 on the T21, the last two
// ignored): destination, response command, 11 data bytes, sum check of
// bytes 1-12. An error response (0x80) carries the version, the error code
// and the interface capabilities in its first three data bytes.
//
// Runs on the thread that drives the session, without locks of its own.
// Reads block in 10 ms slices up to their time-out (plus 2000 ms for a
// frame that has started), measured on the wait clock (monotonic unless a
// test puts its own in).

#include <cstdint>
#include <functional>

#include "foundation/pstopwatch.h"
#include "obdii/obdiiinterface.h"

class ObdiiInterfaceT16 : public ObdiiInterface {
public:
    enum : uint32_t {
        kT16RequestFrameLength = 15,
        kT16ResponseFrameLength = 14,
        kT21FrameLength = 16,
        kT16PayloadBytes = 11,
        kT16DefaultDestination = 34,
        kT16ReadSliceMs = 10,
        kT16PartialFrameExtensionMs = 2000,
        // Re-sends after the adapter reported a wrong request sum check,
        // before the receive gives up.
        kT16MaxSumCheckResends = 3,
        kT16BatteryTimeoutMs = 100,
        kT16FastRate = 19200,
        kT16SlowRate = 9600,
    };
    // Request commands.
    enum : uint8_t {
        kT16CmdIso9141Init = 0x01,
        kT16CmdJ1850Vpw = 0x02,
        kT16CmdJ1850PwmNoIfr = 0x04,
        kT16CmdCan = 0x08,
        kT16CmdIso9141NoInit = 0x10,
        kT16CmdVwFiveBaud = 0x20,
        kT16CmdVwNoInit = 0x40,
        kT16CmdMonitor = 0x45,
        kT16CmdJ1850VpwNoResponse = 0x46,
        kT16CmdJ1850VpwMonitor = 0x47,
        kT16CmdJ1850VpwFiltered = 0x49,
        kT16CmdJ1850Pwm = 0x80,
        kT16CmdIso9141First = 0x81,
        kT16CmdJ1850VpwFirst = 0x82,
        kT16CmdAnalogToDigital = 0x83,
        kT16CmdJ1850PwmFirst = 0x84,
        kT16CmdKwpSlowInit = 0x85,
        kT16CmdKwpKeyBytes = 0x86,
        kT16CmdKwpFastInit = 0x87,
        kT16CmdKwpNoInit = 0x88,
        kT16CmdKwpNoInitFirst = 0x89,
    };
    // Response commands.
    enum : uint8_t {
        kT16RspError = 0x80,
        kT16RspIso = 0x81,
        kT16RspJ1850Vpw = 0x82,
        kT16RspAnalogToDigital = 0x83,
        kT16RspJ1850Pwm = 0x84,
        kT16RspCan = 0x88,
    };
    // Error codes that say the vehicle did not answer, and the wrong
    // request sum check.
    enum : uint8_t {
        kT16ErrSumCheck = 2,
        kT16ErrNoIsoResponse = 5,
        kT16ErrNoJ1850Response = 7,
        kT16ErrNoKwpResponse = 12,
    };

    // Without a port the driver searches (USB first) when it opens.
    explicit ObdiiInterfaceT16(const PString& adapterName, PDataPort* dataPort = nullptr);
    ~ObdiiInterfaceT16() override;

    // Slots of the base.
    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Forgets the protocol and the adapter's last error; the adapter gets
    // no command and the port stays open.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_CurrentProtocol; }
    ObdiiStatusCode PingInterface() override;
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override { return kObdiiInterfaceTypeT16; }
    PString& GetName(PString& name) override;
    PString& GetDescription(PString& description) override;
    ObdiiStatusCode GetBatteryVoltage(double& volts) override;

    // Frames. The request is kept for a re-send; count payload bytes (at
    // most 11) go into the frame. withCount false starts the payload at
    // offset 2 (the A/D request, which has none).
    bool T16SendRequestMessage(uint8_t command, uint8_t count, const uint8_t* payload, bool withCount);
    // One response: its command, and its 11 data bytes followed by three
    // zeros in data (14 bytes). An error response gives command 0x80 and
    // the error code in data[0].
    bool T16ReceiveResponseMessage(uint8_t* command, uint8_t* data, uint32_t timeoutMs);
    // The response frame's sum check (bytes 1-12 against byte 13).
    static bool T16IsValidSumCheckResponse(const uint8_t* frame);
    // Names for the traces.
    static const PChar* GetRequestCommandName(uint8_t command);
    static const PChar* GetResponseCommandName(uint8_t command);
    static const PChar* GetErrorCodeText(uint8_t code);

    // volts may be null.
    bool T16GetBatteryVoltage(double* volts);
    bool T16IsInterfaceConnected();
    bool T16DetectBaudRate();

    // Bus initialisations.
    bool T16InitializeInterfaceJ1850_VPW();
    bool T16InitializeInterfaceJ1850_PWM();
    bool T16InitializeInterfaceISO_9141_2();
    bool T16InitializeInterfaceKWPSlow();
    bool T16InitializeInterfaceKWPFast();
    bool T16InitializeInterfaceFromHint(ObdiiProtocolCode code);
    // The protocol reached: the hint's, else the first of PWM, VPW, ISO
    // 9141-2, KWP slow and KWP fast that initialises; 0 for none.
    ObdiiProtocolCode T16InitializeInterface(ObdiiProtocolCode code);

    ObdiiStatusCode SearchForT16Interface();
    ObdiiStatusCode EstablishConnection(ObdiiProtocolCode protocol);

    uint8_t GetVersion() const { return m_Version; }
    uint8_t GetInterfaceCapabilities() const { return m_InterfaceCapabilities; }
    uint8_t GetLastErrorCode() const { return m_LastErrorCode; }

    // Null restores the monotonic clock.
    void SetWaitClock(PStopwatch::Clock clock);

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

    ObdiiProtocolCode m_CurrentProtocol;
    uint8_t m_Version;
    uint8_t m_InterfaceCapabilities;
    uint8_t m_LastErrorCode;

private:
    // The request kept for a re-send.
    struct Request {
        uint8_t command = 0;
        uint8_t count = 0;
        uint8_t payload[kT16PayloadBytes] = {};
        bool withCount = true;
    };
    bool IsT21Port() const;
    bool WriteRequest(const Request& request);
    // Setting 0 as the frame's destination byte; false (logged) when it
    // lies outside 0 to 255.
    bool GetDestinationAddress(uint8_t& address);
    // One bus initialisation: sends command with payload and waits waitMs
    // for a response of one of the accepted commands (the second may be 0).
    bool InitializeBus(const PChar* name, uint8_t command, const uint8_t* payload, uint8_t count, uint32_t waitMs,
                       uint8_t accepted, uint8_t alsoAccepted);
    void DumpRequest(const uint8_t* frame);
    void DumpResponse(const uint8_t* frame);

    Request m_LastRequest;
    PStopwatch::Clock m_WaitClock;
};

// Makes the T21 port: the factory's for "T16" on "USB" and the T16 search's.
// The port opens the first T21 raw HID device present; without one it
// exists but its transfers fail.
PDataPort* ObdiiCreateT21DataPort(uint32_t flags);

// For tests: T21 ports come from create instead (an empty function
// restores the device port). Not for the program.
typedef std::function<PDataPort*(uint32_t flags)> ObdiiT21DataPortCreator;
void ObdiiSetT21DataPortCreator(ObdiiT21DataPortCreator create);
