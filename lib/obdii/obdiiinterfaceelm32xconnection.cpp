// Connection life of the ELM driver: finding the adapter (every serial port,
// then the Wi-Fi/WLAN adapters whose connects were started first), bringing
// it to a known state, selecting the vehicle's protocol or letting the
// adapter find it, the OBDLink filters, closing, pinging the adapter,
// re-establishing a lost connection and the PLX Kiwi's iMFD switch.
//
// The bus initialisations block the calling thread for long: up to 20 s per
// automatic attempt, about 6 s per protocol of the manual search.

#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/pdataport.h"
#include "comm/pdataportsocket.h"
#include "comm/psocket.h"
#include "foundation/ptime.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiiinterfaceelm32xcommon.h"

using namespace elm32x;

namespace {

// Pause before each look at one pending Wi-Fi connect, so that the wait loop does not spin while
// nothing has finished.
const uint32_t kWifiPollPauseMs = 1;
// Limit for one protocol of the manual search. It is shorter than kBusInitReplyMs because the
// adapter has been told which protocol to use and tries just that one.
const uint32_t kManualInitReplyMs = 6000;
// Limit for one automatic attempt, in which the adapter may have to go through several protocols
// by itself before it answers.
const uint32_t kBusInitReplyMs = 20000;
// Waited once per automatic search, after the second attempt was answered with an error.
const uint32_t kBusInitRetryPauseMs = 6000;
const int kBusInitAttempts = 3;
// Reconnects that may fail in a row before the port is given up.
const uint32_t kReconnectFailuresBeforeSearch = 3;
// Buffer size for the reply to the 0100 request that starts a bus initialisation. It is larger
// than kCommandReplyCapacity because the adapter may print progress text before the data.
const uint32_t kBusInitReplyCapacity = 250;

// Bits of a protocol code (see obdiiprotocolcode.h).
const uint32_t kSlowInitBit = 0x20000;
// With this bit a protocol code asks for the fast initialisation. ISO 9141 refuses it. For ISO
// 14230 either init bit keeps the bus initialisation from being bypassed.
const uint32_t kFastInitBit = 0x40000;

// Indexed by the same number as wifiEndpoints in the settings, so both must keep the same order.
// An endpoint added without its line here would leave a null pointer that is handed to the log
// call.
const PChar* const kWifiLogLines[kElmWifiEndpointCount] = {
    u"Initiating asynchronous TCP connections to ElmCanWLAN...",
    u"Initiating asynchronous TCP connections to ElmCanIIWLAN...",
    u"Initiating asynchronous TCP connections to PLXKiwiWiFi...",
    u"Initiating asynchronous TCP connections to CJ4WIM...",
    u"Initiating asynchronous TCP connections to OBDLink WiFi...",
};

// The adapter's protocol numbers and the codes they stand for.
struct ElmProtocol {
    // The number that Elm327TryProtocol takes and that the adapter's protocol description is
    // compared with.
    uint32_t number;
    ObdiiProtocolCode code;
    // Handed to ObdiiLogPrint as the format itself, so a percent sign in it would have to be
    // doubled.
    const PChar* log;
};
// Searched by number, not by position. Zero has no row, so a description that yields 0 ends as an
// unknown protocol.
const ElmProtocol kElmProtocols[] = {
    {1, OBDII_J1850PWM, u"ELM327 protocol type PWM\n"},
    {2, OBDII_J1850VPW, u"ELM327 protocol type VPW\n"},
    {3, OBDII_ISO9141_SLOW_INIT, u"ELM327 protocol type ISO9141\n"},
    {4, OBDII_ISO14230_SLOW_INIT, u"ELM327 protocol type ISO14230 (Slow Init)\n"},
    {5, OBDII_ISO14230_FAST_INIT, u"ELM327 protocol type ISO14230 (Fast Init)\n"},
    {6, OBDII_ISO15765_11BIT_500, u"ELM327 protocol type CAN 11-bit (500Kbps)\n"},
    {7, OBDII_ISO15765_29BIT_500, u"ELM327 protocol type CAN 29-bit (500Kbps)\n"},
    {8, OBDII_ISO15765_11BIT_250, u"ELM327 protocol type CAN 11-bit (250Kbps)\n"},
    {9, OBDII_ISO15765_29BIT_250, u"ELM327 protocol type CAN 29-bit (250Kbps)\n"},
};

// One step of the manual bus initialisation.
enum : uint32_t {
    // The value is an adapter protocol number from kElmProtocols.
    kActionTryProtocol = 1,
    // The value is a pause in milliseconds.
    kActionSleep = 2,
    // Keeps room at the head of the list. The row is skipped without a log line unless the search
    // overwrites its copy with a CAN row.
    kActionPlaceholder = 3,
};
struct ManualInitAction {
    uint32_t kind;
    // Its meaning depends on kind: a protocol number, a pause in milliseconds, or unused for a
    // placeholder.
    uint32_t value;
    const PChar* text;
};
// Tried from top to bottom until one protocol answers. If all fail, the nine tries may take 9 x 6
// s, and the pauses add 7 s, about 61 s plus the commands. With both placeholders filled it is
// eleven tries, about 73 s. kCanFirstRows holds positions in this table, so a row added or removed
// above the CAN rows means changing those numbers too.
const ManualInitAction kManualInitActions[] = {
    {kActionPlaceholder, 0, u"11-bit CAN Placeholder"},
    {kActionPlaceholder, 0, u"29-bit CAN Placeholder"},
    {kActionTryProtocol, 2, u"Trying J1850-VPW"},
    {kActionTryProtocol, 1, u"Trying J1850-PWM"},
    {kActionTryProtocol, 3, u"Trying ISO-9141"},
    {kActionSleep, 5000, u"Delaying for five seconds"},
    {kActionTryProtocol, 4, u"Trying ISO-14230 (Slow)"},
    {kActionSleep, 1000, u"Delaying for one second"},
    {kActionTryProtocol, 5, u"Trying ISO-14230 (Fast)"},
    {kActionSleep, 1000, u"Delaying for one second"},
    {kActionTryProtocol, 6, u"Trying CAN (11-bit 500Kbps)"},
    {kActionTryProtocol, 7, u"Trying CAN (29-bit 500Kbps)"},
    {kActionTryProtocol, 8, u"Trying CAN (11-bit 250Kbps)"},
    {kActionTryProtocol, 9, u"Trying CAN (29-bit 250Kbps)"},
};
// Sizes the working copy, which the search fills with memcpy, so copy and table grow together.
const uint32_t kManualInitActionCount = sizeof kManualInitActions / sizeof kManualInitActions[0];
// The rows whose copies go first where 500 kbit/s CAN is likely.
const uint32_t kCanFirstRows[] = {10, 11};

// Pads the ERR94 log lines so that they stand out. A count of zero or less gives an empty string.
PString Stars(int count)
{
    PString stars;
    for (int i = 0; i < count; ++i)
        stars += u'*';
    return stars;
}

// High byte first, as the filter commands expect an identifier: 0x7E8 becomes 07 E8. Bits above
// the low 16 are dropped, so a 29-bit identifier does not fit.
PArrayUint8 TwoBytes(uint32_t value)
{
    PArrayUint8 bytes;
    bytes.Add(static_cast<uint8_t>(value >> 8));
    bytes.Add(static_cast<uint8_t>(value));
    return bytes;
}

// "%02X" per byte.
void AppendHex(PByteString& text, const PArrayUint8& bytes)
{
    // Each byte gives exactly two digits, with a leading zero where needed, since the adapter
    // reads the text by position. Four chars hold the two digits and the end mark.
    for (uint32_t i = 0; i < bytes.GetCount(); ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", *bytes.GetAt(i));
        text.Append(digits);
    }
}

// Lets a filter's pattern and mask be written in place, in the order in which they are sent.
PArrayUint8 Bytes(std::initializer_list<uint8_t> values)
{
    PArrayUint8 bytes;
    for (uint8_t value : values)
        bytes.Add(value);
    return bytes;
}

}  // namespace

