// The Superchips driver's Linq message protocol: the wire format and its
// checksum, reading, answering and waiting for messages, the dongle's error
// reports, the descriptions of what it says and the paged XML transfer.

#include <string>

#include "comm/pdataport.h"
#include "foundation/pstopwatch.h"
#include "foundation/pxml.h"
#include "obdii/obdiiinterfacesuperchips.h"
#include "obdii/obdiilog.h"

namespace {

// The first byte of a message buys this much more time once.
const uint32_t kFirstByteExtensionMs = 50;
// A dump shows this many payload bytes at each end.
const uint32_t kDumpedPayloadBytes = 20;
// This is an ordinary entry in kPromptNames, not a fallback. A prompt enum missing from that
// table, such as 6, does not map to it but makes DescribePrompt return its caller's unknown text.
const uint16_t kUnknownPrompt = 0xFFFF;

const PChar kUnknownDescription[] = u"UNKNOWN MESSAGE DESCRIPTION";

// The CRC-8 table of polynomial 0x1D, most significant bit first.
struct LinqCrcTable {
    // Each entry is the CRC remainder of its index after eight shifts. Index 1 moves up to 0x80 in
    // seven shifts and the eighth pushes that bit out and leaves the polynomial, so entries[1] is
    // 0x1D; entries[0] stays 0.
    LinqCrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t value = static_cast<uint8_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                value = static_cast<uint8_t>(value & 0x80 ? (value << 1) ^ 0x1D : value << 1);
            entries[i] = value;
        }
    }
    uint8_t entries[256];
};

// Filled once during static initialisation and only read afterwards.
const LinqCrcTable kCrcTable;

// The dongle's message texts by enum. Only the one the driver acts upon is
// known here; the others are logged as unknown.
struct LinqCatalogueEntry {
    uint16_t messageEnum;
    const PChar* text;
};
// An entry added here needs a nonzero enum, because LinqLookupMessageEnum takes 0 to mean that the
// text is in the payload and does not search this table for it.
const LinqCatalogueEntry kCatalogue[] = {
    {kLinqEnumVehicleMustNotMove, u"The vehicle must NOT be moving or running to use this feature"},
};

// Pairs a 16-bit protocol value with its log text. The tables are searched from the front and the
// first match wins, so their order matters only if a value is listed twice.
struct LinqName {
    uint16_t value;
    const PChar* name;
};

// Sub-functions by function, for the description of function messages.
const LinqName kMainLoopNames[] = {{kLinqMainLoopReturn, u"Return to Main Loop"},
                                   {kLinqStatusIdle, u"Idle in Main Loop"}};
const LinqName kDaqNames[] = {{kLinqDaqStart, u"DAQ Start"},
                              {kLinqDaqStop, u"DAQ Stop"},
                              {kLinqDaqRequestAvailablePids, u"DAQ Request Available PIDS"},
                              {kLinqDaqConfigure, u"DAQ Configure"}};
const LinqName kVehicleInfoNames[] = {{kLinqVehicleInfoRead, u"Read Vehicle Information"}};
const LinqName kDongleNames[] = {{kLinqDongleStatus, u"Read Dongle Status / Vehicle Status"},
                                 {kLinqDongleInfo, u"Read Dongle Info / Version"},
                                 {kLinqDongleLastFunction, u"Read Dongle Last Function / Result"},
                                 {kLinqDongleSleep, u"Put Dongle into Sleep Mode"},
                                 {kLinqDongleReboot, u"Reboot Dongle"}};
const LinqName kDtcNames[] = {{kLinqDtcClear, u"Clear Vehicle DTC's"}, {kLinqDtcRead, u"Read Vehicle DTC's"}};

// Ties a function to its table of sub-function names. It points at the table without owning it, so
// the table must outlive the entry, as the namespace-level arrays do.
struct LinqFunctionNames {
    uint16_t function;
    const LinqName* names;
    size_t count;
};
template <size_t N>
constexpr LinqFunctionNames FunctionNames(uint16_t function, const LinqName (&names)[N])
{
    // N is deduced from the array, so the stored count follows the table when names are added or
    // removed.
    return {function, names, N};
}
const LinqFunctionNames kFunctions[] = {
    FunctionNames(kLinqFunctionMainLoop, kMainLoopNames), FunctionNames(kLinqFunctionDaq, kDaqNames),
    FunctionNames(kLinqFunctionVehicleInfo, kVehicleInfoNames), FunctionNames(kLinqFunctionDongle, kDongleNames),
    FunctionNames(kLinqFunctionDtc, kDtcNames)};

