/*
 * Finds an Innovate adapter on USB or Wi-Fi, takes it from its MTS stream through setup mode into
 * the expert mode of one vehicle bus, and exchanges diagnostic messages over it. Opening has a
 * fixed order: DetectInterface or SearchForInterface, then EstablishConnection, which tries
 * candidate protocols until one is set up and, for OBD-II codes, answers Mode $01 PID $00.
 * Afterwards m_Mode decides which commands fit and m_CurrentProtocol picks the framing of messages
 * both ways. Replies and command answers share one port, so sending, pinging and adding CAN
 * filters first drain old replies through FinishReceiveMode. Received records become messages for
 * the base class's receive queue.
 */
#include "obdii/obdiiinterfaceinnovate.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "comm/obdiidataportinnovateusb.h"
#include "comm/pdataport.h"
#include "comm/pdataportsocket.h"
#include "comm/psocket.h"
#include "foundation/pstopwatch.h"
#include "foundation/ptime.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"

namespace {

// Guards g_Settings, which the application may replace while a driver on another thread is reading
// it.
std::mutex g_SettingsLock;
ObdiiInnovateSettings g_Settings;

// Every adapter command of the set-up waits this long for its reply.
const uint32_t kCommandTimeoutMs = 500;
const uint32_t kEnterModeTimeoutMs = 15000;
const uint32_t kPingTimeoutMs = 1000;
const uint32_t kFiveBaudInitTimeoutMs = 10000;
// A K-line bus must have been quiet this long before an init.
const uint32_t kBeforeInitMs = 6000;
const uint64_t kAutoDetectMs = 20000;
// The probe's window is spent in slices of kProbeReadMs, so the loop can look at the queue and at
// the receive mode between reads.
const uint64_t kProbeWindowMs = 5000;
const uint32_t kProbeReadMs = 300;
const uint32_t kEcuTableWindowMs = 500;
const uint32_t kFinishReceiveWindowMs = 500;
const uint32_t kFinishReceiveReadMs = 20;
const uint32_t kReplyBufferSize = 200;
const uint32_t kEcuTableBufferSize = 100;

const uint32_t kWifiPort = 49153;
const uint32_t kWifiConnectTimeoutMs = 10000;
// The new Wi-Fi port's flags as the adapter's search passes them; they set
// none of the flags a port knows.
const uint32_t kWifiPortFlags = 5000;
const uint32_t kWifiPollPauseMs = 1;
const uint32_t kReEstablishAttempts = 3;

// These three are bits of the protocol code itself: the first asks for the Mode $01 PID $00 probe
// after the set-up, the other two choose the K-line init.
const uint32_t kObdiiProtocolFlag = 0x10000;
const uint32_t kSlowInitFlag = 0x20000;
const uint32_t kFastInitFlag = 0x40000;

// The 29-bit identifier of a request to all OBD-II ECUs: 0x33 is the functional target address and
// 0xF1 the tester's. ECUs answer it from identifiers of the form 0x18DAF1xx, xx being their own
// address.
const uint32_t kCanFunctional29 = 0x18DB33F1;
const uint32_t kMaxCanData = 8;
const uint32_t kMaxBusMessage = 30;

const PChar kDashLine[] = u"-------------------------------------------------------------------------------------------"
                          u"---------------------"
                          u"------";

bool IsCanFamily(uint8_t family) { return ObdiiIsIso15765Family(family); }
bool IsJ1850Family(uint8_t family) { return family == kObdiiFamilyJ1850Vpw || family == kObdiiFamilyJ1850Pwm; }
bool IsIsoFamily(uint8_t family) { return family == kObdiiFamilyIso9141 || family == kObdiiFamilyIso14230; }

ObdiiDataPortInnovateUsb* MakeSystemUsbPort() { return new ObdiiDataPortInnovateUsb(0); }

}  // namespace

ObdiiInnovateSettings::ObdiiInnovateSettings()
    // A private address on the network the OT-2 makes of its own.
    : wifiAddress(u"192.168.1.1"),
      wifiPort(kWifiPort),
      makeUsbPort(MakeSystemUsbPort)
{
}

// A search works on the copy it took when it began, so new settings count from the next search on
// and leave a running one alone.
void ObdiiInnovateSetSettings(const ObdiiInnovateSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    g_Settings = settings;
}

// Returns a copy, so the lock is held only for the copying and not for the seconds a search can
// take.
ObdiiInnovateSettings ObdiiInnovateGetSettings()
{
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    return g_Settings;
}

ObdiiInterfaceInnovate::ObdiiInterfaceInnovate(const PString& adapterName)
    : ObdiiInterfaceInnovate(adapterName, nullptr)
{
}

// The fail count and the last protocol get their start values only here. ResetConnectionState
// leaves both alone, so that a reconnect after a close still knows which protocol to ask for.
ObdiiInterfaceInnovate::ObdiiInterfaceInnovate(const PString& adapterName, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort),
      m_Mode(kInnovateModeReset),
      m_FirmwareVersion(0),
      m_InterfaceIdentifier{0, 0, 0, 0, 0},
      m_ReceiveMode(0),
      m_CurrentProtocol(0),
      m_ReEstablishFailCount(0),
      m_LastProtocol(0)
{
    ResetConnectionState();
}

