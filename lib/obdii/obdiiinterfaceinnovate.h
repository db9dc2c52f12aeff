#pragma once
// The driver of Innovate OBD-II adapters (the OT-2 family, on USB or on the
// adapter's own Wi-Fi network). The adapter speaks single-byte commands: at
// power-up it streams MTS data; the setup mode stops the stream and lets the
// host query it; an expert mode per bus family (CAN, J1850, ISO 9141/KWP)
// turns it into a gateway that sends one vehicle message per output command
// and forwards the replies until an end byte. CAN replies come as single
// frames, joined here into ISO 15765 messages. Besides the vehicle the
// adapter keeps the latest packet of any Innovate MTS sensor chain plugged
// into it, which the MTS aux input fetches through GetLastMTSDataPacket.
//
// Like every driver it runs on the thread that calls the session, under
// the session's lock. Its fixed pauses (200 ms into setup mode, 50 ms out of
// an expert mode, 100 ms before entering one, 6 s before a K-line init) go
// through the base's sleep seam; its long searches (the bus auto-detect, the
// probe's reply window, the CAN ECU table) run on the base's clock, and the
// reply reads on the port's own time-outs.

#include <cstdint>
#include <functional>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiicanframehelper.h"
#include "obdii/obdiiinterface.h"

class ObdiiDataPortInnovateUsb;
class PDataPort;

// m_Mode: what the adapter is doing.
enum : uint32_t {
    kInnovateModeReset = 0,
    kInnovateModeMts = 1,  // streaming MTS data (after power-up)
    kInnovateModeSetup = 2,
    kInnovateModeExpertCan = 3,
    kInnovateModeExpertJ1850 = 4,
    kInnovateModeExpertIso = 5,
};

// What SetupMode_GetObdiiConnectionStatus reports of the vehicle bus.
enum : uint8_t {
    kInnovateBusNotConnected = 0,
    kInnovateBusCan = 1,
    kInnovateBusJ1850Pwm = 2,
    kInnovateBusJ1850Vpw = 3,
    kInnovateBusKwp2000 = 4,
    kInnovateBusIso9141 = 5,
    kInnovateBusPowerDown = 255,
};

// Settings of every Innovate driver of the process, set by the application
// (or a test) before a connection opens.
struct ObdiiInnovateSettings {
    ObdiiInnovateSettings();

    // Where the OT-2 listens on the network it makes of its own: the TCP port
    // 49153 at a fixed private IPv4 address.
    PString wifiAddress;
    uint16_t wifiPort;
    // Makes the (unopened) USB port the search tries first. There is no
    // Linux driver for the adapter's USB device, so the default port finds
    // nothing on a real machine; tests put a port over a simulated device.
    std::function<ObdiiDataPortInnovateUsb*()> makeUsbPort;
};
void ObdiiInnovateSetSettings(const ObdiiInnovateSettings& settings);
ObdiiInnovateSettings ObdiiInnovateGetSettings();

