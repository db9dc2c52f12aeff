/*
 * Drives a serial adapter with length-prefixed packets and carries J1850 VPW vehicle messages
 * inside them. Setup runs in a fixed order: line speed, operating mode query, restart and mode
 * switch for model 841, transmit acknowledgements off, then a mode 01 PID 00 probe that a vehicle
 * must answer. Commands and vehicle traffic both pass through SendAVTPacket and ReceiveAVTPacket,
 * so a reply is simply the next packet read. m_CurrentProtocol is set only after the probe
 * succeeds and labels the messages delivered later. All waits are measured on m_WaitClock.
 */
#include "obdii/obdiiinterfaceavt.h"

#include <cstring>

#include "comm/pdataport.h"
#include "foundation/pstopwatch.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiserialdriver.h"

namespace {

// Applies to each packet, not to a whole exchange: RestartInterface reads two replies and gives
// each its own 250 ms.
const uint32_t kCommandTimeoutMs = 250;
// A packet's body may come this much later than its header was due.
const uint32_t kBodyGraceMs = 100;
const uint32_t kProbeWindowMs = 300;
const uint32_t kProbeReadMs = 250;
// What the session's receive reads into; a vehicle message packet holds at
// most 16 bytes, so the limit is never what refuses one.
const uint32_t kReceiveBufferSize = 2048;

const uint8_t kLongHeader = 0x11;      // one length byte follows
const uint8_t kVeryLongHeader = 0x12;  // two length bytes follow, high first
// The low four bits of these report bytes are the body length that ReceiveAVTPacket uses: 0x91
// announces one byte (2 in total), 0x92 and 0x62 announce two (3 in total).
const uint8_t kModeReport = 0x91;
const uint8_t kRestartReport = 0x92;
const uint8_t kAckReport = 0x62;
const uint8_t kAckSelector = 0x40;
const uint8_t kVpwMode = 0x33;
// How the adapter reports the J1850 VPW mode once it is in it.
const uint8_t kVpwModeReport = 0x07;
const uint8_t kGoodStatus = 0x00;
// The length travels in the low four bits of the packet's first byte, so 15 is the largest value
// that leaves the high four bits zero, the mark of a vehicle message.
const uint32_t kMaxVehicleMessage = 15;

// Tried in this order. A silent rate costs one 250 ms command time-out, so four silent rates take
// about a second, besides the time to set the line.
const uint32_t kDetectRates[] = {57600, 115200, 38400, 19200};

// The packed first bytes of a packet, for the trace.
uint32_t LeadingBytes(uint32_t length, const uint8_t* bytes)
{
    // The first byte ends up highest and short packets are not padded on the right: F1 A5 gives
    // 0x0000f1a5, while 05 68 6A F1 01 00 gives 0x05686af1.
    uint32_t value = 0;
    for (uint32_t i = 0; i < length && i < 4; ++i)
        value = value << 8 | bytes[i];
    return value;
}

}  // namespace

ObdiiInterfaceAVT::ObdiiInterfaceAVT(const PString& adapterName, uint32_t model)
    : ObdiiInterfaceAVT(adapterName, model, nullptr)
{
}

ObdiiInterfaceAVT::ObdiiInterfaceAVT(const PString& adapterName, uint32_t model, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort),
      m_CurrentProtocol(0),
      m_Model(model),
      m_WaitClock(PTimeGetMonotonicMs)
{
}

void ObdiiInterfaceAVT::SetWaitClock(PStopwatch::Clock clock)
{
    // A null clock restores the monotonic one, so the stopwatches built from m_WaitClock have a
    // clock to call.
    m_WaitClock = clock ? clock : PTimeGetMonotonicMs;
}

ObdiiInterfaceAVT::~ObdiiInterfaceAVT() = default;

uint32_t ObdiiInterfaceAVT::GetInterfaceType() { return kObdiiInterfaceTypeAvt; }

PString& ObdiiInterfaceAVT::GetName(PString& name)
{
    name = u"AVT";
    return name;
}

