/*
 * Drives a serial OBD-II adapter that does the bus work itself, using one-byte commands and
 * replies that end in silence. Opening a connection checks the line at 9600 baud, reads the
 * adapter's identity and protocol word, then probes the vehicle with Mode $01 PID $00, and
 * disconnects and tries once more if that fails. m_CurrentProtocol ties the steps together: the
 * protocol word sets it, and it decides how probe answers and received records are taken apart.
 * Requests and their answers are handled in separate calls, with m_RequestUnanswered remembering
 * between them that an answer is still due.
 */
#include "obdii/obdiiinterfaceozen.h"

#include <cstring>

#include "comm/pdataport.h"
#include "foundation/pstopwatch.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiserialdriver.h"

namespace {

const uint32_t kBaudRate = 9600;

const uint8_t kGenericCommand = 0x02;
const uint8_t kReadSerialNumber = 0x03;
const uint8_t kReadVersionNumber = 0x04;
const uint8_t kReadFoundProtocol = 0x05;
const uint8_t kReadChipIdent = 0x06;
const uint8_t kConnectToEcu = 0x07;
const uint8_t kDisconnect = 0x08;
// Has the same value as kReadChipIdent without a clash: this one is only looked for while
// OzenSendRequest() waits for an acknowledgement, the other is sent and echoed in a reply.
const uint8_t kAck = 0x06;

const uint32_t kReplySize = 3;
// More than the three bytes of a reply, so surplus bytes are read and counted instead of being
// left in the port for the next read.
const uint32_t kCommandBufferSize = 32;
// Room for every whole record the length byte can announce: n = 255 gives 25 records of 10 bytes,
// ending at byte 252, or 21 records of 12 bytes, ending at byte 254.
const uint32_t kResponseBufferSize = 256;
const uint32_t kInterByteTimeoutMs = ObdiiInterfaceOzen::kResponseSilenceMs;
const uint32_t kCommandTimeoutMs = 500;
// Covers only the wait for the first byte of the connect reply; the bytes after it must still
// follow each other within kInterByteTimeoutMs.
const uint32_t kConnectTimeoutMs = 30000;
// A K-line bus takes this long to be let go.
const uint32_t kKLineDisconnectTimeoutMs = 6000;
const uint32_t kAckTimeoutMs = 100;
// The host's pause that ends a request for the device, as long as the
// silence that ends a response.
const uint32_t kRequestPauseMs = kInterByteTimeoutMs;
// The first-byte wait while a port is being tested, so a port where nothing answers costs about
// 200 ms.
const uint32_t kDetectTimeoutMs = 200;
const uint32_t kFirstProbeTimeoutMs = 1000;
const uint32_t kNextProbeTimeoutMs = 500;
// The whole probe's wait. The vehicle answers Mode $01 PID $00 within the
// first reply's second on every bus; the rest leaves room for eight more
// responses (late answers to an earlier request, other traffic the device
// relays) ahead of it. Without an end, a busy bus or a garbled line whose
// responses come less than the next reply's wait apart would hold the
// connect for ever.
const uint32_t kProbeLimitMs = kFirstProbeTimeoutMs + 8 * kNextProbeTimeoutMs;

// Records of a vehicle response, after its two leading bytes.
const uint32_t kResponseHeader = 2;
const uint32_t kBusRecordSize = 10;  // 3 header bytes, 6 data bytes, 1 not used
const uint32_t kBusHeaderBytes = 3;
const uint32_t kBusDataBytes = 6;
const uint32_t kCan11RecordSize = 10;  // 2 identifier bytes, 8 frame bytes
const uint32_t kCan29RecordSize = 12;  // 4 identifier bytes, 8 frame bytes

bool IsKLine(uint8_t family) { return family == kObdiiFamilyIso9141 || family == kObdiiFamilyIso14230; }

}  // namespace

ObdiiInterfaceOzen::ObdiiInterfaceOzen(const PString& adapterName) : ObdiiInterfaceOzen(adapterName, nullptr) {}

