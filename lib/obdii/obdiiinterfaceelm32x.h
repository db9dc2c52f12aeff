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

// The Wi-Fi/WLAN adapters a port search connects to, in the order the
// connects are started. Each creates a network of its own and listens at a
// fixed address there.
enum : uint32_t {
    kElmWifiElmCanWlan = 0,
    kElmWifiElmCanIIWlan = 1,
    kElmWifiPlxKiwiWifi = 2,
    kElmWifiCj4Wim = 3,
    kElmWifiObdLinkWifi = 4,
    kElmWifiEndpointCount = 5,
};

struct ObdiiElm32xWifiEndpoint {
    PString address;  // IPv4, numeric
    uint16_t port = 0;
};

// Settings of every ELM driver of the process, set by the application (or a
// test) before a connection opens.
struct ObdiiElm32xSettings {
    ObdiiElm32xSettings();

    // With "Enforce ELM Interface Type" at 1 only adapters whose AT@1 reply
    // (device description) begins with the maker's company name, or whose
    // AT@2 reply (device identifier) begins with its short name, are
    // accepted. Empty texts match nothing.
    PString enforcedMakerName;
    PString enforcedMakerShortName;
    // Where each Wi-Fi/WLAN adapter listens (kElmWifi...). The defaults are
    // the adapters' TCP ports at 192.168.0.10 (the private networks) or
    // 169.254.1.1 (the link-local ones).
    ObdiiElm32xWifiEndpoint wifiEndpoints[kElmWifiEndpointCount];
};
void ObdiiElm32xSetSettings(const ObdiiElm32xSettings& settings);
ObdiiElm32xSettings ObdiiElm32xGetSettings();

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

// The states of the stepwise connection opening; ObdiiInterfaceElm32x::
// Elm32xGetAsyncStateName gives each its name.
enum : uint32_t {
    ELM_ASYNC_STATE_NONE = 0,
    ELM_ASYNC_STATE_DONE = 1,
    ELM_ASYNC_STATE_INITIALIZE = 2,
    ELM_ASYNC_STATE_ENUMDATAPORTS = 3,
    ELM_ASYNC_STATE_TRYNEXTPORT = 4,
    ELM_ASYNC_STATE_OPENDATAPORT = 5,
    ELM_ASYNC_STATE_DETECTBAUDRATE = 6,
    ELM_ASYNC_STATE_DETECTBAUDRATE_TRYNEXTBAUDRATE = 7,
    ELM_ASYNC_STATE_DETECTBAUDRATE_DETECTIONSTATUS = 8,
    ELM_ASYNC_STATE_DETECTINTERFACE = 9,
    ELM_ASYNC_STATE_DETECTINTERFACE_ENABLEECHO = 10,
    ELM_ASYNC_STATE_DETECTINTERFACE_DISABLELINEFEEDS = 11,
    ELM_ASYNC_STATE_DETECTINTERFACE_GETELMTYPE = 12,
    ELM_ASYNC_STATE_DETECTINTERFACE_ENFORCEELMTYPE = 13,
    ELM_ASYNC_STATE_DETECTINTERFACE_ISREADYORNOTDEVICE = 14,
    ELM_ASYNC_STATE_GETELMTYPE = 15,
    ELM_ASYNC_STATE_GETELMTYPE_PROCESSRESPONSE = 16,
    ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE = 17,
    ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE_PROCESSRESPONSE = 18,
    ELM_ASYNC_STATE_ISREADYORNOTDEVICE = 19,
    ELM_ASYNC_STATE_ISREADYORNOTDEVICE_WAITFORRESPONSE = 20,
    ELM_ASYNC_STATE_ISREADYORNOTDEVICE_PROCESSRESPONSE = 21,
    ELM_ASYNC_STATE_ISREADYORNOTDEVICE_SLEEP = 22,
    ELM_ASYNC_STATE_ISREADYORNOTDEVICE_APPLYNEEDEDSETTINGS = 23,
    ELM_ASYNC_STATE_ISREADYORNOTDEVICE_DONE = 24,
    ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS = 25,
    ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATE1 = 26,
    ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATL0 = 27,
    ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATCAF1 = 28,
    ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATH1 = 29,
    ELM_ASYNC_STATE_ESTABLISHELMCONNECTION = 30,
    ELM_ASYNC_STATE_ELMCOMMAND = 31,
    ELM_ASYNC_STATE_ELMCOMMAND_SENT = 32,
    ELM_ASYNC_STATE_ELMCOMMAND_RECEIVED = 33,
    ELM_ASYNC_STATE_WRITESTRING = 34,
    ELM_ASYNC_STATE_WRITESTRING_READBACKECHO = 35,
    ELM_ASYNC_STATE_WRITESTRING_READBACKECHO_RETRY = 36,
    ELM_ASYNC_STATE_WAITFORPROMPT = 37,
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
    bool echoRetryStarted = false;  // the retry's drain has been announced
    PStopwatch promptStopwatch;
    uint32_t promptTimeoutMs = 0;
    char promptEndCharacter = '>';
    // The most the reply may hold, as the blocking wait's buffer for the
    // same read.
    uint32_t promptCapacity = 0;
};

