// The Innovate adapter's byte commands: each written to the port as one
// request and judged by its reply, and the readers of the replies that an
// output command brings.
#include <cstring>

#include "comm/pdataport.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceinnovate.h"
#include "obdii/obdiilog.h"

namespace {

// The commands.
const uint8_t kCmdSetupMode = 0x53;  // 'S': setup mode; in setup mode, the header
// The setup and keep-alive commands work only while the adapter is in the matching mode, so
// callers go through Innovate_EnterMode before sending a mode's commands.
const uint8_t kCmdClearTempConfig = 0x6D;  // 'm'
const uint8_t kCmdKeepAlive = 0xFF;
const uint8_t kCmdExitExpertMode = 0x73;  // 's'
const uint8_t kCmdEnterExpertMode = 0x65;  // 'e' in setup mode
const uint8_t kCmdConnectionStatus = 0x6A;  // 'j'
const uint8_t kCmdProtocolRate = 0x52;  // 'R'
const uint8_t kCmdAddPassFilter = 0x46;  // 'F'
const uint8_t kCmdClearPassFilters = 0x66;  // 'f'
const uint8_t kCmdAddHandshakeFilter = 0x45;  // 'E'
// Same byte as kCmdEnterExpertMode. The adapter's current mode decides which of the two it means.
const uint8_t kCmdClearHandshakeFilters = 0x65;  // 'e' in CAN expert mode
const uint8_t kCmdVehicleLed = 0x4C;  // 'L'
const uint8_t kCmdFiveBaudInit = 0x35;  // '5'
const uint8_t kCmdFastInit = 0x71;  // 'q'
const uint8_t kCmdOutput = 0x4F;  // 'O'
const uint8_t kCmdLastMtsPacket = 0x62;  // 'b'

// Counts as the end marker only as the first byte of an output reply. Later in a reply 0xFF is
// ordinary data.
const uint8_t kReplyEnd = 0xFF;
const uint8_t kSetupAcknowledge = 0x0D;
// The whole header has to arrive, though just its first six bytes are used: two for the firmware
// version and four for the identifier.
const uint32_t kSetupHeaderLength = 15;
// The full reply is read, but only its first byte, the bus state, is evaluated.
const uint32_t kConnectionStatusLength = 33;
// Compared with header bytes 0 and 1 taken high byte first, so 0x10 0x20 just passes and 0x0F 0xFF
// is refused.
const uint32_t kMinimumFirmwareVersion = 0x1020;

const uint32_t kEnterSetupSettleMs = 200;
const uint32_t kExitExpertSettleMs = 50;
const uint32_t kBeforeExpertModeMs = 100;
// Each reply that begins arriving gets this much more time to finish.
const uint32_t kReplyGraceMs = 50;
// Setting 6's value when it cannot be read.
const double kUnreadableResponseTimeoutMs = 200;

const uint32_t kMaxCanData = 8;
// Must stay below 0x80, because the output commands carry the message length in the low seven bits
// of a byte.
const uint32_t kMaxBusMessage = 30;

const PChar kInvalidResponse[] = u"Invalid response!";

// Logs the success text when ok, else the failure text.
template <class... Args> bool Judge(bool ok, const PChar* failure, const PChar* success, Args... args)
{
    // The extra arguments belong to the success text alone. The failure text goes through "%s", so
    // it is printed as it stands and takes no arguments.
    if (ok)
        ObdiiLogPrint(kObdiiLogDriver, success, args...);
    else
        ObdiiLogPrint(kObdiiLogDriver, u"%s", failure);
    return ok;
}

// Writes four bytes, lowest first: 0x7E8 becomes E8 07 00 00. The caller provides the room.
void PutLittleEndian(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Common way out for the commands in this file. It returns false without a port; otherwise the
// result is that of the port's write.
bool ObdiiInterfaceInnovate::WriteRequest(const uint8_t* request, uint32_t length, bool flush)
{
    PDataPort* port = GetDataPort();
    if (!port)
        return false;
    // Drops input left over from earlier traffic, so that the next byte read belongs to this
    // request. The two commands that change mode without a reply pass false and flush after their
    // pause instead.
    if (flush)
        port->Flush();
    // Five of the one-byte commands go out through WriteByte. Other one-byte commands, such as 'f'
    // or 'q', leave the switch and go through Write like the longer ones.
    if (length == 1) {
        switch (request[0]) {
        case kCmdSetupMode:
        case kCmdClearTempConfig:
        case kCmdConnectionStatus:
        case kCmdExitExpertMode:
        case kCmdKeepAlive:
            return port->WriteByte(request[0]);
        default:
            break;
        }
    }
    return port->Write(request, length);
}

// Flushes, sends the request and waits for one reply byte. True means only that a byte arrived;
// whether it signals success is for the caller to judge, since the commands differ in that.
bool ObdiiInterfaceInnovate::RequestByte(const uint8_t* request, uint32_t length, uint32_t timeoutMs, uint8_t& reply)
{
    return WriteRequest(request, length, true) && ReadBytesWithTimeout(&reply, 1, timeoutMs) == 1;
}

// Collects up to count bytes and returns how many came, so callers compare the result with what
// they asked for. The time-out covers the whole read, not each byte. count must be at least 1,
// because a byte is stored before the count is first compared.
uint32_t ObdiiInterfaceInnovate::ReadBytesWithTimeout(uint8_t* buffer, uint32_t count, uint32_t timeoutMs)
{
    PDataPort* port = GetDataPort();
    if (!port)
        return 0;
    PStopwatch stopwatch;
    stopwatch.Start();
    uint32_t stored = 0;
    // One attempt at least, so that a time-out of 0 takes what is there.
    do {
        uint8_t byte = 0;
        // A failed read does not end the loop; it tries again until the time is used up, and the
        // bytes already stored are kept.
        if (port->ReadByte(&byte, stopwatch.GetRemainingMs(timeoutMs)))
            buffer[stored++] = byte;
    } while (stored < count && stopwatch.GetElapsedMs() < timeoutMs);
    return stored;
}

// No reply is awaited, so timeoutMs is merely logged and success means that the command was
// written. SetupMode_GetSetupModeHeader is the call that shows whether the adapter answers.
bool ObdiiInterfaceInnovate::MtsMode_EnterSetupMode(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::MtsMode_EnterSetupMode() Timeout = %u", timeoutMs);
    // The adapter stops streaming; what it streamed meanwhile is dropped.
    if (!WriteRequest(&kCmdSetupMode, 1, false))
        return false;
    // The pause has to come before the flush: bytes still on their way would otherwise arrive
    // afterwards and be taken for the reply to the next command.
    Sleep(kEnterSetupSettleMs);
    GetDataPort()->Flush();
    m_Mode = kInnovateModeSetup;
    ObdiiLogPrint(kObdiiLogDriver, u"Successfully entered setup mode!");
    return true;
}

// Sends the same byte as MtsMode_EnterSetupMode, which in setup mode brings the header. It fails
// on a short header and on firmware that is too old.
bool ObdiiInterfaceInnovate::SetupMode_GetSetupModeHeader(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::SetupMode_GetSetupModeHeader() Timeout = %u", timeoutMs);
    uint8_t header[kSetupHeaderLength];
    if (!WriteRequest(&kCmdSetupMode, 1, true) ||
        ReadBytesWithTimeout(header, kSetupHeaderLength, timeoutMs) != kSetupHeaderLength)
        return false;
    // High byte first, unlike the CAN identifiers sent to the adapter: 0x10 0x20 gives 0x1020.
    m_FirmwareVersion = (uint32_t(header[0]) << 8) | header[1];
    // The four identifier bytes come without a terminator, so one is added; the member needs room
    // for five.
    std::memcpy(m_InterfaceIdentifier, header + 2, 4);
    m_InterfaceIdentifier[4] = 0;
    // The version and identifier are stored before this test, so they stay readable after a
    // refusal.
    if (m_FirmwareVersion < kMinimumFirmwareVersion) {
        ObdiiLogTranslated(kObdiiLogError, u"Unsupported firmware version! Please upgrade your firmware.");
        return false;
    }
    const PString identifier = Latin1ToWideString(m_InterfaceIdentifier);
    ObdiiLogPrint(kObdiiLogDriver, u"Got setup mode header! FirmwareVersion = 0x%04x InterfaceIdentifier = %s",
                  m_FirmwareVersion, identifier.GetText());
    return true;
}

bool ObdiiInterfaceInnovate::SetupMode_ClearMyTempDeviceConfiguration(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::SetupMode_ClearMyTempDeviceConfiguration() Timeout = %u",
                  timeoutMs);
    uint8_t reply = 0;
    if (!RequestByte(&kCmdClearTempConfig, 1, timeoutMs, reply))
        return false;
    // Success is the fixed byte 0x0D here, not an echo of the command or of a parameter.
    return Judge(reply == kSetupAcknowledge, kInvalidResponse, u"My (temp) device config cleared!");
}

bool ObdiiInterfaceInnovate::ExpertMode_DontHangUpOnMe(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::ExpertMode_DontHangUpOnMe() Timeout = %u", timeoutMs);
    uint8_t reply = 0;
    if (!RequestByte(&kCmdKeepAlive, 1, timeoutMs, reply))
        return false;
    // The adapter answers a keep-alive with the same byte, 0xFF.
    return Judge(reply == kCmdKeepAlive, kInvalidResponse, u"Keep-alive successful!");
}

// Returns the adapter to setup mode. As in MtsMode_EnterSetupMode, there is no reply to check: the
// command is written, the line settles, the input is dropped and m_Mode follows.
bool ObdiiInterfaceInnovate::ExpertMode_ExitExpertMode(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::ExpertMode_ExitExpertMode() Timeout = %u", timeoutMs);
    if (!WriteRequest(&kCmdExitExpertMode, 1, false))
        return false;
    Sleep(kExitExpertSettleMs);
    GetDataPort()->Flush();
    m_Mode = kInnovateModeSetup;
    ObdiiLogPrint(kObdiiLogDriver, u"Successfully exited expert mode!");
    return true;
}

// Expects the adapter to be in setup mode, since in CAN expert mode the same first byte clears the
// handshake filters. The adapter confirms by echoing the mode number, 1 for CAN, 2 for J1850 or 3
// for ISO.
bool ObdiiInterfaceInnovate::SetupMode_EnterExpertMode(uint8_t expertMode, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::SetupMode_EnterExpertMode() ExpertMode = %u Timeout = %u",
                  uint32_t(expertMode), timeoutMs);
    // This pause comes before the request, while the other mode changes pause after theirs; here
    // the echoed byte confirms the change instead.
    Sleep(kBeforeExpertModeMs);
    const uint8_t request[] = {kCmdEnterExpertMode, expertMode};
    uint8_t reply = 0;
    if (!RequestByte(request, sizeof request, timeoutMs, reply))
        return false;
    if (reply != expertMode) {
        ObdiiLogPrint(kObdiiLogDriver, u"%s", kInvalidResponse);
        return false;
    }
    static const PChar* const kEntered[] = {u"Entered CAN expert mode!", u"Entered J1850 expert mode!",
                                            u"Entered ISO expert mode!"};
    // Keeps the table index and the mode value below in range. m_Mode is left unchanged on this
    // path.
    if (expertMode < 1 || expertMode > 3) {
        ObdiiLogPrint(kObdiiLogDriver, u"Unsupported expert mode!");
        return false;
    }
    // Relies on the three expert mode constants being consecutive in the order CAN, J1850, ISO:
    // number 2 gives kInnovateModeExpertCan + 1. Innovate_EnterMode does the reverse sum.
    m_Mode = kInnovateModeExpertCan + (expertMode - 1);
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kEntered[expertMode - 1]);
    return true;
}

