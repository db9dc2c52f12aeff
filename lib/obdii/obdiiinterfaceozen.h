#pragma once
// The driver of Ozen OBD-II adapters on a serial line at 9600 baud. The
// device does the bus work itself: it finds the vehicle's protocol,
// connects to the ECUs and runs generic OBD-II/EOBD requests. The host sends
// one-byte commands and reads three-byte replies (the command, then a
// 16-bit value, high byte first); a vehicle request is the command 0x02,
// acknowledged with 0x06, followed by the request's data bytes, and the
// vehicle's answers come back as a response 0x02, n, then n bytes of
// fixed-size records. A response ends with 100 ms of silence. CAN records
// are frames for the session's ISO 15765 reassembly.
//
// Only functionally addressed requests can be sent: the device picks the
// addresses. Reading the answers always takes the whole time-out, since the
// device does not say when the vehicle has said everything (about three
// requests a second at the default 300 ms).
//
// Like every driver it runs on the thread that calls the session, under
// the session's lock. Its waits are reads on the port's own time-outs,
// measured on the monotonic clock; the connect command waits up to 30 s
// for the device's answer.

#include "obdii/obdiiinterface.h"

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiicanframehelper.h"

class PDataPort;

class ObdiiInterfaceOzen : public ObdiiInterface {
public:
    // The silence that ends a response: every reply costs this much beyond
    // its last byte.
    static constexpr uint32_t kResponseSilenceMs = 100;

    // Without a port the driver searches the serial ports when it opens.
    explicit ObdiiInterfaceOzen(const PString& adapterName);
    ObdiiInterfaceOzen(const PString& adapterName, PDataPort* dataPort);
    ~ObdiiInterfaceOzen() override;

    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Forgets the device's identity and protocol; nothing is sent.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_CurrentProtocol; }
    ObdiiStatusCode PingInterface() override;
    // The whole initialisation again.
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override;
    PString& GetName(PString& name) override;
    // The chip ident as a decimal number.
    PString& GetDescription(PString& description) override;

    uint16_t GetSerialNumber() const { return m_SerialNumber; }
    uint16_t GetVersionNumber() const { return m_VersionNumber; }
    uint16_t GetProtocolBits() const { return m_ProtocolBits; }
    uint16_t GetChipIdent() const { return m_ChipIdent; }

    // The device's protocol word as a protocol code: known is false for a
    // word the table does not list (the current protocol then stays).
    static ObdiiProtocolCode ProtocolFromBits(uint16_t bits, bool& known);
    // The nine protocols the device works with.
    static bool IsOzenProtocol(ObdiiProtocolCode code);

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

    void ResetConnectionState();
    // Writes the bytes; with waitForAck, then reads until the device's
    // acknowledgement 0x06 (other bytes are passed over) within
    // ackTimeoutMs.
    bool OzenSendRequest(const uint8_t* bytes, uint32_t count, bool waitForAck, uint32_t ackTimeoutMs);
    // Reads one response into the zeroed buffer: the first byte within
    // timeout1Ms, each further one within timeout2Ms of the last; ends at
    // that silence or a full buffer. The number of bytes read.
    uint32_t OzenReceiveResponse(uint8_t* buffer, uint32_t size, uint32_t timeout1Ms, uint32_t timeout2Ms);

    // The device's commands; each is true when its reply was accepted.
    bool OzenReadSerialNumber();
    // store false: only asks (the ping).
    bool OzenReadVersionNumber(bool store = true);
    bool OzenReadFoundProtocol();
    bool OzenReadChipIdent();
    bool OzenConnectToEcu();
    // The current protocol is forgotten whether or not the device answers.
    bool OzenDisconnect();
    // A vehicle request: 0x02 acknowledged, then the bytes.
    bool OzenSendObdiiEobdGenericCommand(const uint8_t* bytes, uint32_t count);

    ObdiiStatusCode OzenDetectBaudRate();
    ObdiiStatusCode SearchForInterface();
    ObdiiStatusCode InitializeInterface(ObdiiProtocolCode protocol);
    ObdiiStatusCode TryToConnect(ObdiiProtocolCode protocol);
    ObdiiStatusCode TryMode01Pid00();
    // Reads responses until one answers the probe; a read that gets nothing,
    // or no answer within the probe's whole time limit, is no response.
    ObdiiStatusCode ReceiveMode01Pid00Reply();
    bool IsValidMode01Pid00Reply(const uint8_t* response, uint32_t length);
    // The CAN records of a response as frames: the messages they finished.
    uint32_t ProcessReceivedDataBytesIso15765(const uint8_t* response);

    ObdiiProtocolCode m_CurrentProtocol;
    uint16_t m_SerialNumber;
    uint16_t m_VersionNumber;
    uint16_t m_ProtocolBits;
    uint16_t m_ChipIdent;
    ObdiiCanFrameHelper m_CanFrameHelper;

private:
    // The device knows a request has ended only when the host pauses. A
    // request whose answer was never read (the session ran another service
    // between a scan's request and its reply) gets that pause before the
    // next one goes out, and its late answer is dropped; otherwise the next
    // 0x02 would run into the request as one of its bytes.
    void EndUnansweredRequest();
    // Sends the one-byte command and reads its reply: true with the reply's
    // value when it was accepted (three bytes, or the command echoed first).
    bool Command(uint8_t command, uint32_t firstByteTimeoutMs, uint16_t& value);
    // The current protocol from the device's protocol word.
    void TakeProtocolBits(uint16_t bits);

    bool m_RequestUnanswered = false;
    uint64_t m_RequestSentMs = 0;
};
