#pragma once
// The driver of adapters that speak the ELM32x text command set: genuine
// ELM320/322/323/327 chips and the compatible brands (OBDLink, OBDKey,
// OBDPro, AGV, CJ4, BlueDriver), on a serial port, a TCP socket or any other
// data port. Every command is a text line ended by CR; the adapter echoes
// it, answers in lines and ends with the prompt ">".
//
// Like every driver it runs on the thread that calls the session, under the
// session's lock. Its fixed sleeps (the 50 ms after a rate change, the
// 1400 ms of a Ready-or-Not device, the pauses between bus inits) go through
// one replaceable sleep function; time-outs are real waits on the port.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "obdii/obdiicanframehelper.h"
#include "obdii/obdiiinterface.h"

class PDataPort;

// m_ElmType: the chip.
enum : uint32_t {
    kElmTypeUnknown = 0,
    kElmType320 = 1,  // SAE J1850 PWM
    kElmType322 = 2,  // SAE J1850 VPW
    kElmType323 = 3,  // ISO 9141-2 / ISO 14230
    kElmType327 = 4,  // all OBD-II buses
};

// m_ElmBrand: who made it.
enum : uint32_t {
    kElmBrandElm = 1,
    kElmBrandAgv = 2,
    kElmBrandObdPro = 3,
    kElmBrandObdKey = 4,
    kElmBrandObdLink = 5,
    kElmBrandCj4 = 6,
    kElmBrandBlueDriver = 7,
};

// Settings of every ELM driver of the process, set by the application (or a
// test) before a connection opens.
struct ObdiiElm32xSettings {
    // With "Enforce ELM Interface Type" at 1 only adapters whose AT@1 reply
    // (device description) begins with the maker's company name, or whose
    // AT@2 reply (device identifier) begins with its short name, are
    // accepted. Empty texts match nothing.
    PString enforcedMakerName;
    PString enforcedMakerShortName;
};
void ObdiiElm32xSetSettings(const ObdiiElm32xSettings& settings);
ObdiiElm32xSettings ObdiiElm32xGetSettings();

typedef void (*ObdiiElm32xSleepFunction)(uint32_t ms);

// What one reply line of the adapter was, as Elm32xReceiveBytesWithTimeout
// classifies it. The status words are compared in the form an adapter
// prints them with spaces off; with spaces on they are "other" lines,
// which end a receive just the same.
enum : uint32_t {
    kElmLineTimeout = 0,          // nothing complete in time
    kElmLinePrompt = 1,           // ">"
    kElmLineData = 2,             // hexadecimal bytes
    kElmLineBusBusy = 3,          // "BUSBUSY"
    kElmLineBusInitOk = 4,        // "BUSINIT: ...OK" and its spellings
    kElmLineBusError = 5,         // "BUSERROR", "BUSINIT: ...ERROR", ...
    kElmLineDataError = 6,        // "DATAERROR"
    kElmLineDataErrorMarked = 7,  // a line containing "<DATAERROR"
    kElmLineFeedbackError = 8,    // a line containing "FBERROR"
    kElmLineNoData = 9,           // "NODATA", or an empty line
    kElmLineUnknownCommand = 10,  // "?"
    kElmLineBufferFull = 11,      // "BUFFERFULL"
    kElmLineCanError = 12,        // "CANERROR"
    kElmLineRxError = 13,         // "<RXERROR"
    kElmLineSearching = 14,       // "SEARCHING..."
    kElmLineUnableToConnect = 15, // "UNABLETOCONNECT"
    kElmLineErr94 = 16,           // "ERR94"
    kElmLineOther = 17,           // anything else, or no port
};

// The bytes of one data line. A line of more than 255 bytes is not taken
// as data at all.
struct ObdiiElm32xReplyLine {
    enum : uint32_t { kMaxBytes = 255 };
    uint8_t count = 0;
    uint8_t bytes[kMaxBytes];
};

// The state of a stepwise connection opening.
struct ObdiiElm32xAsyncContext {
    ObdiiElm32xAsyncContext();
    ~ObdiiElm32xAsyncContext();
    ObdiiElm32xAsyncContext(const ObdiiElm32xAsyncContext&) = delete;
    ObdiiElm32xAsyncContext& operator=(const ObdiiElm32xAsyncContext&) = delete;

    PArrayUint32 stateStack;  // [0] the current state, [1] the one to return to, ...
    uint32_t protocol = 0;
    bool searchAllPorts = false;
    PArrayString portNames;
    uint32_t nextPortIndex = 0;
    uint32_t currentPortIndex = 0;
    PDataPort* pendingPort = nullptr;  // owned until adopted
    PArrayUint32 baudRates;
    uint32_t baudIndex = 0;
    ObdiiStatusCode lastResult = 0;
    PByteString reply;
    PStopwatch readyOrNotStopwatch;
    PArrayUint8 readyOrNotReply;
    PByteString command;
    uint32_t commandTimeoutMs = 500;
    PByteString writeText;
    uint32_t writeTimeoutMs = 0;
    uint32_t writeAttempt = 0;
    PStopwatch echoRetryStopwatch;
    PStopwatch promptStopwatch;
    uint32_t promptTimeoutMs = 0;
    char promptEndCharacter = '>';
};