ObdiiInterfaceInnovate::~ObdiiInterfaceInnovate() = default;

// Resets only the driver's own picture of the adapter; nothing is sent. With m_Mode back at reset,
// IsInterfaceConnected reports false until DetectInterface has run again, so EstablishConnection
// cannot succeed straight after this.
void ObdiiInterfaceInnovate::ResetConnectionState()
{
    m_CurrentProtocol = 0;
    m_Mode = kInnovateModeReset;
    m_FirmwareVersion = 0;
    std::memset(m_InterfaceIdentifier, 0, sizeof m_InterfaceIdentifier);
    m_ReceiveMode = 0;
    m_CanFrameHelper.ClearPendingFrames();
    m_EcuTable.RemoveAll();
    m_MixedModeFilterIds.RemoveAll();
    m_MixedModeFilterMasks.RemoveAll();
}

// The caller's start is moved when the clock has gone back. With start 10000 and the clock now at
// 4000, start becomes 4000 and the result is 0, so a 20 s wait runs 20 s from there instead of 26
// s. The caller must pass the same variable each time for this to hold.
uint64_t ObdiiInterfaceInnovate::ElapsedSince(uint64_t& start)
{
    const uint64_t now = GetCurrentTimeMs();
    // A wall clock set back would stretch the wait by as much again.
    if (now < start)
        start = now;
    return now - start;
}

uint32_t ObdiiInterfaceInnovate::GetInterfaceType() { return kObdiiInterfaceTypeInnovate; }

PString& ObdiiInterfaceInnovate::GetName(PString& name)
{
    name = u"Innovate";
    return name;
}

PString& ObdiiInterfaceInnovate::GetDescription(PString& description)
{
    // Before setup mode's header has been read the identifier is empty and the version prints as
    // 0x0000.
    description.Format(u"%s (Version 0x%04x)", Latin1ToWideString(m_InterfaceIdentifier).GetText(), m_FirmwareVersion);
    return description;
}

ObdiiStatusCode ObdiiInterfaceInnovate::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::OpenConnection() ObdiiProtocol = 0x%08x", protocol);
    ObdiiStatusCode result = GetDataPort() ? DetectInterface() : SearchForInterface();
    if (result != kObdiiStatusSuccess)
        return result;
    // Success of either branch above means that a port is set, so the pointer needs no check here.
    GetDataPort()->Flush();
    return EstablishConnection(protocol);
}

ObdiiStatusCode ObdiiInterfaceInnovate::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::CloseConnection()");
    ResetConnectionState();
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection closed successfully!");
    return kObdiiStatusSuccess;
}

bool ObdiiInterfaceInnovate::IsInterfaceConnected()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::IsInterfaceConnected()");
    // Replies still coming for the last request would be taken for the
    // answer.
    FinishReceiveMode();
    bool connected = false;
    // Which ping is sent depends on m_Mode, since setup and expert modes take different commands.
    // The range test relies on the three expert modes being numbered 3 to 5 without a gap; the
    // reset and MTS modes have no ping and count as not connected.
    if (m_Mode == kInnovateModeSetup)
        connected = SetupMode_ClearMyTempDeviceConfiguration(kPingTimeoutMs);
    else if (m_Mode >= kInnovateModeExpertCan && m_Mode <= kInnovateModeExpertIso)
        connected = ExpertMode_DontHangUpOnMe(kPingTimeoutMs);
    else
        ObdiiLogPrint(kObdiiLogDriver, u"IsInterfaceConnected() Not in at least setup mode!");
    ObdiiLogPrint(kObdiiLogDriver, connected ? u"Interface is connected!" : u"Interface is NOT connected!");
    return connected;
}

ObdiiStatusCode ObdiiInterfaceInnovate::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::PingInterface()");
    if (IsInterfaceConnected()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Interface ping successful!");
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Interface ping failed!");
    return kObdiiStatusInterfaceCommFailure;
}

ObdiiStatusCode ObdiiInterfaceInnovate::DetectInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::DetectInterface()");
    // An adapter just found is taken to be streaming. The three steps below depend on their order:
    // the ping works only from setup mode on, so the first step must have changed m_Mode before
    // IsInterfaceConnected is asked.
    m_Mode = kInnovateModeMts;
    if (!MtsMode_EnterSetupMode(kCommandTimeoutMs) || !IsInterfaceConnected() ||
        !SetupMode_GetSetupModeHeader(kCommandTimeoutMs))
        return kObdiiStatusInterfaceCommFailure;
    ObdiiLogTranslated(kObdiiLogError, u"Found %s interface!", Latin1ToWideString(m_InterfaceIdentifier).GetText());
    return kObdiiStatusSuccess;
}