PString& ObdiiInterfaceAVT::GetDescription(PString& description)
{
    if (m_Model == 838)
        description = u"AVT-838";
    else if (m_Model == 841)
        description = u"AVT-841";
    else
        description = u"AVT";
    return description;
}

// The bytes go out unchanged, so the caller must already have put the body length in the low four
// bits of the first byte: F1 A5 has one body byte, D0 none, 52 40 00 two. True means that the port
// took the write, not that the adapter answered.
bool ObdiiInterfaceAVT::SendAVTPacket(uint32_t length, const uint8_t* bytes)
{
    ObdiiLogPrint(kObdiiLogDriver, u"SendAVTPacket() DataLength = %u DataBytes = 0x%08x\n", length,
                  LeadingBytes(length, bytes));
    PDataPort* port = GetDataPort();
    if (!port)
        return false;
    port->Flush();
    return port->Write(bytes, length);
}

// Reads one packet of any kind, header byte included. The buffer must hold kPacketBufferSize
// bytes. total may exceed that size, so compare it before using it as a length; after a false
// return it counts only the bytes stored or dropped so far.
bool ObdiiInterfaceAVT::ReceiveAVTPacket(uint32_t& total, uint8_t* buffer, uint32_t timeoutMs)
{
    total = 0;
    PDataPort* port = GetDataPort();
    if (!port)
        return false;
    PStopwatch watch(m_WaitClock);
    watch.Start();
    // Bytes beyond the buffer are counted and dropped: the packet is refused
    // for its size anyway.
    auto store = [&](uint8_t byte) {
        if (total < kPacketBufferSize)
            buffer[total] = byte;
        ++total;
    };

    uint32_t headerLength = 1;
    uint32_t bodyLength = 0;
    bool headerKnown = false;
    uint8_t byte = 0;
    while (!headerKnown) {
        if (port->ReadByte(&byte, watch.GetRemainingMs(timeoutMs))) {
            store(byte);
            // Only the first byte selects the header form; a later 0x11 or 0x12 is an ordinary
            // length or body byte. Testing total as well keeps a length byte of that value from
            // restarting the choice.
            if (total == 1 && byte == kLongHeader) {
                headerLength = 2;
            } else if (total == 1 && byte == kVeryLongHeader) {
                headerLength = 3;
            } else if (total == 1) {
                // Short form: the low four bits are the length and the high four the packet kind,
                // so 0x92 announces two more bytes.
                bodyLength = byte & 0x0F;
                headerKnown = true;
            } else if (total == headerLength) {
                // Both long forms count only the bytes after the header. 11 20 means a body of 32
                // and 34 bytes in all; 12 01 00 means 256 and 259 in all.
                bodyLength = headerLength == 2 ? buffer[1] : uint32_t(buffer[1]) << 8 | buffer[2];
                headerKnown = true;
            }
            // A header byte that arrived is kept without a look at the clock. This cannot run on,
            // because the header is complete after three bytes at most.
            continue;
        }
        if (watch.GetElapsedMs() >= timeoutMs) {
            ObdiiLogPrint(kObdiiLogDriver, u"ReceiveAVTPacket(): timeout\n");
            return false;
        }
    }

    // Still counted from the start of the read, not from the end of the header: 250 ms allows the
    // packet 350 ms in all, and 0 still allows a packet whose header was waiting 100 ms for its
    // body. The clamp prevents a wrap: UINT32_MAX + 100 would become 99.
    const uint32_t bodyTimeout = timeoutMs > UINT32_MAX - kBodyGraceMs ? UINT32_MAX : timeoutMs + kBodyGraceMs;
    const uint32_t wanted = headerLength + bodyLength;
    // An empty body never completes the packet: what follows is read and
    // dropped until the time-out. The time-out is checked after every byte
    // too: a line that keeps sending would otherwise hold the read for ever
    // after an empty body, and for as long as the body it announced takes
    // (65,535 bytes, 11 s at 57600 baud) after any other.
    while (bodyLength == 0 || total < wanted) {
        if (port->ReadByte(&byte, watch.GetRemainingMs(bodyTimeout)) && bodyLength != 0) {
            store(byte);
            // Tested before the clock, so a packet whose last byte comes right at the limit is
            // still delivered.
            if (total == wanted)
                break;
        }
        if (watch.GetElapsedMs() >= bodyTimeout) {
            ObdiiLogPrint(kObdiiLogDriver, u"ReceiveAVTPacket(): timeout\n");
            return false;
        }
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ReceiveAVTPacket(): got AVT packet! BytesReceived = %u PacketLength = %u\n", total,
                  bodyLength);
    return true;
}

