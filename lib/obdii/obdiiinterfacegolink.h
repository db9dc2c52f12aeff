#pragma once
// The driver of the goLINK (GoPoint) adapter on a serial port at 57600 baud.
// The adapter finds the vehicle bus by itself: the driver asks it which bus
// it found, takes a requested protocol only when it matches that bus,
// proves the connection with a Mode $01 PID $00 request and then carries
// functional OBD-II requests of at most 8 data bytes. Replies come back as
// framed payloads; ISO 15765 frames go through the CAN frame reassembly.
//
// The adapter's frame on the line: 0x7F, LEN, LEN payload bytes, the
// checksum (LEN plus the payload bytes, modulo 256), 0x7F; payload and
// checksum bytes 0x7F and 0x7D travel as 7D 5F and 7D 5D. A payload begins
// with a big-endian message type: 07 00 requests of the adapter, 07 08 its
// replies, 07 DF an OBD-II request, 01 00 the adapter's own messages; any
// other type is a vehicle message whose byte 1 names the responder.
//
// Runs on the thread that drives the session, without locks of its own.
// Its waits are measured on the wait clock (monotonic unless a test puts
// its own in).

#include <cstdint>

#include "foundation/pstopwatch.h"
#include "obdii/obdiicanframehelper.h"
#include "obdii/obdiiinterface.h"

class ObdiiInterfaceGolink : public ObdiiInterface {
public:
    enum : uint32_t {
        kGolinkBaudRate = 57600,
        kGolinkFrameDelimiter = 0x7F,
        kGolinkEscape = 0x7D,
        // The longest OBD-II request the adapter carries.
        kGolinkMaxRequestBytes = 8,
        // A started frame may take this long beyond the read's time-out.
        kGolinkFrameExtensionMs = 200,
        kGolinkConnectedTimeoutMs = 2000,
        kGolinkRequestTimeoutMs = 500,
        kGolinkProbeTimeoutMs = 500,
        kGolinkProbeReceiveMs = 300,
        // Consecutive failed re-establishes after which the port is let go
        // and searched for again.
        kGolinkMaxReEstablishFailures = 3,
    };
    // The adapter's requests (byte 3 of a 07 00 request and its reply).
    enum : uint8_t { kGolinkRequestBusType = 1, kGolinkRequestModelNumber = 2 };
    // Bus types the adapter reports.
    enum : uint8_t {
        kGolinkBusCan11Bit500 = 0,
        kGolinkBusCan29Bit500 = 1,
        kGolinkBusCan11Bit250 = 2,
        kGolinkBusCan29Bit250 = 3,
        kGolinkBusJ1850Vpw = 4,
        kGolinkBusJ1850Pwm = 5,
        kGolinkBusKwpFast = 6,
        kGolinkBusKwpSlow = 7,
        kGolinkBusIso9141 = 8,
        kGolinkBusNone = 9,
    };

    // Without a port the driver searches the serial ports when it opens.
    explicit ObdiiInterfaceGolink(const PString& adapterName, PDataPort* dataPort = nullptr);
    ~ObdiiInterfaceGolink() override;

    // Slots of the base.
    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Forgets the connection; the port stays open.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_ObdiiProtocol; }
    ObdiiStatusCode PingInterface() override;
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override { return kObdiiInterfaceTypeGolink; }
    PString& GetName(PString& name) override;
    // "GoPoint %u" with the model number, "GoPoint" while it is unknown.
    PString& GetDescription(PString& description) override;
    // The base's rule for PASS; the adapter has no flow-control or
    // mixed-mode filters (13).
    ObdiiStatusCode AddMixedModePassFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddFlowControlFilter(uint32_t responseId, uint32_t requestId) override;

    // Frames. The read answers the payload length (payload at the start of
    // buffer), 0 for no frame.
    uint32_t ReadGolinkFrameWithTimeout(uint8_t* buffer, uint32_t bufferSize, uint32_t timeoutMs);
    bool WriteGolinkFrame(const uint8_t* payload, uint32_t length, bool flushFirst);

    // Requests of the adapter; the outputs (may be null) hold 9 and 0 until
    // the adapter answers.
    bool RequestVehicleBusType(uint8_t* busType, uint32_t timeoutMs);
    bool RequestDeviceModelNumber(uint16_t* modelNumber, uint32_t timeoutMs);
    // The text logged for a bus type.
    static const PChar* GetBusTypeText(uint8_t busType);
    // True when the code can be the bus of that type.
    static bool IsProtocolOnBusType(ObdiiProtocolCode code, uint8_t busType);

    // Connection.
    bool IsInterfaceConnected();
    ObdiiStatusCode DetectInterface();
    ObdiiStatusCode SearchForInterface();
    ObdiiStatusCode EstablishConnection(ObdiiProtocolCode protocol);
    static bool IsSupportedObdiiProtocol(ObdiiProtocolCode code);
    ObdiiStatusCode TryToConnectWithObdiiProtocol(ObdiiProtocolCode protocol);
    bool TryToConnectOnProtocol(ObdiiProtocolCode code);
    bool TryMode01Pid00(ObdiiProtocolCode code);
    bool IsValidMode01Pid00MsgReply(ObdiiProtocolCode code, const ObdiiMessage& message);

    // Received payloads: the number of messages handed on.
    uint32_t ProcessReceivedDataBytes(const uint8_t* payload, uint32_t length);
    uint32_t ProcessReceivedDataBytesIso15765(const uint8_t* payload, uint32_t length);

    uint16_t GetModelNumber() const { return m_ModelNumber; }
    ObdiiProtocolCode GetConnectedProtocol() const { return m_ConnectedProtocol; }
    uint32_t GetReEstablishFailures() const { return m_ReEstablishFailures; }
    uint32_t GetPendingCanFrameCount() const { return m_CanFrameHelper.GetPendingFrameCount(); }

    // Null restores the monotonic clock.
    void SetWaitClock(PStopwatch::Clock clock);

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

    // Model number 0, no protocol, no pending CAN frames.
    void ResetConnectionState();

    ObdiiCanFrameHelper m_CanFrameHelper;
    uint16_t m_ModelNumber;
    ObdiiProtocolCode m_ObdiiProtocol;
    uint32_t m_ReEstablishFailures;
    ObdiiProtocolCode m_ConnectedProtocol;
    // The last frame read ended because the port failed at once, not
    // because the adapter stayed silent: the waits around it end too.
    bool m_PortFailed;
    // The last frame read was invalid: its closing delimiter starts the
    // next frame.
    bool m_FrameStartPending;

private:
    // Writes the request 07 00 01 <request> and waits for the adapter's
    // 07 08 reply to it: the reply's payload length, 0 when none came.
    uint32_t RequestAdapter(uint8_t request, uint32_t minimumLength, uint8_t* reply, uint32_t replySize,
                            uint32_t timeoutMs);

    PStopwatch::Clock m_WaitClock;
};
