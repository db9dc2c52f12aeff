/*
 * Drives a T16 or T21 adapter through pairs of one request frame and one response frame: it finds
 * the adapter, checks that it answers, starts a vehicle bus and reads the battery voltage.
 * OpenConnection searches if there is no port, settles the baud rate and hands over to
 * EstablishConnection, which probes the adapter again and then tries the bus initialisations. An
 * exchange here starts with T16SendRequestMessage, which stores the request in m_LastRequest, and
 * ends with T16ReceiveResponseMessage, which may write that stored request again. So a receive
 * belongs to the latest send, and the two must not be interleaved with another pair. The battery
 * request doubles as the presence test for detection, opening and ping.
 */
#include "obdii/obdiiinterfacet16.h"

#include <cstring>
#include <mutex>

#include "comm/obdiidataportt21usbhid.h"
#include "comm/pdataport.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"

namespace {

// Per A/D count of the battery voltage input.
const double kVoltsPerCount = 0.23;

// Mode $01 PID $00 with its header, and the KWP StartCommunication request.
const uint8_t kVpwInitPayload[] = {0x68, 0x6A, 0xF1, 0x01, 0x00};
// The initialisation tables are passed with sizeof as the count byte, so a longer request needs no
// other edit as long as it stays within the 11 payload bytes of a frame.
const uint8_t kPwmInitPayload[] = {0x61, 0x6A, 0xF1, 0x01, 0x00};
const uint8_t kIsoInitPayload[] = {0x68, 0x6A, 0xF1, 0x01, 0x00};
const uint8_t kKwpInitPayload[] = {0xC1, 0x33, 0xF1, 0x81};

// Initialisation waits, ms.
const uint32_t kJ1850InitWaitMs = 500;
// A 5 baud address byte alone takes about 2 s (ten bits of 200 ms), before the vehicle can begin
// to answer. A slow initialisation therefore needs a wait far above the 500 ms of J1850.
const uint32_t kIsoInitWaitMs = 5000;
const uint32_t kKwpSlowInitWaitMs = 5000;
const uint32_t kKwpFastInitWaitMs = 3000;

// Guards g_T21Creator, which is shared by the whole process and not tied to one driver object.
std::mutex g_T21CreatorLock;
ObdiiT21DataPortCreator g_T21Creator;

// Tested before a frame is dumped, so that the many lines of a dump are not prepared at lower log
// levels.
bool Traces240()
{
    return ObdiiGetDebugLevel() >= kObdiiLogVerbose;
}

// The format must contain exactly one conversion, and it must suit a uint32_t.
void Dump(const PChar* format, uint32_t value)
{
    ObdiiLogPrint(kObdiiLogVerbose, format, value);
}

void DumpIndexed(const PChar* name, uint32_t index, uint32_t value)
{
    ObdiiLogPrint(kObdiiLogVerbose, u"%s[%u]: 0x%02X\n", name, index, value);
}

}  // namespace

// The result is a new port handed over as a raw pointer. A creator may also return null, which
// SearchForT16Interface checks for before it tries the port.
PDataPort* ObdiiCreateT21DataPort(uint32_t flags)
{
    {
        std::lock_guard<std::mutex> hold(g_T21CreatorLock);
        // The creator runs with the lock held. It must not call ObdiiSetT21DataPortCreator,
        // because std::mutex is not recursive.
        if (g_T21Creator)
            return g_T21Creator(flags);
    }
    return new ObdiiDataPortT21UsbHid(flags);
}

void ObdiiSetT21DataPortCreator(ObdiiT21DataPortCreator create)
{
    std::lock_guard<std::mutex> hold(g_T21CreatorLock);
    g_T21Creator = std::move(create);
}

ObdiiInterfaceT16::ObdiiInterfaceT16(const PString& adapterName, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort),
      m_CurrentProtocol(0),
      m_Version(0),
      m_InterfaceCapabilities(0),
      m_LastErrorCode(0),
      m_WaitClock(PTimeGetMonotonicMs)
{
}

ObdiiInterfaceT16::~ObdiiInterfaceT16() = default;