// Returns true only when a bus is connected. For the not connected and power-down states it
// returns false but still sets status; after a failed read or an unknown code, status keeps the
// caller's value.
bool ObdiiInterfaceInnovate::SetupMode_GetObdiiConnectionStatus(uint8_t& status, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::SetupMode_GetObdiiConnectionStatus() Timeout = %u",
                  timeoutMs);
    uint8_t reply[kConnectionStatusLength];
    if (!WriteRequest(&kCmdConnectionStatus, 1, true) ||
        ReadBytesWithTimeout(reply, kConnectionStatusLength, timeoutMs) != kConnectionStatusLength)
        return false;
    // Indexed by the bus code minus 1, so the order has to match the kInnovateBus constants, which
    // must run from 1 to 5.
    static const PChar* const kConnected[] = {u"Connected CAN!", u"Connected J1850 PWM!", u"Connected J1850 VPW!",
                                              u"Connected KWP 2000!", u"Connected ISO!"};
    switch (reply[0]) {
    case kInnovateBusNotConnected:
        ObdiiLogPrint(kObdiiLogDriver, u"Not connected!");
        status = reply[0];
        return false;
    case kInnovateBusPowerDown:
        ObdiiLogPrint(kObdiiLogDriver, u"Powerdown mode!");
        status = reply[0];
        return false;
    case kInnovateBusCan:
    case kInnovateBusJ1850Pwm:
    case kInnovateBusJ1850Vpw:
    case kInnovateBusKwp2000:
    case kInnovateBusIso9141:
        ObdiiLogPrint(kObdiiLogDriver, u"%s", kConnected[reply[0] - 1]);
        status = reply[0];
        return true;
    default:
        ObdiiLogPrint(kObdiiLogDriver, u"Unknown OBD-II protocol!");
        return false;
    }
}