class ObdiiInterfaceInnovate : public ObdiiInterface {
public:
    // Without a port the driver searches USB and Wi-Fi when it opens.
    explicit ObdiiInterfaceInnovate(const PString& adapterName);
    ObdiiInterfaceInnovate(const PString& adapterName, PDataPort* dataPort);
    ~ObdiiInterfaceInnovate() override;

    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Forgets the connection; nothing is sent and the port stays open.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_CurrentProtocol; }
    ObdiiStatusCode PingInterface() override;
    // Past three failed attempts the port is dropped and searched again.
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override;
    PString& GetName(PString& name) override;
    PString& GetDescription(PString& description) override;

    // J1850 and ISO: only the tester's address (the adapter's filters are
    // fixed by the set-up); CAN: 110.
    ObdiiStatusCode AddPassFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddMixedModePassFilter(uint32_t id, uint32_t mask) override;
    // The standard 11-bit pairs are set by the set-up already; others go to
    // the adapter as handshake filters.
    ObdiiStatusCode AddFlowControlFilter(uint32_t ecuId, uint32_t testerId) override;

    // The raw MTS bytes of the sensor chain's latest packet and its number
    // (0: the adapter holds none; it changes with each packet). 110 outside
    // the expert modes, 101 when the adapter does not answer.
    ObdiiStatusCode GetLastMTSDataPacket(uint32_t& packetNumber, PArrayUint8& bytes, uint32_t timeoutMs);

    uint32_t GetMode() const { return m_Mode; }
    uint32_t GetFirmwareVersion() const { return m_FirmwareVersion; }
    const char* GetInterfaceIdentifier() const { return m_InterfaceIdentifier; }
    bool IsInReceiveMode() const { return m_ReceiveMode != 0; }
    uint32_t GetReEstablishFailCount() const { return m_ReEstablishFailCount; }
    ObdiiProtocolCode GetLastProtocol() const { return m_LastProtocol; }
    const PArrayUint32& GetEcuTable() const { return m_EcuTable; }

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

    // The connection: finding the adapter, the bus and the vehicle.
    void ResetConnectionState();
    // The adapter answers in the mode it is in (the reset state has none).
    bool IsInterfaceConnected();
    // Setup mode from the MTS stream, the adapter answering, its header read.
    ObdiiStatusCode DetectInterface();
    // USB first, then the Wi-Fi connect started beside it.
    ObdiiStatusCode SearchForInterface();
    ObdiiStatusCode EstablishConnection(ObdiiProtocolCode protocol);
    ObdiiStatusCode TryToConnectWithObdiiProtocol(ObdiiProtocolCode protocol);
    bool IsSupportedObdiiProtocol(ObdiiProtocolCode code);
    // Replaces list by what the adapter sees on the bus, when it says so
    // within 20 s.
    void AutoDetectObdiiProtocol(PArrayUint32& list);
    bool TryToConnectOnProtocol(ObdiiProtocolCode code);
    bool TryToConnectOnCanProtocol(ObdiiProtocolCode code);
    bool TryToConnectOnJ1850Protocol(ObdiiProtocolCode code);
    bool TryToConnectOnIsoProtocol(ObdiiProtocolCode code);
    // The 29-bit ECUs that answer a functional Mode $01 PID $00.
    bool BuildCANObdiiEcuTable(ObdiiProtocolCode code);
    bool TryMode01Pid00(ObdiiProtocolCode code);
    // No protocol, and so no receive mode.
    void DropProtocol();
    bool IsValidMode01Pid00MsgReply(ObdiiProtocolCode code, const ObdiiMessage& message);
    // Reads what is left of the last request's replies.
    void FinishReceiveMode();
    // One CAN reply record (identifier least significant first, length,
    // data): the messages it finished.
    uint32_t ProcessReceivedDataBytesIso15765(const uint8_t* bytes, uint32_t length);
    // One J1850/ISO reply (length, then header and data bytes).
    uint32_t ProcessReceivedDataBytes(const uint8_t* bytes);
    bool IsMixedModeCanFrame(const uint8_t* bytes, uint32_t length);

    // The adapter's commands. Each reads its reply within timeoutMs and is
    // true when the adapter answered as it should; none retries.
    bool MtsMode_EnterSetupMode(uint32_t timeoutMs);
    bool SetupMode_GetSetupModeHeader(uint32_t timeoutMs);
    bool SetupMode_ClearMyTempDeviceConfiguration(uint32_t timeoutMs);
    bool ExpertMode_DontHangUpOnMe(uint32_t timeoutMs);
    bool ExpertMode_ExitExpertMode(uint32_t timeoutMs);
    // expertMode 1 CAN, 2 J1850, 3 ISO.
    bool SetupMode_EnterExpertMode(uint8_t expertMode, uint32_t timeoutMs);
    // kInnovateBus...; status is written for 0, 1-5 and 255.
    bool SetupMode_GetObdiiConnectionStatus(uint8_t& status, uint32_t timeoutMs);
    // kInnovateMode...: setup or one of the expert modes.
    bool Innovate_EnterMode(uint32_t mode, uint32_t timeoutMs);

    bool ExpertModeCAN_SetProtocolRate(uint32_t bitRate, uint32_t timeoutMs);
    bool ExpertModeCAN_AddPassFilter(uint32_t canId, uint32_t mask, uint32_t timeoutMs);
    bool ExpertModeCAN_ClearAllPassFilters(uint32_t timeoutMs);
    bool ExpertModeCAN_AddHandshakeFilter(uint32_t ecuId, uint32_t testerId, uint32_t timeoutMs);
    bool ExpertModeCAN_ClearAllHandshakeFilters(uint32_t timeoutMs);
    bool ExpertModeCAN_SetVehicleLedState(uint8_t on, uint32_t timeoutMs);
    // rateCode 1 J1850 VPW, 2 J1850 PWM.
    bool ExpertModeJ1850_SetProtocolRate(uint8_t rateCode, uint32_t timeoutMs);
    bool ExpertModeJ1850_AddPassFilter(uint8_t h0, uint8_t h1, uint8_t h2, uint8_t m0, uint8_t m1, uint8_t m2,
                                       uint32_t timeoutMs);
    bool ExpertModeJ1850_ClearAllPassFilters(uint32_t timeoutMs);
    bool ExpertModeJ1850_SetVehicleLedState(uint8_t on, uint32_t timeoutMs);
    // rateCode 1 ISO 9141, 2 KWP 2000.
    bool ExpertModeISO_SetProtocolRate(uint8_t rateCode, uint32_t timeoutMs);
    bool ExpertModeISO_AddPassFilter(uint8_t h0, uint8_t h1, uint8_t h2, uint8_t m0, uint8_t m1, uint8_t m2,
                                     uint32_t timeoutMs);
    bool ExpertModeISO_ClearAllPassFilters(uint32_t timeoutMs);
    bool ExpertModeISO_SetVehicleLedState(uint8_t on, uint32_t timeoutMs);
    bool ExpertModeISO_FiveBaudInit(uint32_t timeoutMs);
    bool ExpertModeISO_FastInit(uint32_t timeoutMs);

    // The output commands: one vehicle message out, receive mode on. CAN
    // data beyond 8 bytes and J1850/ISO messages beyond 30 are cut.
    bool ExpertModeCAN_OutputData(ObdiiProtocolCode protocol, uint32_t canId, uint32_t length, const uint8_t* data,
                                  uint32_t timeoutMs);
    bool ExpertModeJ1850_OutputData(ObdiiProtocolCode protocol, uint32_t length, const uint8_t* bytes,
                                    uint32_t timeoutMs);
    bool ExpertModeISO_OutputData(ObdiiProtocolCode protocol, uint32_t length, const uint8_t* bytes,
                                  uint32_t timeoutMs);
    // One reply of the output command in buffer: the bytes of one CAN
    // record, or of one bus message with its length byte; 0 when none came,
    // the replies ended or the reply does not fit.
    uint32_t ExpertModeCAN_ReadOutputDataResponse(uint8_t* buffer, uint32_t size, uint32_t timeoutMs);
    uint32_t ExpertModeJ1850_ReadOutputDataResponse(uint8_t* buffer, uint32_t size, uint32_t timeoutMs);
    uint32_t ExpertModeISO_ReadOutputDataResponse(uint8_t* buffer, uint32_t size, uint32_t timeoutMs);
    // Appends the raw MTS bytes of the adapter's latest packet to bytes.
    bool ExpertMode_GetLastMTSDataPacket(uint32_t& packetNumber, PArrayUint8& bytes, uint32_t timeoutMs);
    // Reads up to count bytes within timeoutMs: the number read.
    uint32_t ReadBytesWithTimeout(uint8_t* buffer, uint32_t count, uint32_t timeoutMs);

    // The reply time-out byte of the output commands (2 ms units).
    uint8_t GetReplyTimeoutByte();
    // The expected-reply byte; J1850 and ISO take at most 16.
    uint8_t GetExpectedReplyByte(bool can);

    uint32_t m_Mode;
    uint32_t m_FirmwareVersion;
    char m_InterfaceIdentifier[5];
    uint8_t m_ReceiveMode;
    ObdiiProtocolCode m_CurrentProtocol;
    uint32_t m_ReEstablishFailCount;
    ObdiiProtocolCode m_LastProtocol;
    ObdiiCanFrameHelper m_CanFrameHelper;
    PArrayUint32 m_EcuTable;
    PArrayUint32 m_MixedModeFilterIds;
    PArrayUint32 m_MixedModeFilterMasks;