void ObdiiInterfaceT16::SetWaitClock(PStopwatch::Clock clock)
{
    m_WaitClock = clock ? clock : PTimeGetMonotonicMs;
}

// False without a port as well, in which case the frame lengths fall back to those of the serial
// adapter.
bool ObdiiInterfaceT16::IsT21Port() const
{
    return GetDataPort() && GetDataPort()->GetPortType() == PDATAPORT_TYPE_T21_USB_HID;
}

PString& ObdiiInterfaceT16::GetName(PString& name)
{
    name = u"T16";
    return name;
}

PString& ObdiiInterfaceT16::GetDescription(PString& description)
{
    description = u"T16";
    return description;
}

//------------------------------------------------------------------------------
// Tables

const PChar* ObdiiInterfaceT16::GetRequestCommandName(uint8_t command)
{
    switch (command) {
    case kT16CmdIso9141Init: return u"Send message on ISO-9141-2 with initialization";
    case kT16CmdJ1850Vpw: return u"Send message on J1850-VPW";
    case kT16CmdJ1850PwmNoIfr: return u"Send message on J1850-PWM with out IFR";
    case kT16CmdCan: return u"Send message on CAN (not implemented at this time)";
    case kT16CmdIso9141NoInit: return u"Send message on ISO-9141-2 without initialization";
    case kT16CmdVwFiveBaud: return u"VW Intelligent Pass through Mode with 5 baud init and baud rate detect";
    case kT16CmdVwNoInit: return u"VW Intelligent Pass through Mode with out 5 baud init";
    case kT16CmdMonitor: return u"Monitor Mode per J2190";
    case kT16CmdJ1850VpwNoResponse: return u"Send J1850-VPW Request and no Response Message Expected";
    case kT16CmdJ1850VpwMonitor: return u"Send a J1850-VPW request message and then enter monitor mode";
    case kT16CmdJ1850VpwFiltered:
        return u"Send a J1850-VPW request message and filters out any 0xFE & 0xFF target responses";
    case kT16CmdJ1850Pwm: return u"Send message on J1850-PWM with IFR (recommended for Ford)";
    case kT16CmdIso9141First: return u"Send message on ISO-9141-2 receive only 1st response (not implemented at this time)";
    case kT16CmdJ1850VpwFirst: return u"Send message on J1850-VPW receive only 1st response";
    case kT16CmdAnalogToDigital: return u"Analog to Digital conversion";
    case kT16CmdJ1850PwmFirst: return u"Send message on J1850-PWM receive only 1st response";
    case kT16CmdKwpSlowInit: return u"KWP with 5 baud initialization";
    case kT16CmdKwpKeyBytes: return u"KWP report KW1 and KW2. Must do command 85 first.";
    case kT16CmdKwpFastInit: return u"KWP send with fast initialization";
    case kT16CmdKwpNoInit: return u"KWP send without initialization";
    case kT16CmdKwpNoInitFirst: return u"KWP send without initialization and receive only 1st response";
    default: return u"Unknown request command.";
    }
}

// Response codes overlap request codes with another meaning: 0x82 is a VPW message here but a VPW
// request in GetRequestCommandName. A dump must pick the table by direction.
const PChar* ObdiiInterfaceT16::GetResponseCommandName(uint8_t command)
{
    switch (command) {
    case kT16RspError: return u"Error occurred";
    case kT16RspIso: return u"Message from ISO-9141-2 or ISO-14230 (KWP)";
    case kT16RspJ1850Vpw: return u"Message from J1850-VPW";
    case kT16RspAnalogToDigital: return u"Analog to Digital conversion response (battery voltage)";
    case kT16RspJ1850Pwm: return u"Message from J1850-PWM";
    case kT16RspCan: return u"Message from CAN (not implemented in current design)";
    default: return u"Unknown response command.";
    }
}