// DescribePrompt uses these texts as format strings with a single string argument. Each one
// therefore has to keep exactly one %s and no other conversion.
const LinqName kPromptNames[] = {
    {0, u"GUI Prompt None: %s"},
    {1, u"GUI Prompt OK to Continue: %s"},
    {2, u"GUI Prompt OK to Exit: %s"},
    {3, u"GUI Prompt OK to Reset: %s"},
    {4, u"GUI Prompt Yes(1) or No(0): %s"},
    {5, u"GUI Prompt Accept(1) or Decline(0): %s"},
    {kUnknownPrompt, u"GUI Response of Exit or Other: %s"},
};

// DescribeStatus searches these exact values before it tries its ranges, so a status listed here
// keeps its own name even if it also falls within a range.
const LinqName kStatusNames[] = {
    {kLinqStatusAcknowledge, u"Acknowledge"},
    {kLinqStatusIdle, u"Idle"},
    {kLinqStatusFunctionComplete, u"Function Complete"},
    {kLinqStatusWaitingForPrompt, u"Waiting for GUI Prompt Response"},
    {kLinqStatusInvalidFunction, u"Invalid Function"},
    {kLinqStatusDaqPidsSupported, u"DAQ PIDs Supported"},
    {kLinqStatusXmlSetup, u"XML File Setup Message"},
};

// A linear search that returns null when the value is not listed, so callers must test the result
// before using it as text.
template <size_t N>
const PChar* FindName(const LinqName (&names)[N], uint16_t value)
{
    for (const LinqName& entry : names) {
        if (entry.value == value)
            return entry.name;
    }
    return nullptr;
}

PString DescribeFunction(uint16_t function, uint16_t subFunction)
{
    for (const LinqFunctionNames& entry : kFunctions) {
        if (entry.function != function)
            continue;
        // An acknowledgement repeats the function of the message it answers and carries this value
        // in place of a sub-function. It is therefore recognised for every listed function and
        // needs no row in the name tables.
        if (subFunction == kLinqStatusAcknowledge)
            return u"Acknowledge";
        for (size_t i = 0; i < entry.count; ++i) {
            if (entry.names[i].value == subFunction)
                return entry.names[i].name;
        }
        // The function was found but its sub-function was not. Returning here keeps this case
        // apart from a function that is not listed at all.
        return u"UNKNOWN SUB-FUNCTION MESSAGE";
    }
    return u"UNKNOWN FUNCTION MESSAGE";
}

// The order of the tests matters: exact names first, then the idle error range, then the
// percentages. The percentage test has only an upper bound, so it would also claim any lower value
// that an earlier test is meant to catch.
PString DescribeStatus(uint16_t status)
{
    if (const PChar* name = FindName(kStatusNames, status))
        return name;
    if (status >= kLinqStatusErrorIdleFirst && status <= kLinqStatusErrorIdleLast)
        return u"Error Status Idle";
    // Progress is counted in tenths of a percent, so a value of 505 reads as 50.5 %.
    if (status <= kLinqStatusPercentLast)
        return PString::FromFormat(u"Percent Complete with last digit in tenths [%.1f %%]", status * 0.1);
    // The low byte of the status is shown as the page number.
    if (status >= kLinqStatusXmlPageFirst && status <= kLinqStatusXmlPageLast)
        return PString::FromFormat(u"XML File Pages Message (Page Number %u)", uint32_t(status & 0xFF));
    return u"UNKNOWN STATUS MESSAGE";
}

// Prompts and errors: the kind by the prompt enum, the text by the message
// enum.
PString DescribePrompt(const PChar* kind, const PChar* unknown, const LinqMessage& message)
{
    const PChar* name = FindName(kPromptNames, message.MessageValue1);
    if (!name)
        return unknown;
    PString format(kind);
    format += name;
    return PString::FromFormat(format.GetText(),
                               LinqLookupMessageEnum(message.MessageValue2, message.PLData).GetText());
}

const PChar* TypeName(uint8_t type)
{
    switch (type) {
    case kLinqTypeError:
        return u"Error";
    case kLinqTypeFunction:
        return u"Function";
    case kLinqTypeMessage:
        return u"Message";
    case kLinqTypePrompt:
        return u"Prompt";
    case kLinqTypeStatus:
        return u"Status";
    default:
        return u"UNKNOWN TYPE";
    }
}