ObdiiInterfaceOzen::ObdiiInterfaceOzen(const PString& adapterName, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort),
      m_CurrentProtocol(0),
      m_SerialNumber(0),
      m_VersionNumber(0),
      m_ProtocolBits(0),
      m_ChipIdent(0)
{
    ResetConnectionState();
}

ObdiiInterfaceOzen::~ObdiiInterfaceOzen() = default;

// Used by the constructor and by CloseConnection(). Pending CAN frames are dropped so that the
// start of a message from an old connection is not joined to frames of a new one. The port itself
// is not touched.
void ObdiiInterfaceOzen::ResetConnectionState()
{
    m_CurrentProtocol = 0;
    m_SerialNumber = 0;
    m_VersionNumber = 0;
    m_ProtocolBits = 0;
    m_ChipIdent = 0;
    m_CanFrameHelper.ClearPendingFrames();
    m_RequestUnanswered = false;
}

uint32_t ObdiiInterfaceOzen::GetInterfaceType() { return kObdiiInterfaceTypeOzen; }

PString& ObdiiInterfaceOzen::GetName(PString& name)
{
    name = u"Ozen";
    return name;
}

PString& ObdiiInterfaceOzen::GetDescription(PString& description)
{
    // Reads "0" until OzenReadChipIdent() has succeeded, and again after CloseConnection().
    description.Format(u"%u", uint32_t(m_ChipIdent));
    return description;
}

// Compares the whole word instead of testing single bits: 0, or a word with two bits set such as
// 0x0006, counts as unknown.
ObdiiProtocolCode ObdiiInterfaceOzen::ProtocolFromBits(uint16_t bits, bool& known)
{
    known = true;
    switch (bits) {
    // Two words share this code, so the word cannot be worked out from the code again;
    // m_ProtocolBits keeps it as received.
    case 0x0001:
    case 0x0002:
        return OBDII_ISO9141_SLOW_INIT;
    case 0x0004:
        return OBDII_ISO14230_SLOW_INIT;
    case 0x0008:
        return OBDII_ISO14230_FAST_INIT;
    case 0x0010:
        return OBDII_J1850PWM;
    case 0x0020:
        return OBDII_J1850VPW;
    case 0x0040:
        return OBDII_ISO15765_11BIT_250;
    case 0x0080:
        return OBDII_ISO15765_11BIT_500;
    case 0x0100:
        return OBDII_ISO15765_29BIT_250;
    case 0x0200:
        return OBDII_ISO15765_29BIT_500;
    // Listed, but without a code: known stays true and the code is 0, so TakeProtocolBits() clears
    // the current protocol, where an unlisted word would leave it as it was.
    case 0x0400:
    case 0x0800:
    case 0x1000:
        return 0;
    default:
        known = false;
        return 0;
    }
}

// These are the codes other than 0 that ProtocolFromBits() can return. A protocol added there is
// refused by the probe and by the receive path until it is added here too.
bool ObdiiInterfaceOzen::IsOzenProtocol(ObdiiProtocolCode code)
{
    switch (code) {
    case OBDII_ISO9141_SLOW_INIT:
    case OBDII_ISO14230_SLOW_INIT:
    case OBDII_ISO14230_FAST_INIT:
    case OBDII_J1850PWM:
    case OBDII_J1850VPW:
    case OBDII_ISO15765_11BIT_250:
    case OBDII_ISO15765_11BIT_500:
    case OBDII_ISO15765_29BIT_250:
    case OBDII_ISO15765_29BIT_500:
        return true;
    default:
        return false;
    }
}

void ObdiiInterfaceOzen::TakeProtocolBits(uint16_t bits)
{
    // Stored even when the word is unknown, so GetProtocolBits() can show a newer word than the
    // one m_CurrentProtocol came from.
    m_ProtocolBits = bits;
    bool known = false;
    const ObdiiProtocolCode code = ProtocolFromBits(bits, known);
    if (known)
        m_CurrentProtocol = code;
}

