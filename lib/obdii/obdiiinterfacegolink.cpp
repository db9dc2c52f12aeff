/*
 * Talks to the adapter over the data port in delimited, checksummed frames and builds the
 * connection logic on them. A request goes out through WriteGolinkFrame, and RequestAdapter then
 * reads frames until one answers it or time runs out. Opening runs from detecting or searching for
 * the adapter, through matching the requested protocol against the bus it reports, to a Mode $01
 * PID $00 probe for OBD-II codes. The frame reader leaves two flags behind, m_PortFailed and
 * m_FrameStartPending, which the waiting loops and the next read depend on. m_ObdiiProtocol holds
 * the protocol in use and is 0 while there is none.
 */
#include "obdii/obdiiinterfacegolink.h"

#include "comm/pdataport.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

// The second byte of an escape pair. Each is the original with bit 0x20 cleared (0x7F gives 0x5F,
// 0x7D gives 0x5D), but the reader compares against these two values and rejects the frame if
// anything else follows an escape.
const uint8_t kEscapedDelimiter = 0x5F;
const uint8_t kEscapedEscape = 0x5D;

// The adapter's replies to its requests: 07 08 n <request> ...
const uint8_t kTypeAdapterHigh = 0x07;
const uint8_t kTypeAdapterReplyLow = 0x08;
// Has to hold the raw frame, with delimiters, length, checksum and escape bytes, since the reader
// collects it whole before decoding. A model number reply with 6 payload bytes takes 10 raw bytes
// when nothing in it is escaped.
const uint32_t kAdapterReplyBufferSize = 50;

const PChar kReadTrace[] = u"ObdiiInterfaceGolink::ReadGolinkFrameWithTimeout()";

void LogRead(const PChar* what)
{
    ObdiiLogPrint(kObdiiLogDriver, u"%s %s", kReadTrace, what);
}

}  // namespace

ObdiiInterfaceGolink::ObdiiInterfaceGolink(const PString& adapterName, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort),
      m_ModelNumber(0),
      m_ObdiiProtocol(0),
      m_ReEstablishFailures(0),
      m_ConnectedProtocol(0),
      m_PortFailed(false),
      m_FrameStartPending(false),
      m_WaitClock(PTimeGetMonotonicMs)
{
    ResetConnectionState();
}

ObdiiInterfaceGolink::~ObdiiInterfaceGolink() = default;

void ObdiiInterfaceGolink::SetWaitClock(PStopwatch::Clock clock)
{
    // Each wait builds its own stopwatch from this member, so a new clock applies from the next
    // wait on.
    m_WaitClock = clock ? clock : PTimeGetMonotonicMs;
}

// Leaves m_ConnectedProtocol and m_ReEstablishFailures alone: ReEstablishVehicleCommunications
// still needs the last protocol and the failure count after the connection has been forgotten.
void ObdiiInterfaceGolink::ResetConnectionState()
{
    m_FrameStartPending = false;
    m_ModelNumber = 0;
    m_ObdiiProtocol = 0;
    m_CanFrameHelper.ClearPendingFrames();
}

PString& ObdiiInterfaceGolink::GetName(PString& name)
{
    name = u"GoPoint";
    return name;
}

PString& ObdiiInterfaceGolink::GetDescription(PString& description)
{
    // 0 stands for an unknown model. It remains after a successful connection too if the adapter
    // did not answer the model request.
    if (m_ModelNumber != 0)
        description.Format(u"GoPoint %u", static_cast<uint32_t>(m_ModelNumber));
    else
        description = u"GoPoint";
    return description;
}