// The error code is the index, so the position of each text matters. The eight "unused" entries
// after code 23 fill 24 to 31 and put the CAN board destination error at 32; removing one would
// shift all later texts.
const PChar* ObdiiInterfaceT16::GetErrorCodeText(uint8_t code)
{
    static const PChar* const kTexts[] = {
        u"Request Message command not implemented in this interface.",
        u"Request Message command is not used.",
        u"Request Message sum check error.",
        u"ISO or KWP - No sync or incorrect sync.",
        u"Incorrect ISO inverted address received.",
        u"No ISO response to the request message.",
        u"J1850 message received was not a diagnostic message.",
        u"No J1850 response to the request message.",
        u"ISO checksum error detected in response message.",
        u"J1850 CRC error detected in response message.",
        u"unused",
        u"KWP baud rate too slow",
        u"No KWP response to the request message.",
        u"KWP incorrect inverted address returned by car",
        u"PWM pulse width is too long",
        u"Incorrect variable response counter",
        u"ISO not enabled",
        u"J1850 VPW not enabled",
        u"J1850 PWM not enabled",
        u"KWP not enabled",
        u"VW Pass-through mode not enabled",
        u"repeated arbitration errors",
        u"CAN board did not respond to request",
        u"CAN board core command had a bad command count",
        u"unused", u"unused", u"unused", u"unused", u"unused", u"unused", u"unused", u"unused",
        u"CAN board destination address byte error",
        u"CAN board command byte error",
        u"CAN board byte count byte error",
        u"CAN board sum check byte error",
        u"CAN board RS232 receive message - 100ms timeout error",
        u"CAN board Configuration command address error",
        u"CAN board stop bit error",
        u"CAN board transmit message - 100ms timeout error",
        u"CAN board transmit error",
        u"CAN board transmit lost arbitration",
        u"CAN board receive message - 100ms timeout error",
    };
    // The last text belongs to code 42; a higher code from the adapter gets the fallback and does
    // not read past the table.
    return code < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[code] : u"Unknown error code.";
}

//------------------------------------------------------------------------------
// Frames

bool ObdiiInterfaceT16::T16SendRequestMessage(uint8_t command, uint8_t count, const uint8_t* payload, bool withCount)
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16SendRequestMessage()\n");
    // Refused before m_LastRequest changes, so an oversized request leaves the previous one in
    // place for a re-send.
    if (count > kT16PayloadBytes) {
        ObdiiLogPrint(kObdiiLogDriver, u"T16SendRequestMessage(): %u payload bytes do not fit into a frame!\n",
                      static_cast<uint32_t>(count));
        return false;
    }
    Request request;
    request.command = command;
    request.count = count;
    // The battery request passes a null payload with count 0, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (count)
        std::memcpy(request.payload, payload, count);
    request.withCount = withCount;
    // Stored before the write, because the receive loop takes its re-sends from here. It is kept
    // even if the write then fails.
    m_LastRequest = request;
    return WriteRequest(request);
}

// Reads the setting anew for each frame written, re-sends included, so a change takes effect with
// the next frame. Without an instance, an environment or a readable value the default 34 applies.
// Fractions are cut off: 34.9 gives 34. On failure address is left untouched.
bool ObdiiInterfaceT16::GetDestinationAddress(uint8_t& address)
{
    double destination = kT16DefaultDestination;
    ObdiiInstance* instance = GetInstance();
    if (!instance || !instance->GetEnvironment() ||
        instance->GetEnvironment()->GetNumber(kObdiiEnvT16DestinationAddress, destination) != kObdiiStatusSuccess)
        destination = kT16DefaultDestination;
    // The frame carries one byte; converting a number outside it (or not a
    // number at all) to an integer is undefined.
    if (!(destination >= 0 && destination < 256)) {
        PString description;
        if (instance && instance->GetEnvironment())
            instance->GetEnvironment()->GetDescription(kObdiiEnvT16DestinationAddress, description);
        ObdiiLogTranslated(kObdiiLogError, u"ERROR: %s %g is outside 0 to 255!", description.GetText(), destination);
        return false;
    }
    address = static_cast<uint8_t>(destination);
    return true;
}