class ObdiiInterfaceElm32x : public ObdiiInterface {
public:
    ObdiiInterfaceElm32x(const PString& adapterName, PDataPort* dataPort);
    explicit ObdiiInterfaceElm32x(const PString& adapterName);
    ~ObdiiInterfaceElm32x() override;

    // Connection life.
    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_CurrentProtocol; }
    ObdiiStatusCode PingInterface() override;
    ObdiiStatusCode ReEstablishVehicleCommunications() override;

    uint32_t GetInterfaceType() override { return kObdiiInterfaceTypeElm; }
    // "ELM".
    PString& GetName(PString& name) override;
    // The identification text, with the TCP endpoint after it on a network
    // port; without line ends.
    PString& GetDescription(PString& description) override;
    // 0 with the adapter's input voltage, 101 when it cannot be read.
    ObdiiStatusCode GetBatteryVoltage(double& volts) override;

    // The command channel. Commands and replies are byte texts.
    //
    // Writes a command and checks its echo: up to three attempts, the port
    // drained between them. False at once when nothing at all echoes.
    bool WriteString(const char* command, uint32_t timeoutMs);
    // The echo (CR ended) repeats the command, after any CRs, prompts and,
    // on TCP, spaces left in front of it.
    bool WasTransmitOk(const char* command, const char* echo);
    // Reads until endCharacter (not stored) into buffer (capacity 1-255,
    // zero-terminated). Each byte keeps the wait open at least 50 ms more;
    // NUL bytes are dropped. False on time-out or when the buffer fills.
    bool WaitForPrompt(char* buffer, uint32_t capacity, uint32_t timeoutMs, char endCharacter);
    // The reply up to the prompt contains "OK".
    bool SendCommandExpectOk(const char* command, uint32_t timeoutMs);
    static bool IsErrorReply(const char* reply);
    static bool IsErr94Reply(const char* reply);

    // One command each; true when the adapter took it.
    bool Elm32xResetDevice();
    bool Elm32xEnableEcho(bool on, uint32_t timeoutMs);
    bool Elm32xEnableLineFeeds(bool on, uint32_t timeoutMs);
    bool Elm32xShowHeaders(bool on);
    bool Elm32xIdentify();
    bool Elm32xAutoSetReceiveAddress();
    bool AllowLongMessages();
    bool Elm32xSetTimeout(uint8_t value);
    bool BypassInit();
    bool Elm32xSetWake(uint8_t value);
    bool Elm32xSetHeader(uint8_t h0, uint8_t h1, uint8_t h2);
    bool Elm32xSetHeader(uint8_t h0, uint8_t h1, uint8_t h2, uint8_t h3);
    bool Elm32xSetCanPriority(uint8_t priority);
    bool Elm32xElm327EnableCanAutoFormatting(bool on);
    bool Elm32xElm327ProtocolClose();
    bool Elm327EnableMemory(bool on);
    bool Elm327SetIsoInitAddress(uint8_t address);
    bool Elm32xSetIsoBaudRate(uint32_t baud);
    // Protocol numbers below 1000 are the adapter's own; 1000 + n is the
    // OBDLink protocol n.
    bool Elm32xElm327SetProtocolAuto(uint32_t number);
    bool Elm327TryProtocol(uint32_t number);
    // The adapter's protocol number 1-9, 0 when unknown or not read.
    uint32_t Elm32xElm327DescribeProtocol();
    uint32_t Elm32xElm327DescribeProtocolByNumber();
    bool Elm327ReadInputVoltage(double* volts);
    bool ObdProSetBaudRate(uint32_t code);
    bool Elm327SetBaudRateDivisor(uint32_t divisor);

    // Identification and set-up.
    bool Elm32xGetElmType(uint32_t timeoutMs);
    void Elm32xGetElmVersion(const char* identification);
    bool Elm32xIsSupportedElmIC();
    bool EnforceCorrectElmType();
    // brand 0 means any.
    bool IsElmVersionSpecificFeaturesSupported(uint32_t type, uint32_t brand, uint32_t major, uint32_t minor);
    // 0, 101 (a setting not taken) or 106 (not a supported chip).
    ObdiiStatusCode ApplyNeededSettings();
    // 0, 101 (no answer at any rate), 103 (no port) or 105 (rate refused).
    ObdiiStatusCode Elm32xDetectElmBaudRate();
    // Moves a serial adapter to "Desired OBD-II Interface Baud Rate" when
    // it can; always 0.
    ObdiiStatusCode SetDesiredBaudRate();
    bool Elm32xIsReadyOrNotDevice();
    void Elm32xDetectResponseCountSupport();
    // The ATSW and ATST values from the keep-alive interval and the
    // response time-out.
    uint8_t Elm32xGetWakeValue();
    uint8_t Elm32xGetTimeoutValue();

    uint32_t GetElmType() const { return m_ElmType; }
    uint32_t GetElmBrand() const { return m_ElmBrand; }
    uint8_t GetElmMajorVersion() const { return m_ElmMajorVersion; }
    uint8_t GetElmMinorVersion() const { return m_ElmMinorVersion; }
    uint32_t GetDetectedBaudRate() const { return m_DetectedBaudRate; }
    bool IsReadyOrNotDevice() const { return m_ReadyOrNotDevice; }
    bool IsResponseCountSupported() const { return m_ResponseCountSupported; }

    // Null restores PSleep.
    void SetSleepFunction(ObdiiElm32xSleepFunction sleep);

    // The message exchange.
    //
    // Sends request as one line of hexadecimal digits, the header set first
    // when it changed, and leaves the prompt outstanding. False when
    // refused (iMFD mode, an extended CAN address, no data bytes or more
    // than fit the adapter's command line) or when the adapter did not
    // take it.
    bool Elm32xSendMessage(const ObdiiMessage& request);
    // Reads reply lines within timeoutMs until a line that is not data;
    // every data line becomes a message (on CAN through the frame
    // reassembly). True when at least one message was queued. The prompt
    // ends the request.
    bool Elm32xReceiveMessage(uint32_t timeoutMs);
    // Reads one line, at most maxBytes characters, and classifies it
    // (kElmLine...); data lines are parsed into line. A line being printed
    // keeps the wait open; a bus initialisation or protocol search being
    // printed may take up to 10 s.
    uint32_t Elm32xReceiveBytesWithTimeout(ObdiiElm32xReplyLine& line, uint32_t maxBytes, uint32_t timeoutMs);
    // ATSH (and ATCP on 29-bit CAN) for the request's header when it
    // differs from the one last set.
    bool Elm32xSetMessageHeader(const ObdiiMessage& request);
    // A byte-bus line: three header bytes (four on Subaru SSM), then data.
    uint32_t Elm32xProcessReceivedDataBytes(const ObdiiElm32xReplyLine& line);
    // A CAN line: identifier and frame. Returns the messages queued.
    uint32_t Elm32xProcessReceivedDataBytesIso15765(const ObdiiElm32xReplyLine& line);
    // An 11-bit frame from an identifier of the PASS_MIXEDMODE filters.
    bool IsMixedModeCanFrame(const ObdiiElm32xReplyLine& line);

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;
    // Reads the rest of a request whose prompt has not come yet, queueing
    // late replies; gives up after "OBD-II Response Timeout".
    void DoWaitForPrompt();
    // Forgets the header set, an outstanding prompt and unfinished CAN
    // messages: a new connection starts from these.
    void ClearExchangeState();

    void Sleep(uint32_t ms) { m_Sleep(ms); }
    bool IsTcpPort() const;
    bool IsSerialPort() const;
    // The members a closed connection starts from again.
    void ResetConnectionMembers();

    ObdiiProtocolCode m_CurrentProtocol;
    // Three ATSH bytes and the CAN priority byte last sent.
    uint8_t m_HeaderCache[4];
    uint32_t m_ElmType;
    uint32_t m_ElmBrand;
    uint8_t m_ElmMajorVersion;
    uint8_t m_ElmMinorVersion;
    PString m_Description;
    // 0: not detected, or a network port.
    uint32_t m_DetectedBaudRate;
    bool m_ReadyOrNotDevice;
    bool m_ResponseCountSupported;
    bool m_PlxKiwiWifi;
    bool m_ImfdMode;
    uint32_t m_ReconnectFailures;
    ObdiiProtocolCode m_EstablishedProtocol;
    bool m_AwaitingPrompt;
    ObdiiCanFrameHelper m_CanFrameHelper;
    // PASS_MIXEDMODE filters in force, kept in step.
    PArrayUint32 m_MixedModeFilterIds;
    PArrayUint32 m_MixedModeFilterMasks;
    ObdiiStatusCode m_OpenConnectionExStatus;
    ObdiiElm32xAsyncContext* m_OpenConnectionExContext;

private:
    // WaitForPrompt that also tells how many bytes came at all.
    bool WaitForPromptCounted(char* buffer, uint32_t capacity, uint32_t timeoutMs, char endCharacter,
                              uint32_t* received);
    // ReadByte of the data port; when it fails before its wait is over (a
    // port that is gone fails at once), pauses 1 ms so that a caller
    // looping until its time-out does not spin.
    bool ReadPortByte(uint8_t* byte, uint32_t waitMs);
    // WriteString, then the reply up to the prompt.
    bool Command(const char* command, char* reply, uint32_t capacity, uint32_t timeoutMs);
    bool SetSerialRate(uint32_t rate);
    // A setting of the session, or fallback without one or when unreadable.
    double SettingNumber(uint32_t index, double fallback);
    uint32_t SettingUInt32(uint32_t index, uint32_t fallback);

    ObdiiElm32xSleepFunction m_Sleep;
};
