/*
 * Drives a serial adapter over framed messages: commands and their replies travel in the first
 * field of a frame, vehicle bytes in the second. Opening finds the baud rate, reads the adapter's
 * identity, reboots it so that it detects the vehicle's protocol, and only then moves both ends to
 * 115200 baud. Sending and receiving depend on the m_CurrentProtocol found there, since it decides
 * how many header bytes a frame carries. Received CAN frames pass through the reassembly helper,
 * other messages go straight to the base class. Commands and vehicle traffic share one port, so a
 * command waiting for its reply discards other frames it reads.
 */
#include "obdii/obdiiinterfaceautotap.h"

#include <cstring>
#include <vector>

#include "comm/pdataport.h"
#include "foundation/pstopwatch.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiserialdriver.h"

namespace {

const uint8_t kStartOfFrame = 0x01;
// Added to the command byte to form the first byte of its reply: command 0x13 is answered by 0x93.
const uint8_t kReplyFlag = 0x80;

// The command bytes, sent as the first byte of field 1. Parameters follow in the same field; only
// the two vehicle sends at the end use field 2.
const uint8_t kFirmwareVersion = 0x00;
const uint8_t kFirmwareDate = 0x01;
const uint8_t kModelNumber = 0x02;
const uint8_t kCurrentProtocol = 0x03;
const uint8_t kSerialNumber = 0x04;
const uint8_t kBaudRateDivisor = 0x07;
const uint8_t kInterfaceSupportedByVehicle = 0x13;
const uint8_t kReboot = 0x22;
const uint8_t kCanPciByteRemoval = 0x35;
const uint8_t kFunctionalWithFilter = 0x40;
const uint8_t kPhysical = 0x41;

// Spent on each baud rate that stays silent and on each poll after a reboot, so raising it slows
// down both detection loops.
const uint32_t kFirmwareVersionTimeoutMs = 60;
// After the start byte each byte of a frame may take this long...
const uint32_t kFrameByteTimeoutMs = 10;
// ...as long as the whole frame is in within this time of the start.
const uint32_t kFrameTimeoutMs = 2000;

// Tried in this order. 19200 comes first because CloseConnection leaves the adapter there; 115200
// is next, the rate of a connection that ended without a close.
const uint32_t kDetectRates[] = {19200, 115200, 9600, 38400, 57600};
const uint32_t kLinkRate = 19200;
const uint32_t kConnectedRate = 115200;
// The divisors count down from 230400: 230400 / 12 = 19200 and 230400 / 2 = 115200. Each must stay
// in step with its rate above, because the adapter is given the divisor and the host's line the
// rate.
const uint16_t kLinkDivisor = 12;
const uint16_t kConnectedDivisor = 2;
// The extended reboot that firmware 3 and later know.
const uint8_t kRebootMode = 3;
// Also decides whether EstablishConnection sends the PCI byte command.
const uint8_t kFirstExtendedFirmware = 3;

// The longest wait for the adapter to answer after a reboot; the thread that opens the connection
// is blocked for all of it.
const uint64_t kAutodetectMs = 40000;
const uint32_t kAutodetectPollMs = 1000;
const uint32_t kAfterAutodetectMs = 500;

const uint32_t kSerialNumberLength = 10;

}  // namespace

ObdiiInterfaceAutotap::ObdiiInterfaceAutotap(const PString& adapterName) : ObdiiInterfaceAutotap(adapterName, nullptr)
{
}

ObdiiInterfaceAutotap::ObdiiInterfaceAutotap(const PString& adapterName, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort)
{
    ResetConnectionState();
}

ObdiiInterfaceAutotap::~ObdiiInterfaceAutotap() = default;

// Run by the constructor and by CloseConnection, but not by ReEstablishVehicleCommunications,
// where the old values stay until new replies overwrite them. Clearing the pending frames keeps
// half a CAN message from one connection out of the next.
void ObdiiInterfaceAutotap::ResetConnectionState()
{
    m_CurrentProtocol = 0;
    m_FirmwareMajor = 0;
    m_FirmwareMinor = 0;
    std::memset(m_FirmwareDate, 0, sizeof m_FirmwareDate);
    std::memset(m_ModelNumber, 0, sizeof m_ModelNumber);
    std::memset(m_SerialNumber, 0, sizeof m_SerialNumber);
    m_VehicleInterface = 0;
    m_DeviceProtocol = 0;
    m_CanFrameHelper.ClearPendingFrames();
}