ObdiiStatusCode ObdiiInterfaceElm32x::OpenConnection(ObdiiProtocolCode protocol)
{
    return Elm32xOpenConnection(protocol);
}

// A port that is already set is kept and the search is skipped. A successful search has only found
// the adapter; settings, protocol and filters are still left to Elm32xEstablishElmConnection, so
// both steps must succeed.
ObdiiStatusCode ObdiiInterfaceElm32x::Elm32xOpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xOpenConnection()\n");
    if (!GetDataPort()) {
        ObdiiStatusCode result = SearchForElmInterface();
        if (result != kObdiiStatusSuccess)
            return result;
    }
    ObdiiStatusCode result = Elm32xEstablishElmConnection(protocol);
    if (result != kObdiiStatusSuccess)
        return result;
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection opened successfully!\n");
    return kObdiiStatusSuccess;
}

// On success the driver's port is set and answers as an ELM adapter. On failure no port is left
// set. Serial ports take precedence: a Wi-Fi adapter is looked at only after each serial port has
// failed, even if its connect finished long before.
ObdiiStatusCode ObdiiInterfaceElm32x::SearchForElmInterface()
{
    const PChar* adapter = GetAdapterName().GetText();
    LogUser(u"Searching for %s interface...", adapter);
    const uint32_t flags = DataPortFlags();

    // The Wi-Fi connects run while the serial ports are probed, so that a
    // slow network costs no extra time.
    struct Pending {
        // Owned by the pending list as long as the entry is in it. dropPending deletes what is
        // left there.
        PDataPortTCP* port;
        // Index into the settings' endpoints, kept so that a PLX Kiwi can be recognised once its
        // connect is accepted.
        uint32_t endpoint;
    };
    std::vector<Pending> pending;
    ObdiiLogPrint(kObdiiLogDriver, u"Initiating asynchronous TCP connections to all WiFi/WLAN ports...");
    ObdiiElm32xSettings settings = ObdiiElm32xGetSettings();
    for (uint32_t i = 0; i < kElmWifiEndpointCount; ++i) {
        ObdiiLogPrint(kObdiiLogDriver, kWifiLogLines[i]);
        const ObdiiElm32xWifiEndpoint& endpoint = settings.wifiEndpoints[i];
        PDataPortTCP* port = OpenTcpDataPortAsync(PSocketAddress(endpoint.address, endpoint.port, PSOCKET_ADDRESS_IPV4),
                                                  flags, kWifiConnectTimeoutMs);
        // An endpoint whose connect could not even be started gives no port and is left out, so
        // the later loop does not wait for it.
        if (port)
            pending.push_back(Pending{port, i});
    }
    // Must run before each successful return, as connects may still be under way then. When the
    // search fails the list is already empty, because the Wi-Fi loop ends only at that point.
    auto dropPending = [&pending] {
        for (const Pending& p : pending)
            delete p.port;
        pending.clear();
    };

    PArrayString names;
    PArrayString descriptions;
    EnumerateDataPorts(&names, &descriptions);
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        const PChar* description = descriptions.GetAt(i).GetText();
        LogUser(u"Checking %s...", description);
        PDataPort* port = OpenDataPortByName(names.GetAt(i), flags);
        if (port) {
            // The detection talks through the driver's current port, so the candidate has to be
            // set before it is tested and is taken away again if no adapter answers.
            SetDataPort(port);
            if (Elm32xDetectElmBaudRate() == kObdiiStatusSuccess) {
                LogUser(u"Found %s interface on %s!", adapter, description);
                dropPending();
                return kObdiiStatusSuccess;
            }
            SetDataPort(nullptr);
        }
        LogUser(u"%s interface not found on %s!", adapter, description);
    }

    LogUser(u"Checking WiFi/WLAN...");
    size_t next = 0;
    while (!pending.empty()) {
        PSleep(kWifiPollPauseMs);
        // Brings the index back into range after a step past the end or after an erase. With three
        // pending and entry 2 erased, next is still 2 and 2 % 2 gives 0. The loop condition keeps
        // the size from being zero here.
        next %= pending.size();
        Pending candidate = pending[next];
        // A connect that ended while the serial ports were probed is taken
        // as it ended.
        candidate.port->PollAsyncConnect();
        if (!candidate.port->IsConnectFinished()) {
            ++next;
            continue;
        }
        // Taken off the list before its result is looked at. From here the port is either deleted
        // below or handed to SetDataPort, and dropPending can no longer delete a port in use. The
        // next entry moves into this index, so next stays as it is.
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(next));
        if (!candidate.port->IsConnected()) {
            delete candidate.port;
            continue;
        }
        SetDataPort(candidate.port);
        if (Elm32xDetectElmBaudRate() == kObdiiStatusSuccess) {
            LogUser(u"Found %s interface on WiFi/WLAN!", adapter);
            // Remembered because SwitchToImfdMode and SwitchToObdMode do nothing unless the
            // adapter was found at the Kiwi's endpoint.
            m_PlxKiwiWifi = candidate.endpoint == kElmWifiPlxKiwiWifi;
            dropPending();
            return kObdiiStatusSuccess;
        }
        SetDataPort(nullptr);
    }
    return kObdiiStatusInterfaceNotFound;
}