// Moves between modes by way of setup mode: whatever is not setup mode is left first, then the
// wanted expert mode is entered. Asking for the expert mode that is already on therefore leaves
// and enters it again.
bool ObdiiInterfaceInnovate::Innovate_EnterMode(uint32_t mode, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::Innovate_EnterMode() Mode = %u Timeout = %u", mode,
                  timeoutMs);
    // On success this sets m_Mode to setup, which is the state SetupMode_EnterExpertMode needs. If
    // the write fails, the mode is left as it was.
    if (m_Mode != kInnovateModeSetup && !ExpertMode_ExitExpertMode(timeoutMs))
        return false;
    switch (mode) {
    // Also reached right after leaving an expert mode, so the log text does not mean that nothing
    // was sent.
    case kInnovateModeSetup:
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::Innovate_EnterMode() Already in setup mode!");
        return true;
    case kInnovateModeExpertCan:
    case kInnovateModeExpertJ1850:
    case kInnovateModeExpertIso:
        // Turns the mode constant into the adapter's number counted from 1, so
        // kInnovateModeExpertCan gives 1 and kInnovateModeExpertCan + 2 gives 3.
        return SetupMode_EnterExpertMode(static_cast<uint8_t>(mode - kInnovateModeExpertCan + 1), timeoutMs);
    default:
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::Innovate_EnterMode() Invalid mode!");
        return false;
    }
}