// Leaves a port set only when it returns success. ReEstablishVehicleCommunications relies on this:
// it looks at GetDataPort, not at the status, to tell whether the search found something.
ObdiiStatusCode ObdiiInterfaceInnovate::SearchForInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::SearchForInterface()");
    const PChar* adapter = GetAdapterName().GetText();
    ObdiiLogTranslated(kObdiiLogError, u"Searching for %s interface...", adapter);
    ObdiiLogPrint(kObdiiLogDriver, u"Initiating asynchronous TCP connections to all WiFi/WLAN ports...");
    ObdiiLogPrint(kObdiiLogDriver, u"Initiating asynchronous TCP connections to OT-2...");

    const ObdiiInnovateSettings settings = ObdiiInnovateGetSettings();
    std::vector<PDataPortTCP*> pending;
    // When no port could be made the list stays empty, and the Wi-Fi loop below is skipped.
    if (PDataPortTCP* port =
            OpenTcpDataPortAsync(PSocketAddress(settings.wifiAddress, settings.wifiPort, PSOCKET_ADDRESS_IPV4),
                                 kWifiPortFlags, kWifiConnectTimeoutMs))
        pending.push_back(port);
    // Ports in the list belong to this method, so each way out that leaves connects running has to
    // delete them.
    auto dropPending = [&pending] {
        for (PDataPortTCP* port : pending)
            delete port;
        pending.clear();
    };

    // The USB port is tried while the Wi-Fi connect runs.
    std::unique_ptr<ObdiiDataPortInnovateUsb> usb(settings.makeUsbPort ? settings.makeUsbPort() : nullptr);
    if (usb && usb->Open()) {
        // The port is handed over before the detection because the adapter commands talk through
        // the driver's data port. After release() the unique_ptr holds nothing, so the reset
        // further down cannot delete the port a second time.
        SetDataPort(usb.release());
        if (DetectInterface() == kObdiiStatusSuccess) {
            ObdiiLogTranslated(kObdiiLogError, u"Found %s interface on USB!", adapter);
            dropPending();
            return kObdiiStatusSuccess;
        }
        SetDataPort(nullptr);
    }
    usb.reset();

    ObdiiLogTranslated(kObdiiLogError, u"Checking WiFi/WLAN...");
    size_t next = 0;
    while (!pending.empty()) {
        PSleep(kWifiPollPauseMs);
        // Wraps the index after the last port was polled or the last entry erased: with one port
        // left and next at 1, 1 % 1 gives 0. The loop condition keeps the size above zero. The
        // loop has no deadline of its own and ends once each port has reported its connect
        // finished, whether it succeeded or not.
        next %= pending.size();
        PDataPortTCP* port = pending[next];
        port->PollAsyncConnect();
        if (!port->IsConnectFinished()) {
            ++next;
            continue;
        }
        // Taken off the list before it is used. If it stayed there, dropPending would delete the
        // very port that was just handed to the driver.
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(next));
        if (!port->IsConnected()) {
            delete port;
            continue;
        }
        SetDataPort(port);
        if (DetectInterface() == kObdiiStatusSuccess) {
            ObdiiLogTranslated(kObdiiLogError, u"Found %s interface on WiFi/WLAN!", adapter);
            dropPending();
            return kObdiiStatusSuccess;
        }
        // The port answered the TCP connect but not as an adapter, so it is dropped and the
        // remaining connects get their turn.
        SetDataPort(nullptr);
    }
    return kObdiiStatusInterfaceNotFound;
}

// Needs an adapter already in setup mode or in an expert mode, and can be called again without a
// new detection.
ObdiiStatusCode ObdiiInterfaceInnovate::EstablishConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::EstablishConnection() ObdiiProtocol = 0x%08x", protocol);
    ObdiiInstance* instance = GetInstance();
    const bool connected = IsInterfaceConnected();
    // Told of both outcomes, and before a protocol is tried, so the callback learns about the link
    // to the adapter and not yet about the vehicle.
    if (instance && instance->GetCallbacks())
        instance->GetCallbacks()->ConnectionStatus(1, connected ? 1 : 0);
    if (!connected)
        return kObdiiStatusInterfaceCommFailure;
    ObdiiStatusCode result = TryToConnectWithObdiiProtocol(protocol);
    if (result != kObdiiStatusSuccess)
        return result;
    m_ReEstablishFailCount = 0;
    // Keeps the protocol that worked, not the one asked for. After opening with ALL_OBDII on a
    // J1850 PWM vehicle, a later reconnect asks for J1850 PWM alone and skips the auto-detect.
    m_LastProtocol = GetProtocol();
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection opened successfully!");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceInnovate::ReEstablishVehicleCommunications()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::ReEstablishVehicleCommunications()");
    // Four failed calls bring the count to 4; the fifth finds 4 > 3, drops the port and searches
    // afresh. The new search also puts the adapter into setup mode, which EstablishConnection
    // needs after the close has reset m_Mode.
    if (m_ReEstablishFailCount > kReEstablishAttempts) {
        CloseConnection();
        SetDataPort(nullptr);
        m_ReEstablishFailCount = 0;
    }
    if (!GetDataPort()) {
        ObdiiStatusCode result = SearchForInterface();
        if (!GetDataPort())
            return result;
    }
    ObdiiStatusCode result = EstablishConnection(m_LastProtocol);
    // Only failures with a port in hand are counted. A search that finds nothing returned above,
    // and the next call simply searches again.
    if (result != kObdiiStatusSuccess)
        ++m_ReEstablishFailCount;
    return result;
}

bool ObdiiInterfaceInnovate::IsSupportedObdiiProtocol(ObdiiProtocolCode code)
{
    // Bits 8 to 15 of the code select other pins and must be zero. The OBD-II flag does not trip
    // the test: 0x10000 >> 8 is 0x100, and its low byte is 0.
    if ((code >> 8) & 0xFF) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error: pin switching is not (currently) supported by Innovate interfaces.");
        return false;
    }
    const uint8_t family = ObdiiProtocolFamilyOf(code);
    return IsCanFamily(family) || IsJ1850Family(family) || IsIsoFamily(family);
}

