// The J2534 driver's connection life: opening the bound device, turning
// protocol codes into channel parameters, trying one protocol after another
// until the vehicle answers, the bus initialisations, the scan for the CAN
// OBD-II ECUs whose flow-control filters the ISO 15765 channel needs, the
// Mode $01 PID $00 probe, the Ioctl operations, closing and reconnecting.

#include "obdii/obdiiinterfacej2534.h"

#include <vector>

#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfacej2534common.h"
#include "obdii/obdiij2534registry.h"
#include "obdii/obdiilog.h"

using namespace j2534;

namespace {

// The probe and the ECU scan wait this long for replies, each read up to
// kReplyReadMs of it; requests go out within kRequestWriteMs.
constexpr uint32_t kReplyWaitMs = 500;
// The time left is checked only between reads, so a read begun at 499 ms can still run its full
// 200 ms and end the wait near 700 ms.
constexpr uint32_t kReplyReadMs = 200;
constexpr uint32_t kRequestWriteMs = 500;
// An ECU that refused the 5-baud init needs this long to return to normal.
constexpr uint32_t kFiveBaudRecoveryMs = 5000;
// The fast-init reply is taken off the channel: up to this many messages
// within this time.
constexpr uint32_t kFastInitReplyCount = 5;
constexpr uint32_t kFastInitReplyMs = 100;
// TempDAQ device parameters: readings per second, readings per sample.
constexpr unsigned long kTempDaqReadingsPerSecond = 0x10000;
constexpr unsigned long kTempDaqReadingsPerSample = 0x20000;

// The channel parameters of a protocol family.
struct FamilyChannel {
    uint8_t family;
    // Used when the protocol code names no pins; 0 means the family has no such form, and the
    // connection attempt is refused.
    uint32_t protocolId;
    // Used when the code names pins; 0 again means no such form, as for family 0x24.
    uint32_t pinSwitchedProtocolId;
    // Handed to PassThruConnect as its flags. CAN_29BIT_ID in it later decides the filters, the
    // request bytes and the form of the ECU table entries.
    uint32_t flags;
};
// Several families share a ProtocolID and differ only in their flags or 5-baud address: 0x14 and
// 0x15 are both ISO15765 with 11-bit and 29-bit identifiers, and 0x50 to 0x53 are all ISO9141.
// Each family may have one row only, as the lookup stops at the first match.
const FamilyChannel kFamilyChannels[] = {
    {0x10, J1850VPW, J1850VPW_PS, 0},
    {0x11, J1850PWM, J1850PWM_PS, 0},
    {0x12, ISO9141, ISO9141_PS, 0},
    {0x13, ISO14230, ISO14230_PS, 0},
    {0x14, ISO15765, ISO15765_PS, 0},
    {0x15, ISO15765, ISO15765_PS, CAN_29BIT_ID},
    {0x20, ISO9141, ISO9141_PS, 0},
    {0x22, 0, SW_CAN_PS, 0},
    {0x23, 0, SW_ISO15765_PS, 0},
    {0x24, ISO14230, 0, 0},
    {0x25, 0, SW_CAN_PS, CAN_29BIT_ID},
    {0x26, 0, SW_ISO15765_PS, CAN_29BIT_ID},
    {0x50, ISO9141, 0, 0},
    {0x51, ISO9141, 0, 0},
    {0x52, ISO9141, 0, 0},
    {0x53, ISO9141, 0, 0},
};

// The result points into the constant table, so it stays valid and nobody frees it. A family
// without a row gives nullptr, which callers must check.
const FamilyChannel* FindFamilyChannel(uint8_t family)
{
    for (const FamilyChannel& row : kFamilyChannels) {
        if (row.family == family)
            return &row;
    }
    return nullptr;
}

// The address a 5-baud init wakes, by protocol family; 0 for none.
uint8_t FiveBaudInitAddress(uint8_t family)
{
    // A family missing here makes IoctlJ2534FiveBaudInit fail before anything goes out on the bus,
    // so a new family that uses the slow init needs both a table row and a case here.
    switch (family) {
    case 0x12:
    case 0x13: return 0x33;
    case 0x50: return 0x10;
    case 0x51: return 0x18;
    case 0x52: return 0x28;
    case 0x53: return 0x58;
    default: return 0;
    }
}

}  // namespace

// Looks at the family only. A code of family 0x22 without pins passes here, yet its ProtocolID
// comes out as 0 and TryToConnectOnProtocol turns it down.
bool ObdiiInterfaceJ2534::IsSupportedObdiiProtocol(ObdiiProtocolCode code)
{
    return FindFamilyChannel(ObdiiProtocolFamilyOf(code)) != nullptr;
}

// The names serve the log. They are string literals, so the pointer may be kept, and an unlisted
// id gives a text rather than nullptr.
const PChar* ObdiiInterfaceJ2534::GetJ2534ProtocolName(uint32_t protocolId)
{
    switch (protocolId) {
    case J1850VPW: return u"J1850VPW";
    case J1850PWM: return u"J1850PWM";
    case ISO9141: return u"ISO9141";
    case ISO14230: return u"ISO14230";
    case CAN: return u"CAN";
    case ISO15765: return u"ISO15765";
    case SCI_A_ENGINE: return u"SCI_A_ENGINE";
    case SCI_A_TRANS: return u"SCI_A_TRANS";
    case SCI_B_ENGINE: return u"SCI_B_ENGINE";
    case SCI_B_TRANS: return u"SCI_B_TRANS";
    case J1850VPW_PS: return u"J1850VPW_PS";
    case J1850PWM_PS: return u"J1850PWM_PS";
    case ISO9141_PS: return u"ISO9141_PS";
    case ISO14230_PS: return u"ISO14230_PS";
    case CAN_PS: return u"CAN_PS";
    case ISO15765_PS: return u"ISO15765_PS";
    case J2610_PS: return u"J2610_PS";
    case SW_ISO15765_PS: return u"SW_ISO15765_PS";
    case SW_CAN_PS: return u"SW_CAN_PS";
    case GM_UART_PS: return u"GM_UART_PS";
    default: return u"UNKNOWN";
    }
}