// Builds the wire frame from a stored request, for first sends and re-sends alike. Needs
// request.count to be at most 11, which T16SendRequestMessage ensures: with the count byte the
// payload then ends at byte 13, just before the sum check at byte 14.
bool ObdiiInterfaceT16::WriteRequest(const Request& request)
{
    PDataPort* port = GetDataPort();
    uint8_t destination = 0;
    if (!port || !GetDestinationAddress(destination))
        return false;

    // Zero-filled so that unused payload bytes add nothing to the sum and byte 15, sent only on
    // the T21, is 0.
    uint8_t frame[kT21FrameLength] = {};
    frame[0] = destination;
    frame[1] = request.command;
    uint32_t at = 2;
    if (request.withCount)
        frame[at++] = request.count;
    std::memcpy(frame + at, request.payload, request.count);
    // The sum starts at byte 1, so the destination is left out, and it wraps at 8 bits. For the
    // VPW initialisation the bytes 0x49, 0x05, 0x68, 0x6A, 0xF1, 0x01 and 0x00 add up to 0x212, so
    // byte 14 becomes 0x12.
    uint8_t sum = 0;
    for (uint32_t i = 1; i < kT16RequestFrameLength - 1; ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    frame[kT16RequestFrameLength - 1] = sum;
    // The T21 takes the same frame with its padding byte; the serial adapter gets 15 bytes.
    if (!port->Write(frame, IsT21Port() ? kT21FrameLength : kT16RequestFrameLength))
        return false;
    if (Traces240())
        DumpRequest(frame);
    return true;
}

// Needs at least 14 readable bytes. The wrap to 8 bits matches the sum on the request side, and
// the destination byte is again left out.
bool ObdiiInterfaceT16::T16IsValidSumCheckResponse(const uint8_t* frame)
{
    uint8_t sum = 0;
    for (uint32_t i = 1; i < kT16ResponseFrameLength - 1; ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    return sum == frame[kT16ResponseFrameLength - 1];
}

// Collects one whole frame, verifies it and splits it into command and data. True means only that
// a valid frame came, possibly an error response, so callers must still compare the command. When
// the adapter reports a bad request sum, the stored request is written again and the wait starts
// afresh: one send and up to three re-sends, each with its own full time-out.
bool ObdiiInterfaceT16::T16ReceiveResponseMessage(uint8_t* command, uint8_t* data, uint32_t timeoutMs)
{
    uint32_t resends = 0;
    for (;;) {
        ObdiiLogPrint(kObdiiLogDriver, u"T16ReceiveResponseMessage()\n");
        // On the T21 a frame is complete only at 16 bytes, although the sum check sits at byte 13
        // for both adapters.
        const uint32_t length = IsT21Port() ? kT21FrameLength : kT16ResponseFrameLength;
        uint8_t frame[kT21FrameLength] = {};
        uint32_t got = 0;
        PDataPort* port = GetDataPort();
        PStopwatch watch(m_WaitClock);
        watch.Start();
        for (;;) {
            // Once a byte has arrived the limit grows by 2000 ms, counted from the start of the
            // wait and not from that byte. A battery request with its 100 ms time-out gives up
            // after 100 ms of silence, but a started frame has until 2100 ms.
            uint32_t limit = got ? timeoutMs + kT16PartialFrameExtensionMs : timeoutMs;
            const uint32_t before = watch.GetElapsedMs();
            const uint32_t left = watch.GetRemainingMs(limit);
            // The last slice is cut to the time left: with 4 ms remaining the read waits 4 ms, not
            // 10.
            const uint32_t slice = left < kT16ReadSliceMs ? left : uint32_t(kT16ReadSliceMs);
            uint32_t read = 0;
            // Reads append after the bytes already held and ask only for the missing ones, so a
            // frame may arrive in several pieces without running into the next one.
            const bool ok = port && port->Read(frame + got, length - got, &read, slice);
            if (ok)
                got += read;
            if (got >= length)
                break;
            // Worked out again because the read just made may have brought the first bytes, and
            // these earn the extension at once.
            limit = got ? timeoutMs + kT16PartialFrameExtensionMs : timeoutMs;
            // A port that fails at once, with time left, has gone: waiting
            // out the time-out would only spin.
            const bool gone = !port || (!ok && slice > 0 && watch.GetElapsedMs() == before);
            // A full frame has already left the loop above, so one that completes in the very last
            // slice still counts.
            if (gone || watch.GetElapsedMs() >= limit) {
                ObdiiLogPrint(kObdiiLogDriver, got ? u"T16ReceiveResponseMessage(): timeout (partial response)\n"
                                                   : u"T16ReceiveResponseMessage(): timeout (no data)\n");
                return false;
            }
        }

        // A damaged response is not asked for again; only a sum check error reported by the
        // adapter leads to a re-send. The caller's command and data are still untouched at this
        // point.
        if (!T16IsValidSumCheckResponse(frame)) {
            if (Traces240())
                DumpResponse(frame);
            ObdiiLogPrint(kObdiiLogDriver, u"T16IsValidSumCheckResponse(): invalid sum check\n");
            return false;
        }
        // Clears 14 bytes, so the caller's buffer must have that size although at most 11 carry
        // data. An error response then leaves everything after data[0] at zero.
        std::memset(data, 0, kT16ResponseFrameLength);
        if (Traces240())
            DumpResponse(frame);
        *command = frame[1];
        if (frame[1] != kT16RspError) {
            std::memcpy(data, frame + 2, kT16PayloadBytes);
            return true;
        }
        // These three members change only when an error response arrives, so they describe the
        // latest error and not the latest exchange. A later good response does not reset them;
        // CloseConnection does.
        m_Version = frame[2];
        m_LastErrorCode = frame[3];
        m_InterfaceCapabilities = frame[4];
        data[0] = frame[3];
        if (frame[3] != kT16ErrSumCheck)
            return true;
        ObdiiLogPrint(kObdiiLogDriver, u"Sum check error!\n");
        // An adapter that keeps reporting it would hold the session for ever.
        if (resends == kT16MaxSumCheckResends) {
            ObdiiLogPrint(kObdiiLogDriver, u"Giving up after %u retries!\n", resends);
            return false;
        }
        ObdiiLogPrint(kObdiiLogDriver, u"Retrying...\n");
        ++resends;
        // Goes straight to WriteRequest, since the stored request has already passed the size
        // check.
        if (!WriteRequest(m_LastRequest))
            return false;
    }
}

void ObdiiInterfaceT16::DumpRequest(const uint8_t* frame)
{
    ObdiiLogPrint(kObdiiLogVerbose, u"T16DumpRequestMessage():\n");
    Dump(u"Destination: 0x%02X\n", frame[0]);
    ObdiiLogPrint(kObdiiLogVerbose, u"Command: 0x%02X (%s)\n", static_cast<uint32_t>(frame[1]),
                  GetRequestCommandName(frame[1]));
    Dump(u"ByteCount: 0x%02X\n", frame[2]);
    for (uint32_t i = 0; i < kT16PayloadBytes; ++i)
        DumpIndexed(u"Data", i, frame[3 + i]);
    Dump(u"SumCheck: 0x%02X\n", frame[14]);
}

// Needs a frame of at least 14 bytes. It also runs for frames that failed the sum check, so the
// values shown may be damaged ones. The three fields of an error response are followed by eight
// bytes, which makes up the same 11 data bytes as in other responses.
void ObdiiInterfaceT16::DumpResponse(const uint8_t* frame)
{
    const bool error = frame[1] == kT16RspError;
    ObdiiLogPrint(kObdiiLogVerbose, error ? u"T16DumpErrorResponseMessage():\n" : u"T16DumpResponseMessage():\n");
    Dump(u"Destination: 0x%02X\n", frame[0]);
    ObdiiLogPrint(kObdiiLogVerbose, u"Command: 0x%02X (%s)\n", static_cast<uint32_t>(frame[1]),
                  GetResponseCommandName(frame[1]));
    if (error) {
        Dump(u"Version: 0x%02X\n", frame[2]);
        ObdiiLogPrint(kObdiiLogVerbose, u"ErrorCode: 0x%02X (%s)\n", static_cast<uint32_t>(frame[3]),
                      GetErrorCodeText(frame[3]));
        Dump(u"InterfaceCapabilities: 0x%02X\n", frame[4]);
        for (uint32_t i = 0; i < 8; ++i)
            DumpIndexed(u"Zero", i, frame[5 + i]);
    } else {
        for (uint32_t i = 0; i < kT16PayloadBytes; ++i)
            DumpIndexed(u"Data", i, frame[2 + i]);
    }
    Dump(u"SumCheck: 0x%02X\n", frame[13]);
}

//------------------------------------------------------------------------------
// The adapter

bool ObdiiInterfaceT16::T16GetBatteryVoltage(double* volts)
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16GetBatteryVoltage()\n");
    if (!T16SendRequestMessage(kT16CmdAnalogToDigital, 0, nullptr, false))
        return false;
    uint8_t command = 0;
    uint8_t data[kT16ResponseFrameLength];
    // An error response also makes the receive return true, so the command has to be compared
    // before data[0] is taken for a voltage.
    if (!T16ReceiveResponseMessage(&command, data, kT16BatteryTimeoutMs) || command != kT16RspAnalogToDigital)
        return false;
    if (volts)
        *volts = data[0] * kVoltsPerCount;
    return true;
}

bool ObdiiInterfaceT16::T16IsInterfaceConnected()
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16IsInterfaceConnected()\n");
    return T16GetBatteryVoltage(nullptr);
}