bool ObdiiInterfaceAVT::SendVehicleMessage(uint32_t length, const uint8_t* bytes)
{
    ObdiiLogPrint(kObdiiLogDriver, u"SendVehicleMessage() DataLength = %u\n", length);
    // This must come before the copy: it protects the 16-byte packet below, and
    // RealSendObdiiMessage relies on it when it passes a null pointer with an excessive length.
    if (length > kMaxVehicleMessage) {
        ObdiiLogPrint(kObdiiLogDriver, u"SendVehicleMessage() - Too Big!\n");
        return false;
    }
    uint8_t packet[1 + kMaxVehicleMessage];
    // The length byte is the whole header: 68 6A F1 01 00 goes out as 05 68 6A F1 01 00.
    packet[0] = static_cast<uint8_t>(length);
    std::memcpy(packet + 1, bytes, length);
    return SendAVTPacket(length + 1, packet);
}

// Returns the message without its length and status bytes. Zero covers a time-out, a refused
// packet and a packet with a status byte but no message, so callers cannot tell these apart.
uint32_t ObdiiInterfaceAVT::ReceiveVehicleMessage(uint32_t bufferSize, uint8_t* buffer, uint32_t timeoutMs)
{
    uint8_t packet[kPacketBufferSize];
    uint32_t total = 0;
    if (!ReceiveAVTPacket(total, packet, timeoutMs))
        return 0;
    // total includes the length and status bytes, so the caller's buffer needs two bytes more than
    // the message it will receive.
    if (total > bufferSize) {
        ObdiiLogPrint(kObdiiLogDriver, u"ReceiveVehicleMessage() - Buffer Too Small!\n");
        return 0;
    }
    // Any high bit marks another kind of packet, such as a report (0x91) or a long header (0x11,
    // 0x12). Past this test the low four bits are the true body length, which the count below
    // depends on.
    if (packet[0] & 0xF0) {
        ObdiiLogPrint(kObdiiLogDriver, u"ReceiveVehicleMessage() - Message Too Big!\n");
        return 0;
    }
    if (packet[1] != kGoodStatus) {
        ObdiiLogPrint(kObdiiLogDriver, u"ReceiveVehicleMessage() - Bad Status!\n");
        return 0;
    }
    // A complete packet of this kind has a body of 1 to 15 bytes: the
    // status byte, then the message.
    const uint32_t count = (packet[0] & 0x0Fu) - 1;
    // For 06 00 48 6B 10 41 00 the body is 6 bytes, so count is 5 and the copy starts at 48.
    std::memcpy(buffer, packet + 2, count);
    return count;
}

// Takes the first packet that arrives as the reply and does not skip unrelated ones; checking its
// kind is left to the caller.
bool ObdiiInterfaceAVT::Command(uint32_t length, const uint8_t* bytes, uint32_t& total, uint8_t* reply)
{
    return SendAVTPacket(length, bytes) && ReceiveAVTPacket(total, reply, kCommandTimeoutMs);
}