const PChar* Value1Name(uint8_t type)
{
    switch (type) {
    case kLinqTypeFunction:
        return u"function command";
    case kLinqTypeStatus:
        return u"response function command";
    case kLinqTypeMessage:
        return u"message enum";
    case kLinqTypePrompt:
    case kLinqTypeError:
        return u"prompt enum";
    default:
        return u"UNKNOWN TYPE FOR VALUE 1";
    }
}

// The position of the message enum depends on the type: prompts and errors carry it in the second
// value, plain messages in the first. Value1Name and LinqDescribeMessage follow the same split, so
// the three must be changed together.
const PChar* Value2Name(uint8_t type)
{
    switch (type) {
    case kLinqTypeFunction:
        return u"sub-function command";
    case kLinqTypeStatus:
        return u"status command";
    case kLinqTypeMessage:
        return u"Future";
    case kLinqTypePrompt:
    case kLinqTypeError:
        return u"message enum";
    default:
        return u"UNKNOWN TYPE FOR VALUE 2";
    }
}

// Appends the high byte first, so 0x1234 goes out as 0x12 0x34. ReadLinqMessageWithTimeout puts
// its header fields together in the same order.
void PutBigEndian16(PArrayUint8& bytes, uint16_t value)
{
    bytes.Add(static_cast<uint8_t>(value >> 8));
    bytes.Add(static_cast<uint8_t>(value));
}

// Parser states of a message being read.
enum class ReadStep { kStart, kHeader, kPayload, kEnd, kChecksum };

}  // namespace

// Starts from 0xFF and complements the table value after each byte, not just once at the end. For
// the single byte 0xFE the index is 0xFE ^ 0xFF = 1, the entry is 0x1D and the result is 0xE2.
// With a count of 0 the result is 0xFF.
uint8_t LinqChecksum(const uint8_t* bytes, uint32_t count)
{
    uint8_t value = 0xFF;
    for (uint32_t i = 0; i < count; ++i)
        value = static_cast<uint8_t>(~kCrcTable.entries[bytes[i] ^ value]);
    return value;
}

// Lays out the start byte, index, type, two values, payload length, payload, end byte and
// checksum. The reader expects this same order, so a change here needs one there. The header
// carries the length as given, so a caller that passes a null payload must pass a length of 0.
PArrayUint8 LinqEncodeMessage(uint16_t index, uint8_t type, uint16_t value1, uint16_t value2, const uint8_t* payload,
                              uint16_t length)
{
    PArrayUint8 bytes;
    // The two extra bytes are the end byte and the checksum.
    bytes.SetGrowBy(kLinqHeaderSize + 2u + length);
    bytes.Add(kLinqStartOfMessage);
    PutBigEndian16(bytes, index);
    bytes.Add(type);
    PutBigEndian16(bytes, value1);
    PutBigEndian16(bytes, value2);
    PutBigEndian16(bytes, length);
    for (uint32_t i = 0; payload && i < length; ++i)
        bytes.Add(payload[i]);
    bytes.Add(kLinqEndOfMessage);
    // The checksum is computed before it is appended, so it covers everything from the start byte
    // up to and including the end byte, but not itself.
    bytes.Add(LinqChecksum(bytes.GetStorage(), bytes.GetCount()));
    return bytes;
}

// Enum 0 means that the message brings its own text, one character per payload byte; another enum
// is looked up in the catalogue. An empty payload and an enum that is not listed both leave the
// text empty and end in the unknown description, so the result is never empty.
PString LinqLookupMessageEnum(uint16_t messageEnum, const PArrayUint8& payload)
{
    PString text;
    if (messageEnum == 0) {
        for (uint32_t i = 0; i < payload.GetCount(); ++i)
            text += static_cast<PChar>(payload.GetValue(i));
    } else {
        for (const LinqCatalogueEntry& entry : kCatalogue) {
            if (entry.messageEnum == messageEnum) {
                text = entry.text;
                break;
            }
        }
    }
    return text.IsEmpty() ? PString(kUnknownDescription) : text;
}