ObdiiStatusCode ObdiiInterfaceInnovate::TryToConnectWithObdiiProtocol(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::TryToConnectWithObdiiProtocol() ObdiiProtocol = 0x%08x",
                  protocol);
    PArrayUint32 list;
    if (ObdiiExpandProtocolList(protocol, list) != 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error adding or expanding special protocol value!!! Failing...");
        return kObdiiStatusInvalidProtocol;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Will try to connect on the following %u protocols:", list.GetCount());
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        ObdiiLogPrint(kObdiiLogDriver, u"%s (0x%08x)", ObdiiProtocolCodeToName(list[i]), list[i]);

    bool anySupported = false;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        anySupported = IsSupportedObdiiProtocol(list[i]) || anySupported;
    if (!anySupported) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error: this protocol is not (currently) supported by Innovate interfaces.");
        return kObdiiStatusProtocolNotSupported;
    }

    // Only the catch-all request is narrowed by what the adapter sees; a particular protocol is
    // tried as asked. If the adapter gives no bus status, the expanded list stays and is tried in
    // full.
    if (protocol == ALL_OBDII)
        AutoDetectObdiiProtocol(list);
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        if (TryToConnectOnProtocol(list[i])) {
            // For a code with the OBD-II flag the probe has set this already. For the others it is
            // set here for the first time, since their set-up sends no vehicle message.
            m_CurrentProtocol = list[i];
            return kObdiiStatusSuccess;
        }
    }
    DropProtocol();
    return kObdiiStatusProtocolDetectFailed;
}

void ObdiiInterfaceInnovate::AutoDetectObdiiProtocol(PArrayUint32& list)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::AutoDetectObdiiProtocol()");
    uint64_t start = GetCurrentTimeMs();
    uint8_t status = kInnovateBusNotConnected;
    bool known = false;
    // The first status the adapter gives ends the loop, even one that says no bus is connected. A
    // query begun just before the 20 s are over may run up to 500 ms past them.
    while (!known && ElapsedSince(start) < kAutoDetectMs)
        known = SetupMode_GetObdiiConnectionStatus(status, kCommandTimeoutMs);
    if (!known)
        return;
    list.RemoveAll();
    switch (status) {
    case kInnovateBusCan:
        list.Add(OBDII_ISO15765_11BIT_500);
        list.Add(OBDII_ISO15765_29BIT_500);
        break;
    case kInnovateBusJ1850Pwm:
        list.Add(OBDII_J1850PWM);
        break;
    case kInnovateBusJ1850Vpw:
        list.Add(OBDII_J1850VPW);
        break;
    case kInnovateBusKwp2000:
        // After the same 6 s pause the fast init waits at most 500 ms for its reply and the slow
        // one 10 s, so trying the fast one first costs less when it is wrong.
        list.Add(OBDII_ISO14230_FAST_INIT);
        list.Add(OBDII_ISO14230_SLOW_INIT);
        break;
    // Takes in not connected and power-down as well as ISO 9141 itself, so the list is never left
    // empty.
    default:
        list.Add(OBDII_ISO9141_SLOW_INIT);
        break;
    }
}

bool ObdiiInterfaceInnovate::TryToConnectOnProtocol(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::TryToConnectOnProtocol() ObdiiProtocol = 0x%08x", code);
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kDashLine);
    ObdiiLogPrint(kObdiiLogDriver, u"Trying to connect on %s...", ObdiiProtocolCodeToName(code));
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kDashLine);
    const uint8_t family = ObdiiProtocolFamilyOf(code);
    bool ready = false;
    if (IsJ1850Family(family)) {
        ready = TryToConnectOnJ1850Protocol(code);
    } else if (IsIsoFamily(family)) {
        ready = TryToConnectOnIsoProtocol(code);
    } else if (IsCanFamily(family)) {
        ready = TryToConnectOnCanProtocol(code);
    } else {
        ObdiiLogPrint(kObdiiLogDriver, u"Unsupported OBD-II protocol!");
        return false;
    }
    // Without the flag there is no standard request to try, and a set-up the adapter accepted
    // counts as connected.
    if (ready && (code & kObdiiProtocolFlag))
        return TryMode01Pid00(code);
    return ready;
}

