#pragma once
// The driver of the AVT-838 and AVT-841 serial adapters. Host and adapter
// exchange packets: a header byte whose high nibble is the packet type and
// whose low nibble the body length (0x11 and 0x12 announce a longer body in
// one or two length bytes that follow), then the body. The driver finds the
// adapter's port and line rate, restarts an AVT-841 and puts it into its
// J1850 VPW mode, turns the adapter's transmit acknowledgements off (they
// would be taken for the end of the replies) and then talks to the vehicle
// on J1850 VPW only, whatever protocol the session asks for: one packet per
// vehicle message either way, the adapter's status byte in front of every
// message it forwards.
//
// Like every driver it runs on the thread that calls the session, under
// the session's lock. Its waits are reads on the port's own time-outs,
// measured on the monotonic clock unless a test puts its own in.

#include "obdii/obdiiinterface.h"

#include <cstdint>

#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"

class PDataPort;

class ObdiiInterfaceAVT : public ObdiiInterface {
public:
    // model: 838 or 841. Without a port the driver searches the serial ports
    // when it opens.
    ObdiiInterfaceAVT(const PString& adapterName, uint32_t model);
    ObdiiInterfaceAVT(const PString& adapterName, uint32_t model, PDataPort* dataPort);
    ~ObdiiInterfaceAVT() override;

    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Forgets the protocol; nothing is sent and the port stays open.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_CurrentProtocol; }
    ObdiiStatusCode PingInterface() override;
    // The connection again on the same port (an AVT-841 is restarted again).
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override;
    PString& GetName(PString& name) override;
    PString& GetDescription(PString& description) override;

    uint32_t GetModel() const { return m_Model; }
    // The clock the waits are measured on; null restores the monotonic one.
    void SetWaitClock(PStopwatch::Clock clock);

    // Packets hold at most this many bytes here; longer ones are read to
    // their end and refused.
    enum : uint32_t { kPacketBufferSize = 256 };

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

    // The packet layer. A send flushes the input first and writes the
    // packet's bytes at once.
    bool SendAVTPacket(uint32_t length, const uint8_t* bytes);
    // One whole packet into buffer (kPacketBufferSize bytes): the header
    // within timeoutMs, the body within 100 ms more. total counts every byte
    // of the packet, also those beyond the buffer, which are dropped. A body
    // of length 0 completes nothing: the read goes on to the time-out.
    bool ReceiveAVTPacket(uint32_t& total, uint8_t* buffer, uint32_t timeoutMs);
    // One vehicle message (1 to 15 bytes: header bytes, then data bytes).
    bool SendVehicleMessage(uint32_t length, const uint8_t* bytes);
    // The message bytes of one received vehicle-message packet with good
    // status copied to buffer: their number, 0 for none or a refused packet.
    uint32_t ReceiveVehicleMessage(uint32_t bufferSize, uint8_t* buffer, uint32_t timeoutMs);

    // The adapter's commands, each answered by one packet within 250 ms
    // (the restart by two).
    bool RestartInterface();
    bool RequestOperatingMode(uint8_t& mode);
    bool SwitchOperatingMode(uint8_t mode);
    bool EnableTransmitAcknowledgements(bool enable);

    bool IsInterfaceConnected();
    // The first of 57600, 115200, 38400 and 19200 baud at which the adapter
    // answers; the line stays there.
    bool DetectBaudRate();
    ObdiiStatusCode SearchForInterface();
    // J1850 VPW when the vehicle answers on it, else 0.
    ObdiiProtocolCode InitializeInterface();
    bool TryToConnectOnProtocol(ObdiiProtocolCode code);
    bool TryMode01Pid00(ObdiiProtocolCode code);
    bool IsValidMode01Pid00MsgReply(ObdiiProtocolCode code, uint32_t count, const uint8_t* bytes);
    ObdiiStatusCode EstablishConnection(ObdiiProtocolCode protocol);

    ObdiiProtocolCode m_CurrentProtocol;
    uint32_t m_Model;
    PStopwatch::Clock m_WaitClock;

private:
    // Sends a command packet and reads its reply: false when the send
    // failed or no reply came.
    bool Command(uint32_t length, const uint8_t* bytes, uint32_t& total, uint8_t* reply);
};