// The type decides which value holds what. A status is described by its second value alone; the
// function it responds to, in the first, is left out of the text.
PString LinqDescribeMessage(const LinqMessage& message)
{
    switch (message.MessageType) {
    case kLinqTypeFunction:
        return DescribeFunction(message.MessageValue1, message.MessageValue2);
    case kLinqTypeStatus:
        return DescribeStatus(message.MessageValue2);
    case kLinqTypeMessage:
        return PString::FromFormat(u"Message: %s",
                                   LinqLookupMessageEnum(message.MessageValue1, message.PLData).GetText());
    case kLinqTypePrompt:
        return DescribePrompt(u"Prompt - ", u"UNKNOWN PROMPT MESSAGE", message);
    case kLinqTypeError:
        return DescribePrompt(u"Error - ", u"UNKNOWN ERROR MESSAGE", message);
    default:
        return u"UNKNOWN MESSAGE";
    }
}

PString ObdiiInterfaceSuperchips::LookupMessageEnum(uint16_t messageEnum, const PArrayUint8& payload)
{
    return LinqLookupMessageEnum(messageEnum, payload);
}

// The entry for new requests. It forgets the last recorded error before writing, so that a later
// MapLastErrorMessageEnumToStatusCode does not report one left from an earlier operation. Answers
// sent while reading go through WriteLinqMessage directly and leave the error alone.
bool ObdiiInterfaceSuperchips::SendLinqMessage(uint8_t type, uint16_t value1, uint16_t value2, const uint8_t* payload,
                                               uint16_t length, bool flushFirst)
{
    m_LastErrorMessageEnum = -1;
    return WriteLinqMessage(type, value1, value2, payload, length, flushFirst);
}

bool ObdiiInterfaceSuperchips::WriteLinqMessage(uint8_t type, uint16_t value1, uint16_t value2,
                                                const uint8_t* payload, uint16_t length, bool flushFirst)
{
    PDataPort* port = GetDataPort();
    // The index advances on every attempt, even when there is no port or the write fails, so a
    // repeated request goes out under a new index.
    const PArrayUint8 bytes = LinqEncodeMessage(m_MessageIndex++, type, value1, value2, payload, length);
    if (port && flushFirst)
        port->Flush();
    if (port && port->Write(bytes.GetStorage(), bytes.GetCount()))
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::SendLinqMessage() failed to send message!");
    return false;
}