bool ObdiiInterfaceAVT::RestartInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"RestartInterface()\n");
    const uint8_t request[] = {0xF1, 0xA5};
    uint8_t reply[kPacketBufferSize];
    uint32_t total = 0;
    if (!Command(sizeof request, request, total, reply))
        return false;
    if (total != 2 && reply[0] != kModeReport) {
        ObdiiLogPrint(kObdiiLogDriver, u"RestartInterface() - Bad Response!\n");
        return false;
    }
    // The restart brings a second packet of its own, so this reads without sending. It overwrites
    // total and reply.
    if (!ReceiveAVTPacket(total, reply, kCommandTimeoutMs))
        return false;
    if (total != 3 && reply[0] != kRestartReport && reply[1] != 0x04) {
        ObdiiLogPrint(kObdiiLogDriver, u"RestartInterface() - Bad Response!\n");
        return false;
    }
    return true;
}

bool ObdiiInterfaceAVT::RequestOperatingMode(uint8_t& mode)
{
    ObdiiLogPrint(kObdiiLogDriver, u"RequestOperatingMode()\n");
    const uint8_t request[] = {0xD0};
    uint8_t reply[kPacketBufferSize];
    uint32_t total = 0;
    if (!Command(sizeof request, request, total, reply))
        return false;
    if (total != 2 && reply[0] != kModeReport) {
        ObdiiLogPrint(kObdiiLogDriver, u"RequestOperatingMode() - Bad Response!\n");
        return false;
    }
    mode = reply[1];
    return true;
}

bool ObdiiInterfaceAVT::SwitchOperatingMode(uint8_t mode)
{
    ObdiiLogPrint(kObdiiLogDriver, u"SwitchOperatingMode() OperatingMode = 0x%02x\n", mode);
    const uint8_t request[] = {0xE1, mode};
    uint8_t reply[kPacketBufferSize];
    uint32_t total = 0;
    if (!Command(sizeof request, request, total, reply))
        return false;
    if (total != 2 && reply[0] != kModeReport) {
        ObdiiLogPrint(kObdiiLogDriver, u"SwitchOperatingMode() - Bad Response!\n");
        return false;
    }
    // Success is known only for the VPW mode, which is requested as 0x33 but reported as 0x07. Any
    // other mode is still sent to the adapter, but the result is false.
    if (mode == kVpwMode && reply[1] == kVpwModeReport) {
        ObdiiLogPrint(kObdiiLogDriver, u"SwitchOperatingMode() - Success!\n");
        return true;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"SwitchOperatingMode() - Bad Mode!\n");
    return false;
}

bool ObdiiInterfaceAVT::EnableTransmitAcknowledgements(bool enable)
{
    const uint8_t value = enable ? 1 : 0;
    ObdiiLogPrint(kObdiiLogDriver, u"EnableTransmitAcknowledgements() bEnable = %u\n", value);
    const uint8_t request[] = {0x52, kAckSelector, value};
    uint8_t reply[kPacketBufferSize];
    uint32_t total = 0;
    if (!Command(sizeof request, request, total, reply))
        return false;
    // Any one sign of the acknowledgement will do.
    if (total == 3 || reply[0] == kAckReport || reply[1] == kAckSelector || (total > 2 && reply[2] == value)) {
        ObdiiLogPrint(kObdiiLogDriver, u"EnableTransmitAcknowledgements() - Success!\n");
        return true;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"EnableTransmitAcknowledgements() - Failed!\n");
    return false;
}

bool ObdiiInterfaceAVT::IsInterfaceConnected()
{
    ObdiiLogPrint(kObdiiLogDriver, u"IsInterfaceConnected()\n");
    uint8_t mode = 0;
    return RequestOperatingMode(mode);
}