ObdiiStatusCode ObdiiInterfaceGolink::AddMixedModePassFilter(uint32_t, uint32_t)
{
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiInterfaceGolink::AddFlowControlFilter(uint32_t, uint32_t)
{
    return kObdiiStatusNotImplemented;
}

//------------------------------------------------------------------------------
// Frames

bool ObdiiInterfaceGolink::WriteGolinkFrame(const uint8_t* payload, uint32_t length, bool flushFirst)
{
    PDataPort* port = GetDataPort();
    // A length the adapter would read as a delimiter or an escape cannot be
    // framed: the length byte travels unescaped.
    if (!port || length >= kGolinkEscape)
        return false;
    if (flushFirst)
        port->Flush();
    // Sends one payload or checksum byte, as two bytes when it would read as a delimiter or an
    // escape: 0x7D goes out as 7D 5D. False as soon as a write fails, which ends the frame there.
    auto writeEscaped = [port](uint8_t byte) {
        if (byte == kGolinkFrameDelimiter)
            return port->WriteByte(kGolinkEscape) && port->WriteByte(kEscapedDelimiter);
        if (byte == kGolinkEscape)
            return port->WriteByte(kGolinkEscape) && port->WriteByte(kEscapedEscape);
        return port->WriteByte(byte);
    };
    if (!port->WriteByte(kGolinkFrameDelimiter) || !port->WriteByte(static_cast<uint8_t>(length)))
        return false;
    // Summed over the unescaped values, because the reader adds up the bytes after unescaping. The
    // payload 07 00 01 01 gives 4 + 7 + 0 + 1 + 1 = 0x0D, so the line carries 7F 04 07 00 01 01 0D
    // 7F.
    uint8_t checksum = static_cast<uint8_t>(length);
    for (uint32_t i = 0; i < length; ++i) {
        if (!writeEscaped(payload[i]))
            return false;
        checksum = static_cast<uint8_t>(checksum + payload[i]);
    }
    // The sum can itself come out as 0x7F or 0x7D, so it needs escaping like the payload.
    return writeEscaped(checksum) && port->WriteByte(kGolinkFrameDelimiter);
}

// Works in two passes: it collects raw bytes up to the closing delimiter, then unescapes and
// checks them in place. bufferSize therefore limits the raw frame, not the payload, and on a 0
// result the buffer contents mean nothing. Callers that must know why they got 0 look at
// m_PortFailed and m_FrameStartPending.
uint32_t ObdiiInterfaceGolink::ReadGolinkFrameWithTimeout(uint8_t* buffer, uint32_t bufferSize, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"%s BufferSize = %u Timeout = %u", kReadTrace, bufferSize, timeoutMs);
    // The flag describes this read alone; a value left from an earlier read would end the callers'
    // loops too soon.
    m_PortFailed = false;
    PStopwatch watch(m_WaitClock);
    watch.Start();
    PDataPort* port = GetDataPort();
    uint32_t deadline = timeoutMs;
    uint32_t stored = 0;
    // Uses up the delimiter the previous, invalid frame ended with, as if it had just been read.
    // If the adapter then sends a proper start delimiter, the loop meets it at stored == 1 and
    // skips it.
    if (m_FrameStartPending && bufferSize > 0) {
        buffer[stored++] = kGolinkFrameDelimiter;
        m_FrameStartPending = false;
    }
    for (;;) {
        // Tested before the next byte is read, so a frame whose closing delimiter lands in the
        // last place of the buffer is still accepted.
        if (stored >= bufferSize) {
            LogRead(u"buffer full!");
            return 0;
        }
        uint8_t byte = 0;
        // Taken before the read so that a failure that used up no clock time can be told from a
        // real time-out.
        const uint32_t before = watch.GetElapsedMs();
        const uint32_t left = watch.GetRemainingMs(deadline);
        if (!port || !port->ReadByte(&byte, left)) {
            // A port that fails at once, with time left, has gone (an
            // unplugged adapter): the loops around stop rather than spin.
            m_PortFailed = !port || (left > 0 && watch.GetElapsedMs() == before);
            LogRead(u"timeout!");
            return 0;
        }
        // Noise ahead of a frame is dropped without touching the deadline, so it cannot prolong
        // the wait.
        if (stored == 0 && byte != kGolinkFrameDelimiter) {
            LogRead(u"skipping invalid packet delimiter byte!");
        } else if (stored == 1 && byte == kGolinkFrameDelimiter) {
            // Two delimiters in a row: the first ended a frame whose start
            // went by unread, and this one starts the next. Taking it as an
            // empty frame would shift every later frame of the burst out of
            // step.
            LogRead(u"skipping invalid packet delimiter byte!");
        } else {
            buffer[stored++] = byte;
            // Both limits count from the start of the call, and storing more bytes does not add to
            // them: with a time-out of 300 ms, a frame that has begun must be complete by 500 ms.
            deadline = timeoutMs + kGolinkFrameExtensionMs;
            if (stored > 1 && byte == kGolinkFrameDelimiter)
                break;
        }
        // Ends a read whose bytes keep coming without completing a frame, such as a run of noise.
        // A closing delimiter leaves the loop before this test, so a completed frame is not
        // discarded for being late.
        if (watch.GetElapsedMs() > deadline) {
            LogRead(u"timeout!");
            return 0;
        }
    }

    // The delimiter that closed a frame which turns out invalid may have
    // been the start of the next one (the invalid frame's own end was cut
    // off): the next read begins there, so that one spoiled frame costs no
    // more than itself. Were it an end after all, the next start delimiter
    // takes its place.
    m_FrameStartPending = true;
    // The shortest frame is delimiter, length, checksum, delimiter.
    if (stored < 4) {
        LogRead(u"invalid size!");
        return 0;
    }
    if (buffer[0] != kGolinkFrameDelimiter) {
        LogRead(u"invalid starting packet delimiter!");
        return 0;
    }
    // The bytes between the delimiters, unescaped one at a time; the payload
    // moves to the front of the buffer, never past the bytes still unread.
    const uint32_t end = stored - 1;
    uint32_t position = 1;
    // Yields the next unescaped byte, or false when the closing delimiter is reached or an escape
    // pair is not one of the two known. Payload byte i is taken from index i + 2 or later and
    // stored at i, which is why decoding in place overwrites nothing unread.
    auto next = [&](uint8_t& out) {
        if (position >= end)
            return false;
        const uint8_t byte = buffer[position++];
        if (byte != kGolinkEscape) {
            out = byte;
            return true;
        }
        if (position >= end)
            return false;
        const uint8_t escaped = buffer[position++];
        if (escaped == kEscapedDelimiter)
            out = kGolinkFrameDelimiter;
        else if (escaped == kEscapedEscape)
            out = kGolinkEscape;
        else
            return false;
        return true;
    };
    uint8_t length = 0;
    if (!next(length)) {
        LogRead(u"failed to get packet length!");
        return 0;
    }
    // The length byte is part of the sum. In 7F 05 07 08 02 01 04 1B 7F the bytes add up as 5 + 7
    // + 8 + 2 + 1 + 4 = 0x1B, which matches the checksum.
    uint8_t sum = length;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = 0;
        if (!next(byte)) {
            LogRead(u"failed to get packet data byte!");
            return 0;
        }
        buffer[i] = byte;
        sum = static_cast<uint8_t>(sum + byte);
    }
    uint8_t checksum = 0;
    if (!next(checksum)) {
        LogRead(u"failed to get packet checksum!");
        return 0;
    }
    if (checksum != sum) {
        LogRead(u"packet checksum failed!");
        return 0;
    }
    // Bytes left over after the checksum mean the length byte does not agree with the frame's real
    // extent, so it is rejected even though the sum matched.
    if (position != end) {
        LogRead(u"invalid ending packet delimiter!");
        return 0;
    }
    // With the whole frame proven, its last delimiter is certainly an end and must not be carried
    // over as a start. Every rejection above returns with the flag still set.
    m_FrameStartPending = false;
    ObdiiLogPrint(kObdiiLogDriver,
                  u"%s Read %u byte (%u bytes including delimiters) message frame from the goLINK!", kReadTrace,
                  static_cast<uint32_t>(length), stored);
    return length;
}