// Brings an adapter on the current port from unknown state to ready for requests. The order
// matters: rate detection makes commands possible, the settings give replies the expected form,
// and the time-out, long messages and filters are set once the protocol is known. The caller must
// have set a port.
ObdiiStatusCode ObdiiInterfaceElm32x::Elm32xEstablishElmConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xEstablishElmConnection(0x%08x)\n", protocol);
    ObdiiStatusCode result = Elm32xDetectElmBaudRate();
    ReportAdapterFound(result == kObdiiStatusSuccess);
    if (result != kObdiiStatusSuccess)
        return result;

    // Leftovers of the detection must not be read as the reply to the first settings command.
    GetDataPort()->Flush();
    result = ApplyNeededSettings();
    if (result != kObdiiStatusSuccess)
        return result;

    // For ALL_OBDII the protocol is found on the vehicle, then read back from the adapter. A
    // genuine ELM327 goes through the manual list, while other adapters are left to search by
    // themselves. With any other code no search takes place and that protocol is selected
    // directly.
    if (protocol == ALL_OBDII) {
        bool initialised = m_ElmType == kElmType327 && m_ElmBrand == kElmBrandElm ? Elm32xPerformManualBusInit(protocol)
                                                                                   : Elm32xPerformBusInit(protocol);
        if (!initialised)
            return kObdiiStatusProtocolDetectFailed;
        ObdiiProtocolCode found = Elm32xGetProtocolTypeFromCar();
        // Zero means that the adapter named no protocol known here. Without a code the later steps
        // could not choose a time-out or filters, so this counts as a failed detection.
        if (found == 0)
            return kObdiiStatusProtocolDetectFailed;
        m_CurrentProtocol = found;
    } else {
        result = ConnectOnSpecificProtocol(protocol);
        if (result != kObdiiStatusSuccess)
            return result;
        m_CurrentProtocol = protocol;
    }

    if (!Elm32xSetTimeout(Elm32xGetTimeoutValue()))
        return kObdiiStatusInterfaceCommFailure;
    AllowLongMessages();
    SetDesiredBaudRate();
    Elm32xDetectResponseCountSupport();

    // Nothing of an earlier connection may leak into this one.
    ClearExchangeState();
    m_ReconnectFailures = 0;
    // ReEstablishVehicleCommunications connects with this code, so after an automatic search a
    // reconnect goes straight to the protocol found instead of searching again.
    m_EstablishedProtocol = GetProtocol();
    m_MixedModeFilterIds.RemoveAll();
    m_MixedModeFilterMasks.RemoveAll();

    // Comes last because the default filters depend on the protocol just set. The two mixed-mode
    // lists were emptied above, so they no longer claim filters from an earlier connection.
    if (IsElmVersionSpecificFeaturesSupported(kElmType327, kElmBrandObdLink, 1, 3) && !OBDLinkApplyDefaultFilters())
        return kObdiiStatusInvalidMessageFilter;
    return kObdiiStatusSuccess;
}