bool ObdiiInterfaceInnovate::TryToConnectOnCanProtocol(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::TryToConnectOnCanProtocol() ObdiiProtocol = 0x%08x", code);
    const bool extended = ObdiiProtocolFamilyOf(code) == kObdiiFamilyCan29Bit;
    // The order matters for 29-bit buses: building the ECU table opens a pass filter that lets
    // everything through, so it has to come before the filters are cleared. The handshake filters
    // go in last, since clearing them afterwards would undo them.
    if (!Innovate_EnterMode(kInnovateModeExpertCan, kEnterModeTimeoutMs) ||
        !ExpertModeCAN_SetProtocolRate(ObdiiProtocolBaudRate(code), kCommandTimeoutMs) ||
        !ExpertModeCAN_SetVehicleLedState(1, kCommandTimeoutMs) || (extended && !BuildCANObdiiEcuTable(code)) ||
        !ExpertModeCAN_ClearAllPassFilters(kCommandTimeoutMs) ||
        !ExpertModeCAN_ClearAllHandshakeFilters(kCommandTimeoutMs))
        return false;
    if (!extended) {
        // Eight pairs, each ECU answering 8 above the identifier it is addressed by: 0x7E8 with
        // 0x7E0 up to 0x7EF with 0x7E7.
        for (uint32_t ecu = 0x7E8; ecu <= 0x7EF; ++ecu)
            if (!ExpertModeCAN_AddHandshakeFilter(ecu, ecu - 8, kCommandTimeoutMs))
                return false;
        return true;
    }
    // One pair for each ECU that answered. For address 0x10 the ECU sends on 0x18DAF110 and is
    // addressed on 0x18DA00F1 + 0x1000 = 0x18DA10F1.
    for (uint32_t i = 0; i < m_EcuTable.GetCount(); ++i) {
        const uint32_t address = m_EcuTable[i];
        if (!ExpertModeCAN_AddHandshakeFilter(0x18DAF100 + address, 0x18DA00F1 + address * 256, kCommandTimeoutMs))
            return false;
    }
    return true;
}

bool ObdiiInterfaceInnovate::TryToConnectOnJ1850Protocol(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::TryToConnectOnJ1850Protocol() ObdiiProtocol = 0x%08x",
                  code);
    const uint8_t rate = ObdiiProtocolFamilyOf(code) == kObdiiFamilyJ1850Vpw ? 1 : 2;
    // Both filters look at the second header byte only, as the other masks are zero. Mask 0xFE
    // lets 0x6A and 0x6B through, so a reply headed 48 6B 10 passes; the second filter takes
    // messages addressed to the tester, 0xF1.
    return Innovate_EnterMode(kInnovateModeExpertJ1850, kEnterModeTimeoutMs) &&
           ExpertModeJ1850_SetProtocolRate(rate, kCommandTimeoutMs) &&
           ExpertModeJ1850_SetVehicleLedState(1, kCommandTimeoutMs) &&
           ExpertModeJ1850_ClearAllPassFilters(kCommandTimeoutMs) &&
           ExpertModeJ1850_AddPassFilter(0x00, 0x6A, 0x00, 0x00, 0xFE, 0x00, kCommandTimeoutMs) &&
           ExpertModeJ1850_AddPassFilter(0x00, 0xF1, 0x00, 0x00, 0xFF, 0x00, kCommandTimeoutMs);
}

bool ObdiiInterfaceInnovate::TryToConnectOnIsoProtocol(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::TryToConnectOnIsoProtocol() ObdiiProtocol = 0x%08x", code);
    const bool kwp = ObdiiProtocolFamilyOf(code) == kObdiiFamilyIso14230;
    if (!Innovate_EnterMode(kInnovateModeExpertIso, kEnterModeTimeoutMs) ||
        !ExpertModeISO_SetProtocolRate(kwp ? 2 : 1, kCommandTimeoutMs) ||
        !ExpertModeISO_SetVehicleLedState(1, kCommandTimeoutMs))
        return false;
    // The init wakes the bus and comes before the filters; a code with neither flag goes on
    // without one. The quiet time is spent in full for each attempt, which makes K-line protocols
    // the slowest to try.
    if (code & kSlowInitFlag) {
        Sleep(kBeforeInitMs);
        if (!ExpertModeISO_FiveBaudInit(kFiveBaudInitTimeoutMs))
            return false;
    }
    if (code & kFastInitFlag) {
        Sleep(kBeforeInitMs);
        if (!ExpertModeISO_FastInit(kCommandTimeoutMs))
            return false;
    }
    if (!ExpertModeISO_ClearAllPassFilters(kCommandTimeoutMs))
        return false;
    // KWP 2000 replies are told by the top bit of their first header byte: 0x83 & 0x80 is 0x80 and
    // passes, whatever the length bits say. ISO 9141 uses the same 0x6A/0x6B test of the second
    // byte as J1850.
    const bool familyFilter = kwp ? ExpertModeISO_AddPassFilter(0x80, 0x00, 0x00, 0x80, 0x00, 0x00, kCommandTimeoutMs)
                                  : ExpertModeISO_AddPassFilter(0x00, 0x6A, 0x00, 0x00, 0xFE, 0x00, kCommandTimeoutMs);
    return familyFilter && ExpertModeISO_AddPassFilter(0x00, 0xF1, 0x00, 0x00, 0xFF, 0x00, kCommandTimeoutMs);
}