private:
    // What the output command's replies look like.
    enum ReplyKind { kReplyCan, kReplyJ1850, kReplyIso };
    uint32_t ReadOutputDataResponse(ReplyKind kind, uint8_t* buffer, uint32_t size, uint32_t timeoutMs);
    // Flush unless told not, then the request: single-byte setup and
    // keep-alive commands byte-wise, everything else in one write.
    bool WriteRequest(const uint8_t* request, uint32_t length, bool flush);
    // A request answered by one byte: true with the byte when it came.
    bool RequestByte(const uint8_t* request, uint32_t length, uint32_t timeoutMs, uint8_t& reply);
    bool OutputCommand(const uint8_t* command, uint32_t length);
    // The commands the expert modes share; logFormat names the family's
    // operation.
    bool SetVehicleLedState(const PChar* logFormat, uint8_t on, uint32_t timeoutMs);
    bool SetRateCode(const PChar* logFormat, uint8_t rateCode, uint32_t timeoutMs);
    // filter: three header bytes, then three mask bytes.
    bool AddBusPassFilter(const PChar* logFormat, const uint8_t (&filter)[6], uint32_t timeoutMs);
    bool ClearPassFilters(const PChar* logFormat, uint32_t timeoutMs);
    // Time since start on the base's clock, a wall clock set back counted
    // from where it was set.
    uint64_t ElapsedSince(uint64_t& start);
};
