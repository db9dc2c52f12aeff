#pragma once
// The driver of the Superchips Vivid Linq dongle. The dongle carries no
// OBD-II messages for the session: it runs functions of its own (vehicle
// information, trouble codes, data acquisition) on request and answers in
// its Linq message protocol. The driver therefore refuses the message slots
// and serves the session through the self-driven adapter's slots instead:
// the VIN and the trouble codes come as paged XML files, live values as a
// stream of 16-byte DAQ frames that the logged parameters decode as if they
// were Mode $01 replies.
//
// Every Linq message the driver reads that is not itself an acknowledgement
// or an idle report is acknowledged at once; an error report is dismissed,
// or answered by a reboot when the dongle says it cannot go on.
//
// Like every driver it runs on the thread that calls the session, under the
// session's lock; all its waits block that thread. The waits are measured on
// the monotonic clock (the port's reads wait for real); the DAQ frames'
// time stamps and the last-receive time come from the base's clock.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pstring.h"
#include "obdii/obdiiinterface.h"

class ObdiiPid;
class PStopwatch;
class PXml;

// Linq message types (MessageType).
enum : uint8_t {
    kLinqTypeError = 'E',
    kLinqTypeFunction = 'F',
    kLinqTypeMessage = 'M',
    kLinqTypePrompt = 'P',
    kLinqTypeStatus = 'S',
};

// The dongle's functions (MessageValue1 of a function message) and the
// sub-functions the driver asks for (MessageValue2).
enum : uint16_t {
    kLinqFunctionMainLoop = 1,
    kLinqFunctionDaq = 5,
    kLinqFunctionVehicleInfo = 10,
    kLinqFunctionDongle = 11,
    kLinqFunctionDtc = 12,

    kLinqMainLoopReturn = 0,
    kLinqDaqStart = 1,
    kLinqDaqStop = 2,
    kLinqDaqRequestAvailablePids = 6,
    kLinqDaqConfigure = 10,
    kLinqVehicleInfoRead = 0,
    kLinqDongleStatus = 1,
    kLinqDongleInfo = 2,
    kLinqDongleLastFunction = 3,
    kLinqDongleSleep = 4,
    kLinqDongleReboot = 5,
    kLinqDtcClear = 5,
    kLinqDtcRead = 7,
};

// Status values (MessageValue2 of a status message; the idle and
// acknowledge values also answer functions).
enum : uint16_t {
    kLinqStatusAcknowledge = 0x55AA,
    kLinqStatusIdle = 0x5A5A,
    kLinqStatusFunctionComplete = 0x55DE,
    kLinqStatusWaitingForPrompt = 0x5A50,
    kLinqStatusInvalidFunction = 0x55FF,
    kLinqStatusErrorIdleFirst = 0x0E00,
    kLinqStatusErrorIdleLast = 0x0EFF,
    kLinqStatusPercentLast = 1000,  // 0 to 1000: tenths of a percent
    kLinqStatusDaqPidsSupported = 0x4443,
    kLinqStatusXmlSetup = 0x7000,
    kLinqStatusXmlPageFirst = 0x7001,
    kLinqStatusXmlPageLast = 0x70FF,
};

// The error enum after which the dongle must be rebooted, and which means
// that the vehicle must stand still with the engine off.
constexpr uint16_t kLinqEnumVehicleMustNotMove = 529;

// The dongle speaks to the vehicle on its own; the session sees 11-bit CAN
// at 500 kbit/s.
constexpr ObdiiProtocolCode kLinqProtocol = OBDII_ISO15765_11BIT_500;
// The time-out of the quick device functions (DAQ, main loop, reboot).
constexpr uint32_t kLinqShortTimeoutMs = 500;

constexpr uint8_t kLinqStartOfMessage = 0xB5;
constexpr uint8_t kLinqEndOfMessage = 0xBE;
// Start, index, type, two values and the length before the payload.
constexpr uint32_t kLinqHeaderSize = 10;

// One Linq message; on the wire big-endian in field order, the payload
// between the length and the end byte.
struct LinqMessage {
    uint8_t StartOfMessage = 0;
    uint16_t MessageIndex = 0;
    uint8_t MessageType = 0;
    uint16_t MessageValue1 = 0;
    uint16_t MessageValue2 = 0;
    uint16_t PLDataLength = 0;
    PArrayUint8 PLData;
    uint8_t EndOfMessage = 0;
    uint8_t Checksum = 0;

    void Clear() { *this = LinqMessage(); }
};

// The Linq checksum of count bytes: from 0xFF, each byte b turns the value
// c into the complement of the CRC-8 (polynomial 0x1D) table entry of
// b XOR c.
uint8_t LinqChecksum(const uint8_t* bytes, uint32_t count);