bool ObdiiInterfaceInnovate::BuildCANObdiiEcuTable(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::BuildCANObdiiEcuTable() ObdiiProtocol = 0x%08x", code);
    // A single frame ready for the bus: the PCI byte says 2 data bytes, then come mode 01 and PID
    // 00.
    static const uint8_t kRequest[] = {0x02, 0x01, 0x00};
    // Mask 0 ignores each identifier bit, so this filter matches any frame. It is needed because
    // the ECU addresses are not known yet.
    if (!ExpertModeCAN_AddPassFilter(0, 0, kCommandTimeoutMs) ||
        !ExpertModeCAN_OutputData(code, kCanFunctional29, sizeof kRequest, kRequest, kCommandTimeoutMs))
        return false;
    m_EcuTable.RemoveAll();
    PStopwatch stopwatch;
    stopwatch.Start();
    uint8_t reply[kEcuTableBufferSize];
    // Ends early when the adapter says that the replies are over. The window is checked between
    // reads only, so a read begun near its end can stretch it by up to 500 ms.
    while (stopwatch.GetElapsedMs() < kEcuTableWindowMs && m_ReceiveMode) {
        const uint32_t n = ExpertModeCAN_ReadOutputDataResponse(reply, sizeof reply, kCommandTimeoutMs);
        // Flag, identifier, length, then the PCI byte and 41 00.
        if (n > 8 && reply[5] > 2 && reply[7] == 0x41 && reply[8] == 0x00) {
            // The identifier comes lowest byte first, so 0x18DAF110 arrives as 10 F1 DA 18 and
            // byte 1 is the ECU's address, 0x10. An ECU that answers twice is kept once and so
            // gets one handshake filter.
            const uint32_t address = reply[1];
            if (!m_EcuTable.Find(address, nullptr)) {
                m_EcuTable.Add(address);
                ObdiiLogPrint(kObdiiLogDriver, u"Found CAN OBD-II ECU address: 0x%02x", address);
            }
        }
    }
    if (m_EcuTable.IsEmpty()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Found no CAN OBD-II ECU addresses!");
        return false;
    }
    return true;
}

bool ObdiiInterfaceInnovate::TryMode01Pid00(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::TryMode01Pid00() ObdiiProtocol = 0x%08x", code);
    if (!(code & kObdiiProtocolFlag)) {
        ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() This protocol isn't an OBD-II protocol, and requires no "
                                       u"Mode $01 Pid $00 support. Returning success!");
        return true;
    }
    ObdiiMessage request;
    if (!ObdiiMakeMode01Pid00Request(code, request))
        return false;

    // Messages from an earlier protocol must not be judged as the answer to this probe.
    ClearReceiveQueue();
    // Set before the request goes out, since sending and receiving both choose their framing by
    // it. Each failure below takes it back through DropProtocol.
    m_CurrentProtocol = code;
    if (!RealSendObdiiMessage(request)) {
        ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - Error sending vehicle message!");
        DropProtocol();
        return false;
    }
    ObdiiMessageList& queue = GetReceiveQueue();
    uint64_t start = GetCurrentTimeMs();
    while (m_ReceiveMode && ElapsedSince(start) < kProbeWindowMs) {
        if (!RealReceivePendingObdiiMessages(kProbeReadMs))
            continue;
        // Works from the front of the queue and throws away what does not answer the probe, so a
        // valid reply ends up as the first entry.
        while (queue.GetCount() > 0) {
            // A valid reply stays queued for whoever asks next.
            if (IsValidMode01Pid00MsgReply(code, queue.GetAt(0)))
                return true;
            queue.RemoveAt(0);
        }
    }
    ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - No response!");
    DropProtocol();
    return false;
}

void ObdiiInterfaceInnovate::DropProtocol()
{
    // Without a bus no reply can be read, so no reply can end the receive
    // mode either: left on, every later command would wait it out.
    m_CurrentProtocol = 0;
    m_ReceiveMode = 0;
}

bool ObdiiInterfaceInnovate::IsValidMode01Pid00MsgReply(ObdiiProtocolCode code, const ObdiiMessage& message)
{
    return ObdiiIsValidMode01Pid00Reply(code, message);
}

void ObdiiInterfaceInnovate::FinishReceiveMode()
{
    if (!m_ReceiveMode)
        return;
    // A receive that cannot succeed returns at once: waiting for the end
    // byte around it would only spin.
    const uint8_t family = ObdiiProtocolFamilyOf(m_CurrentProtocol);
    if (!GetDataPort() || !(IsCanFamily(family) || IsJ1850Family(family) || IsIsoFamily(family))) {
        m_ReceiveMode = 0;
        return;
    }
    double timeout = 200;
    ObdiiInstance* instance = GetInstance();
    if (!instance || !instance->GetEnvironment() ||
        instance->GetEnvironment()->GetNumber(6, timeout) != kObdiiStatusSuccess)
        timeout = 200;
    PStopwatch stopwatch;
    stopwatch.Start();
    // What still arrives is delivered as messages, not thrown away. The loop ends when the replies
    // do or after 500 ms; in the second case the receive mode stays on.
    while (m_ReceiveMode && stopwatch.GetElapsedMs() < kFinishReceiveWindowMs) {
        ObdiiLogPrint(kObdiiLogDriver, u"FinishReceiveMode() Waiting for data (%u ms)...\n",
                      static_cast<uint32_t>(timeout));
        RealReceivePendingObdiiMessages(kFinishReceiveReadMs);
    }
}