//------------------------------------------------------------------------------
// Requests of the adapter

uint32_t ObdiiInterfaceGolink::RequestAdapter(uint8_t request, uint32_t minimumLength, uint8_t* reply,
                                              uint32_t replySize, uint32_t timeoutMs)
{
    // The third byte counts what follows it, here just the request number.
    const uint8_t payload[] = {kTypeAdapterHigh, 0x00, 0x01, request};
    if (!WriteGolinkFrame(payload, sizeof(payload), true))
        return 0;
    // One window covers all the reads, each given what is left of it. Frames that do not match,
    // vehicle replies among them, are read and dropped here, and a vanished port ends the loop
    // early.
    PStopwatch watch(m_WaitClock);
    watch.Start();
    do {
        const uint32_t length = ReadGolinkFrameWithTimeout(reply, replySize, watch.GetRemainingMs(timeoutMs));
        // The count byte covers the request number and what follows it.
        if (length >= minimumLength && reply[0] == kTypeAdapterHigh && reply[1] == kTypeAdapterReplyLow &&
            reply[2] > minimumLength - 4 && reply[3] == request)
            return length;
    } while (!m_PortFailed && watch.GetElapsedMs() < timeoutMs);
    return 0;
}

// True means that the adapter answered, not that it found a bus: the answer may be kGolinkBusNone.
bool ObdiiInterfaceGolink::RequestVehicleBusType(uint8_t* busType, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::RequestVehicleBusType() Timeout = %u", timeoutMs);
    if (busType)
        *busType = kGolinkBusNone;
    uint8_t reply[kAdapterReplyBufferSize];
    if (!RequestAdapter(kGolinkRequestBusType, 5, reply, sizeof(reply), timeoutMs)) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::RequestVehicleBusType() Failed to get bus type!");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::RequestVehicleBusType() Got bus type! BusType = 0x%02x",
                  static_cast<uint32_t>(reply[4]));
    ObdiiLogPrint(kObdiiLogDriver, u"%s", GetBusTypeText(reply[4]));
    if (busType)
        *busType = reply[4];
    return true;
}