bool ObdiiInterfaceOzen::OzenSendRequest(const uint8_t* bytes, uint32_t count, bool waitForAck, uint32_t ackTimeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenSendRequest() WaitForAck = %u AckTimeout = %u",
                  waitForAck ? 1u : 0u, ackTimeoutMs);
    PDataPort* port = GetDataPort();
    if (!port || !port->Write(bytes, count))
        return false;
    if (!waitForAck)
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"Waiting for ACK...");
    PStopwatch watch;
    watch.Start();
    for (;;) {
        uint8_t byte = 0;
        // Each read gets only what is left of ackTimeoutMs, so passing over other bytes does not
        // lengthen the wait.
        if (port->ReadByte(&byte, watch.GetRemainingMs(ackTimeoutMs)) && byte == kAck) {
            ObdiiLogPrint(kObdiiLogDriver, u"Found ACK!");
            return true;
        }
        // Checked after other bytes too: a line that keeps sending them
        // would otherwise hold the wait for ever.
        if (watch.GetElapsedMs() >= ackTimeoutMs) {
            ObdiiLogPrint(kObdiiLogDriver, u"Timeout while waiting for ACK!");
            return false;
        }
    }
}

uint32_t ObdiiInterfaceOzen::OzenReceiveResponse(uint8_t* buffer, uint32_t size, uint32_t timeout1Ms,
                                                 uint32_t timeout2Ms)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceOzen::OzenReceiveResponse() BufferSize = %u Timeout1 = %u Timeout2 = %u", size,
                  timeout1Ms, timeout2Ms);
    // Callers rely on the zeros, since they index past the bytes received: a one-byte reply gives
    // Command() the value 0, and a short vehicle record is filled up with zeros.
    std::memset(buffer, 0, size);
    PDataPort* port = GetDataPort();
    if (!port)
        return 0;
    PStopwatch watch;
    watch.Start();
    uint32_t deadline = timeout1Ms;
    uint32_t count = 0;
    // A full buffer ends the read at once, without waiting for silence; whatever the device sends
    // after that stays in the port for the next read.
    while (count < size) {
        uint8_t byte = 0;
        if (port->ReadByte(&byte, watch.GetRemainingMs(deadline))) {
            buffer[count++] = byte;
            // The time-out now runs from this byte, so a long response is not cut off while its
            // bytes keep coming. With timeout2Ms = 100, bytes at 40, 45 and 50 ms make the call
            // return 3 at about 150 ms.
            watch.Start();
            deadline = timeout2Ms;
            continue;
        }
        // A read that comes back without a byte before its time is repeated; only the stopwatch
        // ends the wait.
        if (watch.GetElapsedMs() >= deadline) {
            ObdiiLogPrint(kObdiiLogDriver, u"OzenReceiveResponse(): Timeout while waiting for more data.");
            break;
        }
    }
    return count;
}

bool ObdiiInterfaceOzen::Command(uint8_t command, uint32_t firstByteTimeoutMs, uint16_t& value)
{
    if (!OzenSendRequest(&command, 1, false, 0))
        return false;
    uint8_t reply[kCommandBufferSize];
    const uint32_t count = OzenReceiveResponse(reply, sizeof reply, firstByteTimeoutMs, kInterByteTimeoutMs);
    // Three bytes are accepted whatever the first one is; any other length only if the first byte
    // echoes the command. No bytes at all is a failure.
    if (count != kReplySize && (count == 0 || reply[0] != command))
        return false;
    // High byte first: the reply 03 12 34 gives 0x1234.
    value = static_cast<uint16_t>(reply[1] << 8 | reply[2]);
    return true;
}

bool ObdiiInterfaceOzen::OzenReadSerialNumber()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenReadSerialNumber()");
    uint16_t value = 0;
    if (!Command(kReadSerialNumber, kCommandTimeoutMs, value))
        return false;
    m_SerialNumber = value;
    return true;
}

bool ObdiiInterfaceOzen::OzenReadVersionNumber(bool store)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenReadVersionNumber()");
    uint16_t value = 0;
    if (!Command(kReadVersionNumber, kCommandTimeoutMs, value))
        return false;
    if (store)
        m_VersionNumber = value;
    return true;
}

bool ObdiiInterfaceOzen::OzenReadFoundProtocol()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenReadFoundProtocol()");
    uint16_t value = 0;
    if (!Command(kReadFoundProtocol, kCommandTimeoutMs, value))
        return false;
    TakeProtocolBits(value);
    return true;
}