// The wire bytes of a message with the given fields (the start and end
// bytes, the length and the checksum are made here).
PArrayUint8 LinqEncodeMessage(uint16_t index, uint8_t type, uint16_t value1, uint16_t value2, const uint8_t* payload,
                              uint16_t length);

// What a message is, in the dongle's words ("Function Complete", "Error -
// ...: <text>"), and the text of a message enum (enum 0: the payload).
PString LinqDescribeMessage(const LinqMessage& message);
PString LinqLookupMessageEnum(uint16_t messageEnum, const PArrayUint8& payload);

// Settings of every Superchips driver of the process, set by the application
// (or a test) before a connection opens.
struct ObdiiSuperchipsSettings {
    ObdiiSuperchipsSettings();

    // The dongle's local TCP service the search tries beside the serial
    // ports: 127.0.0.1:35000.
    PString serviceAddress;
    uint16_t servicePort;
};
void ObdiiSuperchipsSetSettings(const ObdiiSuperchipsSettings& settings);
ObdiiSuperchipsSettings ObdiiSuperchipsGetSettings();

class ObdiiInterfaceSuperchips : public ObdiiInterface {
public:
    // Without a port the driver searches the local service and the serial
    // ports when it opens.
    explicit ObdiiInterfaceSuperchips(const PString& adapterName);
    ObdiiInterfaceSuperchips(const PString& adapterName, PDataPort* dataPort);
    ~ObdiiInterfaceSuperchips() override;

    // Only ALL_OBDII: the dongle picks the vehicle's bus itself.
    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Forgets the connection and the DAQ state; the port stays open.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override;
    ObdiiStatusCode PingInterface() override;
    // Past three failed attempts the port is dropped and searched again.
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override;
    PString& GetName(PString& name) override;
    PString& GetDescription(PString& description) override;
    bool IsObdiiMessageInterface() override;

    // The dongle takes no filters: 13.
    ObdiiStatusCode AddPassFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddMixedModePassFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddFlowControlFilter(uint32_t responseId, uint32_t requestId) override;

    // The dongle's own services. Failures are 72 when the dongle said that
    // the vehicle must not move, else 200.
    ObdiiStatusCode ReadVin(PString& vin) override;
    ObdiiStatusCode RequestSupportedPids() override;
    ObdiiStatusCode ValidatePids() override;
    // Configures and starts the DAQ stream for the Mode $01 parameters of
    // the list; the stream's values arrive through AcquisitionWorker.
    ObdiiStatusCode LoggingStart(const PArrayString& pidIds) override;
    ObdiiStatusCode LoggingStop() override;
    // Reads the stream for at most about 10 ms and reports every value of
    // the complete frames.
    void AcquisitionWorker() override;
    ObdiiStatusCode ReadTroubleCodes(ObdiiDtcList& codes) override;

    const LinqMessage& GetLastMessage() const { return m_LastMessage; }
    int32_t GetLastErrorMessageEnum() const { return m_LastErrorMessageEnum; }
    uint16_t GetMessageIndex() const { return m_MessageIndex; }
    bool IsDaqActive() const { return m_DaqActive; }

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

    // The Linq protocol. A request clears the last error enum.
    bool SendLinqMessage(uint8_t type, uint16_t value1, uint16_t value2, const uint8_t* payload, uint16_t length,
                         bool flushFirst);
    // Reads one message into the last message within the time-out (50 ms
    // more once the first byte came) and answers it as the dongle expects.
    bool ReadLinqMessageWithTimeout(uint32_t timeoutMs);
    // Reads until a message of that type and value 2 (and value 1 when
    // asked) came: true, the message in the last message.
    bool WaitForSpecificMessage(uint8_t type, uint16_t value1, uint16_t value2, bool checkValue1, uint32_t timeoutMs);
    void DumpLinqMessage(const LinqMessage& message, uint32_t level);
    bool DoesErrorRequireDeviceReset(const LinqMessage& message);
    ObdiiStatusCode MapLastErrorMessageEnumToStatusCode();
    PString LookupMessageEnum(uint16_t messageEnum, const PArrayUint8& payload);
    // The paged XML file the dongle sends as status messages of a function.
    bool ReadXmlFile(PXml& document, uint16_t function, uint32_t timeoutMs);

    // Device functions, each acknowledged by the dongle within the time-out.
    bool ReturnToMainLoop(uint32_t timeoutMs);
    bool RebootDongle(uint32_t timeoutMs);
    bool ReadDongleStatusVehicleStatus(uint32_t timeoutMs);

    // The connection.
    void ResetConnectionState();
    bool IsInterfaceConnected();
    // 0 when the dongle answers on the port held, else 101.
    ObdiiStatusCode DetectInterface();
    // The serial ports, then the local service: 0 or 109.
    ObdiiStatusCode SearchForInterface();
    // The protocol is only logged: 0 or 101.
    ObdiiStatusCode EstablishConnection(ObdiiProtocolCode protocol);