uint32_t ObdiiInterfaceAutotap::GetInterfaceType() { return kObdiiInterfaceTypeAutotap; }

PString& ObdiiInterfaceAutotap::GetName(PString& name)
{
    name = u"Autotap";
    return name;
}

// Empty until EstablishConnection has read the model number, and again after a close.
PString& ObdiiInterfaceAutotap::GetDescription(PString& description)
{
    description = Latin1ToWideString(m_ModelNumber);
    return description;
}

// Tells two kinds of zero apart. Indexes 0, 4 and 10 to 14 are known but have no protocol code
// here, so the result is 0 with known set; an index above 14 gives 0 with known false, and the
// caller then keeps the code it had.
ObdiiProtocolCode ObdiiInterfaceAutotap::ProtocolFromIndex(uint8_t index, bool& known)
{
    known = index <= 14;
    switch (index) {
    case 1:
        return OBDII_J1850VPW;
    case 2:
        return OBDII_J1850PWM;
    case 3:
        return OBDII_ISO9141_SLOW_INIT;
    case 5:
        return OBDII_ISO14230_FAST_INIT;
    case 6:
        return OBDII_ISO15765_11BIT_500;
    case 7:
        return OBDII_ISO15765_29BIT_500;
    case 8:
        return OBDII_ISO15765_11BIT_250;
    case 9:
        return OBDII_ISO15765_29BIT_250;
    default:
        return 0;
    }
}

// Prints the frame in wire order, for example "$01 $01 $00 $00 $02" for the firmware version
// request. The checksum is passed in, not computed, so that a wrong one received is shown as it
// came. Callers test the debug level first, which spares building the string for each frame.
void ObdiiInterfaceAutotap::LogFrame(const PChar* prefix, uint8_t length1, const uint8_t* field1, uint8_t length2,
                                     const uint8_t* field2, uint8_t checksum)
{
    PString line(prefix);
    PString byte;
    auto append = [&](uint8_t value) { line += byte.Format(u"$%02X ", value); };
    append(kStartOfFrame);
    append(length1);
    for (uint32_t i = 0; i < length1; ++i)
        append(field1[i]);
    append(length2);
    for (uint32_t i = 0; i < length2; ++i)
        append(field2[i]);
    append(checksum);
    ObdiiLogPrint(kObdiiLogDriver, u"%s\n", line.GetText());
}

namespace {

// The low byte of the sum of everything before the checksum, start byte and both lengths included.
// Setting divisor 12 sends 01 03 07 00 0C 00, which adds up to 0x17.
uint8_t FrameChecksum(uint8_t length1, const uint8_t* field1, uint8_t length2, const uint8_t* field2)
{
    uint32_t sum = kStartOfFrame + length1 + length2;
    for (uint32_t i = 0; i < length1; ++i)
        sum += field1[i];
    for (uint32_t i = 0; i < length2; ++i)
        sum += field2[i];
    return static_cast<uint8_t>(sum);
}

}  // namespace

// True means that the port took every byte, not that the adapter accepted the frame. A failed
// write returns at once and leaves the frame cut short on the line. A field pointer may be null
// when its length is 0, as in Request.
bool ObdiiInterfaceAutotap::AutotapSendLDVMessage(uint8_t length1, const uint8_t* field1, uint8_t length2,
                                                  const uint8_t* field2)
{
    PDataPort* port = GetDataPort();
    if (!port)
        return false;
    const uint8_t checksum = FrameChecksum(length1, field1, length2, field2);
    if (ObdiiGetDebugLevel() >= kObdiiLogDriver)
        LogFrame(u"SENT MSG: ", length1, field1, length2, field2, checksum);
    if (!port->WriteByte(kStartOfFrame) || !port->WriteByte(length1))
        return false;
    for (uint32_t i = 0; i < length1; ++i) {
        if (!port->WriteByte(field1[i]))
            return false;
    }
    if (!port->WriteByte(length2))
        return false;
    for (uint32_t i = 0; i < length2; ++i) {
        if (!port->WriteByte(field2[i]))
            return false;
    }
    return port->WriteByte(checksum);
}