// Turns a protocol code into the adapter's protocol number, sets what the K-line families need
// beforehand, then selects the protocol. It sends no request to the vehicle, so success means that
// the adapter accepted the protocol, not that a car answered.
ObdiiStatusCode ObdiiInterfaceElm32x::ConnectOnSpecificProtocol(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ConnectOnSpecificProtocol(0x%08x)\n", protocol);
    if (m_ElmType != kElmType327)
        return kObdiiStatusInterfaceNotSupported;
    // Other connector pins need an OBDLink.
    if ((protocol & 0xFF00) != 0 && m_ElmBrand != kElmBrandObdLink) {
        ObdiiLogPrint(kObdiiLogDriver, u"ConnectOnSpecificProtocol() Unsupported pin assignment!");
        return kObdiiStatusProtocolNotSupported;
    }

    const uint8_t family = ObdiiProtocolFamilyOf(protocol);
    // The top byte of the code holds the bus speed. Only the CAN families look at it.
    const uint8_t speed = static_cast<uint8_t>(protocol >> 24);
    uint32_t number = 0;
    // Stays true where no initialisation sequence is asked for, as for J1850 and CAN. The ISO
    // branches clear it when the code carries an init bit they honour.
    bool bypass = true;
    // These two are compared as whole codes before the family is looked at, so they keep their own
    // adapter numbers and do not fall into a CAN branch.
    if (protocol == FORD_MSCAN) {
        number = 1053;
    } else if (protocol == GM_SWCAN) {
        number = 1063;
    } else if (family == kObdiiFamilyJ1850Vpw) {
        number = 2;
    } else if (family == kObdiiFamilyJ1850Pwm) {
        number = 1;
    } else if (family == kObdiiFamilyIso9141 || family == kObdiiFamilyFordIso9141 || (family >= 0x50 && family <= 0x53)) {
        number = 3;
        if (protocol & kFastInitBit) {
            ObdiiLogPrint(kObdiiLogDriver, u"ConnectOnSpecificProtocol() Invalid combination of ISO-9141 and fast init!");
            return kObdiiStatusInvalidProtocol;
        }
        // 33 applies unless the family asks for another address; family 0x51, for example, gives
        // 18. It is sent before the protocol is tried, so that the adapter already has it for the
        // slow initialisation.
        uint8_t initAddress = 0x33;
        switch (family) {
        case 0x50:
            initAddress = 0x10;
            break;
        case 0x51:
            initAddress = 0x18;
            break;
        case 0x52:
            initAddress = 0x28;
            break;
        case 0x53:
            initAddress = 0x58;
            break;
        default:
            break;
        }
        // 0x33 is the adapter's own default: a refusal changes nothing.
        if (!Elm327SetIsoInitAddress(initAddress) && initAddress != 0x33)
            return kObdiiStatusInterfaceCommFailure;
        if (!Elm32xSetIsoBaudRate(10400))
            return kObdiiStatusInterfaceCommFailure;
        // With the slow-init bit the adapter carries out its initialisation. Without it the bus is
        // used as it is, and BypassInit is sent.
        bypass = (protocol & kSlowInitBit) == 0;
    } else if (family == kObdiiFamilyIso14230) {
        // Slow init gives 4, anything else 5. A code with neither bit therefore takes number 5
        // with the initialisation bypassed, and one with the fast-init bit takes 5 and keeps it.
        number = (protocol & kSlowInitBit) ? 4 : 5;
        if (!Elm32xSetIsoBaudRate(10400))
            return kObdiiStatusInterfaceCommFailure;
        bypass = (protocol & (kSlowInitBit | kFastInitBit)) == 0;
    } else if (family == kObdiiFamilySubaruSsm) {
        number = 5;
        // The family uses the adapter's fast-init ISO 14230 protocol at 4800 baud instead of
        // 10400. bypass stays true, so no initialisation is carried out.
        if (!Elm32xSetIsoBaudRate(4800))
            return kObdiiStatusInterfaceCommFailure;
    } else if (family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit) {
        bool id29 = family == kObdiiFamilyCan29Bit;
        // 0x41 stands for 500 kbit/s and 0x42 for 250. A 29-bit code with 0x42 gives number 9, for
        // example. Any other speed is refused before the adapter's protocol is touched.
        if (speed == 0x41) {
            number = id29 ? 7 : 6;
        } else if (speed == 0x42) {
            number = id29 ? 9 : 8;
        } else {
            ObdiiLogPrint(kObdiiLogDriver, id29 ? u"ConnectOnSpecificProtocol() Invalid baud rate for 29-bit CAN!"
                                                : u"ConnectOnSpecificProtocol() Invalid baud rate for 11-bit CAN!");
            return kObdiiStatusInvalidProtocol;
        }
    } else {
        ObdiiLogPrint(kObdiiLogDriver, u"ConnectOnSpecificProtocol() Unknown protocol!");
        return kObdiiStatusProtocolNotSupported;
    }

    // Before the protocol is set the adapter may refuse ATBI; it is sent
    // again once the protocol stands.
    if (bypass)
        BypassInit();
    // With memory off the adapter does not keep the protocol across resets.
    if (!Elm327EnableMemory(false))
        return kObdiiStatusInterfaceCommFailure;
    // The result is kept and looked at only after memory is on again, so that a refused protocol
    // does not leave the adapter with its memory off.
    bool tried = Elm327TryProtocol(number);
    if (!Elm327EnableMemory(true))
        return kObdiiStatusInterfaceCommFailure;
    if (!tried)
        return kObdiiStatusProtocolDetectFailed;
    if (bypass && !BypassInit())
        return kObdiiStatusInterfaceCommFailure;
    ObdiiLogPrint(kObdiiLogDriver, u"ConnectOnSpecificProtocol() Success!");
    return kObdiiStatusSuccess;
}

// Wraps the protocol search in memory off and on, so that the protocols tried on the way are not
// stored. Memory is switched on again whatever the search gave, and if that fails the result is
// false even with a protocol found. After a failed search the adapter is reset and given its
// settings again, so that the next attempt starts from a known state.
bool ObdiiInterfaceElm32x::Elm32xPerformManualBusInit(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xPerformManualBusInit(0x%08x)\n", protocol);
    if (m_ElmType != kElmType327) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error: manual bus initialization only works for the ELM327!\n");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Disabling memory function for manual bus initialization...\n");
    if (!Elm327EnableMemory(false)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error disabling memory function!\n");
        return false;
    }
    bool found = Elm32xManualBusInitTryAllProtocols(protocol);
    ObdiiLogPrint(kObdiiLogDriver, u"Re-enabling memory function...\n");
    if (!Elm327EnableMemory(true)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error re-enabling memory function!\n");
        return false;
    }
    if (found)
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"Manual bus initialization failed. Resetting ELM device...\n");
    Elm32xResetDevice();
    ApplyNeededSettings();
    return false;
}