class ObdiiInterfaceElm32x : public ObdiiInterface {
public:
    ObdiiInterfaceElm32x(const PString& adapterName, PDataPort* dataPort);
    explicit ObdiiInterfaceElm32x(const PString& adapterName);
    ~ObdiiInterfaceElm32x() override;

    // Connection life. Without a data port the opening searches every
    // serial port and the Wi-Fi/WLAN adapters first; ALL_OBDII lets the
    // vehicle's protocol be found. Progress goes to the level-1 log and to
    // the client's connection status (event 1: 1 adapter found, 0 not).
    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    // Resets the adapter (ATZ); the data port stays open.
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_CurrentProtocol; }
    // 0 when the adapter answers ATI, else 101.
    ObdiiStatusCode PingInterface() override;
    // Detects the adapter anew and reconnects on the protocol established
    // last; after more than three failures in a row the port is given up
    // and all ports are searched again.
    ObdiiStatusCode ReEstablishVehicleCommunications() override;

    // OBDLink adapters (v1.3 and later) filter in the adapter; the others
    // get the base's answers.
    ObdiiStatusCode AddPassFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddMixedModePassFilter(uint32_t id, uint32_t mask) override;
    ObdiiStatusCode AddFlowControlFilter(uint32_t responseId, uint32_t requestId) override;

    // The stepwise opening: each ContinueOpenConnectionEx takes one short
    // step (reads take only what has arrived) and answers 116 while it
    // goes on; it ends in DONE (109, no adapter answered) or stays in
    // ESTABLISHELMCONNECTION (answer 1, status 116) once an adapter is
    // found, identified and set up. No vehicle protocol is selected.
    bool IsOpenConnectionExSupported() override { return true; }
    ObdiiStatusCode OpenConnectionEx(ObdiiProtocolCode protocol) override;
    ObdiiStatusCode ContinueOpenConnectionEx() override;
    // 107 without a stepwise opening, 116 while one runs, else how it ended.
    ObdiiStatusCode GetOpenConnectionExStatus() override { return m_OpenConnectionExStatus; }
    // "ELM_ASYNC_STATE_..." or "UNKNOWN ELM CONNECTION STATE!!!".
    static const PChar* Elm32xGetAsyncStateName(uint32_t state);

    // The opening in its steps. Status results: 0 or the failure's code.
    ObdiiStatusCode Elm32xOpenConnection(ObdiiProtocolCode protocol);
    // 0 with the adapter's port as the data port, 109 when none answered.
    ObdiiStatusCode SearchForElmInterface();
    ObdiiStatusCode Elm32xEstablishElmConnection(ObdiiProtocolCode protocol);
    ObdiiStatusCode ConnectOnSpecificProtocol(ObdiiProtocolCode protocol);
    // The bus initialisations; the protocol is only logged.
    bool Elm32xPerformManualBusInit(ObdiiProtocolCode protocol);
    bool Elm32xManualBusInitTryAllProtocols(ObdiiProtocolCode protocol);
    bool Elm32xPerformBusInit(ObdiiProtocolCode protocol);
    // The protocol the adapter connected on; 0 when unknown.
    ObdiiProtocolCode Elm32xGetProtocolTypeFromCar();
    // ELM323: ISO 9141 or ISO 14230 from the header of a reply; 0 when none.
    ObdiiProtocolCode Elm32xIsItIsoOrKwp();
    // Members back to their initial values; the port stays.
    ObdiiStatusCode Elm32xCloseConnection();

    // OBDLink filter commands; true when the adapter took them.
    bool OBDLinkApplyDefaultFilters();
    bool OBDLinkAddPassFilter(const PArrayUint8& pattern, const PArrayUint8& mask);
    bool OBDLinkAddFlowControlFilter(const PArrayUint8& pattern, const PArrayUint8& mask);
    bool OBDLinkAddFlowControl11BitIdPair(uint32_t transmitId, uint32_t receiveId);

    // The PLX Kiwi WiFi carries a PLX sensor stream (iMFD) beside OBD-II;
    // the PLX aux input switches between the two. Both switches act only on
    // a connection found on the PLX Kiwi WiFi endpoint; no OBD-II message
    // goes either way in iMFD mode.
    void SwitchToImfdMode();
    void SwitchToObdMode();
    bool IsConnectedThroughPlxKiwiWifi() const { return m_PlxKiwiWifi; }
    bool IsImfdModeActive() const { return m_ImfdMode; }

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
    // The reply up to the prompt contains "OK". An ST command's reply goes
    // through TakeStCommandReply.
    bool SendCommandExpectOk(const char* command, uint32_t timeoutMs);
    // The reply of an ST command: true for "OK". A "?" to the first ST
    // command sent after an OBDLink identification means the chip only
    // borrowed the STN identity: from then on it is the plain chip its ATI
    // reply names, on the same connection, and the command has failed.
    bool TakeStCommandReply(const char* reply);
    // The chip's answer to a command it does not know.
    static bool IsUnknownCommandReply(const char* reply);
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
    uint32_t GetReconnectFailures() const { return m_ReconnectFailures; }
    ObdiiProtocolCode GetEstablishedProtocol() const { return m_EstablishedProtocol; }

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

    // The prompt ends every answer: before it the reply is on its way,
    // after it nothing more comes until the next command. Complete only
    // when the exchange itself read the prompt (not after a command whose
    // answer nobody has read yet).
    bool IsReplyComplete() const override;
    bool IsReplyPending() const override;

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;
    // Reads the rest of a request whose prompt has not come yet, queueing
    // late replies; gives up after "OBD-II Response Timeout".
    void DoWaitForPrompt();
    // Forgets the header set, an outstanding prompt and unfinished CAN
    // messages: a new connection starts from these.
    void ClearExchangeState();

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
    // The ATI reply of the last identification.
    PByteString m_Identification;
    // An ST command has been taken since the last identification.
    bool m_StCommandTaken = false;
    // 0: not detected, or a network port.
    uint32_t m_DetectedBaudRate;
    bool m_ReadyOrNotDevice;
    bool m_ResponseCountSupported;
    bool m_PlxKiwiWifi;
    bool m_ImfdMode;
    uint32_t m_ReconnectFailures;
    ObdiiProtocolCode m_EstablishedProtocol;
    bool m_AwaitingPrompt;
    // The exchange read the prompt ending the last command's answer; any
    // command written since clears it.
    bool m_PromptRead = false;
    ObdiiCanFrameHelper m_CanFrameHelper;
    // PASS_MIXEDMODE filters in force, kept in step.
    PArrayUint32 m_MixedModeFilterIds;
    PArrayUint32 m_MixedModeFilterMasks;
    ObdiiStatusCode m_OpenConnectionExStatus;
    ObdiiElm32xAsyncContext* m_OpenConnectionExContext;