// Reads one message byte by byte through the ReadStep states and leaves it in m_LastMessage. It
// returns false on a timeout, a lost port, a wrong end byte or a wrong checksum; only m_PortFailed
// tells a lost port from the rest. A valid message is also answered here, so callers must not
// acknowledge it again. An error message from the dongle counts as a successful read and returns
// true.
bool ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() Timeout = %u", timeoutMs);
    m_LastMessage.Clear();
    m_PortFailed = false;
    PDataPort* port = GetDataPort();
    PStopwatch stopwatch;
    stopwatch.Start();

    LinqMessage& message = m_LastMessage;
    // The limit covers the whole message from the start of the call, not each byte. With a timeout
    // of 100 ms, the arrival of any byte raises it once to 150 ms in total.
    uint32_t limit = timeoutMs;
    bool extended = false;
    ReadStep step = ReadStep::kStart;
    uint8_t header[kLinqHeaderSize];
    uint32_t headerCount = 0;
    // The bytes the checksum covers, as they came.
    PArrayUint8 covered;
    for (;;) {
        uint8_t byte = 0;
        // Taken before the read so that a failure without any measurable wait can be told from a
        // timeout that used up its time.
        const uint32_t before = stopwatch.GetElapsedMs();
        const uint32_t left = stopwatch.GetRemainingMs(limit);
        if (!port || left == 0 || !port->ReadByte(&byte, left)) {
            // A port whose peer has closed, or one that fails at once with
            // time left, has gone.
            m_PortFailed = !port || port->IsGone() || (left > 0 && stopwatch.GetElapsedMs() == before);
            ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() timeout!");
            return false;
        }
        // This comes before the start byte is checked, so a skipped stray byte uses up the one
        // extension too.
        if (!extended) {
            extended = true;
            limit += kFirstByteExtensionMs;
        }
        switch (step) {
        case ReadStep::kStart:
            // Stray bytes are dropped one at a time until a start byte appears, which lets the
            // reader pick up the stream again after a broken message.
            if (byte != kLinqStartOfMessage) {
                ObdiiLogPrint(kObdiiLogDriver,
                              u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() skipping unknown start of "
                              u"message byte (0x%02x)!",
                              byte);
                continue;
            }
            header[headerCount++] = byte;
            step = ReadStep::kHeader;
            continue;
        case ReadStep::kHeader:
            header[headerCount++] = byte;
            if (headerCount < kLinqHeaderSize)
                continue;
            message.StartOfMessage = header[0];
            message.MessageIndex = static_cast<uint16_t>(header[1] << 8 | header[2]);
            message.MessageType = header[3];
            message.MessageValue1 = static_cast<uint16_t>(header[4] << 8 | header[5]);
            message.MessageValue2 = static_cast<uint16_t>(header[6] << 8 | header[7]);
            message.PLDataLength = static_cast<uint16_t>(header[8] << 8 | header[9]);
            // Room for the header, the payload and the end byte, which are the bytes the checksum
            // covers.
            covered.SetGrowBy(kLinqHeaderSize + 1u + message.PLDataLength);
            for (uint8_t headerByte : header)
                covered.Add(headerByte);
            message.PLData.SetGrowBy(message.PLDataLength);
            // An empty payload has to skip its state, because kPayload stores the incoming byte
            // before it compares the count and would take the end byte for data.
            step = message.PLDataLength == 0 ? ReadStep::kEnd : ReadStep::kPayload;
            continue;
        case ReadStep::kPayload:
            message.PLData.Add(byte);
            covered.Add(byte);
            if (message.PLData.GetCount() == message.PLDataLength)
                step = ReadStep::kEnd;
            continue;
        case ReadStep::kEnd:
            message.EndOfMessage = byte;
            // The message is given up without an acknowledgement. What remains of it in the stream
            // is met by the next call, which looks for a start byte again.
            if (byte != kLinqEndOfMessage) {
                ObdiiLogPrint(kObdiiLogDriver,
                              u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() invalid of message byte "
                              u"(0x%02x)!",
                              byte);
                return false;
            }
            covered.Add(byte);
            step = ReadStep::kChecksum;
            continue;
        // The other states continue the loop for another byte. This one leaves the switch, so the
        // code below it runs only for the checksum byte.
        case ReadStep::kChecksum:
            break;
        }
        message.Checksum = byte;
        const uint8_t expected = LinqChecksum(covered.GetStorage(), covered.GetCount());
        if (byte != expected) {
            ObdiiLogPrint(kObdiiLogDriver,
                          u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() invalid message checksum (received "
                          u"0x%02x but expected 0x%02x)!",
                          byte, expected);
            return false;
        }
        break;
    }

    // Reached only by a complete message with a matching checksum, so noise and broken messages do
    // not count as a sign of life.
    SetLastReceiveTime(GetCurrentTimeMs());
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() successfully received message!");
    DumpLinqMessage(message, kObdiiLogDriver);

    // The dongle waits for the acknowledgement of everything but its own
    // acknowledgements and idle reports.
    if (message.MessageValue2 != kLinqStatusAcknowledge && message.MessageValue2 != kLinqStatusIdle) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() sending acknowledgement");
        // The acknowledgement repeats the type and first value of the message and replaces the
        // second value. Its result is not checked: the message has been received either way.
        WriteLinqMessage(message.MessageType, message.MessageValue1, kLinqStatusAcknowledge, nullptr, 0, false);
    }
    // An error gets a second answer after its acknowledgement: a reboot command if it is fatal,
    // otherwise an error message with the same prompt enum and 0 as its second value, which
    // dismisses it.
    if (message.MessageType == kLinqTypeError) {
        if (DoesErrorRequireDeviceReset(message)) {
            ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() received FATAL "
                                           u"ERROR message from device, rebooting dongle...");
            WriteLinqMessage(kLinqTypeFunction, kLinqFunctionDongle, kLinqDongleReboot, nullptr, 0, false);
        } else {
            ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() received ERROR "
                                           u"message from device, dismissing...");
            WriteLinqMessage(kLinqTypeError, message.MessageValue1, 0, nullptr, 0, false);
        }
        // Kept past the driver's own answers, so that the operation that
        // waits can still tell why it failed.
        m_LastErrorMessageEnum = message.MessageValue2;
    }
    return true;
}