// Takes a bit rate and translates it to the adapter's code, 250000 to 1 and 500000 to 2. The J1850
// and ISO versions take the code itself.
bool ObdiiInterfaceInnovate::ExpertModeCAN_SetProtocolRate(uint32_t bitRate, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceInnovate::ExpertModeCAN_SetProtocolRate() ProtocolRate = %u Timeout = %u", bitRate,
                  timeoutMs);
    uint8_t code = 0;
    if (bitRate == 250000)
        code = 1;
    else if (bitRate == 500000)
        code = 2;
    // Code 0 marks a rate without a code. Nothing is sent then, but waiting input is still
    // dropped.
    if (code == 0) {
        if (GetDataPort())
            GetDataPort()->Flush();
        ObdiiLogPrint(kObdiiLogDriver, u"Unsupported protocol rate!");
        return false;
    }
    const uint8_t request[] = {kCmdProtocolRate, code};
    uint8_t reply = 0;
    if (!RequestByte(request, sizeof request, timeoutMs, reply))
        return false;
    return Judge(reply == code, kInvalidResponse, u"Protocol rate set to %u.", bitRate);
}

// Sends nine bytes: 'F', the identifier and the mask, both lowest byte first. Identifier 0x7E8
// with mask 0x7FF goes out as 46 E8 07 00 00 FF 07 00 00.
bool ObdiiInterfaceInnovate::ExpertModeCAN_AddPassFilter(uint32_t canId, uint32_t mask, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceInnovate::ExpertModeCAN_AddPassFilter() CanId = 0x%X Mask = 0x%X Timeout = %u", canId,
                  mask, timeoutMs);
    uint8_t request[9] = {kCmdAddPassFilter};
    PutLittleEndian(request + 1, canId);
    PutLittleEndian(request + 5, mask);
    uint8_t reply = 0;
    if (!RequestByte(request, sizeof request, timeoutMs, reply))
        return false;
    // A filter is confirmed by any reply but 0, the opposite of the clear commands, where 0 is
    // success.
    return Judge(reply != 0, kInvalidResponse, u"Successfully added pass filter for CAN ID %X.", canId);
}

bool ObdiiInterfaceInnovate::ExpertModeCAN_ClearAllPassFilters(uint32_t timeoutMs)
{
    return ClearPassFilters(u"ObdiiInterfaceInnovate::ExpertModeCAN_ClearAllPassFilters() Timeout = %u", timeoutMs);
}

// Built like a pass filter, with the ECU's identifier first and the tester's second. Swapping them
// would still give a valid-looking request.
bool ObdiiInterfaceInnovate::ExpertModeCAN_AddHandshakeFilter(uint32_t ecuId, uint32_t testerId, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceInnovate::ExpertModeCAN_AddHandshakeFilter() EcuId = 0x%X TesterId = 0x%X "
                  u"Timeout = %u",
                  ecuId, testerId, timeoutMs);
    uint8_t request[9] = {kCmdAddHandshakeFilter};
    PutLittleEndian(request + 1, ecuId);
    PutLittleEndian(request + 5, testerId);
    uint8_t reply = 0;
    if (!RequestByte(request, sizeof request, timeoutMs, reply))
        return false;
    // The log names the tester first, the reverse of the order in the request.
    return Judge(reply != 0, kInvalidResponse, u"Successfully added handshake filter for CAN ID pair %X/%X.", testerId,
                 ecuId);
}

// Valid in CAN expert mode only, because in setup mode this byte begins the command that enters an
// expert mode.
bool ObdiiInterfaceInnovate::ExpertModeCAN_ClearAllHandshakeFilters(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::ExpertModeCAN_ClearAllHandshakeFilters() Timeout = %u",
                  timeoutMs);
    // Starts as a value that does not mean success, since 0 is the confirming reply here.
    uint8_t reply = 0xFF;
    if (!RequestByte(&kCmdClearHandshakeFilters, 1, timeoutMs, reply))
        return false;
    return Judge(reply == 0, kInvalidResponse, u"All handshake filters cleared.");
}