private:
    // Type, brand, version and description from the ATI reply and, for the
    // STN chips, the STI reply (empty when not asked). False when no brand
    // matches.
    bool Elm32xClassifyElm(const char* ati, const char* sti);
    // The reply begins with the enforced maker text (empty matches nothing).
    static bool BeginsWithMakerText(const char* reply, const PString& text);
    // The data-port flags of the session (asynchronous I/O off or not).
    uint32_t DataPortFlags() const;
    // Reports to the client whether an adapter answered.
    void ReportAdapterFound(bool found);

    // The stepwise opening's stack of states and its sub-sequences.
    uint32_t AsyncState() const;
    void AsyncSetState(uint32_t state);
    void AsyncPush(uint32_t state, uint32_t returnState);
    void AsyncPop();
    void AsyncPopWith(ObdiiStatusCode result);
    void AsyncCommand(const char* command, uint32_t returnState);
    void AsyncWriteString(const PByteString& text, uint32_t returnState, uint32_t timeoutMs);
    void AsyncWaitForPrompt(uint32_t returnState, uint32_t timeoutMs, char endCharacter, uint32_t capacity);
    // The name the messages show for a listed port.
    PString AsyncShownPortName(uint32_t index) const;
    ObdiiStatusCode AsyncStep(uint32_t state);
    ObdiiStatusCode AsyncEnumDataPorts();
    ObdiiStatusCode AsyncTryNextPort();
    ObdiiStatusCode AsyncOpenDataPort();
    ObdiiStatusCode AsyncDetectBaudRate();
    ObdiiStatusCode AsyncTryNextBaudRate();
    ObdiiStatusCode AsyncDetectionStatus();
    ObdiiStatusCode AsyncGetElmTypeResponse();
    ObdiiStatusCode AsyncEnforceElmType();
    ObdiiStatusCode AsyncEnforceElmTypeResponse();
    ObdiiStatusCode AsyncIsReadyOrNotDevice();
    ObdiiStatusCode AsyncReadyOrNotWait();
    ObdiiStatusCode AsyncReadyOrNotResponse();
    ObdiiStatusCode AsyncReadyOrNotSleep();
    ObdiiStatusCode AsyncApplyAfterLineFeeds();
    ObdiiStatusCode AsyncWriteStringStep();
    ObdiiStatusCode AsyncReadBackEcho();
    ObdiiStatusCode AsyncReadBackEchoRetry();
    ObdiiStatusCode AsyncWaitForPromptStep();

    // WaitForPrompt that also tells how many bytes came at all.
    bool WaitForPromptCounted(char* buffer, uint32_t capacity, uint32_t timeoutMs, char endCharacter,
                              uint32_t* received);
    // ReadByte of the data port; when it fails before its wait is over (a
    // port that is gone fails at once), pauses 1 ms so that a caller
    // looping until its time-out does not spin.
    bool ReadPortByte(uint8_t* byte, uint32_t waitMs);
    // WriteString, then the reply up to the prompt.
    bool Command(const char* command, char* reply, uint32_t capacity, uint32_t timeoutMs);
    // Command for a query that follows the vehicle's answer to the protocol
    // search: slow links (Bluetooth, Wi-Fi) deliver its reply after the
    // command time-out, so a time-out waits once more, up to kLateReplyMs,
    // for the rest of the reply and its prompt.
    bool CommandAllowingLateReply(const char* command, char* reply, uint32_t capacity);
    bool SetSerialRate(uint32_t rate);
    // A setting of the session, or fallback without one or when unreadable.
    double SettingNumber(uint32_t index, double fallback);
    uint32_t SettingUInt32(uint32_t index, uint32_t fallback);

};