bool ObdiiInterfaceOzen::OzenReadChipIdent()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenReadChipIdent()");
    uint16_t value = 0;
    if (!Command(kReadChipIdent, kCommandTimeoutMs, value))
        return false;
    m_ChipIdent = value;
    ObdiiLogPrint(kObdiiLogDriver, u"Ozen chip ident: %d", int(value));
    return true;
}

bool ObdiiInterfaceOzen::OzenConnectToEcu()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenConnectToEcu()");
    uint16_t value = 0;
    if (!Command(kConnectToEcu, kConnectTimeoutMs, value))
        return false;
    // The result is true even if the word is unknown or has no code. TryToConnect() therefore
    // looks at m_CurrentProtocol afterwards as well.
    TakeProtocolBits(value);
    ObdiiLogPrint(kObdiiLogDriver, u"Connected to ECU using protocol: 0x%04X", uint32_t(value));
    return true;
}

bool ObdiiInterfaceOzen::OzenDisconnect()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenDisconnect()");
    // Must be worked out before m_CurrentProtocol is cleared below; with protocol 0 a K-line bus
    // would get the 500 ms wait instead of 6000 ms.
    const uint32_t timeout =
        IsKLine(ObdiiProtocolFamilyOf(m_CurrentProtocol)) ? kKLineDisconnectTimeoutMs : kCommandTimeoutMs;
    const uint8_t command = kDisconnect;
    const bool sent = OzenSendRequest(&command, 1, false, 0);
    // The connection is over once the command is out, answered or not.
    m_CurrentProtocol = 0;
    if (!sent)
        return false;
    uint8_t reply[kCommandBufferSize];
    const uint32_t count = OzenReceiveResponse(reply, sizeof reply, timeout, kInterByteTimeoutMs);
    // The same test as in Command(), which sends and reads in one step and so leaves no place to
    // clear the protocol in between.
    if (count != kReplySize && (count == 0 || reply[0] != command))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"Disconnected from ECU using protocol: 0x%04X", uint32_t(reply[1] << 8 | reply[2]));
    return true;
}

// Sends a request in two writes: the command byte, then the data once the device has acknowledged
// the command. An earlier request still without an answer is closed first, because the device
// would take the new command byte as more of its data.
bool ObdiiInterfaceOzen::OzenSendObdiiEobdGenericCommand(const uint8_t* bytes, uint32_t count)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenSendObdiiEobdGenericCommand()");
    EndUnansweredRequest();
    const uint8_t command = kGenericCommand;
    if (!OzenSendRequest(&command, 1, true, kAckTimeoutMs) || !OzenSendRequest(bytes, count, false, 0)) {
        ObdiiLogPrint(kObdiiLogDriver, u"OzenSendObdiiEobdGenericCommand() Failed to send request!");
        return false;
    }
    m_RequestUnanswered = true;
    // Taken after the write, so EndUnansweredRequest() measures the pause from the moment the last
    // bytes were handed to the port.
    m_RequestSentMs = GetCurrentTimeMs();
    return true;
}

void ObdiiInterfaceOzen::EndUnansweredRequest()
{
    if (!m_RequestUnanswered)
        return;
    m_RequestUnanswered = false;
    // Only the missing part of the pause is slept: a request sent 40 ms ago needs another 60 ms,
    // one sent 100 ms ago or more needs none.
    const uint64_t elapsed = GetCurrentTimeMs() - m_RequestSentMs;
    if (elapsed < kRequestPauseMs)
        Sleep(static_cast<uint32_t>(kRequestPauseMs - elapsed));
    ObdiiLogPrint(kObdiiLogDriver, u"The previous request's answer was not read; it is dropped.");
    // Flushed after the pause, so bytes that arrive during it are dropped as well. Flushed
    // earlier, they would be left to be read as the next request's acknowledgement or answer.
    if (PDataPort* port = GetDataPort())
        port->Flush();
}