bool ObdiiInterfaceInnovate::RealSendObdiiMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::RealSendObdiiMessage()");
    // Must come first: late replies to the previous request would otherwise be read as replies to
    // this one.
    FinishReceiveMode();
    const uint8_t family = ObdiiProtocolFamilyOf(m_CurrentProtocol);
    const uint32_t dataLength = message.GetDataLength();
    uint8_t bytes[4 + 256 + 1];
    if (IsCanFamily(family)) {
        const bool mixed = message.IsMixedModeCan();
        // A frame the adapter would cut would reach the vehicle malformed.
        if (dataLength > (mixed ? kMaxCanData : kMaxCanData - 1)) {
            ObdiiLogPrint(kObdiiLogDriver, u"RealSendObdiiMessage() %u data bytes do not fit in one CAN frame!",
                          dataLength);
            return false;
        }
        uint32_t length = 0;
        if (mixed)
            ObdiiLogPrint(kObdiiLogDriver, u"Message is mixed-mode CAN, not adding PCI byte.");
        else
            bytes[length++] = static_cast<uint8_t>(dataLength);
        std::memcpy(bytes + length, message.GetData(), dataLength);
        length += dataLength;
        uint32_t canId = 0;
        // Header bytes come highest first: 18 DB 33 F1 builds up to 0x18DB33F1, and 00 00 07 E0 to
        // 0x7E0.
        for (uint32_t i = 0; i < message.GetHeaderLength(); ++i)
            canId = canId << 8 | message.GetHeaderByte(i);
        return ExpertModeCAN_OutputData(m_CurrentProtocol, canId, length, bytes, kCommandTimeoutMs);
    }
    if (IsJ1850Family(family) || IsIsoFamily(family)) {
        const uint32_t headerLength = message.GetHeaderLength();
        const uint32_t length = headerLength + dataLength;
        // Header and data count together towards the adapter's limit, so a 3-byte header leaves 27
        // bytes for data.
        if (length > kMaxBusMessage) {
            ObdiiLogPrint(kObdiiLogDriver, u"RealSendObdiiMessage() %u bytes do not fit in one bus message!", length);
            return false;
        }
        std::memcpy(bytes, message.GetHeaderBytes(), headerLength);
        std::memcpy(bytes + headerLength, message.GetData(), dataLength);
        return IsJ1850Family(family) ? ExpertModeJ1850_OutputData(m_CurrentProtocol, length, bytes, kCommandTimeoutMs)
                                     : ExpertModeISO_OutputData(m_CurrentProtocol, length, bytes, kCommandTimeoutMs);
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Unsupported protocol!");
    return false;
}

// True means that at least one whole message was delivered, not merely that bytes came. The first
// frame of a long CAN message finishes nothing, so the loop goes on waiting for the rest of
// timeoutMs. Being a do-while, it reads once even with a time-out of 0.
bool ObdiiInterfaceInnovate::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    const uint8_t family = ObdiiProtocolFamilyOf(m_CurrentProtocol);
    PStopwatch stopwatch;
    stopwatch.Start();
    uint32_t delivered = 0;
    uint8_t reply[kReplyBufferSize];
    do {
        // Once something came, only what is already there is taken.
        const uint32_t wait = delivered == 0 ? stopwatch.GetRemainingMs(timeoutMs) : 0;
        uint32_t n;
        if (IsCanFamily(family)) {
            n = ExpertModeCAN_ReadOutputDataResponse(reply, sizeof reply, wait);
            if (n == 0)
                break;
            delivered += ProcessReceivedDataBytesIso15765(reply, n);
        } else if (IsJ1850Family(family) || IsIsoFamily(family)) {
            n = IsJ1850Family(family) ? ExpertModeJ1850_ReadOutputDataResponse(reply, sizeof reply, wait)
                                      : ExpertModeISO_ReadOutputDataResponse(reply, sizeof reply, wait);
            if (n == 0)
                break;
            delivered += ProcessReceivedDataBytes(reply);
        } else {
            ObdiiLogPrint(kObdiiLogDriver, u"Unsupported protocol!");
            return false;
        }
    } while (stopwatch.GetElapsedMs() < timeoutMs && m_ReceiveMode);
    return delivered > 0;
}

uint32_t ObdiiInterfaceInnovate::ProcessReceivedDataBytes(const uint8_t* bytes)
{
    const uint32_t length = bytes[0];
    // At most three bytes are header. A length of 6 gives 3 header and 3 data bytes; a length of 2
    // gives a 2-byte header and no data. The length byte is taken as it stands, so the caller must
    // pass a complete reply.
    const uint32_t headerLength = length < 3 ? length : 3;
    ObdiiMessage message;
    message.SetHeaderBytes(headerLength, bytes + 1);
    if (length > headerLength)
        message.SetData(length - headerLength, bytes + 1 + headerLength);
    message.SetTimeStamp(GetCurrentTimeMs());
    message.SetProtocol(m_CurrentProtocol);
    OnMessageReceived(message);
    return 1;
}

uint32_t ObdiiInterfaceInnovate::ProcessReceivedDataBytesIso15765(const uint8_t* bytes, uint32_t length)
{
    // Flag, four identifier bytes and the length make 6 bytes; with fewer, the subtraction below
    // would wrap around.
    if (length < 6)
        return 0;
    // The identifier comes least significant first.
    uint8_t frame[4 + 255];
    for (uint32_t i = 0; i < 4; ++i)
        frame[i] = bytes[4 - i];
    uint32_t dataLength = bytes[5];
    // The shorter of the announced and the received length wins: a record of 11 bytes that
    // announces 8 data bytes yields 11 - 6 = 5. The length is one byte, so at most 255 bytes are
    // copied, which the frame buffer holds after the identifier.
    if (dataLength > length - 6)
        dataLength = length - 6;
    std::memcpy(frame + 4, bytes + 6, dataLength);
    if (IsMixedModeCanFrame(bytes, length)) {
        // Raw frames the diagnostic system reads itself: the PCI byte stays.
        ObdiiLogPrint(kObdiiLogDriver, u"Received mixed-mode CAN frame.");
        ObdiiMessage message;
        message.SetHeaderBytes(4, frame);
        message.SetData(dataLength, frame + 4);
        message.SetTimeStamp(GetCurrentTimeMs());
        message.SetProtocol(m_CurrentProtocol);
        message.SetMixedModeCan(true);
        OnMessageReceived(message);
        return 1;
    }
    OBDII_CAN_FRAME canFrame;
    if (!ObdiiFillCanFrame(frame, 4 + dataLength, 4, canFrame))
        return 0;
    // Gives 0 as long as the frame only adds to an unfinished message; the receive loop then keeps
    // waiting.
    return m_CanFrameHelper.ProcessCanFrame(canFrame, this);
}