// Hunts for a start byte within timeoutMs, then reads the two counted fields and the checksum. The
// lengths are used as they arrive, so each field buffer needs room for 255 bytes. The outputs are
// filled while reading: after false they may hold part of a frame or one with a bad checksum and
// must not be used.
bool ObdiiInterfaceAutotap::AutotapReceiveLDVMessage(uint8_t& length1, uint8_t* field1, uint8_t& length2,
                                                     uint8_t* field2, uint32_t timeoutMs)
{
    length1 = length2 = 0;
    PDataPort* port = GetDataPort();
    if (!port)
        return false;
    PStopwatch watch;
    watch.Start();
    uint8_t byte = 0;
    for (;;) {
        // Each read gets only what is left of the time-out, so stray bytes do not extend the hunt.
        if (port->ReadByte(&byte, watch.GetRemainingMs(timeoutMs))) {
            if (byte == kStartOfFrame)
                break;
            ObdiiLogPrint(kObdiiLogDriver,
                          u"AutotapReceiveLDVMessage(): Throwing out invalid Start-Of-Frame byte. SOF = 0x%02X\n",
                          byte);
        }
        // Checked after a stray byte too: a line that keeps sending them
        // would otherwise hold the read for ever.
        if (watch.GetElapsedMs() >= timeoutMs) {
            ObdiiLogPrint(kObdiiLogDriver, u"AutotapReceiveLDVMessage(): timeout\n");
            return false;
        }
    }

    // The rest of the frame, byte by byte.
    auto next = [&](uint8_t& value) {
        // A late byte is waited for again in 10 ms slices until the stopwatch, running since the
        // call began, reaches 2000 ms. A short pause inside a frame therefore does not lose it,
        // even when timeoutMs, which limits only the hunt for the start byte, has run out.
        while (!port->ReadByte(&value, kFrameByteTimeoutMs)) {
            if (watch.GetElapsedMs() >= kFrameTimeoutMs) {
                ObdiiLogPrint(kObdiiLogDriver, u"AutotapReceiveLDVMessage(): timeout\n");
                return false;
            }
        }
        return true;
    };
    if (!next(length1))
        return false;
    for (uint32_t i = 0; i < length1; ++i) {
        if (!next(field1[i]))
            return false;
    }
    if (!next(length2))
        return false;
    for (uint32_t i = 0; i < length2; ++i) {
        if (!next(field2[i]))
            return false;
    }
    uint8_t checksum = 0;
    if (!next(checksum) || !AutotapIsValidChecksum(length1, field1, length2, field2, checksum))
        return false;
    if (ObdiiGetDebugLevel() >= kObdiiLogDriver)
        LogFrame(u"RECV MSG: ", length1, field1, length2, field2, checksum);
    return true;
}

// The checksum covers the lengths too, so a start byte found in the middle of other data is
// normally caught here. The caller drops the frame; nothing asks the adapter to repeat it.
bool ObdiiInterfaceAutotap::AutotapIsValidChecksum(uint8_t length1, const uint8_t* field1, uint8_t length2,
                                                   const uint8_t* field2, uint8_t checksum)
{
    if (FrameChecksum(length1, field1, length2, field2) == checksum)
        return true;
    if (ObdiiGetDebugLevel() >= kObdiiLogDriver)
        LogFrame(u"RECV MSG: ", length1, field1, length2, field2, checksum);
    ObdiiLogPrint(kObdiiLogDriver, u"AutotapIsValidChecksum(): invalid checksum\n");
    return false;
}