bool ObdiiInterfaceElm32x::Elm32xManualBusInitTryAllProtocols(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xManualBusInitTryAllProtocols(0x%08x)\n", protocol);
    // A working copy, because the first two rows may be replaced and the table itself is constant.
    ManualInitAction actions[kManualInitActionCount];
    std::memcpy(actions, kManualInitActions, sizeof actions);
    // Genuine chips from v1.3 on are mostly in cars with 500 kbit/s CAN:
    // try it first (and again in its own place).
    if (IsElmVersionSpecificFeaturesSupported(kElmType327, kElmBrandElm, 1, 3)) {
        actions[0] = kManualInitActions[kCanFirstRows[0]];
        actions[1] = kManualInitActions[kCanFirstRows[1]];
    }

    for (const ManualInitAction& action : actions) {
        if (action.kind != kActionPlaceholder) {
            LogRule(u'=', 118);
            ObdiiLogPrint(kObdiiLogDriver, u"Elm32xManualBusInitTryAllProtocols() %s...\n", action.text);
            LogRule(u'=', 118);
        }
        if (action.kind == kActionPlaceholder)
            continue;
        if (action.kind == kActionSleep) {
            Sleep(action.value);
            continue;
        }
        if (action.kind != kActionTryProtocol) {
            ObdiiLogPrint(kObdiiLogDriver, u"ERROR: UNKNOWN ELM PROTOCOL ACTION TYPE!\n");
            continue;
        }
        // If the adapter refuses the protocol number there is nothing to wait for, and the search
        // goes on with the next row.
        if (!Elm327TryProtocol(action.value))
            continue;
        ObdiiLogPrint(kObdiiLogDriver, u"Sending Mode $01 Pid $00 to start manual bus init...\n");
        bool sent = WriteString("0100\r", kCommandTimeoutMs);
        ObdiiLogPrint(kObdiiLogDriver, u"Waiting 6 seconds for manual bus initialization...\n");
        char reply[kBusInitReplyCapacity] = {0};
        // Waits even when the write failed, so that a late answer or prompt does not run into the
        // next protocol's command. Whether the request went out is judged together with the reply
        // below.
        bool complete = WaitForPrompt(reply, sizeof reply, kManualInitReplyMs, '>');
        ObdiiLogPrint(kObdiiLogDriver, u"Got reply: %S\n", reply);
        // A request that did not go out, or a reply cut off before its
        // prompt, does not show the bus working.
        if (sent && complete && !IsErrorReply(reply)) {
            ObdiiLogPrint(kObdiiLogDriver, u"Manual bus initialization worked.\n");
            return true;
        }
        if (IsErr94Reply(reply)) {
            // The adapter went back to its defaults (echo, line feeds,
            // headers); the search can go on once they are set again.
            ObdiiLogPrint(kObdiiLogDriver, u"ERR94 DETECTED!!!%s\n", Stars(68).GetText());
            ObdiiLogPrint(kObdiiLogDriver, u"Re-applying needed settings...\n");
            ApplyNeededSettings();
            ObdiiLogPrint(kObdiiLogDriver, u"ERR94 HANDLED - RESUMING DETECTION PROCESS...%s\n", Stars(40).GetText());
        }
    }
    return false;
}