    // Data acquisition.
    bool DAQStart(uint32_t timeoutMs);
    bool DAQStop(uint32_t timeoutMs);
    // masks (three, may be null): the supported Mode $01 PIDs 01-20, 21-40
    // and 41-60, as the PID $00, $20 and $40 replies give them.
    bool DAQRequestAvailablePids(uint32_t* masks, uint32_t timeoutMs);
    bool DAQConfigure(const PArrayUint8& modes, const PArrayUint32& numbers, const PArrayUint8& lengths,
                      const PArrayUint16& rates, uint32_t timeoutMs);
    // Reads the stream (also while no DAQ runs when forced) until at least
    // one frame was taken: true then.
    bool DAQWorker(bool force, uint32_t timeoutMs);
    // Takes the buffer's first frame and reports its value: false while
    // fewer than 16 bytes (after what does not start a frame) are buffered.
    bool DAQWorkerProcessData();
    // Appends bytes read from the port to the DAQ buffer.
    void AppendDaqBytes(const uint8_t* bytes, uint32_t count);
    uint32_t GetDaqBufferedCount() const { return m_DaqBuffer.GetCount() - m_DaqBufferStart; }
    bool ReadVehicleInformation(PString* vin, uint32_t timeoutMs);
    bool ReadVehicleDtcs(PArrayString* codes, uint32_t timeoutMs);

    const PArrayUint8& GetConfiguredModes() const { return m_ConfiguredModes; }
    const PArrayUint32& GetConfiguredNumbers() const { return m_ConfiguredNumbers; }
    const PArrayUint8& GetConfiguredLengths() const { return m_ConfiguredLengths; }
    const PArrayUint16& GetConfiguredRates() const { return m_ConfiguredRates; }
    // The parameters logged under a "%02X:%08X" key (mode, PID number).
    bool FindLoggedPids(const PString& key, PArrayPointer& pids) const { return m_PidTable.FindAll(key, pids); }

private:
    // Writes a message with the next index; the driver's own answers to
    // what it reads go out this way and leave the last error enum alone.
    bool WriteLinqMessage(uint8_t type, uint16_t value1, uint16_t value2, const uint8_t* payload, uint16_t length,
                          bool flushFirst);
    // The opening of every device function: banner, request, and the
    // dongle's acknowledgement within the time-out that the stopwatch
    // (started here) measures. False, after the operation's
    // "acknowledge failed!" line, when it did not come.
    bool StartDeviceFunction(const PChar* operation, uint16_t function, uint16_t subFunction, const uint8_t* payload,
                             uint16_t length, uint32_t timeoutMs, PStopwatch& stopwatch);
    // Waits for the function's "Function Complete"; logs the operation's
    // "error waiting for function completion!" line when it did not come.
    bool WaitForFunctionComplete(const PChar* operation, uint16_t function, uint32_t timeLeftMs);
    // A function that is done once the dongle acknowledged it: the
    // completion is waited for, but its absence only logged.
    bool RunAcknowledgedFunction(const PChar* operation, uint16_t function, uint16_t subFunction,
                                 uint32_t timeoutMs);
    // DAQ start or stop: the DAQ active flag follows an acknowledged one.
    bool SwitchDaq(const PChar* operation, uint16_t subFunction, bool active, uint32_t timeoutMs);
    // The steps shared by the vehicle information and the trouble codes:
    // the request, the XML file into document and the completion.
    bool ReadFunctionXml(const PChar* operation, uint16_t function, uint16_t subFunction, PXml& document,
                         uint32_t timeoutMs);
    // The serial ports in list order, each detected in turn: true with the
    // port held when the dongle answered on one.
    void ClearDaqState();
    void DropDaqBytes(uint32_t count);

    uint16_t m_MessageIndex;
    LinqMessage m_LastMessage;
    int32_t m_LastErrorMessageEnum;
    uint32_t m_ReEstablishFailCount;
    // The last read found the port gone (the dongle's service closed the
    // connection, a line hung up): the waits around it stop rather than
    // read it again until their time-outs run out.
    bool m_PortFailed;

    bool m_DaqActive;
    // Bytes read from the port; the frames already taken end at the start
    // offset, so that taking one does not move the rest.
    PArrayUint8 m_DaqBuffer;
    uint32_t m_DaqBufferStart;
    PArrayUint8 m_ConfiguredModes;
    PArrayUint32 m_ConfiguredNumbers;
    PArrayUint8 m_ConfiguredLengths;
    PArrayUint16 m_ConfiguredRates;
    // Values are ObdiiPidObdii objects of the session's parameter list.
    PHashTable m_PidTable;
};

// The DAQ key of a PID: "%02X:%08X" with the mode and the PID number.
PString LinqDaqPidKey(uint8_t mode, uint32_t number);