// Reads frames until one starts with the command plus 0x80. Every read gets the full timeoutMs and
// the elapsed time is checked only between reads, so the call can last longer than timeoutMs: with
// 60 ms, a read begun at 50 ms may still wait until 110 ms. A time-out of 0 reads nothing.
bool ObdiiInterfaceAutotap::ReceiveLDVMessageResponse(uint8_t command, uint8_t& length1, uint8_t* field1,
                                                      uint8_t& length2, uint8_t* field2, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ReceiveLDVMessageResponse()\n");
    PStopwatch watch;
    watch.Start();
    while (watch.GetElapsedMs() < timeoutMs) {
        if (!AutotapReceiveLDVMessage(length1, field1, length2, field2, timeoutMs))
            continue;
        if (length1 > 0 && field1[0] == static_cast<uint8_t>(command + kReplyFlag))
            return true;
        // A vehicle message that arrives while a command awaits its reply ends here and never
        // reaches the receive queue.
        ObdiiLogPrint(kObdiiLogDriver, u"Throwing out non-response message!\n");
    }
    return false;
}

// One command and its reply, with field 2 left empty on sending and ignored on receipt. The list
// must hold at least the command byte, as field1[0] picks the reply. On success reply.bytes[0] is
// the command plus 0x80, so the payload starts at index 1 and reply.length counts that first byte
// too.
bool ObdiiInterfaceAutotap::Request(std::initializer_list<uint8_t> request, LdvReply& reply, uint32_t timeoutMs)
{
    const std::vector<uint8_t> field1(request);
    uint8_t length2 = 0;
    uint8_t field2[kFieldSize];
    return AutotapSendLDVMessage(static_cast<uint8_t>(field1.size()), field1.data(), 0, nullptr) &&
           ReceiveLDVMessageResponse(field1[0], reply.length, reply.bytes, length2, field2, timeoutMs);
}

// Doubles as the sign of life for rate detection, reboot polling and pings, which pass no pointers
// and look only at the result. The minor version comes high byte first: 01 02 gives 258.
bool ObdiiInterfaceAutotap::RequestFirmwareVersion(uint8_t* major, uint16_t* minor)
{
    ObdiiLogPrint(kObdiiLogDriver, u"RequestFirmwareVersion()\n");
    LdvReply reply;
    if (!Request({kFirmwareVersion}, reply, kFirmwareVersionTimeoutMs) || reply.length != 4)
        return false;
    if (major)
        *major = reply.bytes[1];
    if (minor)
        *minor = static_cast<uint16_t>(reply.bytes[2] * 256 + reply.bytes[3]);
    if (major && minor)
        ObdiiLogPrint(kObdiiLogDriver, u"Autotap firmware version is %d.%d\n", int(*major), int(*minor));
    return true;
}

bool ObdiiInterfaceAutotap::RequestFirmwareDate()
{
    ObdiiLogPrint(kObdiiLogDriver, u"RequestFirmwareDate()\n");
    LdvReply reply;
    if (!Request({kFirmwareDate}, reply) || reply.length != 4)
        return false;
    // Kept in the order received; the log line below prints the second and third bytes before the
    // first.
    std::memcpy(m_FirmwareDate, reply.bytes + 1, 3);
    ObdiiLogPrint(kObdiiLogDriver, u"Autotap firmware date is %d/%d/%d\n", int(reply.bytes[2]), int(reply.bytes[3]),
                  int(reply.bytes[1]));
    return true;
}

bool ObdiiInterfaceAutotap::RequestLDVModelNumber()
{
    ObdiiLogPrint(kObdiiLogDriver, u"RequestLDVModelNumber()\n");
    LdvReply reply;
    if (!Request({kModelNumber}, reply))
        return false;
    // The text has no fixed length: a reply of 255 bytes leaves 254 characters, plus the
    // terminator written below.
    const uint32_t count = reply.length > 0 ? reply.length - 1u : 0u;
    std::memcpy(m_ModelNumber, reply.bytes + 1, count);
    m_ModelNumber[count] = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"Autotap model number is %s\n", Latin1ToWideString(m_ModelNumber).GetText());
    return true;
}