// Shared by the three expert modes, which differ in their log text alone. logFormat has to take
// two numbers, the state and the time-out. The state is sent as given, and the adapter must echo
// it.
bool ObdiiInterfaceInnovate::SetVehicleLedState(const PChar* logFormat, uint8_t on, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, logFormat, uint32_t(on), timeoutMs);
    const uint8_t request[] = {kCmdVehicleLed, on};
    uint8_t reply = 0;
    if (!RequestByte(request, sizeof request, timeoutMs, reply))
        return false;
    return Judge(reply == on, kInvalidResponse, u"LED state set to %u.", uint32_t(on));
}

// Shared by J1850 and ISO. The code goes to the adapter unchecked and is confirmed by its echo;
// logFormat has to take the code and the time-out.
bool ObdiiInterfaceInnovate::SetRateCode(const PChar* logFormat, uint8_t rateCode, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, logFormat, uint32_t(rateCode), timeoutMs);
    const uint8_t request[] = {kCmdProtocolRate, rateCode};
    uint8_t reply = 0;
    if (!RequestByte(request, sizeof request, timeoutMs, reply))
        return false;
    return Judge(reply == rateCode, kInvalidResponse, u"Protocol rate set to %u.", uint32_t(rateCode));
}

// filter holds three header bytes followed by their three mask bytes, and they are sent in that
// order after 'F'. logFormat has to take seven numbers, the six bytes and then the time-out.
bool ObdiiInterfaceInnovate::AddBusPassFilter(const PChar* logFormat, const uint8_t (&filter)[6], uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, logFormat, uint32_t(filter[0]), uint32_t(filter[1]), uint32_t(filter[2]),
                  uint32_t(filter[3]), uint32_t(filter[4]), uint32_t(filter[5]), timeoutMs);
    const uint8_t request[] = {kCmdAddPassFilter, filter[0], filter[1], filter[2], filter[3], filter[4], filter[5]};
    uint8_t reply = 0;
    if (!RequestByte(request, sizeof request, timeoutMs, reply))
        return false;
    // The second header byte is the one logged as the ECU ID.
    return Judge(reply != 0, kInvalidResponse, u"Successfully added pass filter for ECU ID %X.", uint32_t(filter[1]));
}

// Serves all three expert modes, as they use the same command byte. logFormat takes the time-out
// alone.
bool ObdiiInterfaceInnovate::ClearPassFilters(const PChar* logFormat, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, logFormat, timeoutMs);
    uint8_t reply = 0xFF;
    if (!RequestByte(&kCmdClearPassFilters, 1, timeoutMs, reply))
        return false;
    return Judge(reply == 0, kInvalidResponse, u"All pass filters cleared.");
}