bool ObdiiInterfaceGolink::RequestDeviceModelNumber(uint16_t* modelNumber, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::RequestDeviceModelNumber() Timeout = %u", timeoutMs);
    if (modelNumber)
        *modelNumber = 0;
    uint8_t reply[kAdapterReplyBufferSize];
    if (!RequestAdapter(kGolinkRequestModelNumber, 6, reply, sizeof(reply), timeoutMs)) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceGolink::RequestDeviceModelNumber() Failed to get model number!");
        return false;
    }
    // High byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
    const uint16_t model = static_cast<uint16_t>(reply[4] * 256 + reply[5]);
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceGolink::RequestDeviceModelNumber() Got model number! ModelNumber = %u",
                  static_cast<uint32_t>(model));
    if (modelNumber)
        *modelNumber = model;
    return true;
}

const PChar* ObdiiInterfaceGolink::GetBusTypeText(uint8_t busType)
{
    switch (busType) {
    case kGolinkBusCan11Bit500: return u"Vehicle bus type is CAN 11-bit ID, 500 Kbaud.";
    case kGolinkBusCan29Bit500: return u"Vehicle bus type is CAN 29-bit ID, 500 Kbaud.";
    case kGolinkBusCan11Bit250: return u"Vehicle bus type is CAN 11-bit ID, 250 Kbaud.";
    case kGolinkBusCan29Bit250: return u"Vehicle bus type is CAN 29-bit ID, 250 Kbaud.";
    case kGolinkBusJ1850Vpw: return u"Vehicle bus type is J1850 VPW (GM and Chrysler).";
    case kGolinkBusJ1850Pwm: return u"Vehicle bus type is J1850 PWM (Ford SCP).";
    case kGolinkBusKwpFast: return u"Vehicle bus type is ISO-14230 KWP fast initialization.";
    case kGolinkBusKwpSlow: return u"Vehicle bus type is ISO-14230 KWP 5 baud slow initialization.";
    case kGolinkBusIso9141: return u"Vehicle bus type is ISO-9141 5 baud slow initialization.";
    case kGolinkBusNone: return u"Vehicle bus type is No bus found or in discovery mode.";
    default: return u"Vehicle bus type is UNKNOWN.";
    }
}

// CAN codes must match in both identifier size and rate, so an 11-bit code at 250000 does not fit
// a bus reported as 11-bit at 500000. The ISO codes must also carry the matching initialization
// bit. With no bus found, or an unknown type, nothing matches.
bool ObdiiInterfaceGolink::IsProtocolOnBusType(ObdiiProtocolCode code, uint8_t busType)
{
    // The adapter finds the bus on the standard pins only.
    if (code & kObdiiProtocolPinByteMask)
        return false;
    const uint8_t family = ObdiiProtocolFamilyOf(code);
    const uint32_t rate = ObdiiProtocolBaudRate(code);
    switch (busType) {
    case kGolinkBusCan11Bit500: return family == kObdiiFamilyCan11Bit && rate == 500000;
    case kGolinkBusCan29Bit500: return family == kObdiiFamilyCan29Bit && rate == 500000;
    case kGolinkBusCan11Bit250: return family == kObdiiFamilyCan11Bit && rate == 250000;
    case kGolinkBusCan29Bit250: return family == kObdiiFamilyCan29Bit && rate == 250000;
    case kGolinkBusJ1850Vpw: return family == kObdiiFamilyJ1850Vpw;
    case kGolinkBusJ1850Pwm: return family == kObdiiFamilyJ1850Pwm;
    case kGolinkBusKwpFast: return family == kObdiiFamilyIso14230 && (code & kObdiiProtocolFastInitBit);
    case kGolinkBusKwpSlow: return family == kObdiiFamilyIso14230 && (code & kObdiiProtocolSlowInitBit);
    case kGolinkBusIso9141: return family == kObdiiFamilyIso9141 && (code & kObdiiProtocolSlowInitBit);
    default: return false;
    }
}