// Splits a protocol code into what PassThruConnect and the pin selection need. An unknown family,
// or one without the wanted form, is reported as protocolId 0. pins holds pin A in the high byte
// and pin B in the low one, so pins 6 and 14 give 0x060E; 0 means that no pin switching is wanted.
void ObdiiInterfaceJ2534::GetJ2534ChannelParameters(ObdiiProtocolCode code, uint32_t& protocolId, uint32_t& flags,
                                                   uint32_t& baudRate, uint32_t& pins)
{
    protocolId = 0;
    flags = 0;
    pins = 0;
    baudRate = ObdiiProtocolBaudRate(code);
    // One nonzero pin bit is enough to choose the pin-switched ProtocolID.
    const bool pinSwitched = (code & kPinByteMask) != 0;
    if (const FamilyChannel* row = FindFamilyChannel(ObdiiProtocolFamilyOf(code))) {
        protocolId = pinSwitched ? row->pinSwitchedProtocolId : row->protocolId;
        flags = row->flags;
    }
    if (pinSwitched)
        pins = uint32_t(ObdiiProtocolPinA(code)) << 8 | ObdiiProtocolPinB(code);
}

ObdiiProtocolCode ObdiiInterfaceJ2534::GetProtocol()
{
    // Holds the code of the last successful TryToConnectWithObdiiProtocol, or 0 after a failed
    // detection or CloseConnection. Reconnecting relies on it.
    return m_ObdiiProtocol;
}

// Builds the connection in layers: library, device, version, channel, empty buffers. Each failure
// undoes the layers already built in reverse order, so a new step needs its own unwinding at every
// exit below it.
ObdiiStatusCode ObdiiInterfaceJ2534::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceJ2534::OpenConnection()");
    PString path;
    ObdiiInstance* instance = GetInstance();
    ObdiiEnvironment* environment = instance ? instance->GetEnvironment() : nullptr;
    // Without an instance, an environment or a stored setting the path is emptied, and the library
    // is still asked to load with that empty path.
    if (!environment || environment->GetString(kObdiiEnvJ2534DriverPath, path) != kObdiiStatusSuccess)
        path.Clear();
    if (!LoadJ2534Library(path))
        return kObdiiStatusInterfaceCommFailure;
    if (!OpenJ2534Device()) {
        ResetJ2534Binding();
        return kObdiiStatusInterfaceCommFailure;
    }
    ObdiiCallbacks* callbacks = instance ? instance->GetCallbacks() : nullptr;
    // Must come before any channel is opened, because ConnectJ2534Device picks the form of the
    // PassThruConnect call by the API version.
    if (!ReadJ2534Version()) {
        CloseJ2534Device();
        ResetJ2534Binding();
        if (callbacks)
            callbacks->ConnectionStatus(1, 0);
        return kObdiiStatusInterfaceCommFailure;
    }
    if (callbacks)
        callbacks->ConnectionStatus(1, 1);

    const ObdiiStatusCode status = TryToConnectWithObdiiProtocol(protocol);
    // No disconnect is needed here: an attempt that fails has already closed its own channel, so
    // only the device and the library remain.
    if (status != kObdiiStatusSuccess) {
        CloseJ2534Device();
        ResetJ2534Binding();
        return status;
    }
    if (ClearBuffers())
        return kObdiiStatusSuccess;
    // Here the channel is open, so it has to go first, while the device handle and the entry
    // points still exist.
    DisconnectJ2534Device();
    CloseJ2534Device();
    ResetJ2534Binding();
    return kObdiiStatusInterfaceCommFailure;
}

ObdiiStatusCode ObdiiInterfaceJ2534::TryToConnectWithObdiiProtocol(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"TryToConnectWithObdiiProtocol(0x%08x)", protocol);
    ObdiiProtocolCode connected = 0;
    // The helper receives the support test and the connection attempt as callbacks. The code that
    // worked comes back in connected, as it need not be the one that was passed in.
    const ObdiiStatusCode status = ObdiiTryProtocolCandidates(
        protocol, u"Error: this protocol is not (currently) supported by J2534 interfaces.", IsSupportedObdiiProtocol,
        [this](ObdiiProtocolCode code) { return TryToConnectOnProtocol(code); }, &connected);
    if (status == kObdiiStatusSuccess) {
        m_ObdiiProtocol = connected;
        return kObdiiStatusSuccess;
    }
    // Other failures go straight back to the caller and leave the members alone; only a failed
    // detection resets the protocol state.
    if (status != kObdiiStatusProtocolDetectFailed)
        return status;
    ClearChannelParameters();
    m_J2534CanMixedFormat = 0;
    m_ObdiiProtocol = 0;
    return kObdiiStatusProtocolDetectFailed;
}