// Lets the adapter choose the protocol and takes the first 0100 reply that is not an error as
// proof of a working bus. With three full waits and the one pause, a failure can take 3 x 20 + 6 =
// 66 s, plus resets and commands.
bool ObdiiInterfaceElm32x::Elm32xPerformBusInit(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xPerformBusInit(0x%08x)\n", protocol);
    for (int attempt = 0; attempt < kBusInitAttempts; ++attempt) {
        ObdiiLogPrint(kObdiiLogDriver, u"Sending Mode $01 Pid $00 to start bus init...\n");
        if (!WriteString("0100\r", kCommandTimeoutMs))
            continue;
        ObdiiLogPrint(kObdiiLogDriver, u"Waiting 20 seconds for bus initialization...\n");
        char reply[kBusInitReplyCapacity] = {0};
        // A wait that ends without a prompt goes straight to the next attempt. The reset, the
        // pause and the return to automatic search below follow only a complete reply that reports
        // an error.
        if (!WaitForPrompt(reply, sizeof reply, kBusInitReplyMs, '>'))
            continue;
        ObdiiLogPrint(kObdiiLogDriver, u"Got reply: %S\n", reply);
        if (!IsErrorReply(reply)) {
            ObdiiLogPrint(kObdiiLogDriver, u"Bus initialization worked.\n");
            return true;
        }
        if (attempt == 1) {
            ObdiiLogPrint(kObdiiLogDriver, u"Bus init failed. Trying again in 6 seconds.\n");
            Sleep(kBusInitRetryPauseMs);
        }
        // Skipped after the last attempt, as no further request would follow the reset.
        if (attempt < 2) {
            ObdiiLogPrint(kObdiiLogDriver, u"Bus init failed. Resetting ELM chip.\n");
            Elm32xResetDevice();
            ApplyNeededSettings();
        }
        if (m_ElmType == kElmType327) {
            // The reset and the settings come first and the automatic protocol choice after them,
            // so that the next 0100 starts a new search. If the adapter refuses this, further
            // attempts make no sense and the search ends.
            if (!Elm32xElm327SetProtocolAuto(0))
                return false;
            if (IsElmVersionSpecificFeaturesSupported(kElmType327, 0, 1, 3))
                SendCommandExpectOk("ATSP00\r", kCommandTimeoutMs);
        }
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Bus initialization failed.\n");
    return false;
}

// Needs a bus that already answers, so it is called after a successful initialisation. The ELM320
// and ELM322 speak one protocol each and need no question, the ELM323 is judged by a reply's
// header, and the ELM327 names its protocol itself. Zero means unknown, and the caller gives up.
ObdiiProtocolCode ObdiiInterfaceElm32x::Elm32xGetProtocolTypeFromCar()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xGetProtocolTypeFromCar()\n");
    switch (m_ElmType) {
    case kElmType320:
        ObdiiLogPrint(kObdiiLogDriver, u"ELM320 protocol type PWM\n");
        return OBDII_J1850PWM;
    case kElmType322:
        ObdiiLogPrint(kObdiiLogDriver, u"ELM322 protocol type VPW\n");
        return OBDII_J1850VPW;
    case kElmType323: {
        if (!Elm32xSetWake(Elm32xGetWakeValue()))
            return 0;
        ObdiiProtocolCode found = Elm32xIsItIsoOrKwp();
        ObdiiLogPrint(kObdiiLogDriver, ObdiiProtocolFamilyOf(found) == kObdiiFamilyIso14230
                                           ? u"ELM323 protocol type ISO14230\n"
                                           : u"ELM323 protocol type ISO9141\n");
        return found;
    }
    case kElmType327: {
        // Early OBDKey firmware knows only the worded description.
        bool worded = m_ElmBrand == kElmBrandObdKey &&
                      (m_ElmMajorVersion < 1 || (m_ElmMajorVersion == 1 && m_ElmMinorVersion < 3));
        // An OBDKey at 1.2 is asked for the words and one at 1.3 or 2.0 for the number. Both calls
        // give a number that is looked up in the same table.
        uint32_t number = worded ? Elm32xElm327DescribeProtocol() : Elm32xElm327DescribeProtocolByNumber();
        for (const ElmProtocol& p : kElmProtocols) {
            if (p.number == number) {
                ObdiiLogPrint(kObdiiLogDriver, p.log);
                return p.code;
            }
        }
        ObdiiLogPrint(kObdiiLogDriver, u"ELM327 protocol type UNKNOWN\n");
        return 0;
    }
    default:
        ObdiiLogPrint(kObdiiLogDriver, u"ELM32x protocol type UNKNOWN\n");
        return 0;
    }
}

ObdiiProtocolCode ObdiiInterfaceElm32x::Elm32xIsItIsoOrKwp()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIsItIsoOrKwp()\n");
    ObdiiLogPrint(kObdiiLogDriver, u"Showing headers...\n");
    // The answer lies in the first header byte, which the adapter leaves out of its replies unless
    // headers are switched on.
    if (!Elm32xShowHeaders(true))
        return 0;
    ObdiiLogPrint(kObdiiLogDriver, u"Sending Mode $01 Pid $00...\n");
    if (!WriteString("0100\r", kCommandTimeoutMs))
        return 0;
    ObdiiLogPrint(kObdiiLogDriver, u"Receiving reply...\n");
    ObdiiElm32xReplyLine line;
    uint32_t kind = Elm32xReceiveBytesWithTimeout(line, 100, kCommandTimeoutMs);
    char rest[100] = {0};
    // Reads on to the prompt before the line is judged, so that further lines or the prompt itself
    // are not taken for the reply to the next command.
    WaitForPrompt(rest, sizeof rest, kCommandTimeoutMs, '>');
    if (kind != kElmLineData)
        return 0;
    ObdiiLogPrint(kObdiiLogDriver, u"Got reply, length = 0x%02X\n", static_cast<uint32_t>(line.count));
    // An empty line has no header byte to look at, and a count above 127 is not accepted as a
    // reply.
    if (line.count == 0 || line.count > 127)
        return 0;
    ObdiiLogPrint(kObdiiLogDriver, u"Header byte is 0x%02X\n", static_cast<uint32_t>(line.bytes[0]));
    // ISO 9141 frames begin 48; ISO 14230 frames with a format byte.
    if (line.bytes[0] == 0x48) {
        ObdiiLogPrint(kObdiiLogDriver, u"Protocol type is ISO9141\n");
        return OBDII_ISO9141_SLOW_INIT;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Protocol type is ISO14230\n");
    return OBDII_ISO14230_FAST_INIT;
}

// Closes the protocol first, while the adapter still knows it, then resets the adapter. The
// results of both steps are ignored, so a caller gets success even if the adapter no longer
// answers.
ObdiiStatusCode ObdiiInterfaceElm32x::CloseConnection()
{
    Elm32xCloseConnection();
    Elm32xResetDevice();
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection closed successfully!\n");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceElm32x::Elm32xCloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xCloseConnection()\n");
    // The adapter must be back in OBD mode before the protocol-close command, as it is sending
    // sensor packets instead of replies until then.
    if (m_ImfdMode)
        SwitchToObdMode();
    if (m_ElmType == kElmType327 && GetDataPort())
        Elm32xElm327ProtocolClose();
    ResetConnectionMembers();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceElm32x::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceElm32x::PingInterface()");
    // Lets a request that is still running end first, so that its reply is not read as the
    // identification.
    DoWaitForPrompt();
    if (Elm32xIdentify()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Interface ping successful!");
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Interface ping failed!");
    return kObdiiStatusInterfaceCommFailure;
}