// True means that the adapter answered, not that code changed. A known index without a protocol
// sets code to 0, which AutotapInitializeInterface takes as a failed detection; an index above 14
// leaves the earlier value in place.
bool ObdiiInterfaceAutotap::RequestCurrentProtocol(ObdiiProtocolCode& code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"RequestCurrentProtocol()\n");
    LdvReply reply;
    if (!Request({kCurrentProtocol}, reply) || reply.length < 2)
        return false;
    bool known = false;
    const ObdiiProtocolCode found = ProtocolFromIndex(reply.bytes[1], known);
    if (known)
        code = found;
    ObdiiLogPrint(kObdiiLogDriver, u"Current protocol is 0x%04x\n", code);
    return true;
}

bool ObdiiInterfaceAutotap::RequestVIASerialNumber()
{
    ObdiiLogPrint(kObdiiLogDriver, u"RequestVIASerialNumber()\n");
    LdvReply reply;
    // Needs the reply byte and ten characters, 11 bytes in all; anything longer is cut to the ten.
    if (!Request({kSerialNumber}, reply) || reply.length < 1 + kSerialNumberLength)
        return false;
    std::memcpy(m_SerialNumber, reply.bytes + 1, kSerialNumberLength);
    m_SerialNumber[kSerialNumberLength] = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"Autotap serial number is %s\n", Latin1ToWideString(m_SerialNumber).GetText());
    return true;
}

// Sets the adapter's rate in spite of its name: the divisor goes out high byte first and must come
// back unchanged. The reply is read at the host's present rate, so callers switch the host's line
// only after this returns true.
bool ObdiiInterfaceAutotap::ReadBaudRateDivisor(uint16_t divisor)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ReadBaudRateDivisor()\n");
    LdvReply reply;
    if (!Request({kBaudRateDivisor, static_cast<uint8_t>(divisor >> 8), static_cast<uint8_t>(divisor)}, reply) ||
        reply.length < 3 || reply.bytes[1] != (divisor >> 8) || reply.bytes[2] != (divisor & 0xFF))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"Baud rate divisor is now 0x%04x\n", uint32_t(divisor));
    return true;
}

// AutotapInitializeInterface requires this reply, although the value is only stored and logged
// here; the protocol comes from RequestCurrentProtocol.
bool ObdiiInterfaceAutotap::GetInterfaceSupportedByVehicle()
{
    ObdiiLogPrint(kObdiiLogDriver, u"GetInterfaceSupportedByVehicle()\n");
    LdvReply reply;
    if (!Request({kInterfaceSupportedByVehicle}, reply) || reply.length < 2)
        return false;
    m_VehicleInterface = reply.bytes[1];
    ObdiiLogPrint(kObdiiLogDriver, u"Interface supported by vehicle is 0x%02x\n", uint32_t(m_VehicleInterface));
    return true;
}

// Success means that the reboot was acknowledged. The adapter is not ready yet;
// AutotapInitializeInterface polls for that.
bool ObdiiInterfaceAutotap::RebootLDV()
{
    ObdiiLogPrint(kObdiiLogDriver, u"RebootLDV()\n");
    LdvReply reply;
    if (!Request({kReboot}, reply))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"VIA LDV (Autotap) interface rebooted.\n");
    return true;
}

bool ObdiiInterfaceAutotap::RebootLDVExtended(uint8_t mode)
{
    ObdiiLogPrint(kObdiiLogDriver, u"RebootLDVExtended() RebootMode = %u\n", uint32_t(mode));
    LdvReply reply;
    if (!Request({kReboot, mode}, reply))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"VIA LDV (Autotap) interface rebooted.\n");
    return true;
}

bool ObdiiInterfaceAutotap::SetCanPciByteRemoval(bool remove)
{
    ObdiiLogPrint(kObdiiLogDriver, u"SetCanPciByteRemoval()\n");
    // The adapter's flag says whether the PCI byte stays: 1 keeps it.
    LdvReply reply;
    if (!Request({kCanPciByteRemoval, static_cast<uint8_t>(remove ? 0 : 1)}, reply))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"CAN PCI byte removal set.\n");
    return true;
}