// Makes one complete attempt with one protocol code. For a plain 11-bit ISO 15765 code it scans
// for ECUs on a raw CAN channel, closes that, opens the ISO 15765 channel, then initialises,
// filters and probes. On false no channel parameters are left behind, so the next candidate starts
// afresh.
bool ObdiiInterfaceJ2534::TryToConnectOnProtocol(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"TryToConnectOnProtocol(0x%08x)", code);
    uint32_t protocolId = 0;
    uint32_t flags = 0;
    uint32_t baudRate = 0;
    uint32_t pins = 0;
    GetJ2534ChannelParameters(code, protocolId, flags, baudRate, pins);
    // Reached by a code whose family is unknown or lacks the form its pins ask for, such as family
    // 0x24 with pins.
    if (protocolId == 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"Invalid protocol value (%u)", protocolId);
        return false;
    }
    // Stored before the first request is built, because GetMode01Pid00Msg reads the 29-bit flag
    // from this member and not from a parameter. Set later, a 29-bit scan would send the 11-bit
    // request.
    m_J2534ConnectFlags = flags;
    m_J2534BaudRate = baudRate;

    const PChar* name = GetJ2534ProtocolName(protocolId);
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kObdiiDashedLine);
    if (IsCanProtocolId(protocolId)) {
        ObdiiLogPrint(kObdiiLogDriver,
                      (flags & CAN_29BIT_ID)
                          ? u"Trying to connect with %s (29-bit Id)...    (Baud Rate: %u Flags: 0x%08x Pins: 0x%04x)"
                          : u"Trying to connect with %s (11-bit Id)...    (Baud Rate: %u Flags: 0x%08x Pins: 0x%04x)",
                      name, baudRate, flags, pins);
    } else {
        ObdiiLogPrint(kObdiiLogDriver, u"Trying to connect with %s...    (Baud Rate: %u Flags: 0x%08x Pins: 0x%04x)",
                      name, baudRate, flags, pins);
    }
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kObdiiDashedLine);

    bool connected = false;
    // The loop runs once; it lets each failure break out to the shared cleanup below.
    do {
        // Only the plain ISO15765 id is scanned. The scan must finish first, since it opens and
        // closes a channel of its own in the same channel id member.
        if (protocolId == ISO15765 && !BuildCANObdiiEcuTable(protocolId, flags, baudRate, pins)) {
            if (code & kObdiiBit) {
                ObdiiLogPrint(kObdiiLogDriver, u"Failed to build CAN OBD-II ECU table for OBD-II protocol!");
                break;
            }
            // A manufacturer's protocol connects without flow-control
            // filters: its diagnostic system sets its own.
            m_CanObdiiEcuTable.RemoveAll();
        }
        // On failure this has closed whatever it opened, so leaving without a disconnect is right
        // here, unlike in the steps that follow.
        if (!ConnectJ2534Device(protocolId, flags, baudRate, pins))
            break;
        const PChar* failure = nullptr;
        // The order matters: an ECU that needs a wake-up will not answer before the
        // initialisation, and a J2534 channel delivers no messages until a filter lets them
        // through, so the probe comes last. The first step that fails skips the others.
        if (!DoProtocolSpecificInit(protocolId, code))
            failure = u"Failed to do protocol specific initialization, disconnecting!";
        else if (!ApplyJ2534MessageFilters(protocolId))
            failure = u"Failed to apply message filters, disconnecting!";
        else if (!SendJ2534Mode01Pid00Msg(protocolId, code))
            failure = u"Failed to get Mode $01 Pid $00 response, disconnecting!";
        if (failure) {
            ObdiiLogPrint(kObdiiLogDriver, u"%s", failure);
            DisconnectJ2534Device();
            break;
        }
        connected = true;
    } while (false);

    if (!connected) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to connect, trying next protocol...");
        ClearChannelParameters();
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"%s connection successful!", name);
    // Set only once the probe has passed, so a nonzero value stands for a channel that was fully
    // brought up.
    m_J2534Protocol = protocolId;
    // Only devices with TempDAQ inputs know these parameters; others refuse
    // them, which changes nothing.
    ConfigureTempDAQ();
    return true;
}

// Opens a channel and makes it ready: connect, select pins, empty the buffers. It returns true
// with m_J2534ChannelId valid, or false after disconnecting whatever it had opened. The caller
// must have closed any earlier channel, since its id is overwritten here.
bool ObdiiInterfaceJ2534::ConnectJ2534Device(uint32_t protocolId, uint32_t flags, uint32_t baudRate, uint32_t pins)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ConnectJ2534Device() ProtocolID = %u Flags = %u BaudRate = %u ProtocolPins = 0x%04x",
                  protocolId, flags, baudRate, pins);
    unsigned long channelId = 0;
    // Stays in place when the library lacks the entry point, so that case takes the same failure
    // path as a refused call.
    long rc = ERR_NULL_PARAMETER;
    // The 02.02 call takes neither a device id nor a baud rate, so baudRate has no effect on such
    // devices.
    if (m_J2534ApiVersion == kJ2534ApiVersion0202) {
        ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruConnect(%u, %u, *pChannelID)", protocolId, flags);
        if (m_EntryPoints.PassThruConnect0202)
            rc = m_EntryPoints.PassThruConnect0202(protocolId, flags, &channelId);
    } else {
        ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruConnect(%u, %u, %u, %u, *pChannelID)", m_J2534DeviceId,
                      protocolId, flags, baudRate);
        if (m_EntryPoints.PassThruConnect0404)
            rc = m_EntryPoints.PassThruConnect0404(m_J2534DeviceId, protocolId, flags, baudRate, &channelId);
    }
    // Matters where unsigned long has 64 bits. The channel is closed with the full value, because
    // the id cut to 32 bits would name another channel.
    if (rc == STATUS_NOERROR && !FitsId(channelId)) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruConnect() answered a ChannelID beyond 32 bits!");
        m_EntryPoints.PassThruDisconnect(channelId);
        rc = ERR_INVALID_CHANNEL_ID;
    }
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruConnect() failed!");
        LogJ2534Error(kObdiiLogDriver, rc);
        return false;
    }
    // Must be stored before the steps below, as the pin selection, the buffer clearing and the
    // disconnect all take the channel from this member.
    m_J2534ChannelId = static_cast<uint32_t>(channelId);
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruConnect() successful! ChannelID = %u", m_J2534ChannelId);

    // The pins are a setting of an open channel, so they can only be chosen after the connect and
    // before any traffic.
    if (pins != 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"This protocol requires J1962 pin-switching!");
        if (m_J2534ApiVersion == kJ2534ApiVersion0202) {
            ObdiiLogPrint(kObdiiLogDriver, u"This J2534 interface (v02.02) doesn't support J1962 pin-switching!");
            DisconnectJ2534Device();
            return false;
        }
        if (!IoctlJ2534SetConfigJ1962Pins(pins)) {
            ObdiiLogPrint(kObdiiLogDriver, u"Failed to do J1962 pin-switching!");
            DisconnectJ2534Device();
            return false;
        }
    }
    // Old messages must not be left in the queues, where a later read could take them for replies.
    if (!ClearBuffers()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to clear buffers, disconnecting!");
        DisconnectJ2534Device();
        return false;
    }
    return true;
}