bool ObdiiInterfaceAVT::DetectBaudRate()
{
    ObdiiLogPrint(kObdiiLogDriver, u"DetectBaudRate()\n");
    for (uint32_t rate : kDetectRates) {
        ObdiiLogPrint(kObdiiLogDriver, u"Trying %u baud...\n", rate);
        // A line that cannot be set ends the detection at once; only a missing answer moves on to
        // the next rate. On success the port stays at the rate that worked.
        if (!ObdiiSetSerialLine(GetDataPort(), rate, true))
            return false;
        if (IsInterfaceConnected()) {
            ObdiiLogPrint(kObdiiLogDriver, u"Baud rate detected!\n");
            return true;
        }
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Baud rate not detected!\n");
    return false;
}

ObdiiStatusCode ObdiiInterfaceAVT::SearchForInterface()
{
    return ObdiiSearchSerialAdapter(*this, [this] { return DetectBaudRate(); });
}

ObdiiProtocolCode ObdiiInterfaceAVT::InitializeInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"InitializeInterface()\n");
    // Only model 841 is restarted here and switched to VPW in TryToConnectOnProtocol; other models
    // go straight to the acknowledgement setting and the probe. A failed restart gives 0, which
    // EstablishConnection reports as a failed protocol detection.
    if (m_Model == 841 && !RestartInterface())
        return 0;
    // The adapter is driven on J1850 VPW whatever the session asked for.
    return TryToConnectOnProtocol(OBDII_J1850VPW) ? OBDII_J1850VPW : 0;
}

bool ObdiiInterfaceAVT::TryToConnectOnProtocol(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"TryToConnectOnProtocol() ObdiiProtocol = 0x%04x\n", code);
    if (ObdiiProtocolFamilyOf(code) != kObdiiFamilyJ1850Vpw) {
        ObdiiLogPrint(kObdiiLogDriver, u"TryToConnectOnProtocol() - Unsupported protocol!\n");
        return false;
    }
    if (m_Model == 841 && !SwitchOperatingMode(kVpwMode))
        return false;
    // Acknowledgements would come in among the replies and end their read.
    if (!EnableTransmitAcknowledgements(false))
        return false;
    return TryMode01Pid00(code);
}

bool ObdiiInterfaceAVT::TryMode01Pid00(ObdiiProtocolCode code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() ObdiiProtocol = 0x%04x\n", code);
    // Three header bytes, then mode 01 and PID 00.
    const uint8_t request[] = {0x68, 0x6A, 0xF1, 0x01, 0x00};
    if (!SendVehicleMessage(sizeof request, request)) {
        ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - Error sending vehicle message!\n");
        return false;
    }
    PStopwatch watch(m_WaitClock);
    watch.Start();
    uint8_t reply[kPacketBufferSize];
    // The window limits when a read may start, not when it ends. After a silent first read of 250
    // ms a second one starts and runs to about 500 ms. Other vehicle messages and refused packets
    // do not end the probe while the window is open.
    while (watch.GetElapsedMs() < kProbeWindowMs) {
        const uint32_t count = ReceiveVehicleMessage(sizeof reply, reply, kProbeReadMs);
        if (count > 0 && IsValidMode01Pid00MsgReply(code, count, reply))
            return true;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - No response!\n");
    return false;
}

bool ObdiiInterfaceAVT::IsValidMode01Pid00MsgReply(ObdiiProtocolCode code, uint32_t count, const uint8_t* bytes)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IsValidMode01Pid00MsgReply() ObdiiProtocol = 0x%04x", code);
    // Positions count from the message's own first byte, since the status byte is already gone. 48
    // 6B 10 41 00 passes: 0x41 is mode 01 plus 0x40, and 00 repeats the PID. The third byte is not
    // compared, so any responding module is accepted. code is used only in the trace.
    if (count >= 5 && bytes[1] == 0x6B && bytes[3] == 0x41 && bytes[4] == 0x00) {
        ObdiiLogPrint(kObdiiLogDriver, u"Found valid Mode $01 Pid $00 message reply!");
        return true;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Invalid Mode $01 Pid $00 message reply!");
    return false;
}

// Expects the line to be at the adapter's speed already. The requested protocol is only traced,
// because InitializeInterface connects on VPW.
ObdiiStatusCode ObdiiInterfaceAVT::EstablishConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceAVT::EstablishConnection() ObdiiProtocol = 0x%08x\n", protocol);
    const bool connected = IsInterfaceConnected();
    // Reported before the early return, so that an absent adapter is announced as well as a
    // present one.
    ObdiiReportAdapterFound(GetInstance(), connected);
    if (!connected)
        return kObdiiStatusInterfaceCommFailure;
    const ObdiiProtocolCode found = InitializeInterface();
    if (found == 0)
        return kObdiiStatusProtocolDetectFailed;
    m_CurrentProtocol = found;
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection opened successfully!\n");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceAVT::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"OpenConnection()\n");
    // The shared serial opening receives this driver's search, speed detection and connection
    // steps as callbacks; the status returned is the one it gives back.
    return ObdiiOpenSerialOnlyConnection(
        *this, u"The AVT interface only works with RS-232 data ports!\n", [this] { return SearchForInterface(); },
        [this] { return DetectBaudRate(); }, [this, protocol] { return EstablishConnection(protocol); });
}