// Tries the known port and protocol first and searches for the adapter again only after repeated
// failures. The data port may therefore be a different one afterwards, or none if the search
// fails.
ObdiiStatusCode ObdiiInterfaceElm32x::ReEstablishVehicleCommunications()
{
    // The adapter may have come back at its power-on rate.
    m_DetectedBaudRate = 0;
    // The count must exceed 3, so four connects in a row fail on the same port before the next
    // call closes it and searches all ports.
    if (m_ReconnectFailures > kReconnectFailuresBeforeSearch) {
        Elm32xCloseConnection();
        SetDataPort(nullptr);
        m_ReconnectFailures = 0;
    }
    if (!GetDataPort()) {
        ObdiiStatusCode result = SearchForElmInterface();
        // A failed search is not counted: there is no port left, so the next call searches again
        // in any case.
        if (!GetDataPort())
            return result;
    }
    ObdiiStatusCode result = Elm32xEstablishElmConnection(m_EstablishedProtocol);
    if (result != kObdiiStatusSuccess) {
        ++m_ReconnectFailures;
        return result;
    }
    return kObdiiStatusSuccess;
}

// ---------------------------------------------------------------------------
// OBDLink filters

namespace {

// "STFAP 006A00,00FE00\r"
PByteString FilterCommand(const char* name, const PArrayUint8& pattern, const PArrayUint8& mask)
{
    PByteString command(name);
    command.Append(' ');
    AppendHex(command, pattern);
    command.Append(',');
    AppendHex(command, mask);
    command.Append('\r');
    return command;
}

}  // namespace