// Closes the current channel and drops the filter records. The channel id is set to 0 only if the
// library reports success; after a failure it keeps its value.
bool ObdiiInterfaceJ2534::DisconnectJ2534Device()
{
    ObdiiLogPrint(kObdiiLogDriver, u"DisconnectJ2534Device()");
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruDisconnect() ChannelID = %u", m_J2534ChannelId);
    const long rc =
        m_EntryPoints.PassThruDisconnect ? m_EntryPoints.PassThruDisconnect(m_J2534ChannelId) : ERR_NULL_PARAMETER;
    // The device forgets the channel's filters with the channel, or the
    // channel is unusable: either way the records no longer hold.
    ForgetJ2534Filters();
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruDisconnect() failed!");
        LogJ2534Error(kObdiiLogDriver, rc);
        return false;
    }
    m_J2534ChannelId = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruDisconnect() successful!");
    return true;
}

// Finds the ECUs by sending Mode $01 PID $00 to all of them over raw CAN and noting who answers.
// Raw CAN is used because an ISO 15765 channel needs flow-control filters for ECUs that are not
// yet known. It therefore ignores the ProtocolID it is given. Its channel is closed on every way
// out, and true means that at least one ECU was found.
bool ObdiiInterfaceJ2534::BuildCANObdiiEcuTable(uint32_t, uint32_t flags, uint32_t baudRate, uint32_t pins)
{
    ObdiiLogPrint(kObdiiLogDriver, u"BuildCANObdiiEcuTable()");
    if (!ConnectJ2534Device(CAN, flags, baudRate, pins))
        return false;

    // Every reply identifier of the OBD-II ECUs: 0x7E8 to 0x7EF, or
    // 18 DA F1 xx.
    const bool is29Bit = (flags & CAN_29BIT_ID) != 0;
    // Mask, pattern and channel must agree on the identifier length, so only that flag is carried
    // over.
    const unsigned long txFlags = flags & CAN_29BIT_ID;
    PASSTHRU_MSG mask;
    PASSTHRU_MSG pattern;
    if (is29Bit) {
        // The last byte is left open because it holds the ECU's own address: 18 DA F1 10 and 18 DA
        // F1 18 both pass, while 18 DB 33 F1 does not.
        SetMessage(mask, CAN, txFlags, {0xFF, 0xFF, 0xFF, 0x00});
        SetMessage(pattern, CAN, txFlags, {0x18, 0xDA, 0xF1, 0x00});
    } else {
        // The mask drops the low four bits: 0x7E8 becomes 0x7E0 and passes, 0x7F0 stays different
        // and is dropped.
        SetMessage(mask, CAN, txFlags, {0xFF, 0xFF, 0xFF, 0xF0});
        SetMessage(pattern, CAN, txFlags, {0x00, 0x00, 0x07, 0xE0});
    }
    uint32_t filterId = 0;
    if (!StartJ2534MsgFilter(PASS_FILTER, &mask, &pattern, nullptr, &filterId, false, false)) {
        DisconnectJ2534Device();
        return false;
    }
    PASSTHRU_MSG request;
    // The buffers are emptied once the filter is in place and before the request goes out, so that
    // what is read afterwards was received after the clearing.
    if (!ClearBuffers() || !GetMode01Pid00Msg(request, CAN) || !WriteJ2534Msg(request, kRequestWriteMs)) {
        StopJ2534MsgFilter(filterId);
        DisconnectJ2534Device();
        return false;
    }

    // Emptied so that the count at the end speaks for this scan alone.
    m_CanObdiiEcuTable.RemoveAll();
    PStopwatch watch(m_WaitClock);
    watch.Start();
    PASSTHRU_MSG reply;
    // Several ECUs may answer the one request, so reading goes on after the first reply. A read
    // that brings nothing ends the scan early; an unrelated message is skipped but uses up part of
    // the time.
    while (watch.GetElapsedMs() < kReplyWaitMs) {
        if (!ReadJ2534Msg(reply, kReplyReadMs, false))
            break;
        if (!IsValidMode01Pid00MsgReply(reply, CAN))
            continue;
        // The entries have two forms. With 29-bit identifiers only the ECU's address byte is kept,
        // so 18 DA F1 10 gives 0x10; with 11-bit ones the whole identifier is kept, so 00 00 07 E8
        // gives 0x7E8. Whoever reads the table must know which form the flags chose.
        const uint32_t ecu = is29Bit ? reply.Data[3] : static_cast<uint32_t>(GetBigEndian(reply, 0, 4));
        int index = 0;
        // An ECU that answers twice is entered once. The index is not needed further.
        if (!m_CanObdiiEcuTable.Find(ecu, &index)) {
            m_CanObdiiEcuTable.Add(ecu);
            ObdiiLogPrint(kObdiiLogDriver, u"Found CAN OBD-II ECU address: 0x%02x", ecu);
        }
    }
    StopJ2534MsgFilter(filterId);
    // Has to happen before returning, because the caller opens the ISO 15765 channel next and that
    // replaces the channel id.
    DisconnectJ2534Device();
    if (m_CanObdiiEcuTable.GetCount() == 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"Found no CAN OBD-II ECU addresses!");
        return false;
    }
    return true;
}