// Finds out whether the adapter answers and, on RS-232, at which speed. The port is left at the
// rate that got an answer, and later frames depend on that. The T21 has no rate to choose, so one
// probe decides. Other port types, and no port, count as not detected.
bool ObdiiInterfaceT16::T16DetectBaudRate()
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16DetectBaudRate()\n");
    PDataPort* port = GetDataPort();
    if (port && port->GetPortType() == PDATAPORT_TYPE_RS232) {
        // An adapter at 9600 baud is reached only after the probe at 19200 has failed, which costs
        // up to 100 ms if the line stays silent.
        for (uint32_t rate : {uint32_t(kT16FastRate), uint32_t(kT16SlowRate)}) {
            ObdiiLogPrint(kObdiiLogDriver, u"Trying %u baud...\n", rate);
            // A rate the port refuses is skipped, and the other one still gets its try.
            if (!ObdiiSetSerialLine(port, rate))
                continue;
            // Bytes left over from a try at the other rate must not be taken for the start of the
            // coming response.
            port->Flush();
            if (T16IsInterfaceConnected()) {
                ObdiiLogPrint(kObdiiLogDriver, u"Baud rate detected!\n");
                return true;
            }
        }
    } else if (IsT21Port() && T16IsInterfaceConnected()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Found T21 USB HID device!\n");
        return true;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Baud rate not detected!\n");
    return false;
}

