#pragma once
// The driver of SAE J2534 pass-thru devices. It owns no data port: every
// byte to and from the vehicle goes through the device vendor's pass-thru
// library, a shared library that the device's installer registered in the
// key store (obdii/obdiij2534registry.h) or that setting 15 "J2534 Driver
// Path" names. The driver finds the installed devices and lets the client
// choose one, loads the library and binds its entry points for API version
// 02.02 or 04.04, opens the device, starts a channel on the first protocol
// the vehicle answers, sets the message filters of the channel and moves
// OBD-II messages through it.
//
// Like every driver it runs on the thread that calls the session, under the
// session's lock, and takes no lock of its own. Pass-thru calls block that
// thread for their time-outs; the protocol probe and the CAN ECU scan wait
// up to about 500 ms each, measured on the wait clock (monotonic unless a
// test puts its own in), and a failed 5-baud init pauses 5 s through the
// base's sleep function.
//
// The library's records are the published ones, unsigned long fields
// included: the driver's 32-bit ids and values widen into the calls, and an
// id or count that comes back above 32 bits fails its step.

#include <cstdint>
#include <memory>

#include "foundation/parray.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiij2534api.h"
#include "obdii/platform/psharedlibrary.h"

// The bound pass-thru functions: all null while nothing is bound. Three
// entry points differ between the API versions; both pointers are kept and
// the one of the bound version is called.
struct ObdiiJ2534EntryPoints {
    PassThruOpenFunction PassThruOpen = nullptr;
    PassThruCloseFunction PassThruClose = nullptr;
    PassThruConnect0202Function PassThruConnect0202 = nullptr;
    PassThruConnect0404Function PassThruConnect0404 = nullptr;
    PassThruSetProgrammingVoltage0202Function PassThruSetProgrammingVoltage0202 = nullptr;
    PassThruSetProgrammingVoltage0404Function PassThruSetProgrammingVoltage0404 = nullptr;
    PassThruReadVersion0202Function PassThruReadVersion0202 = nullptr;
    PassThruReadVersion0404Function PassThruReadVersion0404 = nullptr;
    PassThruDisconnectFunction PassThruDisconnect = nullptr;
    PassThruReadMsgsFunction PassThruReadMsgs = nullptr;
    PassThruWriteMsgsFunction PassThruWriteMsgs = nullptr;
    PassThruStartPeriodicMsgFunction PassThruStartPeriodicMsg = nullptr;
    PassThruStopPeriodicMsgFunction PassThruStopPeriodicMsg = nullptr;
    PassThruStartMsgFilterFunction PassThruStartMsgFilter = nullptr;
    PassThruStopMsgFilterFunction PassThruStopMsgFilter = nullptr;
    PassThruGetLastErrorFunction PassThruGetLastError = nullptr;
    PassThruIoctlFunction PassThruIoctl = nullptr;
};

class ObdiiInterfaceJ2534 : public ObdiiInterface {
public:
    explicit ObdiiInterfaceJ2534(const PString& adapterName);
    // Resets the binding (the library is unloaded).
    ~ObdiiInterfaceJ2534() override;

    // Slots of the base.
    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override;
    ObdiiStatusCode PingInterface() override;
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override;
    PString& GetName(PString& name) override;
    // The display name of the chosen device; empty for a configured path.
    PString& GetDescription(PString& description) override;
    ObdiiStatusCode GetBatteryVoltage(double& volts) override;
    ObdiiStatusCode AddMixedModePassFilter(uint32_t id, uint32_t mask) override;
    ObdiiStatusCode AddFlowControlFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddFlowControlExtendedAddressFilter(uint64_t pattern, uint64_t flow) override;

    // Library binding. The Win32 names are the operations' own; on this
    // system they load shared libraries.
    // An empty path lets the client choose among the registered devices; a
    // configured path binds as 04.04 without a device name.
    bool LoadJ2534Library(const PString& path);
    bool EnumJ2534DevicesAndLoadDllWin32();
    // Loads and binds for the current API version. A path that is not
    // trusted (see obdii/platform/psharedlibrary.h) is not loaded.
    bool LoadJ2534DllWin32(const PString& path);
    // A library that failed to load or bind: unbound and unloaded, and the
    // library and the reason kept as the connection's failure text.
    void RefuseJ2534Library(const PString& path, const PString& reason);
    bool UnloadJ2534DllWin32();
    void ResetJ2534Binding();

    // The device.
    bool OpenJ2534Device();
    bool CloseJ2534Device();
    bool ReadJ2534Version();
    // PassThruIoctl with exactly these arguments: the channel id as the
    // handle for channel-level calls, the device id for device-level ones.
    bool IoctlJ2534(uint32_t handle, uint32_t ioctlId, void* input, void* output);
    // The standard's text of a return code, translated.
    static PString GetJ2534ErrorText(long code);
    // "Error code" and the description: the library's own last-error text
    // for ERR_FAILED, the standard's text otherwise.
    void LogJ2534Error(uint32_t level, long code);