// The init bits of the code are looked at before its family. A code with the fast-init bit returns
// from there and never reaches the family switch, while a successful slow init falls through to
// the later checks.
bool ObdiiInterfaceJ2534::DoProtocolSpecificInit(uint32_t protocolId, ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"DoProtocolSpecificInit() ProtocolID = %u ObdiiProtocol = 0x%08x", protocolId, code);
    if ((code & kSlowInitBit) && !IoctlJ2534FiveBaudInit(protocolId, code)) {
        ObdiiLogPrint(kObdiiLogDriver, u"DoProtocolSpecificInit() Failed to do 5 baud init, sleeping for 5 sec. to wait "
                                       u"for ECU to go back to normal.");
        // The wait blocks the calling thread. Without it the next candidate protocol would meet an
        // ECU that is still busy with the failed init.
        Sleep(kFiveBaudRecoveryMs);
        return false;
    }
    if (code & kFastInitBit)
        return IoctlJ2534FastInit(protocolId);
    switch (ObdiiProtocolFamilyOf(code)) {
    case kObdiiFamilyJ1850Pwm: return DoJ1850PWMInit(protocolId);
    case kObdiiFamilySubaruSsm: return DoSubaruSSMInit(protocolId);
    // The remaining families need no preparation, which counts as success.
    default: return true;
    }
}

bool ObdiiInterfaceJ2534::IoctlJ2534FiveBaudInit(uint32_t, ObdiiProtocolCode code)
{
    // Only a 04.04 device is given this setting; with other versions the init starts at once.
    if (m_J2534ApiVersion == kJ2534ApiVersion0404) {
        ObdiiLogPrint(kObdiiLogDriver, u"Setting FIVE_BAUD_MOD to %u.", 0u);
        if (!SetConfig(FIVE_BAUD_MOD, 0)) {
            ObdiiLogPrint(kObdiiLogDriver, u"Failed to set FIVE_BAUD_MOD!");
            return false;
        }
    }
    const uint8_t address = FiveBaudInitAddress(ObdiiProtocolFamilyOf(code));
    if (address == 0) {
        ObdiiLogPrint(kObdiiLogInfo, u"Failed to do FIVE_BAUD_INIT: unsupported protocol type!");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534FiveBaudInit() Performing 5-baud init using ECU address 0x%02X...",
                  uint32_t(address));
    unsigned char addressByte = address;
    // Receives the two key bytes the ECU sends back. They are not examined: the result of the
    // Ioctl alone decides.
    unsigned char keyBytes[2] = {};
    SBYTE_ARRAY input = {1, &addressByte};
    SBYTE_ARRAY output = {2, keyBytes};
    if (!IoctlJ2534(m_J2534ChannelId, FIVE_BAUD_INIT, &input, &output)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to do FIVE_BAUD_INIT!");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"FIVE_BAUD_INIT successful!");
    return true;
}

bool ObdiiInterfaceJ2534::IoctlJ2534FastInit(uint32_t protocolId)
{
    PASSTHRU_MSG input;
    PASSTHRU_MSG output;
    // A KWP2000 StartCommunication request: format byte for one data byte with functional
    // addressing, target 0x33, tester 0xF1, service 0x81.
    SetMessage(input, protocolId, 0, {0xC1, 0x33, 0xF1, 0x81});
    // Gives the fields printed on failure a defined value even if the driver writes nothing; with
    // DataSize 0 the byte list then stays empty.
    SetMessage(output, 0, 0, {});
    if (IoctlJ2534(m_J2534ChannelId, FAST_INIT, &input, &output)) {
        ObdiiLogPrint(kObdiiLogDriver, u"FAST_INIT successful!");
        // Kept on the heap because each message holds a data array of several kilobytes.
        std::vector<PASSTHRU_MSG> replies(kFastInitReplyCount);
        uint32_t count = kFastInitReplyCount;
        // The result is ignored on purpose: the init has already succeeded, and this read only
        // keeps leftover replies from reaching the probe.
        ReadMultipleJ2534Msgs(replies.data(), count, kFastInitReplyMs, false);
        return true;
    }
    PString bytes;
    // DataSize is filled in by the driver, so it is limited to the array's size to keep the loop
    // inside Data.
    const unsigned long size = output.DataSize < PASSTHRU_MSG_DATA_SIZE ? output.DataSize : PASSTHRU_MSG_DATA_SIZE;
    for (unsigned long i = 0; i < size; ++i)
        bytes += PString::FromFormat(u"0x%02X ", uint32_t(output.Data[i]));
    ObdiiLogPrint(kObdiiLogDriver, u"Failed to do FAST_INIT! Output.Timestamp = 0x%x Output.RxStatus = 0x%x Output.Data[] = %s",
                  static_cast<uint32_t>(output.Timestamp), static_cast<uint32_t>(output.RxStatus), bytes.GetText());
    return false;
}

bool ObdiiInterfaceJ2534::DoJ1850PWMInit(uint32_t protocolId)
{
    ObdiiLogPrint(kObdiiLogDriver, u"DoJ1850PWMInit() ProtocolID = %u", protocolId);
    // 0xF1 is the tester address that the PWM request carries as its source. 0x6B is the
    // functional address that replies are sent to, the same value IsValidMode01Pid00MsgReply
    // expects in Data[1].
    return IoctlJ2534SetConfig_NodeAddress(0xF1) && IoctlJ2534AddToFunctMsgLookupTable(0x6B);
}

bool ObdiiInterfaceJ2534::DoSubaruSSMInit(uint32_t protocolId)
{
    ObdiiLogPrint(kObdiiLogDriver, u"DoSubaruSSMInit() ProtocolID = %u", protocolId);
    // Stops at the first timing value the device refuses; the filter is then not set and the
    // attempt ends.
    if (!IoctlJ2534SetConfig_P1_MAX(2) || !IoctlJ2534SetConfig_P3_MIN(0) || !IoctlJ2534SetConfig_P4_MIN(0))
        return false;
    // Messages to the tester, address 0xF0.
    PASSTHRU_MSG mask;
    PASSTHRU_MSG pattern;
    // Only the second byte is compared, so 80 F0 10 passes whatever its first and third bytes are,
    // and 80 10 F0 does not.
    SetMessage(mask, protocolId, 0, {0x00, 0xFF, 0x00});
    SetMessage(pattern, protocolId, 0, {0x00, 0xF0, 0x00});
    // No filter id is asked for, so this filter is not stopped singly and lasts until the channel
    // is closed.
    return StartJ2534MsgFilter(PASS_FILTER, &mask, &pattern, nullptr, nullptr, false, false);
}

// Checks that a vehicle really answers, since opening a channel succeeds without one. This is the
// last test of a connection attempt.
bool ObdiiInterfaceJ2534::SendJ2534Mode01Pid00Msg(uint32_t protocolId, ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"SendJ2534Mode01Pid00Msg() ProtocolID = %u ObdiiProtocol = 0x%08x", protocolId, code);
    if (!(code & kObdiiBit)) {
        ObdiiLogPrint(kObdiiLogDriver, u"SendJ2534Mode01Pid00Msg() This protocol isn't an OBD-II protocol, and requires "
                                       u"no Mode $01 Pid $00 support. Returning success!");
        return true;
    }
    // A reply left from the initialisation or an earlier request must not pass for the answer to
    // this one.
    if (!ClearBuffers())
        return false;
    PASSTHRU_MSG request;
    if (!GetMode01Pid00Msg(request, protocolId)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to get Mode $01 Pid $00 message!");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Sending Mode $01 Pid $00 message...");
    if (!WriteJ2534Msg(request, kRequestWriteMs)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to send Mode $01 Pid $00 message!");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Waiting for Mode $01 Pid $00 message reply...");
    PStopwatch watch(m_WaitClock);
    watch.Start();
    PASSTHRU_MSG reply;
    // Reads at least once. Unlike the ECU scan, an empty read or an unrelated message does not end
    // the wait, and the first valid reply is enough.
    do {
        if (ReadJ2534Msg(reply, kReplyReadMs, false) && IsValidMode01Pid00MsgReply(reply, protocolId)) {
            ObdiiLogPrint(kObdiiLogDriver, u"Got Mode $01 Pid $00 message reply!");
            return true;
        }
    } while (watch.GetElapsedMs() < kReplyWaitMs);
    return false;
}