// An error response is a received frame too, but 0x80 is not among the accepted commands, so it
// counts as a failed initialisation. Its code stays available through GetLastErrorCode.
bool ObdiiInterfaceT16::InitializeBus(const PChar* name, uint8_t command, const uint8_t* payload, uint8_t count,
                                      uint32_t waitMs, uint8_t accepted, uint8_t alsoAccepted)
{
    ObdiiLogPrint(kObdiiLogDriver, u"%s()\n", name);
    if (!T16SendRequestMessage(command, count, payload, true))
        return false;
    uint8_t response = 0;
    uint8_t data[kT16ResponseFrameLength];
    if (!T16ReceiveResponseMessage(&response, data, waitMs))
        return false;
    // The test for 0 makes alsoAccepted optional; without it a response with command 0 would pass
    // wherever no second command is given.
    return response == accepted || (alsoAccepted != 0 && response == alsoAccepted);
}

bool ObdiiInterfaceT16::T16InitializeInterfaceJ1850_VPW()
{
    return InitializeBus(u"T16InitializeInterfaceJ1850_VPW", kT16CmdJ1850VpwFiltered, kVpwInitPayload,
                         sizeof(kVpwInitPayload), kJ1850InitWaitMs, kT16RspJ1850Vpw, 0);
}

bool ObdiiInterfaceT16::T16InitializeInterfaceJ1850_PWM()
{
    return InitializeBus(u"T16InitializeInterfaceJ1850_PWM", kT16CmdJ1850Pwm, kPwmInitPayload,
                         sizeof(kPwmInitPayload), kJ1850InitWaitMs, kT16RspJ1850Pwm, 0);
}