// Field 2 is built as header, then on CAN a length byte, then data. Mode 01 PID 00 to identifier
// 7DF on 11-bit CAN gives 07 DF 02 01 00. The adapter's own reply to the command is not awaited
// here.
bool ObdiiInterfaceAutotap::SendFunctionallyAddressedMessageWithFilter(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"SendFunctionallyAddressedMessageWithFilter()\n");
    uint8_t field2[kFieldSize + 8];
    uint32_t length = 0;
    const uint8_t family = ObdiiProtocolFamilyOf(m_CurrentProtocol);
    const uint8_t* header = message.GetHeaderBytes();
    if (family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit) {
        // The identifier (its two low bytes on 11-bit CAN), then the length.
        for (uint32_t i = family == kObdiiFamilyCan11Bit ? 2 : 0; i < 4; ++i)
            field2[length++] = header[i];
        field2[length++] = static_cast<uint8_t>(message.GetDataLength());
    } else {
        for (uint32_t i = 0; i < message.GetHeaderLength(); ++i)
            field2[length++] = header[i];
    }
    // The header is already written at this point, which the 8 spare bytes of the buffer allow
    // for; the data is copied only once the total is known to fit, so the casts to one byte cannot
    // truncate it.
    if (length + message.GetDataLength() >= kFieldSize)
        return false;
    std::memcpy(field2 + length, message.GetData(), message.GetDataLength());
    length += message.GetDataLength();
    const uint8_t field1[] = {kFunctionalWithFilter};
    if (!AutotapSendLDVMessage(sizeof field1, field1, static_cast<uint8_t>(length), field2))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"Functionally addressed message (with filter) has been sent.\n");
    return true;
}

// Unlike the functional send, this passes the header on whole for every protocol and adds no
// length byte. The size is checked before anything is copied.
bool ObdiiInterfaceAutotap::SendPhysicallyAddressedMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"SendPhysicallyAddressedMessage()\n");
    const uint32_t length = message.GetHeaderLength() + message.GetDataLength();
    if (length >= kFieldSize)
        return false;
    uint8_t field2[kFieldSize];
    std::memcpy(field2, message.GetHeaderBytes(), message.GetHeaderLength());
    std::memcpy(field2 + message.GetHeaderLength(), message.GetData(), message.GetDataLength());
    const uint8_t field1[] = {kPhysical};
    if (!AutotapSendLDVMessage(sizeof field1, field1, static_cast<uint8_t>(length), field2))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"Physically addressed message has been sent.\n");
    return true;
}

bool ObdiiInterfaceAutotap::IsInterfaceConnected()
{
    ObdiiLogPrint(kObdiiLogDriver, u"IsInterfaceConnected()\n");
    return RequestFirmwareVersion();
}