bool ObdiiInterfaceJ2534::GetMode01Pid00Msg(PASSTHRU_MSG& message, uint32_t protocolId)
{
    // Comes from the current attempt's flags, so the member must be set before this is called.
    const unsigned long can29Bit = m_J2534ConnectFlags & CAN_29BIT_ID;
    switch (protocolId) {
    case J1850VPW:
    // Three header bytes ending in the tester address 0xF1, then mode 0x01 and PID 0x00. The
    // checksum is not part of Data.
    case ISO9141: SetMessage(message, protocolId, 0, {0x68, 0x6A, 0xF1, 0x01, 0x00}); return true;
    case J1850PWM: SetMessage(message, protocolId, 0, {0x61, 0x6A, 0xF1, 0x01, 0x00}); return true;
    // The low bits of 0xC2 give the length: two data bytes, the mode and the PID.
    case ISO14230: SetMessage(message, protocolId, 0, {0xC2, 0x33, 0xF1, 0x01, 0x00}); return true;
    case CAN:
        // On raw CAN the ISO 15765 framing is written by hand. After the four identifier bytes,
        // 0x02 marks a single frame with two data bytes, and zeros fill the frame to eight bytes,
        // which makes DataSize 12.
        if (can29Bit)
            SetMessage(message, protocolId, can29Bit, {0x18, 0xDB, 0x33, 0xF1, 0x02, 0x01, 0, 0, 0, 0, 0, 0});
        else
            SetMessage(message, protocolId, can29Bit, {0x00, 0x00, 0x07, 0xDF, 0x02, 0x01, 0, 0, 0, 0, 0, 0});
        return true;
    case ISO15765:
        // On this channel the device adds the length byte itself and pads the frame because of
        // ISO15765_FRAME_PAD, so Data holds just the identifier, the mode and the PID.
        if (can29Bit)
            SetMessage(message, protocolId, can29Bit | ISO15765_FRAME_PAD, {0x18, 0xDB, 0x33, 0xF1, 0x01, 0x00});
        else
            SetMessage(message, protocolId, ISO15765_FRAME_PAD, {0x00, 0x00, 0x07, 0xDF, 0x01, 0x00});
        return true;
    default:
        ObdiiLogTranslated(kObdiiLogError, u"GetMode01Pid00Msg() is unimplemented for this protocol!");
        return false;
    }
}