ObdiiStatusCode ObdiiInterfaceAVT::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"CloseConnection()\n");
    // Only the driver's own state is cleared. Nothing is sent here, so the adapter keeps its mode
    // and acknowledgement setting.
    m_CurrentProtocol = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection closed successfully!\n");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceAVT::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceAVT::PingInterface()");
    uint8_t mode = 0;
    // Asks the adapter for its operating mode and ignores the value, so a good ping says nothing
    // about the vehicle.
    return ObdiiInterfacePingResult(RequestOperatingMode(mode));
}

ObdiiStatusCode ObdiiInterfaceAVT::ReEstablishVehicleCommunications()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceAVT::ReEstablishVehicleCommunications()");
    // Repeats the adapter check, setup and probe at the present line speed, without a new baud
    // rate detection.
    return EstablishConnection(m_CurrentProtocol);
}

bool ObdiiInterfaceAVT::RealSendObdiiMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceAVT::RealSendObdiiMessage()\n");
    const uint32_t headerLength = message.GetHeaderLength();
    const uint32_t length = headerLength + message.GetDataLength();
    // Longer than a packet takes: SendVehicleMessage refuses it by its length.
    if (length > kMaxVehicleMessage)
        return SendVehicleMessage(length, nullptr);
    // Header and data share these 15 bytes, so a three-byte header leaves room for 12 data bytes.
    uint8_t bytes[kMaxVehicleMessage];
    std::memcpy(bytes, message.GetHeaderBytes(), headerLength);
    std::memcpy(bytes + headerLength, message.GetData(), message.GetDataLength());
    return SendVehicleMessage(length, bytes);
}

bool ObdiiInterfaceAVT::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    PStopwatch watch(m_WaitClock);
    watch.Start();
    // The header is cut off the front by this length. With VPW it is 3, so 48 6B 10 41 00 becomes
    // header 48 6B 10 and data 41 00.
    const uint32_t headerLength = ObdiiIsIso15765Family(ObdiiProtocolFamilyOf(m_CurrentProtocol)) ? 4 : 3;
    uint8_t buffer[kReceiveBufferSize];
    uint32_t count = 0;
    // The body runs before the time is tested, so a time-out of 0 still picks up a message that is
    // already waiting.
    do {
        // Once a message came, only what is already there is taken.
        const uint32_t received =
            ReceiveVehicleMessage(sizeof buffer, buffer, count == 0 ? watch.GetRemainingMs(timeoutMs) : 0);
        // A refused packet gives 0 just as silence does, so either one ends the collection;
        // messages delivered before it still count.
        if (received == 0)
            break;
        // A message with nothing after its header is dropped without being counted, so the next
        // read still waits for the remaining time.
        if (received > headerLength) {
            ObdiiMessage message;
            message.SetHeaderBytes(headerLength, buffer);
            message.SetData(received - headerLength, buffer + headerLength);
            message.SetTimeStamp(GetCurrentTimeMs());
            message.SetProtocol(m_CurrentProtocol);
            OnMessageReceived(message);
            ++count;
        }
    } while (watch.GetElapsedMs() < timeoutMs);
    return count > 0;
}