//------------------------------------------------------------------------------
// Connection

bool ObdiiInterfaceGolink::IsInterfaceConnected()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::IsInterfaceConnected()");
    // Any valid bus type reply proves the adapter is there; the type itself is not needed.
    const bool connected = RequestVehicleBusType(nullptr, kGolinkConnectedTimeoutMs);
    ObdiiLogPrint(kObdiiLogDriver, connected ? u"Interface is connected!" : u"Interface is NOT connected!");
    return connected;
}

// A serial port has its line set first, since the adapter could not be understood at another rate;
// other port types are used as they are. Without a port the request cannot be written, and the
// result is kObdiiStatusInterfaceCommFailure.
ObdiiStatusCode ObdiiInterfaceGolink::DetectInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::DetectInterface()");
    PDataPort* port = GetDataPort();
    if (port && port->GetPortType() == PDATAPORT_TYPE_RS232 && !ObdiiSetSerialLine(port, kGolinkBaudRate))
        return kObdiiStatusCommPortConfigFailed;
    return IsInterfaceConnected() ? kObdiiStatusSuccess : kObdiiStatusInterfaceCommFailure;
}

ObdiiStatusCode ObdiiInterfaceGolink::SearchForInterface()
{
    ObdiiLogTranslated(kObdiiLogError, u"Searching for %s interface...", GetAdapterName().GetText());
    // The adapter has no network endpoint: the network phase finds nothing.
    ObdiiLogPrint(kObdiiLogDriver, u"Initiating asynchronous TCP connections to all WiFi/WLAN ports...");
    // A port counts as found when DetectInterface gets an answer from the adapter, so the vehicle
    // plays no part in the search.
    if (ObdiiSearchSerialPorts(*this, [this] { return DetectInterface() == kObdiiStatusSuccess; }))
        return kObdiiStatusSuccess;
    ObdiiLogTranslated(kObdiiLogError, u"Checking WiFi/WLAN...");
    return kObdiiStatusInterfaceNotFound;
}

ObdiiStatusCode ObdiiInterfaceGolink::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::OpenConnection()");
    return ObdiiOpenDetectedConnection(
        *this, true, [this] { return DetectInterface(); }, [this] { return SearchForInterface(); },
        [this, protocol] { return EstablishConnection(protocol); });
}

// The adapter is checked before the vehicle, so a missing adapter is reported as such and not as a
// failed protocol. The failure count and the remembered protocol change only after a protocol has
// connected; a failed attempt leaves both as they were.
ObdiiStatusCode ObdiiInterfaceGolink::EstablishConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::EstablishConnection() ObdiiProtocol = 0x%08x", protocol);
    if (!ObdiiReportAdapterFound(GetInstance(), IsInterfaceConnected()))
        return kObdiiStatusInterfaceCommFailure;
    const ObdiiStatusCode status = TryToConnectWithObdiiProtocol(protocol);
    if (status != kObdiiStatusSuccess)
        return status;
    m_ReEstablishFailures = 0;
    // Keeps the protocol that actually connected, as stored by TryToConnectWithObdiiProtocol,
    // rather than the one asked for, so that re-establishing goes back to the same one.
    m_ConnectedProtocol = GetProtocol();
    // The result is ignored on purpose: the model number serves the description, and the
    // connection works without it.
    RequestDeviceModelNumber(&m_ModelNumber, kGolinkRequestTimeoutMs);
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection opened successfully!");
    return kObdiiStatusSuccess;
}

bool ObdiiInterfaceGolink::IsSupportedObdiiProtocol(ObdiiProtocolCode code)
{
    if (code & kObdiiProtocolPinByteMask) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error: pin switching is not (currently) supported by goLINK interfaces.");
        return false;
    }
    const uint8_t family = ObdiiProtocolFamilyOf(code);
    // Relies on the numeric order of the family constants: whatever lies between J1850 VPW and CAN
    // 29-bit counts as supported.
    return family >= kObdiiFamilyJ1850Vpw && family <= kObdiiFamilyCan29Bit;
}