ObdiiStatusCode ObdiiInterfaceOzen::OzenDetectBaudRate()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OzenDetectBaudRate()");
    // There is only one rate to try, so this sets the line to 9600 baud and checks that the device
    // answers there.
    if (!ObdiiSetSerialLine(GetDataPort(), kBaudRate))
        return kObdiiStatusCommPortConfigFailed;
    // Bytes left from before would be counted with the reply and fail the exact length test below.
    GetDataPort()->Flush();
    const uint8_t command = kReadVersionNumber;
    if (!OzenSendRequest(&command, 1, false, 0))
        return kObdiiStatusInterfaceCommFailure;
    // Stricter than the commands' own test: the whole reply, the command first.
    uint8_t reply[kCommandBufferSize];
    if (OzenReceiveResponse(reply, sizeof reply, kDetectTimeoutMs, kInterByteTimeoutMs) != kReplySize ||
        reply[0] != command)
        return kObdiiStatusInterfaceCommFailure;
    ObdiiLogPrint(kObdiiLogDriver, u"Found baud rate! Baud rate is 9600.");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceOzen::SearchForInterface()
{
    // The test takes its port from GetDataPort() each time it is called, so it checks whichever
    // port the driver holds at that moment.
    return ObdiiSearchSerialAdapter(*this, [this] { return OzenDetectBaudRate() == kObdiiStatusSuccess; });
}

ObdiiStatusCode ObdiiInterfaceOzen::InitializeInterface(ObdiiProtocolCode protocol)
{
    // The device picks the protocol; the one asked for is only noted.
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::InitializeInterface(%u)", protocol);
    // The serial number is asked for first, as its success is what the adapter-found report is
    // given.
    if (!ObdiiReportAdapterFound(GetInstance(), OzenReadSerialNumber()))
        return kObdiiStatusInterfaceCommFailure;
    // The first command that fails ends the chain. The protocol word is read last and may set
    // m_CurrentProtocol, which decides whether TryToConnect() has to send the connect command.
    if (!OzenReadVersionNumber() || !OzenReadChipIdent() || !OzenReadFoundProtocol())
        return kObdiiStatusInterfaceCommFailure;
    if (TryToConnect(protocol) == kObdiiStatusSuccess)
        return kObdiiStatusSuccess;
    // A protocol the device still held from before may be stale.
    OzenDisconnect();
    // The disconnect has set m_CurrentProtocol to 0 whether or not it was answered, so this
    // attempt sends the connect command, and may wait 30 s for it, instead of probing on the old
    // protocol again.
    return TryToConnect(protocol);
}

ObdiiStatusCode ObdiiInterfaceOzen::TryToConnect(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::TryToConnect(%u)", protocol);
    // With a protocol already known, the connect command is skipped and the probe alone shows
    // whether the vehicle still answers on it.
    if (m_CurrentProtocol == 0 && !OzenConnectToEcu())
        return kObdiiStatusInterfaceCommFailure;
    // The device answered the connect command, but with a word that gave no protocol: this is a
    // failure to detect the protocol, not one of the link to the device.
    if (m_CurrentProtocol == 0)
        return kObdiiStatusProtocolDetectFailed;
    return TryMode01Pid00();
}

ObdiiStatusCode ObdiiInterfaceOzen::TryMode01Pid00()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::TryMode01Pid00()");
    if (!IsOzenProtocol(m_CurrentProtocol))
        return kObdiiStatusProtocolDetectFailed;
    const uint8_t request[] = {0x01, 0x00};
    if (!OzenSendObdiiEobdGenericCommand(request, sizeof request))
        return kObdiiStatusInterfaceCommFailure;
    return ReceiveMode01Pid00Reply();
}