// Each protocol sets the smallest size and the place of the service byte; the shared test then
// looks for 0x41 followed by PID 0x00. Any ECU's reply will do, as the sender is not compared.
bool ObdiiInterfaceJ2534::IsValidMode01Pid00MsgReply(const PASSTHRU_MSG& message, uint32_t protocolId)
{
    // Where the service byte sits and which byte names the tester.
    unsigned long minimumSize = 0;
    uint32_t service = 0;
    bool valid = false;
    switch (protocolId) {
    case J1850VPW:
    case J1850PWM:
    case ISO9141:
    case ISO14230:
        minimumSize = 5;
        service = 3;
        // The size is tested first so that Data[1] is read only if it was received. An ISO 14230
        // reply is addressed to the tester, 0xF1; the others go to the functional address 0x6B.
        valid = message.DataSize >= minimumSize && message.Data[1] == (protocolId == ISO14230 ? 0xF1 : 0x6B);
        break;
    case CAN:
        // Four identifier bytes and the frame's length byte come before the service: in 00 00 07
        // E8 06 41 00 the 0x41 is at index 5, and seven bytes reach as far as the PID.
        minimumSize = 7;
        service = 5;
        valid = message.DataSize >= minimumSize;
        break;
    case ISO15765:
        // The device has removed the length byte, so everything sits one place earlier than on raw
        // CAN. Indications that carry only the four identifier bytes are too short and fail here.
        minimumSize = 6;
        service = 4;
        valid = message.DataSize >= minimumSize;
        break;
    default:
        ObdiiLogTranslated(kObdiiLogError, u"IsValidMode01Pid00MsgReply() is unimplemented for this protocol!");
        return false;
    }
    // A positive reply repeats the service with 0x40 added, so 0x01 becomes 0x41. valid stands
    // first so that bytes beyond DataSize are not looked at.
    valid = valid && message.Data[service] == 0x41 && message.Data[service + 1] == 0x00;
    ObdiiLogPrint(kObdiiLogDriver,
                  valid ? u"Found valid Mode $01 Pid $00 message reply!" : u"Invalid Mode $01 Pid $00 message reply!");
    return valid;
}

// Closes from the inside out: the channel needs the device, and both need the library's entry
// points. Failures on the way are only logged, and the result is always success.
ObdiiStatusCode ObdiiInterfaceJ2534::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceJ2534::CloseConnection()");
    DisconnectJ2534Device();
    CloseJ2534Device();
    ResetJ2534Binding();
    ClearChannelParameters();
    m_J2534CanMixedFormat = 0;
    m_ObdiiProtocol = 0;
    return kObdiiStatusSuccess;
}

// Brings the channel back with the protocol already found. The library stays loaded, and the
// device is reopened only if it no longer answers the ping.
ObdiiStatusCode ObdiiInterfaceJ2534::ReEstablishVehicleCommunications()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceJ2534::ReEstablishVehicleCommunications()");
    DisconnectJ2534Device();
    if (PingInterface() != kObdiiStatusSuccess) {
        CloseJ2534Device();
        if (!OpenJ2534Device())
            return kObdiiStatusInterfaceCommFailure;
    }
    // Tries just the remembered code, with no search through others. A failure leaves
    // m_ObdiiProtocol as it is, so a later call can try the same code again.
    if (!TryToConnectOnProtocol(GetProtocol()))
        return kObdiiStatusProtocolDetectFailed;
    return ClearBuffers() ? kObdiiStatusSuccess : kObdiiStatusInterfaceCommFailure;
}

ObdiiStatusCode ObdiiInterfaceJ2534::GetBatteryVoltage(double& volts)
{
    // The caller reads 0.0 if the Ioctl fails.
    volts = 0.0;
    return IoctlJ2534ReadVBatt(&volts) ? kObdiiStatusSuccess : kObdiiStatusInterfaceCommFailure;
}

// Resets only what describes the channel; the channel id and m_ObdiiProtocol are left to the
// callers.
void ObdiiInterfaceJ2534::ClearChannelParameters()
{
    m_J2534Protocol = 0;
    m_J2534ConnectFlags = 0;
    m_J2534BaudRate = 0;
}

bool ObdiiInterfaceJ2534::ClearBuffers()
{
    // If the transmit buffer cannot be cleared, the receive buffer is left untouched.
    return IoctlJ2534ClearTxBuffer() && IoctlJ2534ClearRxBuffer();
}

// The Ioctl operations: each logs what it does, then how it went.
namespace {

struct IoctlTexts {
    // Not used by Logged. It may be nullptr when the caller writes its own opening line.
    const PChar* before;
    const PChar* failed;
    const PChar* succeeded;
};

// Hands ok back unchanged, so an Ioctl call can be wrapped in it within a return or a condition.
bool Logged(bool ok, const IoctlTexts& texts)
{
    ObdiiLogPrint(kObdiiLogDriver, u"%s", ok ? texts.succeeded : texts.failed);
    return ok;
}

}  // namespace

bool ObdiiInterfaceJ2534::IoctlJ2534ClearTxBuffer()
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534ClearTxBuffer()");
    return Logged(IoctlJ2534(m_J2534ChannelId, CLEAR_TX_BUFFER, nullptr, nullptr),
                  {nullptr, u"Failed to clear transmit buffer!", u"Transmit buffer cleared successfully."});
}

bool ObdiiInterfaceJ2534::IoctlJ2534ClearRxBuffer()
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534ClearRxBuffer()");
    return Logged(IoctlJ2534(m_J2534ChannelId, CLEAR_RX_BUFFER, nullptr, nullptr),
                  {nullptr, u"Failed to clear receive buffer!", u"Receive buffer cleared successfully."});
}

bool ObdiiInterfaceJ2534::IoctlJ2534ClearMsgFilters()
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534ClearMsgFilters()");
    return Logged(IoctlJ2534(m_J2534ChannelId, CLEAR_MSG_FILTERS, nullptr, nullptr),
                  {nullptr, u"Failed to clear message filters!", u"Message filters cleared successfully."});
}

// Sets a single parameter on the current channel, which must be open. The list and its entry live
// on the stack and are needed only during the call.
bool ObdiiInterfaceJ2534::SetConfig(unsigned long parameter, unsigned long value)
{
    SCONFIG config = {parameter, value};
    SCONFIG_LIST list = {1, &config};
    return IoctlJ2534(m_J2534ChannelId, SET_CONFIG, &list, nullptr);
}