    // Channels and protocols.
    static bool IsSupportedObdiiProtocol(ObdiiProtocolCode code);
    static const PChar* GetJ2534ProtocolName(uint32_t protocolId);
    // ProtocolID, Flags, BaudRate and J1962 pins of a protocol code; a
    // ProtocolID of 0 when the code cannot be connected.
    static void GetJ2534ChannelParameters(ObdiiProtocolCode code, uint32_t& protocolId, uint32_t& flags,
                                          uint32_t& baudRate, uint32_t& pins);
    ObdiiStatusCode TryToConnectWithObdiiProtocol(ObdiiProtocolCode protocol);
    bool TryToConnectOnProtocol(ObdiiProtocolCode code);
    bool ConnectJ2534Device(uint32_t protocolId, uint32_t flags, uint32_t baudRate, uint32_t pins);
    bool DisconnectJ2534Device();
    bool BuildCANObdiiEcuTable(uint32_t protocolId, uint32_t flags, uint32_t baudRate, uint32_t pins);
    bool DoProtocolSpecificInit(uint32_t protocolId, ObdiiProtocolCode code);
    bool IoctlJ2534FiveBaudInit(uint32_t protocolId, ObdiiProtocolCode code);
    bool IoctlJ2534FastInit(uint32_t protocolId);
    bool DoJ1850PWMInit(uint32_t protocolId);
    bool DoSubaruSSMInit(uint32_t protocolId);
    bool SendJ2534Mode01Pid00Msg(uint32_t protocolId, ObdiiProtocolCode code);
    bool GetMode01Pid00Msg(PASSTHRU_MSG& message, uint32_t protocolId);
    bool IsValidMode01Pid00MsgReply(const PASSTHRU_MSG& message, uint32_t protocolId);

    // Ioctls on the channel (the battery voltage on the device).
    bool IoctlJ2534ClearTxBuffer();
    bool IoctlJ2534ClearRxBuffer();
    bool IoctlJ2534ClearMsgFilters();
    bool IoctlJ2534SetConfig_NodeAddress(uint32_t address);
    bool IoctlJ2534SetConfig_P1_MAX(uint32_t value);
    bool IoctlJ2534SetConfig_P3_MIN(uint32_t value);
    bool IoctlJ2534SetConfig_P4_MIN(uint32_t value);
    bool IoctlJ2534SetConfigJ1962Pins(uint32_t pins);
    bool IoctlJ2534SetConfigCanMixedFormat(uint32_t value);
    // Disconnects the channel when the device refuses.
    bool IoctlJ2534AddToFunctMsgLookupTable(uint8_t address);
    bool ConfigureTempDAQ();
    // volts may be null.
    bool IoctlJ2534ReadVBatt(double* volts);

    // Filters.
    bool StartJ2534MsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl,
                             uint32_t* filterId, bool rawCan, bool extendedAddress);
    bool StopJ2534MsgFilter(uint32_t filterId);
    bool ApplyJ2534MessageFilters(uint32_t protocolId);
    bool ReapplyJ2534MessageFilters(uint32_t protocolId);
    // The raw CAN ProtocolID beside an ISO 15765 one (0 for any other).
    static uint32_t GetJ2534RawCanProtocolId(uint32_t protocolId);

    // Messages. A time-out of 0 never waits.
    bool WriteJ2534Msg(PASSTHRU_MSG& message, uint32_t timeoutMs);
    bool ReadJ2534Msg(PASSTHRU_MSG& message, uint32_t timeoutMs, bool returnIndications);
    bool ReadMultipleJ2534Msgs(PASSTHRU_MSG* messages, uint32_t& count, uint32_t timeoutMs, bool returnIndications);
    static bool IsJ2534Indication(const PASSTHRU_MSG& message);
    // The record at level 7, when the debug level is 7 or more.
    static void DumpPassThruMsg(const PASSTHRU_MSG* message);

    // State, for the J2534 input parameters and for tests.
    uint32_t GetJ2534ApiVersion() const { return m_J2534ApiVersion; }
    uint32_t GetJ2534DeviceId() const { return m_J2534DeviceId; }
    uint32_t GetJ2534ChannelId() const { return m_J2534ChannelId; }
    uint32_t GetJ2534Protocol() const { return m_J2534Protocol; }
    uint32_t GetJ2534ConnectFlags() const { return m_J2534ConnectFlags; }
    uint32_t GetJ2534BaudRate() const { return m_J2534BaudRate; }
    uint32_t GetJ2534CanMixedFormat() const { return m_J2534CanMixedFormat; }
    const PString& GetJ2534LibraryPath() const { return m_J2534LibraryPath; }
    const ObdiiJ2534EntryPoints& GetJ2534EntryPoints() const { return m_EntryPoints; }
    bool IsJ2534LibraryLoaded() const { return m_J2534Library.IsLoaded(); }
    const PArrayUint32& GetCanObdiiEcuTable() const { return m_CanObdiiEcuTable; }
    const PArrayUint32& GetFlowFilterFirstValues() const { return m_FlowFilterFirst; }
    const PArrayUint32& GetFlowFilterSecondValues() const { return m_FlowFilterSecond; }
    const PArrayUint64& GetExtendedFlowFilterPatterns() const { return m_ExtendedFilterPatterns; }
    const PArrayUint64& GetExtendedFlowFilterFlows() const { return m_ExtendedFilterFlows; }
    const PArrayUint32& GetRawPassFilterIds() const { return m_RawPassFilterIds; }
    const PArrayUint32& GetRawPassFilterMasks() const { return m_RawPassFilterMasks; }

    // The clock the probe and scan waits are measured on; null restores
    // the monotonic clock.
    void SetWaitClock(PStopwatch::Clock clock);

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