bool ObdiiInterfaceElm32x::OBDLinkAddPassFilter(const PArrayUint8& pattern, const PArrayUint8& mask)
{
    ObdiiLogPrint(kObdiiLogDriver, u"OBDLinkAddPassFilter()\n");
    return SendCommandExpectOk(FilterCommand("STFAP", pattern, mask).GetText(), kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::OBDLinkAddFlowControlFilter(const PArrayUint8& pattern, const PArrayUint8& mask)
{
    ObdiiLogPrint(kObdiiLogDriver, u"OBDLinkAddFlowControlFilter()\n");
    return SendCommandExpectOk(FilterCommand("STFAFC", pattern, mask).GetText(), kCommandTimeoutMs);
}

// Tells the adapter which identifier to send flow control on when frames arrive from receiveId.
// The filter that lets those frames in is added separately with OBDLinkAddFlowControlFilter.
bool ObdiiInterfaceElm32x::OBDLinkAddFlowControl11BitIdPair(uint32_t transmitId, uint32_t receiveId)
{
    ObdiiLogPrint(kObdiiLogDriver, u"OBDLinkAddFlowControl11BitIdPair() TxId = $%X RxId = $%X\n", transmitId,
                  receiveId);
    char command[40];
    std::snprintf(command, sizeof command, "STCAFCP %X,%X\r", transmitId, receiveId);
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

// Picks the filters by protocol family, so the protocol must be set before. Only bits set in the
// mask are compared. When the result is false, Elm32xEstablishElmConnection reports an invalid
// message filter and the connection is not opened.
bool ObdiiInterfaceElm32x::OBDLinkApplyDefaultFilters()
{
    bool ok = true;
    switch (ObdiiProtocolFamilyOf(GetProtocol())) {
    case kObdiiFamilyCan11Bit:
        // The eight OBD-II responders and their flow control.
        for (uint32_t i = 0; ok && i < 8; ++i) {
            // Step i = 3 adds the filter 07EB with mask FFFF and the pair 7E3, 7EB, so the adapter
            // answers responder 7EB on 7E3. The loop ends at the first command that is refused.
            ok = OBDLinkAddFlowControlFilter(Bytes({0x07, static_cast<uint8_t>(0xE8 + i)}), Bytes({0xFF, 0xFF})) &&
                 OBDLinkAddFlowControl11BitIdPair(0x7E0 + i, 0x7E8 + i);
        }
        break;
    case kObdiiFamilyCan29Bit:
        // The last byte is not compared, so 18DAF110 passes as well as 18DAF118: replies from any
        // sender address to the tester F1.
        ok = OBDLinkAddFlowControlFilter(Bytes({0x18, 0xDA, 0xF1, 0x00}), Bytes({0xFF, 0xFF, 0xFF, 0x00}));
        break;
    case kObdiiFamilyIso14230:
    case kObdiiFamilyFordIso9141:
        // Only the second header byte counts here. F1 is the tester's address, so replies sent to
        // it pass, whoever sent them.
        ok = OBDLinkAddPassFilter(Bytes({0x00, 0xF1, 0x00}), Bytes({0x00, 0xFF, 0x00}));
        break;
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyJ1850Pwm:
    case kObdiiFamilyIso9141:
        // Mask FE ignores the lowest bit, so both 6A and 6B pass as second header byte. The second
        // filter adds the messages addressed to F1.
        ok = OBDLinkAddPassFilter(Bytes({0x00, 0x6A, 0x00}), Bytes({0x00, 0xFE, 0x00})) &&
             OBDLinkAddPassFilter(Bytes({0x00, 0xF1, 0x00}), Bytes({0x00, 0xFF, 0x00}));
        break;
    case kObdiiFamilySubaruSsm:
        ok = OBDLinkAddPassFilter(Bytes({0x00, 0xF0, 0x00}), Bytes({0x00, 0xFF, 0x00}));
        break;
    // No default filter is set for this family and ok stays true. Filters are added later through
    // AddMixedModePassFilter or AddFlowControlFilter.
    case kObdiiFamilyGmSwCan:
        break;
    default:
        LogUser(u"OBDLinkApplyDefaultFilters() is unimplemented for this protocol!");
        ok = false;
        break;
    }
    // A clone that only claimed to be an OBDLink has no filters to set: the
    // exchange sorts what the car sends, as for every other ELM327.
    if (!ok && m_ElmBrand != kElmBrandObdLink) {
        ObdiiLogPrint(kObdiiLogDriver, u"No OBDLink message filters: the adapter is not an OBDLink.");
        return true;
    }
    ObdiiLogPrint(kObdiiLogDriver,
                  ok ? u"Successfully applied OBDLink message filters!" : u"Failed to apply OBDLink message filters!");
    return ok;
}

// Sends nothing to an OBDLink. The default filters of the J1850 and ISO families already let the
// second header byte F1 through, so that value counts as done and any other is refused. CAN
// families are turned away, as their filters go by identifier.
ObdiiStatusCode ObdiiInterfaceElm32x::AddPassFilter(uint32_t first, uint32_t second)
{
    if (!IsElmVersionSpecificFeaturesSupported(kElmType327, kElmBrandObdLink, 1, 3))
        return ObdiiInterface::AddPassFilter(first, second);
    uint8_t family = ObdiiProtocolFamilyOf(GetProtocol());
    if (family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit || family == kObdiiFamilyGmSwCan)
        return kObdiiStatusInvalidProtocol;
    return second == 0xF1 ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
}

// Adds a pass filter for one CAN identifier and remembers it. The same identifier with the same
// mask succeeds again without a command; with a different mask it is refused and the first filter
// stays.
ObdiiStatusCode ObdiiInterfaceElm32x::AddMixedModePassFilter(uint32_t id, uint32_t mask)
{
    if (!IsElmVersionSpecificFeaturesSupported(kElmType327, kElmBrandObdLink, 1, 3))
        return kObdiiStatusInvalidMessageFilter;
    uint8_t family = ObdiiProtocolFamilyOf(GetProtocol());
    if (family != kObdiiFamilyCan11Bit && family != kObdiiFamilyCan29Bit && family != kObdiiFamilyGmSwCan)
        return kObdiiStatusInvalidProtocol;
    int index;
    if (m_MixedModeFilterIds.Find(id, &index))
        return *m_MixedModeFilterMasks.GetAt(static_cast<uint32_t>(index)) == mask ? kObdiiStatusSuccess
                                                                                    : kObdiiStatusInvalidMessageFilter;
    // TwoBytes would cut a 29-bit identifier down to its low 16 bits, 18DAF110 to F110, so such a
    // filter is not sent.
    if (family == kObdiiFamilyCan29Bit)
        return kObdiiStatusInvalidProtocol;
    if (!OBDLinkAddPassFilter(TwoBytes(id), TwoBytes(mask)))
        return kObdiiStatusInvalidMessageFilter;
    // Recorded only once the adapter has accepted the filter, and in both lists together: an
    // identifier and its mask share the same index.
    m_MixedModeFilterIds.Add(id);
    m_MixedModeFilterMasks.Add(mask);
    return kObdiiStatusSuccess;
}

// On 29-bit CAN nothing is sent, because the default filter already covers replies to F1. On the
// other CAN families a pair outside the standard range gets its own filter and its own identifier
// pair.
ObdiiStatusCode ObdiiInterfaceElm32x::AddFlowControlFilter(uint32_t responseId, uint32_t requestId)
{
    if (!IsElmVersionSpecificFeaturesSupported(kElmType327, kElmBrandObdLink, 1, 3))
        return ObdiiInterface::AddFlowControlFilter(responseId, requestId);
    uint8_t family = ObdiiProtocolFamilyOf(GetProtocol());
    if (family == kObdiiFamilyCan29Bit)
        return requestId == 0xF1 ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
    if (family != kObdiiFamilyCan11Bit && family != kObdiiFamilyGmSwCan)
        return kObdiiStatusInvalidProtocol;
    // The default filters already cover the OBD-II responders.
    if (responseId == requestId + 8 && responseId >= 0x7E8 && responseId <= 0x7EF)
        return kObdiiStatusSuccess;
    if (!OBDLinkAddFlowControlFilter(TwoBytes(responseId), Bytes({0xFF, 0xFF})) ||
        !OBDLinkAddFlowControl11BitIdPair(requestId, responseId))
        return kObdiiStatusInvalidMessageFilter;
    return kObdiiStatusSuccess;
}

// ---------------------------------------------------------------------------
// iMFD mode of the PLX Kiwi WiFi

void ObdiiInterfaceElm32x::SwitchToImfdMode()
{
    if (!m_PlxKiwiWifi || m_ImfdMode || !GetDataPort())
        return;
    LogRule(u'-', 71);
    ObdiiLogPrint(kObdiiLogDriver, u"- Switching to iMFD mode...");
    LogRule(u'-', 71);
    // A request still running would take the switch byte as its end.
    DoWaitForPrompt();
    GetDataPort()->Flush();
    GetDataPort()->WriteByte('-');
    m_ImfdMode = true;
}

// The counterpart of SwitchToImfdMode. It acts only while iMFD mode is on, and a call without a
// port leaves the mode flag unchanged.
void ObdiiInterfaceElm32x::SwitchToObdMode()
{
    if (!m_PlxKiwiWifi || !m_ImfdMode || !GetDataPort())
        return;
    LogRule(u'-', 71);
    ObdiiLogPrint(kObdiiLogDriver, u"- Switching to OBD mode...");
    LogRule(u'-', 71);
    GetDataPort()->WriteByte('+');
    // Sensor packets still on their way are not adapter replies.
    GetDataPort()->Flush();
    m_ImfdMode = false;
}