// Reads messages until one matches the type, the second value and, if asked, the first value. The
// match is then in m_LastMessage, where the next read overwrites it. Messages that do not match
// are lost to the caller, though the reader has already answered them. A dongle error does not end
// the wait; it is recorded in m_LastErrorMessageEnum and the loop goes on.
bool ObdiiInterfaceSuperchips::WaitForSpecificMessage(uint8_t type, uint16_t value1, uint16_t value2,
                                                      bool checkValue1, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceSuperchips::WaitForSpecificMessage() bPerformAutomaticProcessing = %d MessageType = "
                  u"0x%02x MessageValue1 = 0x%04x MessageValue2 = 0x%04x bCheckMessageValue1 = %d Timeout = %u",
                  0, type, value1, value2, checkValue1 ? 1 : 0, timeoutMs);
    PStopwatch stopwatch;
    stopwatch.Start();
    for (uint32_t left; (left = stopwatch.GetRemainingMs(timeoutMs)) != 0;) {
        // Each read gets only the time left of the whole wait. Its first-byte extension comes on
        // top, so with 10 ms left a read that has begun to receive may run to 60 ms.
        if (!ReadLinqMessageWithTimeout(left)) {
            // A broken message or a timeout goes back to the loop condition, but a lost port would
            // fail again at once and keep the loop spinning until the time ran out.
            if (m_PortFailed)
                break;
            continue;
        }
        const LinqMessage& message = m_LastMessage;
        if (message.MessageType == type && message.MessageValue2 == value2 &&
            (!checkValue1 || message.MessageValue1 == value1))
            return true;
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceSuperchips::WaitForSpecificMessage() received an incorrect response, still "
                      u"looking for MessageType = 0x%02x MessageValue1 = 0x%04x MessageValue2 = 0x%04x ",
                      type, value1, value2);
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::WaitForSpecificMessage() timeout!");
    return false;
}

void ObdiiInterfaceSuperchips::DumpLinqMessage(const LinqMessage& message, uint32_t level)
{
    // Leaves before the description is built, so a message costs next to nothing when this level
    // is not being logged.
    if (level > ObdiiGetDebugLevel())
        return;
    ObdiiLogPrint(level, u"ObdiiInterfaceSuperchips::DumpLinqMessage()");
    ObdiiLogPrint(level, u"LinqMessage Description = %s", LinqDescribeMessage(message).GetText());
    ObdiiLogPrint(level, u"LinqMessage.StartOfMessage = 0x%02x", message.StartOfMessage);
    ObdiiLogPrint(level, u"LinqMessage.MessageIndex = 0x%04x", message.MessageIndex);
    ObdiiLogPrint(level, u"LinqMessage.MessageType = 0x%02x [%s]", message.MessageType, TypeName(message.MessageType));
    ObdiiLogPrint(level, u"LinqMessage.MessageValue1 = 0x%04x [%s]", message.MessageValue1,
                  Value1Name(message.MessageType));
    ObdiiLogPrint(level, u"LinqMessage.MessageValue2 = 0x%04x [%s]", message.MessageValue2,
                  Value2Name(message.MessageType));
    ObdiiLogPrint(level, u"LinqMessage.PLDataLength = 0x%04x", message.PLDataLength);
    const uint32_t count = message.PLData.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        // Shows the first and last 20 bytes and jumps over the middle. With 100 bytes, index 20
        // sets i to 79 and the loop's increment continues at 80. Up to 40 bytes are shown in full;
        // with 41 only index 20 is left out.
        if (i < kDumpedPayloadBytes || i + kDumpedPayloadBytes >= count)
            ObdiiLogPrint(level, u"LinqMessage.PLData[%u] = 0x%02x", i, message.PLData.GetValue(i));
        else
            i = count - kDumpedPayloadBytes - 1;
    }
    ObdiiLogPrint(level, u"LinqMessage.EndOfMessage = 0x%02x", message.EndOfMessage);
    ObdiiLogPrint(level, u"LinqMessage.Checksum = 0x%02x", message.Checksum);
}

// Fatal means an error with prompt enum 0 and the vehicle-must-not-move message. The same message
// with another prompt enum is merely dismissed, yet it is still recorded and maps to the same
// status code.
bool ObdiiInterfaceSuperchips::DoesErrorRequireDeviceReset(const LinqMessage& message)
{
    if (message.MessageType != kLinqTypeError || message.MessageValue1 != 0 ||
        message.MessageValue2 != kLinqEnumVehicleMustNotMove)
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DoesErrorRequireDeviceReset() Received fatal error. "
                                   u"Dongle reboot required!");
    return true;
}