private:
    bool IsIso15765Channel() const;
    bool IsCan29BitChannel() const { return (m_J2534ConnectFlags & CAN_29BIT_ID) != 0; }
    // CAN_29BIT_ID of the connect flags plus ISO15765_FRAME_PAD.
    unsigned long IsoTxFlags() const;
    // One SET_CONFIG parameter on the channel.
    bool SetConfig(unsigned long parameter, unsigned long value);
    // The texts of a SET_CONFIG operation around SetConfig.
    bool SetConfigLogged(unsigned long parameter, uint32_t value, const PChar* before, const PChar* failed,
                         const PChar* succeeded);
    // The three texts of PassThruReadVersion, zeroed.
    struct J2534VersionTexts {
        char firmware[PASSTHRU_VERSION_TEXT_SIZE] = {};
        char library[PASSTHRU_VERSION_TEXT_SIZE] = {};
        char api[PASSTHRU_VERSION_TEXT_SIZE] = {};
    };
    // PassThruReadVersion of the bound version; logs the call by its name.
    long CallReadVersion(J2534VersionTexts& texts, const PChar* callName);
    // Records a filter the device accepted.
    void RecordJ2534MsgFilter(uint32_t filterType, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern,
                              const PASSTHRU_MSG* flowControl, bool rawCan, bool extendedAddress);
    // Sets the standard pass filters of J1850, ISO 9141 and ISO 14230
    // (result: all set); false for a protocol that has none.
    bool SetStandardPassFilters(uint32_t protocolId, bool& result);
    bool SetIso15765PassFilter0202();
    // 11-bit: (response id, request id); 29-bit: (ECU, tester).
    bool SetFlowControlFilter(uint32_t protocolId, uint32_t first, uint32_t second);
    bool SetExtendedFlowControlFilter(uint32_t protocolId, uint64_t pattern, uint64_t flow);
    bool SetRawPassFilter(uint32_t protocolId, uint32_t id, uint32_t mask);
    // Forgets every recorded filter and the mixed format.
    void ForgetJ2534Filters();
    // Zeroes the J2534 protocol, connect flags and baud rate.
    void ClearChannelParameters();
    bool ClearBuffers();

    // Binding.
    ObdiiJ2534EntryPoints m_EntryPoints;
    PString m_J2534LibraryPath;
    PString m_J2534DeviceName;
    PSharedLibrary m_J2534Library;
    uint32_t m_J2534ApiVersion;
    uint32_t m_J2534DeviceId;

    // Channel.
    uint32_t m_J2534ChannelId;
    uint32_t m_J2534Protocol;
    uint32_t m_J2534ConnectFlags;
    uint32_t m_J2534BaudRate;
    uint32_t m_J2534CanMixedFormat;
    PArrayUint32 m_CanObdiiEcuTable;
    ObdiiProtocolCode m_ObdiiProtocol;

    // Recorded filters: flow-control pairs (11-bit: response id, request
    // id; 29-bit: ECU, tester), extended-address flow-control pairs as
    // 40-bit values, and the mixed-mode raw pass filters (id, mask).
    PArrayUint32 m_FlowFilterFirst;
    PArrayUint32 m_FlowFilterSecond;
    PArrayUint64 m_ExtendedFilterPatterns;
    PArrayUint64 m_ExtendedFilterFlows;
    PArrayUint32 m_RawPassFilterIds;
    PArrayUint32 m_RawPassFilterMasks;

    PStopwatch::Clock m_WaitClock;
    // The receive path's batch of records and the message it fills, kept
    // so that a burst costs no allocation.
    std::unique_ptr<PASSTHRU_MSG[]> m_ReceiveBatch;
    ObdiiMessage m_ReceivedMessage;
};