// On success the adapter and the host's line are both at 19200, whichever rate answered. A line
// that cannot be set ends the detection at once, since that is a failure of the port and not a
// wrong guess.
bool ObdiiInterfaceAutotap::DetectBaudRate()
{
    ObdiiLogPrint(kObdiiLogDriver, u"DetectBaudRate()\n");
    for (uint32_t rate : kDetectRates) {
        ObdiiLogPrint(kObdiiLogDriver, u"Trying %u baud...\n", rate);
        if (!ObdiiSetSerialLine(GetDataPort(), rate))
            return false;
        if (!IsInterfaceConnected())
            continue;
        ObdiiLogPrint(kObdiiLogDriver, u"Baud rate detected!\n");
        ObdiiLogPrint(kObdiiLogDriver, u"Switching to 19200 baud.\n");
        // The order matters: the adapter confirms the divisor at the old rate, and only then does
        // the host follow. The other way round the request would go out at a rate the adapter does
        // not yet listen to.
        return ReadBaudRateDivisor(kLinkDivisor) && ObdiiSetSerialLine(GetDataPort(), kLinkRate);
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Baud rate not detected!\n");
    return false;
}

// DetectBaudRate serves as the test for each port, so the adapter found is left at 19200 on both
// sides.
ObdiiStatusCode ObdiiInterfaceAutotap::SearchForInterface()
{
    return ObdiiSearchSerialAdapter(*this, [this] { return DetectBaudRate(); });
}

// Returns the protocol the adapter detected, or 0 on any failure. The host's line keeps its rate
// across the reboot, so the polls succeed only if the adapter comes back at that same rate.
ObdiiProtocolCode ObdiiInterfaceAutotap::AutotapInitializeInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"AutotapInitializeInterface()\n");
    if (!RequestFirmwareVersion(&m_FirmwareMajor, &m_FirmwareMinor))
        return 0;
    const bool rebooted = m_FirmwareMajor < kFirstExtendedFirmware ? RebootLDV() : RebootLDVExtended(kRebootMode);
    if (!rebooted)
        return 0;
    // The adapter answers again once its protocol detection is over.
    uint64_t start = GetCurrentTimeMs();
    // Sleeps before each poll, so even an adapter that is ready at once costs a full second.
    while (ElapsedSince(start) < kAutodetectMs) {
        ObdiiLogPrint(kObdiiLogDriver, u"Delaying for one second...\n");
        Sleep(kAutodetectPollMs);
        ObdiiLogPrint(kObdiiLogDriver, u"Testing if autodetect sequence is done...\n");
        if (IsInterfaceConnected()) {
            ObdiiLogPrint(kObdiiLogDriver, u"Autodetect sequence is done!\n");
            break;
        }
    }
    // Judged by the time and not by how the loop ended: a pass begun at 39.5 s whose poll is
    // answered after its sleep, at 40.5 s, still counts as too late.
    if (ElapsedSince(start) > kAutodetectMs)
        return 0;
    Sleep(kAfterAutodetectMs);
    // The port cannot be null here, because the requests above fail without one.
    GetDataPort()->Flush();
    if (!GetInterfaceSupportedByVehicle() || !RequestCurrentProtocol(m_DeviceProtocol))
        return 0;
    return m_DeviceProtocol;
}

// Serves both the first opening and the re-establishing. The firmware version must be read before
// the initialization, which picks the reboot command by it. m_CurrentProtocol changes only once a
// protocol is found, so a failed attempt keeps the old one.
ObdiiStatusCode ObdiiInterfaceAutotap::EstablishConnection(ObdiiProtocolCode protocol)
{
    // The adapter's own detection decides; the protocol asked for is noted.
    ObdiiLogPrint(kObdiiLogDriver, u"EstablishConnection() ObdiiProtocol = 0x%08x", protocol);
    if (!ObdiiReportAdapterFound(GetInstance(), IsInterfaceConnected()))
        return kObdiiStatusInterfaceCommFailure;
    if (!RequestFirmwareVersion(&m_FirmwareMajor, &m_FirmwareMinor) || !RequestFirmwareDate() ||
        !RequestLDVModelNumber() || !RequestVIASerialNumber())
        return kObdiiStatusInterfaceCommFailure;
    const ObdiiProtocolCode found = AutotapInitializeInterface();
    if (found == 0)
        return kObdiiStatusProtocolDetectFailed;
    m_CurrentProtocol = found;
    // CAN replies keep their PCI byte, which the reassembly reads.
    if (m_FirmwareMajor >= kFirstExtendedFirmware)
        SetCanPciByteRemoval(false);
    ObdiiLogPrint(kObdiiLogDriver, u"Switching to 115200 baud.\n");
    // Left until last, so that the slow detection and all identity requests run at the rate
    // already proven. As in DetectBaudRate, the adapter switches before the host.
    if (!ReadBaudRateDivisor(kConnectedDivisor) || !ObdiiSetSerialLine(GetDataPort(), kConnectedRate))
        return kObdiiStatusCommPortConfigFailed;
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection opened successfully!\n");
    return kObdiiStatusSuccess;
}

// Supplies the three steps that are particular to this adapter; the shared helper decides which of
// them run. Detection has to come before EstablishConnection, which needs a line already at the
// adapter's rate.
ObdiiStatusCode ObdiiInterfaceAutotap::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"AutotapOpenConnection()\n");
    return ObdiiOpenSerialOnlyConnection(
        *this, u"The Autotap interface only works with RS-232 data ports!\n", [this] { return SearchForInterface(); },
        [this] { return DetectBaudRate(); }, [this, protocol] { return EstablishConnection(protocol); });
}