// ISO 9141-2 and both KWP variants are answered with the same response command, 0x81. The response
// does not tell them apart, so the protocol follows from which initialisation was sent.
bool ObdiiInterfaceT16::T16InitializeInterfaceISO_9141_2()
{
    return InitializeBus(u"T16InitializeInterfaceISO_9141_2", kT16CmdIso9141Init, kIsoInitPayload,
                         sizeof(kIsoInitPayload), kIsoInitWaitMs, kT16RspIso, 0);
}

bool ObdiiInterfaceT16::T16InitializeInterfaceKWPSlow()
{
    return InitializeBus(u"T16InitializeInterfaceKWPSlow", kT16CmdKwpSlowInit, kKwpInitPayload,
                         sizeof(kKwpInitPayload), kKwpSlowInitWaitMs, kT16RspIso, 0);
}

bool ObdiiInterfaceT16::T16InitializeInterfaceKWPFast()
{
    // Some adapters answer the fast init with the request's own command.
    return InitializeBus(u"T16InitializeInterfaceKWPFast", kT16CmdKwpFastInit, kKwpInitPayload,
                         sizeof(kKwpInitPayload), kKwpFastInitWaitMs, kT16RspIso, 0x01);
}

// Tries a single protocol. A code outside these five sends nothing and returns false, which makes
// T16InitializeInterface go on to its full sequence.
bool ObdiiInterfaceT16::T16InitializeInterfaceFromHint(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16InitializeInterfaceFromHint(%u)\n", code);
    switch (code) {
    case OBDII_J1850VPW: return T16InitializeInterfaceJ1850_VPW();
    case OBDII_J1850PWM: return T16InitializeInterfaceJ1850_PWM();
    case OBDII_ISO9141_SLOW_INIT: return T16InitializeInterfaceISO_9141_2();
    case OBDII_ISO14230_SLOW_INIT: return T16InitializeInterfaceKWPSlow();
    case OBDII_ISO14230_FAST_INIT: return T16InitializeInterfaceKWPFast();
    default: return false;
    }
}

// A hint that fails is tried once more when its turn comes in the sequence. The J1850 buses come
// first with waits of 500 ms each, ahead of the 5000, 5000 and 3000 ms waits. With a silent
// adapter the sequence takes about 14 s, and a failed hint adds its own wait.
ObdiiProtocolCode ObdiiInterfaceT16::T16InitializeInterface(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16InitializeInterface(%u)\n", code);
    if (T16InitializeInterfaceFromHint(code)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Initialization from OBD-II protocol hint (%u) successful!\n", code);
        return code;
    }
    if (T16InitializeInterfaceJ1850_PWM())
        return OBDII_J1850PWM;
    if (T16InitializeInterfaceJ1850_VPW())
        return OBDII_J1850VPW;
    if (T16InitializeInterfaceISO_9141_2())
        return OBDII_ISO9141_SLOW_INIT;
    if (T16InitializeInterfaceKWPSlow())
        return OBDII_ISO14230_SLOW_INIT;
    if (T16InitializeInterfaceKWPFast())
        return OBDII_ISO14230_FAST_INIT;
    return 0;
}

//------------------------------------------------------------------------------
// Connection

ObdiiStatusCode ObdiiInterfaceT16::SearchForT16Interface()
{
    const PChar* name = GetAdapterName().GetText();
    ObdiiLogTranslated(kObdiiLogError, u"Searching for %s interface...", name);
    ObdiiLogTranslated(kObdiiLogError, u"Checking USB...");
    SetDataPort(ObdiiCreateT21DataPort(ObdiiAdapterPortFlags(GetInstance())));
    // The created port exists even without a device, so only an answer to the probe proves that an
    // adapter is there.
    if (GetDataPort() && T16DetectBaudRate()) {
        ObdiiLogTranslated(kObdiiLogError, u"Found %s interface on USB!", name);
        return kObdiiStatusSuccess;
    }
    // The T21 port must be removed before the serial search, or the driver would still hold a port
    // that does not answer.
    SetDataPort(nullptr);
    ObdiiLogTranslated(kObdiiLogError, u"%s interface not found on USB!", name);
    if (ObdiiSearchSerialPorts(*this, [this] { return T16DetectBaudRate(); }))
        return kObdiiStatusSuccess;
    return kObdiiStatusInterfaceNotFound;
}