// All three texts are used as format strings with value as their one argument, so each needs
// exactly one conversion for a 32-bit integer.
bool ObdiiInterfaceJ2534::SetConfigLogged(unsigned long parameter, uint32_t value, const PChar* before,
                                          const PChar* failed, const PChar* succeeded)
{
    ObdiiLogPrint(kObdiiLogDriver, before, value);
    const bool ok = SetConfig(parameter, value);
    ObdiiLogPrint(kObdiiLogDriver, ok ? succeeded : failed, value);
    return ok;
}

bool ObdiiInterfaceJ2534::IoctlJ2534SetConfig_NodeAddress(uint32_t address)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534SetConfig_NodeAddress(0x%02x)", address);
    return SetConfigLogged(NODE_ADDRESS, address, u"Setting the Node Address to 0x%02x...",
                           u"Failed to set the Node Address to 0x%02x!", u"Successfully set the Node Address to 0x%02x.");
}

bool ObdiiInterfaceJ2534::IoctlJ2534SetConfig_P1_MAX(uint32_t value)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534SetConfig_P1_MAX(%u)", value);
    return SetConfigLogged(P1_MAX, value, u"Setting P1_MAX to %u...", u"Failed to set P1_MAX to %u!",
                           u"Successfully set P1_MAX to %u.");
}

bool ObdiiInterfaceJ2534::IoctlJ2534SetConfig_P3_MIN(uint32_t value)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534SetConfig_P3_MIN(%u)", value);
    return SetConfigLogged(P3_MIN, value, u"Setting P3_MIN to %u...", u"Failed to set P3_MIN to %u!",
                           u"Successfully set P3_MIN to %u.");
}

bool ObdiiInterfaceJ2534::IoctlJ2534SetConfig_P4_MIN(uint32_t value)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534SetConfig_P4_MIN(%u)", value);
    return SetConfigLogged(P4_MIN, value, u"Setting P4_MIN to %u...", u"Failed to set P4_MIN to %u!",
                           u"Successfully set P4_MIN to %u.");
}

bool ObdiiInterfaceJ2534::IoctlJ2534SetConfigJ1962Pins(uint32_t pins)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534SetConfigJ1962Pins(0x%04x)", pins);
    // The split is for the log only; the device receives the packed value, so 0x060E is shown as
    // pin 6 and pin 14.
    const uint32_t pinA = pins >> 8;
    const uint32_t pinB = pins & 0xFF;
    ObdiiLogPrint(kObdiiLogDriver, u"Selecting SAE J1962 pin %u and pin %u...", pinA, pinB);
    const bool ok = SetConfig(J1962_PINS, pins);
    ObdiiLogPrint(kObdiiLogDriver,
                  ok ? u"Successfully selected SAE J1962 pin %u and pin %u." : u"Failed to select SAE J1962 pin %u and pin %u!",
                  pinA, pinB);
    return ok;
}

bool ObdiiInterfaceJ2534::IoctlJ2534AddToFunctMsgLookupTable(uint8_t address)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534AddToFunctMsgLookupTable(0x%02x)", uint32_t(address));
    ObdiiLogPrint(kObdiiLogDriver, u"Adding functional address 0x%02x to look up table...", uint32_t(address));
    unsigned char byte = address;
    SBYTE_ARRAY input = {1, &byte};
    if (!IoctlJ2534(m_J2534ChannelId, ADD_TO_FUNCT_MSG_LOOKUP_TABLE, &input, nullptr)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to add functional address 0x%02x to look up table!", uint32_t(address));
        DisconnectJ2534Device();
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Successfully added functional address 0x%02x to look up table.", uint32_t(address));
    return true;
}

bool ObdiiInterfaceJ2534::ConfigureTempDAQ()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ConfigureTempDAQ()");
    const struct {
        unsigned long parameter;
        uint32_t value;
        IoctlTexts texts;
    } steps[] = {
        {kTempDaqReadingsPerSecond,
         20,
         {u"Setting TempDAQ ADC_READINGS_PER_SECOND...", u"Failed to set TempDAQ ADC_READINGS_PER_SECOND!",
          u"Successfully set TempDAQ ADC_READINGS_PER_SECOND."}},
        {kTempDaqReadingsPerSample,
         1,
         {u"Setting TempDAQ ADC_READINGS_PER_SAMPLE...", u"Failed to set TempDAQ ADC_READINGS_PER_SAMPLE!",
          u"Successfully set TempDAQ ADC_READINGS_PER_SAMPLE."}},
    };
    // Stops at the first refusal, so a device without these inputs is asked once and not twice.
    for (const auto& step : steps) {
        ObdiiLogPrint(kObdiiLogDriver, u"%s", step.texts.before);
        if (!Logged(SetConfig(step.parameter, step.value), step.texts))
            return false;
    }
    return true;
}

bool ObdiiInterfaceJ2534::IoctlJ2534ReadVBatt(double* volts)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534ReadVBatt()");
    unsigned long millivolts = 0;
    // Addressed to the device and not to a channel, so the reading does not depend on a vehicle
    // protocol being connected.
    if (!IoctlJ2534(m_J2534DeviceId, READ_VBATT, nullptr, &millivolts)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to read battery voltage!");
        return false;
    }
    // The device answers in millivolts: 12600 becomes 12.6.
    const double value = static_cast<double>(millivolts) * 0.001;
    ObdiiLogPrint(kObdiiLogDriver, u"Battery voltage is: %.1f", value);
    // volts may be nullptr when only the log line is wanted, and it is not written on failure.
    if (volts)
        *volts = value;
    return true;
}