bool ObdiiInterfaceInnovate::ExpertModeCAN_SetVehicleLedState(uint8_t on, uint32_t timeoutMs)
{
    return SetVehicleLedState(u"ObdiiInterfaceInnovate::ExpertModeCAN_SetVehicleLedState() On = %u Timeout = %u", on,
                              timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeJ1850_SetProtocolRate(uint8_t rateCode, uint32_t timeoutMs)
{
    return SetRateCode(u"ObdiiInterfaceInnovate::ExpertModeJ1850_SetProtocolRate() ProtocolRate = %u Timeout = %u",
                       rateCode, timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeJ1850_AddPassFilter(uint8_t h0, uint8_t h1, uint8_t h2, uint8_t m0, uint8_t m1,
                                                           uint8_t m2, uint32_t timeoutMs)
{
    return AddBusPassFilter(u"ObdiiInterfaceInnovate::ExpertModeJ1850_AddPassFilter() Header = %02X %02X %02X "
                            u"Mask = %02X %02X %02X Timeout = %u",
                            {h0, h1, h2, m0, m1, m2}, timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeJ1850_ClearAllPassFilters(uint32_t timeoutMs)
{
    return ClearPassFilters(u"ObdiiInterfaceInnovate::ExpertModeJ1850_ClearAllPassFilters() Timeout = %u", timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeJ1850_SetVehicleLedState(uint8_t on, uint32_t timeoutMs)
{
    return SetVehicleLedState(u"ObdiiInterfaceInnovate::ExpertModeJ1850_SetVehicleLedState() On = %u Timeout = %u", on,
                              timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeISO_SetProtocolRate(uint8_t rateCode, uint32_t timeoutMs)
{
    return SetRateCode(u"ObdiiInterfaceInnovate::ExpertModeISO_SetProtocolRate() ProtocolRate = %u Timeout = %u",
                       rateCode, timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeISO_AddPassFilter(uint8_t h0, uint8_t h1, uint8_t h2, uint8_t m0, uint8_t m1,
                                                         uint8_t m2, uint32_t timeoutMs)
{
    return AddBusPassFilter(u"ObdiiInterfaceInnovate::ExpertModeISO_AddPassFilter() Header = %02X %02X %02X "
                            u"Mask = %02X %02X %02X Timeout = %u",
                            {h0, h1, h2, m0, m1, m2}, timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeISO_ClearAllPassFilters(uint32_t timeoutMs)
{
    return ClearPassFilters(u"ObdiiInterfaceInnovate::ExpertModeISO_ClearAllPassFilters() Timeout = %u", timeoutMs);
}

bool ObdiiInterfaceInnovate::ExpertModeISO_SetVehicleLedState(uint8_t on, uint32_t timeoutMs)
{
    return SetVehicleLedState(u"ObdiiInterfaceInnovate::ExpertModeISO_SetVehicleLedState() On = %u Timeout = %u", on,
                              timeoutMs);
}

// The reply reports the outcome, so timeoutMs has to cover the whole initialisation; the address
// byte alone, ten bits at 5 baud, takes two seconds.
bool ObdiiInterfaceInnovate::ExpertModeISO_FiveBaudInit(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::ExpertModeISO_FiveBaudInit() Timeout = %u", timeoutMs);
    uint8_t reply = 0;
    if (!RequestByte(&kCmdFiveBaudInit, 1, timeoutMs, reply))
        return false;
    // Two reply values count as success here, while the fast init accepts only 1.
    return Judge(reply == 1 || reply == 2, u"5 baud init failed!", u"5 baud init worked!");
}

bool ObdiiInterfaceInnovate::ExpertModeISO_FastInit(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::ExpertModeISO_FastInit() Timeout = %u", timeoutMs);
    uint8_t reply = 0;
    if (!RequestByte(&kCmdFastInit, 1, timeoutMs, reply))
        return false;
    return Judge(reply == 1, u"Fast init failed!", u"Fast init worked!");
}

// Gives the adapter's own waiting time in steps of 2 ms, taken from setting 6: 200 ms becomes 100,
// and 510 ms or more becomes 255. This is separate from the timeoutMs passed to the readers.
uint8_t ObdiiInterfaceInnovate::GetReplyTimeoutByte()
{
    double timeout = kUnreadableResponseTimeoutMs;
    ObdiiInstance* instance = GetInstance();
    // The default is assigned again so that the result does not depend on what a failed GetNumber
    // left in the variable.
    if (!instance || !instance->GetEnvironment() ||
        instance->GetEnvironment()->GetNumber(6, timeout) != kObdiiStatusSuccess)
        timeout = kUnreadableResponseTimeoutMs;
    double units = timeout * 0.5;
    // The limits must be applied before the cast, because converting a double outside the range of
    // uint8_t is undefined. Fractions are cut off, so 51 ms gives 25.
    if (units > 255)
        units = 255;
    // A negative setting gives no wait at all rather than a wrapped one.
    if (units < 0)
        units = 0;
    return static_cast<uint8_t>(units);
}

// Tells the adapter how many replies to wait for. A count of 16 is passed on for every bus; 17
// stays 17 on CAN but becomes 255 on J1850 and ISO, and a negative count becomes 255 as well.
uint8_t ObdiiInterfaceInnovate::GetExpectedReplyByte(bool can)
{
    const int32_t count = GetExpectedResponseCount();
    // 255: as many replies as come within the time-out.
    if (count < 0 || count > 255 || (!can && count > 16))
        return 255;
    return static_cast<uint8_t>(count);
}

// Sends an output command and opens receive mode, without which ReadOutputDataResponse refuses to
// read. The flush removes late replies to an earlier command, and a failed write leaves the
// receive state as it was.
bool ObdiiInterfaceInnovate::OutputCommand(const uint8_t* command, uint32_t length)
{
    if (!WriteRequest(command, length, true))
        return false;
    m_ReceiveMode = 1;
    return true;
}

// Sends one frame in a fixed 17-byte command: 'O', the adapter's time-out, the reply count, the
// identifier type, four identifier bytes, the data length and eight data bytes. The replies are
// fetched afterwards with ExpertModeCAN_ReadOutputDataResponse; timeoutMs is only logged.
bool ObdiiInterfaceInnovate::ExpertModeCAN_OutputData(ObdiiProtocolCode protocol, uint32_t canId, uint32_t length,
                                                      const uint8_t* data, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceInnovate::ExpertModeCAN_OutputData() ObdiiProtocol = 0x%08x CanId = 0x%X "
                  u"Length = %u Timeout = %u",
                  protocol, canId, length, timeoutMs);
    uint8_t command[17] = {kCmdOutput, GetReplyTimeoutByte(), GetExpectedReplyByte(true)};
    // 0 selects 11-bit identifiers; every other protocol family is sent as 1.
    command[3] = ObdiiProtocolFamilyOf(protocol) == kObdiiFamilyCan11Bit ? 0 : 1;
    PutLittleEndian(command + 4, canId);
    // The length is 8 even for shorter data, and the rest of the zeroed array serves as padding:
    // 02 01 0C goes out as 02 01 0C 00 00 00 00 00. Data beyond eight bytes is cut off.
    command[8] = kMaxCanData;
    const uint32_t n = length < kMaxCanData ? length : kMaxCanData;
    // With a length of 0 data is not touched, so it may be null then.
    if (n > 0)
        std::memcpy(command + 9, data, n);
    return OutputCommand(command, sizeof command);
}

bool ObdiiInterfaceInnovate::ExpertModeJ1850_OutputData(ObdiiProtocolCode protocol, uint32_t length,
                                                        const uint8_t* bytes, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceInnovate::ExpertModeJ1850_OutputData() ObdiiProtocol = 0x%08x Length = %u "
                  u"Timeout = %u",
                  protocol, length, timeoutMs);
    // Longer messages are cut to 30 bytes. The length byte has its top bit set, so 5 bytes give
    // 0x85 and 30 give 0x9E.
    const uint32_t n = length < kMaxBusMessage ? length : kMaxBusMessage;
    uint8_t command[4 + kMaxBusMessage] = {kCmdOutput, GetReplyTimeoutByte(), GetExpectedReplyByte(false),
                                           static_cast<uint8_t>(0x80 | n)};
    if (n > 0)
        std::memcpy(command + 4, bytes, n);
    // Unlike the CAN command, this one is sent without padding: the four leading bytes and the n
    // message bytes.
    return OutputCommand(command, 4 + n);
}

// Same scheme as J1850, but with two fixed bytes, 0x07 and 0x06, before the length, which moves
// the message to index 6.
bool ObdiiInterfaceInnovate::ExpertModeISO_OutputData(ObdiiProtocolCode protocol, uint32_t length, const uint8_t* bytes,
                                                      uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceInnovate::ExpertModeISO_OutputData() ObdiiProtocol = 0x%08x Length = %u "
                  u"Timeout = %u",
                  protocol, length, timeoutMs);
    const uint32_t n = length < kMaxBusMessage ? length : kMaxBusMessage;
    uint8_t command[6 + kMaxBusMessage] = {kCmdOutput, GetReplyTimeoutByte(),         GetExpectedReplyByte(false), 0x07,
                                           0x06,       static_cast<uint8_t>(0x80 | n)};
    if (n > 0)
        std::memcpy(command + 6, bytes, n);
    return OutputCommand(command, 6 + n);
}

uint32_t ObdiiInterfaceInnovate::ExpertModeCAN_ReadOutputDataResponse(uint8_t* buffer, uint32_t size,
                                                                      uint32_t timeoutMs)
{
    return ReadOutputDataResponse(kReplyCan, buffer, size, timeoutMs);
}

uint32_t ObdiiInterfaceInnovate::ExpertModeJ1850_ReadOutputDataResponse(uint8_t* buffer, uint32_t size,
                                                                        uint32_t timeoutMs)
{
    return ReadOutputDataResponse(kReplyJ1850, buffer, size, timeoutMs);
}

uint32_t ObdiiInterfaceInnovate::ExpertModeISO_ReadOutputDataResponse(uint8_t* buffer, uint32_t size,
                                                                      uint32_t timeoutMs)
{
    return ReadOutputDataResponse(kReplyIso, buffer, size, timeoutMs);
}

// Reads one reply per call and returns its full size, including the leading bytes. 0 means that
// there is none: after the end marker or an unknown CAN reply m_ReceiveMode is cleared, while
// after a time-out it stays set, so a caller can tell these apart and try again.
uint32_t ObdiiInterfaceInnovate::ReadOutputDataResponse(ReplyKind kind, uint8_t* buffer, uint32_t size,
                                                        uint32_t timeoutMs)
{
    // Both tables are indexed by kind, so their order has to follow the ReplyKind values for CAN,
    // J1850 and ISO.
    static const PChar* const kNames[] = {u"ObdiiInterfaceInnovate::ExpertModeCAN_ReadOutputDataResponse()",
                                          u"ObdiiInterfaceInnovate::ExpertModeJ1850_ReadOutputDataResponse()",
                                          u"ObdiiInterfaceInnovate::ExpertModeISO_ReadOutputDataResponse()"};
    static const PChar* const kGot[] = {u"got CAN frame", u"got J1850 message", u"got ISO message"};
    const PChar* name = kNames[kind];
    if (!m_ReceiveMode) {
        ObdiiLogPrint(kObdiiLogDriver, u"%s not in receive mode", name);
        return 0;
    }
    PDataPort* port = GetDataPort();
    if (!port || size == 0)
        return 0;
    // Bytes behind a short reply thus read as 0. After a time-out the buffer may hold part of a
    // reply although 0 is returned.
    std::memset(buffer, 0, size);
    PStopwatch stopwatch;
    stopwatch.Start();
    uint32_t limit = timeoutMs;
    uint32_t stored = 0;
    // The buffer must hold the whole reply, 14 bytes for a CAN frame with eight data bytes. If it
    // fills up first, the loop ends and 0 is returned.
    while (stored < size) {
        uint8_t byte = 0;
        if (port->ReadByte(&byte, stopwatch.GetRemainingMs(limit))) {
            if (stored == 0) {
                // Has to be tested before the top bit is cleared below; otherwise the end marker
                // would turn into a length of 127.
                if (byte == kReplyEnd) {
                    ObdiiLogPrint(kObdiiLogDriver, u"%s: done", name);
                    m_ReceiveMode = 0;
                    return 0;
                }
                // A CAN reply starts with a flag of 0 or 1. Another value means the reply cannot
                // be interpreted, so receiving stops.
                if (kind == kReplyCan && byte != 0 && byte != 1) {
                    ObdiiLogPrint(kObdiiLogDriver, u"%s: unknown response", name);
                    m_ReceiveMode = 0;
                    return 0;
                }
                // Leaves the plain length, the counterpart of the 0x80 set when sending: 0x85 is
                // stored as 5, and the reply is complete at six bytes.
                if (kind != kReplyCan)
                    byte &= 0x7F;
                // Added once, at the first byte. The clock is not restarted, so a time-out of 100
                // ms becomes 150 ms from the start of the call.
                limit += kReplyGraceMs;
            }
            buffer[stored++] = byte;
            // CAN: flag, 4 identifier bytes, the data length at 5, the data.
            // J1850/ISO: the length, then the message.
            const bool complete =
                kind == kReplyCan ? stored > 5 && stored == uint32_t(buffer[5]) + 6 : stored == uint32_t(buffer[0]) + 1;
            if (complete) {
                ObdiiLogPrint(kObdiiLogDriver, u"%s: %s", name, kGot[kind]);
                return stored;
            }
        }
        // Reached after a failed read and also after a byte that did not complete the reply. A
        // completed reply has returned by then, even if its last byte came late.
        if (stopwatch.GetElapsedMs() >= limit) {
            ObdiiLogPrint(kObdiiLogDriver, u"%s: timeout", name);
            return 0;
        }
    }
    return 0;
}

// Fetches a packet as a count byte, the packet number and the data. The data is appended to bytes,
// which is not emptied first, and on a time-out the part already received stays there.
bool ObdiiInterfaceInnovate::ExpertMode_GetLastMTSDataPacket(uint32_t& packetNumber, PArrayUint8& bytes,
                                                             uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceInnovate::ExpertMode_GetLastMTSDataPacket() Timeout = %u",
                  timeoutMs);
    uint8_t head[2] = {0, 0};
    if (!WriteRequest(&kCmdLastMtsPacket, 1, true) || ReadBytesWithTimeout(head, 2, timeoutMs) != 2)
        return false;
    // Set as soon as the two leading bytes are in, so it changes even if the data then fails to
    // arrive.
    packetNumber = head[1];
    // The count takes in the packet number.
    const uint32_t remaining = head[0] > 1 ? head[0] - 1u : 0u;
    PDataPort* port = GetDataPort();
    // The data gets a fresh time-out after the one for the leading bytes, so the call can take
    // about twice timeoutMs.
    PStopwatch stopwatch;
    stopwatch.Start();
    // A count byte of 5 means four data bytes. Counts of 0 and 1 leave nothing to read, and the
    // call succeeds with no data added. The time is checked only when a read fails, so bytes that
    // keep coming are taken even past the limit.
    for (uint32_t got = 0; got < remaining;) {
        uint8_t byte = 0;
        if (port->ReadByte(&byte, stopwatch.GetRemainingMs(timeoutMs))) {
            bytes.Add(byte);
            ++got;
        } else if (stopwatch.GetElapsedMs() >= timeoutMs) {
            ObdiiLogPrint(kObdiiLogDriver, u"Timeout!");
            return false;
        }
    }
    return true;
}