// Reports success even when the adapter no longer answers or there is no port, so a dead adapter
// cannot block a close.
ObdiiStatusCode ObdiiInterfaceAutotap::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"AutotapCloseConnection()\n");
    // The adapter goes back to the rate its next detection starts with; the
    // host's line is left as it is.
    ReadBaudRateDivisor(kLinkDivisor);
    ResetConnectionState();
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection closed successfully!\n");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceAutotap::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceAutotap::PingInterface()");
    return ObdiiInterfacePingResult(RequestFirmwareVersion());
}

// Reboots the adapter and detects the protocol afresh, so it can block for about 40 seconds and
// may end with another protocol than before. The argument is only logged.
ObdiiStatusCode ObdiiInterfaceAutotap::ReEstablishVehicleCommunications()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceAutotap::ReEstablishVehicleCommunications()");
    return EstablishConnection(m_CurrentProtocol);
}

bool ObdiiInterfaceAutotap::RealSendObdiiMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"AutotapSendMessage()\n");
    if (message.GetAddressingType() == ObdiiMessage::kAddressingFunctional)
        return SendFunctionallyAddressedMessageWithFilter(message);
    return SendPhysicallyAddressedMessage(message);
}

bool ObdiiInterfaceAutotap::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"AutotapReceiveMessage()\n");
    return ReceiveAllObdiiMessages(timeoutMs);
}

// Splits field 2 into header and data by protocol: 2 header bytes on 11-bit CAN, 4 on 29-bit CAN,
// 3 otherwise. Off CAN, 48 6B 10 41 00 becomes header 48 6B 10 and data 41 00.
bool ObdiiInterfaceAutotap::ReceiveAllObdiiMessages(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ReceiveAllObdiiMessages() Timeout = %u\n", timeoutMs);
    const uint8_t family = ObdiiProtocolFamilyOf(m_CurrentProtocol);
    const bool can = ObdiiIsIso15765Family(family);
    const uint32_t headerLength = family == kObdiiFamilyCan11Bit ? 2 : family == kObdiiFamilyCan29Bit ? 4 : 3;
    return ObdiiReceiveRepliesWithin(timeoutMs, PTimeGetMonotonicMs, [&](uint32_t waitMs, uint32_t& count) {
        uint8_t length1 = 0;
        uint8_t length2 = 0;
        uint8_t field1[kFieldSize];
        uint8_t field2[kFieldSize];
        // False says that no valid frame came within the wait. A frame that was read gives true
        // even when it adds nothing to count.
        if (!AutotapReceiveLDVMessage(length1, field1, length2, field2, waitMs))
            return false;
        // No data follows the header, as in a command reply with an empty second field, so there
        // is no message to deliver.
        if (length2 <= headerLength)
            return true;
        if (can) {
            count += ProcessReceivedDataBytesIso15765(field2, length2);
            return true;
        }
        ObdiiMessage message;
        message.SetHeaderBytes(headerLength, field2);
        message.SetData(length2 - headerLength, field2 + headerLength);
        DeliverReceivedMessage(message, m_CurrentProtocol);
        ++count;
        return true;
    });
}

// Returns how many messages the frame completed, 0 when it is too short for its identifier. The
// helper is a member because the frames of a long message arrive one by one, possibly in separate
// receive calls.
uint32_t ObdiiInterfaceAutotap::ProcessReceivedDataBytesIso15765(const uint8_t* bytes, uint32_t length)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceAutotap::ProcessReceivedDataBytesIso15765()\n");
    const uint32_t idBytes = ObdiiProtocolFamilyOf(m_CurrentProtocol) == kObdiiFamilyCan29Bit ? 4 : 2;
    OBDII_CAN_FRAME frame;
    if (!ObdiiFillCanFrame(bytes, length, idBytes, frame))
        return 0;
    return m_CanFrameHelper.ProcessCanFrame(frame, this);
}