// Reads on past responses that do not fit the probe, since other traffic may come first. The first
// read waits up to 1000 ms and later ones up to 500 ms; a read without a single byte ends the
// probe.
ObdiiStatusCode ObdiiInterfaceOzen::ReceiveMode01Pid00Reply()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::ReceiveMode01Pid00Reply()");
    uint64_t start = GetCurrentTimeMs();
    uint32_t firstByteTimeout = kFirstProbeTimeoutMs;
    for (;;) {
        uint8_t response[kCommandBufferSize];
        const uint32_t count = OzenReceiveResponse(response, sizeof response, firstByteTimeout, kInterByteTimeoutMs);
        if (count == 0)
            return kObdiiStatusNoResponse;
        if (IsValidMode01Pid00Reply(response, count))
            return kObdiiStatusSuccess;
        const uint64_t now = GetCurrentTimeMs();
        // A wall clock set back would stretch the wait by as much again.
        if (now < start)
            start = now;
        // The limit is 1000 + 8 * 500 = 5000 ms. It is tested only after a response that did not
        // fit, so one read at 4900 ms still allows another read, and the call can end somewhat
        // later than 5000 ms.
        if (now - start >= kProbeLimitMs) {
            ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - No response!");
            return kObdiiStatusNoResponse;
        }
        firstByteTimeout = kNextProbeTimeoutMs;
    }
}

// Looks for the positive answer, 0x41 0x00, at the place where the current protocol puts it in the
// first record. Bytes 0 and 1 are the command and the length and are not tested here, so the
// record starts at index 2.
bool ObdiiInterfaceOzen::IsValidMode01Pid00Reply(const uint8_t* response, uint32_t length)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::IsValidMode01Pid00Reply()");
    bool valid = false;
    switch (ObdiiProtocolFamilyOf(m_CurrentProtocol)) {
    case kObdiiFamilyIso14230:
        // The header is at 2 to 4 and the data starts at 5. Seven bytes are the least that make
        // index 6 a received byte and not a zero from the cleared buffer, which would pass for the
        // PID.
        valid = length >= 7 && response[3] == 0xF1 && response[5] == 0x41 && response[6] == 0x00;
        break;
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyJ1850Pwm:
    case kObdiiFamilyIso9141:
        valid = length >= 7 && response[3] == 0x6B && response[5] == 0x41 && response[6] == 0x00;
        break;
    case kObdiiFamilyCan11Bit:
        // Two identifier bytes at 2 and 3 and the frame's length byte at 4 put 0x41 at index 5.
        // The 11 bytes are 2 leading, 2 identifier and 7 frame bytes: length, 0x41, PID and four
        // bytes of data.
        valid = length >= 11 && response[5] == 0x41 && response[6] == 0x00;
        break;
    case kObdiiFamilyCan29Bit:
        // Two more identifier bytes than in the 11-bit case move everything on by two: 0x41 at
        // index 7, and 13 bytes at least.
        valid = length >= 13 && response[7] == 0x41 && response[8] == 0x00;
        break;
    default:
        ObdiiLogTranslated(kObdiiLogError, u"IsValidMode01Pid00MsgReply() is unimplemented for this protocol!");
        break;
    }
    ObdiiLogPrint(kObdiiLogDriver,
                  valid ? u"Found valid Mode $01 Pid $00 message reply!" : u"Invalid Mode $01 Pid $00 message reply!");
    return valid;
}

uint32_t ObdiiInterfaceOzen::ProcessReceivedDataBytesIso15765(const uint8_t* response)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::ProcessReceivedDataBytesIso15765()\n");
    const bool extended = ObdiiProtocolFamilyOf(m_CurrentProtocol) == kObdiiFamilyCan29Bit;
    const uint32_t recordSize = extended ? kCan29RecordSize : kCan11RecordSize;
    const uint32_t idBytes = extended ? 4 : 2;
    // Bytes that do not fill a whole record are left out: a length of 25 with 10-byte records
    // gives 2.
    const uint32_t records = response[1] / recordSize;
    uint32_t delivered = 0;
    for (uint32_t i = 0; i < records; ++i) {
        OBDII_CAN_FRAME frame;
        // A frame adds to the sum only what the helper reports for it, so records may be taken in
        // while the result stays 0.
        if (ObdiiFillCanFrame(response + kResponseHeader + i * recordSize, recordSize, idBytes, frame))
            delivered += m_CanFrameHelper.ProcessCanFrame(frame, this);
    }
    return delivered;
}

