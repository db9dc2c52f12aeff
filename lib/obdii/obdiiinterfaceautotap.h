#pragma once
// The driver of Autotap adapters (the device calls itself a VIA LDV) on a
// serial line. Host and adapter exchange checksummed frames: 0x01, then a
// first field (its first byte the command; the adapter's replies carry the
// command + 0x80) and a second field (vehicle message bytes), each behind
// its length byte, then the low byte of the sum of everything before. The
// adapter finds the vehicle's protocol by itself after a reboot; the host
// sends vehicle requests as functionally or physically addressed messages
// and collects what the adapter forwards. The line starts at 19200 baud and
// is switched to 115200 once connected (by the adapter's baud rate divisor:
// 12 for 19200, 2 for 115200). CAN answers are frames for the session's
// ISO 15765 reassembly.
//
// Like every driver it runs on the thread that calls the session, under
// the session's lock. The wait for the adapter's protocol detection (up to
// 40 s, polled once a second) runs on the base's clock and sleep seam; the
// frame reads on the port's own time-outs, measured on the monotonic clock.

#include "obdii/obdiiinterface.h"

#include <cstdint>
#include <initializer_list>

#include "foundation/pstring.h"
#include "obdii/obdiicanframehelper.h"

class PDataPort;

class ObdiiInterfaceAutotap : public ObdiiInterface {
public:
    // Without a port the driver searches the serial ports when it opens.
    explicit ObdiiInterfaceAutotap(const PString& adapterName);
    ObdiiInterfaceAutotap(const PString& adapterName, PDataPort* dataPort);
    ~ObdiiInterfaceAutotap() override;

    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Puts the adapter back to 19200 baud (the host's line stays at 115200:
    // the next detection tries 19200 first) and forgets what it read.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_CurrentProtocol; }
    ObdiiStatusCode PingInterface() override;
    // The whole connection again: the adapter is rebooted and its protocol
    // detection awaited once more.
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override;
    PString& GetName(PString& name) override;
    // The model number.
    PString& GetDescription(PString& description) override;

    uint8_t GetFirmwareMajor() const { return m_FirmwareMajor; }
    uint16_t GetFirmwareMinor() const { return m_FirmwareMinor; }
    const uint8_t* GetFirmwareDate() const { return m_FirmwareDate; }
    const char* GetModelNumber() const { return m_ModelNumber; }
    const char* GetSerialNumber() const { return m_SerialNumber; }
    uint8_t GetVehicleInterface() const { return m_VehicleInterface; }
    ObdiiProtocolCode GetDeviceProtocol() const { return m_DeviceProtocol; }

    // The protocol of the adapter's protocol index (0 for none); known is
    // false above 14, where the caller's value stays.
    static ObdiiProtocolCode ProtocolFromIndex(uint8_t index, bool& known);

    // Each field holds at most this many bytes; a request's reply comes
    // within kRequestTimeoutMs unless its request says otherwise.
    enum : uint32_t { kFieldSize = 256, kRequestTimeoutMs = 250 };

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

    // The frame layer. The fields are kFieldSize-byte buffers.
    bool AutotapSendLDVMessage(uint8_t length1, const uint8_t* field1, uint8_t length2, const uint8_t* field2);
    // One good frame: its start byte within timeoutMs (other bytes before it
    // are dropped), the rest 10 ms a byte until 2 s after the start.
    bool AutotapReceiveLDVMessage(uint8_t& length1, uint8_t* field1, uint8_t& length2, uint8_t* field2,
                                  uint32_t timeoutMs);
    bool AutotapIsValidChecksum(uint8_t length1, const uint8_t* field1, uint8_t length2, const uint8_t* field2,
                                uint8_t checksum);
    // The first frame answering command (field 1 beginning command + 0x80);
    // other frames are dropped.
    bool ReceiveLDVMessageResponse(uint8_t command, uint8_t& length1, uint8_t* field1, uint8_t& length2,
                                   uint8_t* field2, uint32_t timeoutMs);

    // The adapter's requests; each is true when its reply came and held
    // what it should.
    bool RequestFirmwareVersion(uint8_t* major = nullptr, uint16_t* minor = nullptr);
    bool RequestFirmwareDate();
    bool RequestLDVModelNumber();
    bool RequestCurrentProtocol(ObdiiProtocolCode& code);
    bool RequestVIASerialNumber();
    bool ReadBaudRateDivisor(uint16_t divisor);
    bool GetInterfaceSupportedByVehicle();
    bool RebootLDV();
    bool RebootLDVExtended(uint8_t mode);
    bool SetCanPciByteRemoval(bool remove);
    // The vehicle requests; no reply is read.
    bool SendFunctionallyAddressedMessageWithFilter(const ObdiiMessage& message);
    bool SendPhysicallyAddressedMessage(const ObdiiMessage& message);

    bool IsInterfaceConnected();
    // The first of 19200, 115200, 9600, 38400 and 57600 baud at which the
    // adapter answers; then adapter and line go to 19200.
    bool DetectBaudRate();
    ObdiiStatusCode SearchForInterface();
    // The adapter rebooted and its protocol detection awaited: the
    // protocol it found, or 0.
    ObdiiProtocolCode AutotapInitializeInterface();
    ObdiiStatusCode EstablishConnection(ObdiiProtocolCode protocol);
    bool ReceiveAllObdiiMessages(uint32_t timeoutMs);
    // One CAN frame (identifier bytes, then the frame bytes): the messages
    // it finished.
    uint32_t ProcessReceivedDataBytesIso15765(const uint8_t* bytes, uint32_t length);

    ObdiiProtocolCode m_CurrentProtocol;
    uint8_t m_FirmwareMajor;
    uint16_t m_FirmwareMinor;
    uint8_t m_FirmwareDate[3];
    char m_ModelNumber[256];
    char m_SerialNumber[11];
    uint8_t m_VehicleInterface;
    ObdiiProtocolCode m_DeviceProtocol;
    ObdiiCanFrameHelper m_CanFrameHelper;

private:
    // Field 1 of a reply.
    struct LdvReply {
        uint8_t length = 0;
        uint8_t bytes[kFieldSize];
    };

    void ResetConnectionState();
    // Sends field 1 (the command and its arguments), field 2 empty, and
    // reads the reply's field 1 within timeoutMs.
    bool Request(std::initializer_list<uint8_t> request, LdvReply& reply, uint32_t timeoutMs = kRequestTimeoutMs);
    // The frame as "<prefix>$01 $LL ... " for the trace.
    void LogFrame(const PChar* prefix, uint8_t length1, const uint8_t* field1, uint8_t length2, const uint8_t* field2,
                  uint8_t checksum);
};