// Turns the error recorded since the last SendLinqMessage into a status for the caller. If none
// was recorded the value is still -1, which gives the general communication error, as does any
// other enum than the one tested.
ObdiiStatusCode ObdiiInterfaceSuperchips::MapLastErrorMessageEnumToStatusCode()
{
    const ObdiiStatusCode status = m_LastErrorMessageEnum == kLinqEnumVehicleMustNotMove
                                       ? kObdiiStatusVehicleMustBeStopped
                                       : kObdiiStatusCommError;
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceSuperchips::MapLastErrorMessageEnumToStatusCode() Mapping m_LastErrorMessageEnum "
                  u"of 0x%08x to OBDII_STATUS of %u.",
                  static_cast<uint32_t>(m_LastErrorMessageEnum), status);
    return status;
}

// Waits for a setup message, collects the announced number of pages in order and parses the joined
// text. One time budget covers the setup and all pages. The document is not touched until every
// page has arrived, so an earlier failure leaves it as it was.
bool ObdiiInterfaceSuperchips::ReadXmlFile(PXml& document, uint16_t function, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadXmlFile() MessageValue1 = 0x%04x Timeout = %u",
                  function, timeoutMs);
    PStopwatch stopwatch;
    stopwatch.Start();
    if (!WaitForSpecificMessage(kLinqTypeStatus, 0, kLinqStatusXmlSetup, false, stopwatch.GetRemainingMs(timeoutMs))) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceSuperchips::ReadXmlFile() error reading XML file setup message!");
        return false;
    }
    // A reference into m_LastMessage, which the first page will overwrite. The numbers needed
    // later are therefore copied out before the page loop starts.
    const PArrayUint8& setup = m_LastMessage.PLData;
    uint32_t totalLength = 0;
    uint32_t pageCount = 0;
    uint32_t pageSize = 0;
    // Eight big-endian bytes: four for the total length, two for the page count and two for the
    // page size. The bytes 00 00 10 00 00 04 04 00 mean 4096 bytes in 4 pages of 1024. A shorter
    // payload leaves all three at 0 and is refused below.
    if (setup.GetCount() >= 8) {
        totalLength = uint32_t(setup[0]) << 24 | uint32_t(setup[1]) << 16 | uint32_t(setup[2]) << 8 | setup[3];
        pageCount = uint32_t(setup[4]) << 8 | setup[5];
        pageSize = uint32_t(setup[6]) << 8 | setup[7];
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceSuperchips::ReadXmlFile() got XML file setup data! XmlTotalFileLength = %u "
                      u"XmlNumberOfPages = %u XmlPageBlockSize = %u",
                      totalLength, pageCount, pageSize);
    }
    if (totalLength == 0 || pageCount == 0 || pageSize == 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadXmlFile() invalid XML file setup data!");
        return false;
    }

    // The pages come from a peer nobody authenticated: no more of them is
    // kept than any XML document may hold.
    const uint64_t sizeLimit = PXmlGetDocumentSizeLimit();
    std::string text;
    for (uint32_t page = 0; page < pageCount; ++page) {
        const uint32_t left = stopwatch.GetRemainingMs(timeoutMs);
        if (left == 0) {
            ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadXmlFile() timeout!");
            return false;
        }
        // Each page has its own status value, counted up from the first. Waiting for exactly that
        // value keeps the text in order, since a page that arrives out of turn is passed over and
        // not appended.
        const uint16_t pageStatus = static_cast<uint16_t>(kLinqStatusXmlPageFirst + page);
        if (!WaitForSpecificMessage(kLinqTypeStatus, 0, pageStatus, false, left)) {
            ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadXmlFile() error reading XML page message!");
            return false;
        }
        const PArrayUint8& bytes = m_LastMessage.PLData;
        // Tested before the append, so the text never grows past the limit, and summed in 64 bits
        // so that the addition cannot wrap where size_t is narrower.
        if (uint64_t(text.size()) + bytes.GetCount() > sizeLimit) {
            ObdiiLogPrint(kObdiiLogDriver,
                          u"ObdiiInterfaceSuperchips::ReadXmlFile() XML file exceeds the document size limit!");
            return false;
        }
        text.append(reinterpret_cast<const char*>(bytes.GetStorage()), bytes.GetCount());
    }

    // The file is 8-bit text up to its first zero byte.
    const PString xml = Latin1ToWideString(text.c_str());
    if (ObdiiGetDebugLevel() >= kObdiiLogDriver)
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadXmlFile() got XML file! XML file data = %s",
                      xml.GetText());
    if (!document.LoadFromString(xml)) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadXmlFile() XML parsing failed!");
        return false;
    }
    return true;
}