ObdiiStatusCode ObdiiInterfaceGolink::TryToConnectWithObdiiProtocol(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::TryToConnectWithObdiiProtocol(0x%08x)", protocol);
    ObdiiProtocolCode connected = 0;
    const ObdiiStatusCode status = ObdiiTryProtocolCandidates(
        protocol, u"Error: this protocol is not (currently) supported by goLINK interfaces.", IsSupportedObdiiProtocol,
        [this](ObdiiProtocolCode code) { return TryToConnectOnProtocol(code); }, &connected);
    // Settles the protocol once the candidates are done. A candidate accepted on its bus type
    // alone has not set the member, and after a failure it must be 0 whatever the attempts left in
    // it.
    m_ObdiiProtocol = status == kObdiiStatusSuccess ? connected : 0;
    return status;
}

// Cheap tests come before the probe: a code that does not match the reported bus is turned down
// without sending anything to the vehicle. The bus type is asked for anew with each candidate, so
// a bus the adapter finds in the meantime is noticed.
bool ObdiiInterfaceGolink::TryToConnectOnProtocol(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::TryToConnectOnProtocol(0x%08x)", code);
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kObdiiDashedLine);
    ObdiiLogPrint(kObdiiLogDriver, u"Trying to connect on %s...", ObdiiProtocolCodeToName(code));
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kObdiiDashedLine);
    uint8_t busType = kGolinkBusNone;
    if (!RequestVehicleBusType(&busType, kGolinkRequestTimeoutMs))
        return false;
    const uint8_t family = ObdiiProtocolFamilyOf(code);
    if (family < kObdiiFamilyJ1850Vpw || family > kObdiiFamilyCan29Bit) {
        ObdiiLogPrint(kObdiiLogDriver, u"Unsupported OBD-II protocol!");
        return false;
    }
    if (!IsProtocolOnBusType(code, busType))
        return false;
    // A code without the OBD-II bit cannot be proven with an OBD-II request, so the matching bus
    // has to be enough.
    return (code & kObdiiProtocolObdiiBit) ? TryMode01Pid00(code) : true;
}

bool ObdiiInterfaceGolink::TryMode01Pid00(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::TryMode01Pid00() ObdiiProtocol = 0x%04x", code);
    // Read at least once, then on until the window closes or the port is
    // gone, on the driver's clock.
    auto awaitReply = [this, code] {
        PStopwatch watch(m_WaitClock);
        watch.Start();
        // The window is tested between receives and does not cut one short: after a receive of 300
        // ms the elapsed time is still below 500, and another begins.
        do {
            RealReceivePendingObdiiMessages(kGolinkProbeReceiveMs);
            if (KeepFirstQueuedMessage(
                    [this, code](const ObdiiMessage& message) { return IsValidMode01Pid00MsgReply(code, message); }))
                return true;
        } while (!m_PortFailed && watch.GetElapsedMs() < kGolinkProbeTimeoutMs);
        return false;
    };
    // Sending checks m_ObdiiProtocol for the OBD-II bit, and receiving picks the CAN or the plain
    // decoding by its family. The candidate therefore has to be in the member while the probe
    // runs, and the second callback takes it out again.
    return ProbeMode01Pid00(
        code, [this, code] { m_ObdiiProtocol = code; }, [this] { m_ObdiiProtocol = 0; }, awaitReply);
}

bool ObdiiInterfaceGolink::IsValidMode01Pid00MsgReply(ObdiiProtocolCode code, const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::IsValidMode01Pid00MsgReply() ObdiiProtocol = 0x%04x", code);
    return ObdiiIsValidMode01Pid00Reply(code, message);
}

ObdiiStatusCode ObdiiInterfaceGolink::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::CloseConnection()");
    ResetConnectionState();
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection closed successfully!");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceGolink::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::PingInterface()");
    // The question goes to the adapter alone, so a good result says nothing about whether the
    // vehicle still replies.
    return ObdiiInterfacePingResult(IsInterfaceConnected());
}

ObdiiStatusCode ObdiiInterfaceGolink::ReEstablishVehicleCommunications()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::ReEstablishVehicleCommunications()");
    // Reconnects on the protocol of the last successful connection, which CloseConnection does not
    // clear. The failure count goes back to 0 in EstablishConnection once a connection succeeds.
    return ObdiiReEstablishOrSearch(
        *this, m_ReEstablishFailures, kGolinkMaxReEstablishFailures, [this] { return SearchForInterface(); },
        [this] { return EstablishConnection(m_ConnectedProtocol); });
}