// A port that is already set is kept and not searched for again. Each step returns its own status,
// so the caller can tell a bad setting, a missing adapter, a wrong port type, a silent adapter and
// an undetected protocol apart.
ObdiiStatusCode ObdiiInterfaceT16::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16OpenConnection()\n");
    // Every frame would be refused: no use searching or detecting.
    uint8_t destination = 0;
    if (!GetDestinationAddress(destination))
        return kObdiiStatusIndexOutOfRange;
    if (!GetDataPort()) {
        const ObdiiStatusCode found = SearchForT16Interface();
        if (found != kObdiiStatusSuccess)
            return found;
    }
    PDataPort* port = GetDataPort();
    // A port given to the constructor can be of any type, and only RS-232 and T21 USB HID have a
    // frame length and a detection path here.
    if (port->GetPortType() != PDATAPORT_TYPE_RS232 && !IsT21Port()) {
        ObdiiLogPrint(kObdiiLogDriver, u"The T16 interface doesn't support this data port type!\n");
        return kObdiiStatusInvalidDataPortType;
    }
    port->Flush();
    // Also runs right after a successful search. For a port that was already set, this is where
    // the serial rate gets chosen.
    if (!T16DetectBaudRate())
        return kObdiiStatusInterfaceCommFailure;
    return EstablishConnection(protocol);
}

// Needs a port at the right rate, because it does no detection of its own. The result of the probe
// is reported whether the adapter answered or not, and before any bus is tried, so an adapter
// without a vehicle still counts as found.
ObdiiStatusCode ObdiiInterfaceT16::EstablishConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceT16::EstablishConnection() ObdiiProtocol = 0x%08x", protocol);
    const bool connected = T16IsInterfaceConnected();
    ObdiiReportAdapterFound(GetInstance(), connected);
    if (!connected)
        return kObdiiStatusInterfaceCommFailure;
    const ObdiiProtocolCode reached = T16InitializeInterface(protocol);
    if (reached == 0)
        return kObdiiStatusProtocolDetectFailed;
    // Set only on success. A failed attempt keeps the protocol reached before, which remains the
    // hint for ReEstablishVehicleCommunications.
    m_CurrentProtocol = reached;
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection opened successfully!\n");
    return kObdiiStatusSuccess;
}

// The stored request and the wait clock are not reset, and there is no failing path.
ObdiiStatusCode ObdiiInterfaceT16::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16CloseConnection()\n");
    m_CurrentProtocol = 0;
    m_Version = 0;
    m_InterfaceCapabilities = 0;
    m_LastErrorCode = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection closed successfully!\n");
    return kObdiiStatusSuccess;
}

// Talks to the adapter only. Success says nothing about the vehicle, and the current protocol
// stays as it is.
ObdiiStatusCode ObdiiInterfaceT16::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceT16::PingInterface()");
    if (T16GetBatteryVoltage(nullptr)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Interface ping successful!");
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Interface ping failed!");
    return kObdiiStatusInterfaceCommFailure;
}

// Passes the last protocol as the hint, so the bus that worked before is tried first and the other
// ones follow if it fails. The rate is not detected again, so an adapter that has changed its
// speed needs OpenConnection.
ObdiiStatusCode ObdiiInterfaceT16::ReEstablishVehicleCommunications()
{
    return EstablishConnection(m_CurrentProtocol);
}

ObdiiStatusCode ObdiiInterfaceT16::GetBatteryVoltage(double& volts)
{
    // Set first so that the caller reads 0.0 and not an old voltage when the exchange fails.
    volts = 0.0;
    return T16GetBatteryVoltage(&volts) ? kObdiiStatusSuccess : kObdiiStatusInterfaceCommFailure;
}