ObdiiStatusCode ObdiiInterfaceOzen::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::OpenConnection() ObdiiProtocol = 0x%08x", protocol);
    // A port handed to the constructor, or kept from an earlier connection, is used as it is.
    // After a search, the lines below count on success having left a port in place.
    if (!GetDataPort()) {
        const ObdiiStatusCode result = SearchForInterface();
        if (result != kObdiiStatusSuccess)
            return result;
    }
    GetDataPort()->Flush();
    // A port that did not come from the search has not had its line set yet; this does it, and it
    // is done again after a search.
    const ObdiiStatusCode result = OzenDetectBaudRate();
    if (result != kObdiiStatusSuccess)
        return result;
    return InitializeInterface(protocol);
}

ObdiiStatusCode ObdiiInterfaceOzen::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::CloseConnection()");
    // The port is kept, so the next OpenConnection() goes straight to the baud rate check without
    // searching.
    ResetConnectionState();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceOzen::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::PingInterface()");
    // Asks the device only; the vehicle is not involved, and the version number read when
    // connecting stays as it was.
    return ObdiiInterfacePingResult(OzenReadVersionNumber(false));
}

ObdiiStatusCode ObdiiInterfaceOzen::ReEstablishVehicleCommunications()
{
    // The protocol passed is only logged. What matters is that m_CurrentProtocol is not cleared
    // first: if the device reports an unlisted word, the probe runs on the protocol used until
    // now.
    return InitializeInterface(m_CurrentProtocol);
}

bool ObdiiInterfaceOzen::RealSendObdiiMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::RealSendObdiiMessage()");
    // The device addresses its requests itself, to every ECU.
    if (message.GetAddressingType() != ObdiiMessage::kAddressingFunctional) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceOzen::RealSendObdiiMessage() Failed to send non-functional message!");
        return false;
    }
    return OzenSendObdiiEobdGenericCommand(message.GetData(), message.GetDataLength());
}

// Takes responses until timeoutMs is over and hands on their messages. Each continue below jumps
// to the loop's closing time test, so a response that is passed over does not end the wait. With
// timeoutMs = 0 the loop still runs once.
bool ObdiiInterfaceOzen::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceOzen::RealReceivePendingObdiiMessages()");
    if (!IsOzenProtocol(m_CurrentProtocol)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Unknown protocol type.\n");
        return false;
    }
    const bool can = ObdiiIsIso15765Family(ObdiiProtocolFamilyOf(m_CurrentProtocol));
    PStopwatch watch;
    watch.Start();
    uint32_t count = 0;
    // The device never says the vehicle is done: every response that comes
    // within the time-out is taken (with none, what has come already).
    do {
        uint8_t response[kResponseBufferSize];
        // The limit applies to a response's first byte. One that starts at 290 of 300 ms is still
        // read to its end, so the call can return more than 100 ms late.
        if (OzenReceiveResponse(response, sizeof response, watch.GetRemainingMs(timeoutMs), kInterByteTimeoutMs) == 0)
            continue;
        // The device answered: it has seen the request end.
        m_RequestUnanswered = false;
        if (response[0] != kGenericCommand) {
            ObdiiLogPrint(kObdiiLogDriver, u"Ozen device gave the wrong response command.\n");
            continue;
        }
        if (response[1] == 0) {
            ObdiiLogPrint(kObdiiLogDriver, u"Ozen device says there was no response from the vehicle.\n");
            continue;
        }
        if (can) {
            // Counts finished messages, not frames: if only part of a long message came in time,
            // the result can be false although the vehicle has answered.
            count += ProcessReceivedDataBytesIso15765(response);
            continue;
        }
        // A short answer still fills one record (its rest as it came, zeros).
        const uint32_t records = response[1] / kBusRecordSize > 0 ? response[1] / kBusRecordSize : 1;
        // Steps by the full 10 bytes, though a message uses only 9 of them: record 1 starts at
        // index 2 + 10 = 12.
        for (uint32_t i = 0; i < records; ++i) {
            const uint8_t* record = response + kResponseHeader + i * kBusRecordSize;
            ObdiiMessage message;
            message.SetHeaderBytes(kBusHeaderBytes, record);
            message.SetData(kBusDataBytes, record + kBusHeaderBytes);
            DeliverReceivedMessage(message, m_CurrentProtocol);
            ++count;
        }
    } while (watch.GetElapsedMs() < timeoutMs);
    return count > 0;
}