bool ObdiiInterfaceInnovate::IsMixedModeCanFrame(const uint8_t* bytes, uint32_t length)
{
    if (ObdiiProtocolFamilyOf(m_CurrentProtocol) != kObdiiFamilyCan11Bit || length <= 5)
        return false;
    const uint32_t id = uint32_t(bytes[4]) << 24 | uint32_t(bytes[3]) << 16 | uint32_t(bytes[2]) << 8 | bytes[1];
    // A filter for 0x500 with mask 0x7F0 takes 0x500 to 0x50F, as 0x50A & 0x7F0 is 0x500. An
    // identifier with bits outside its mask, such as 0x505 with 0x7F0, matches nothing here, and
    // those frames go to the ISO 15765 joining instead.
    for (uint32_t i = 0; i < m_MixedModeFilterIds.GetCount() && i < m_MixedModeFilterMasks.GetCount(); ++i)
        if ((id & m_MixedModeFilterMasks[i]) == m_MixedModeFilterIds[i])
            return true;
    return false;
}

ObdiiStatusCode ObdiiInterfaceInnovate::AddPassFilter(uint32_t, uint32_t second)
{
    if (IsCanFamily(ObdiiProtocolFamilyOf(m_CurrentProtocol)))
        return kObdiiStatusInvalidProtocol;
    // Nothing is sent: the J1850 and ISO set-ups have already given the adapter a filter for 0xF1,
    // and no other address can be added.
    return second == 0xF1 ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
}

ObdiiStatusCode ObdiiInterfaceInnovate::AddMixedModePassFilter(uint32_t id, uint32_t mask)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::AddMixedModePassFilter() Id = 0x%X Mask = 0x%X", id, mask);
    if (!IsCanFamily(ObdiiProtocolFamilyOf(m_CurrentProtocol)))
        return kObdiiStatusInvalidProtocol;
    int index = 0;
    // One mask per identifier: asking again for the same pair succeeds without a command, and
    // another mask for a known identifier is refused.
    if (m_MixedModeFilterIds.Find(id, &index))
        return m_MixedModeFilterMasks[uint32_t(index)] == mask ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
    FinishReceiveMode();
    if (!ExpertModeCAN_AddPassFilter(id, mask, kCommandTimeoutMs))
        return kObdiiStatusInvalidMessageFilter;
    // Recorded only once the adapter has taken the filter, and always in both lists together,
    // since an identifier and its mask are matched by index.
    m_MixedModeFilterIds.Add(id);
    m_MixedModeFilterMasks.Add(mask);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceInnovate::AddFlowControlFilter(uint32_t ecuId, uint32_t testerId)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::AddFlowControlFilter() EcuId = 0x%X TesterId = 0x%X",
                  ecuId, testerId);
    const uint8_t family = ObdiiProtocolFamilyOf(m_CurrentProtocol);
    if (!IsCanFamily(family))
        return kObdiiStatusInvalidProtocol;
    // The set-up gave the adapter the standard 11-bit pairs already.
    if (family == kObdiiFamilyCan11Bit && ecuId == testerId + 8 && ecuId >= 0x7E8 && ecuId <= 0x7EF)
        return kObdiiStatusSuccess;
    // Other pairs, 29-bit ones included, are sent without being remembered here, so a repeated
    // call sends the filter again. Pending replies are drained first so that they are not read as
    // the command's answer.
    FinishReceiveMode();
    return ExpertModeCAN_AddHandshakeFilter(ecuId, testerId, kCommandTimeoutMs) ? kObdiiStatusSuccess
                                                                                : kObdiiStatusInvalidMessageFilter;
}

ObdiiStatusCode ObdiiInterfaceInnovate::GetLastMTSDataPacket(uint32_t& packetNumber, PArrayUint8& bytes,
                                                             uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::GetLastMTSDataPacket() Timeout = %u", timeoutMs);
    FinishReceiveMode();
    if (m_Mode < kInnovateModeExpertCan || m_Mode > kInnovateModeExpertIso)
        return kObdiiStatusInvalidProtocol;
    // The outputs are cleared only after the mode check, so a call outside the expert modes leaves
    // them untouched. The list has to be emptied because the command appends to it.
    packetNumber = 0;
    bytes.RemoveAll();
    return ExpertMode_GetLastMTSDataPacket(packetNumber, bytes, timeoutMs) ? kObdiiStatusSuccess
                                                                           : kObdiiStatusInterfaceCommFailure;
}
