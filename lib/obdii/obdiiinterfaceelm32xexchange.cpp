// OBD-II messages through the ELM driver. A request goes out as one line of
// hexadecimal digits once the adapter's header is right; the adapter
// answers in text lines and ends with the prompt. Every line is classified:
// data lines become messages (on CAN, frames for the ISO 15765 reassembly),
// anything else ends the receive call. A request is finished only when its
// prompt has been read, by a later receive or just before the next send.

#include <cstring>

#include "comm/pdataport.h"
#include "foundation/pnumber.h"
#include "foundation/pstopwatch.h"
#include "foundation/ptime.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiilog.h"

namespace {

const uint32_t kSendTimeoutMs = 500;
// The adapter's command line holds 100 characters with its terminator: 48
// bytes as digits, the count digit and the CR.
const uint32_t kMaxRequestBytes = 48;
// How much of a reply line is read at most.
const uint32_t kReplyLineCapacity = 1000;
// Unreadable "OBD-II Response Timeout" while finishing a request.
const uint32_t kDefaultPromptWaitMs = 200;
const uint32_t kPromptPollMs = 20;
// Network adapters hold replies back behind delayed acknowledgements: short
// waits on TCP get this much more.
const uint32_t kDelayedAckLowMs = 200;
const uint32_t kDelayedAckHighMs = 500;
const uint32_t kDelayedAckExtraMs = 300;
// A line being printed keeps the wait open this long after its last byte.
const uint32_t kLineGapMs = 250;
const uint32_t kLineGapTcpMs = 500;
// A bus initialisation or protocol search prints its dots slowly.
const uint32_t kBusInitLimitMs = 10000;
// A line that stops after its first byte on TCP is nudged after this long.
const uint32_t kNudgeAfterMs = 10;
// Early OBDKey firmware prints a byte count in front of byte-bus lines; what
// follows it is read up to this many characters.
const uint32_t kOldObdKeyPrefix = 2;
const uint32_t kOldObdKeyChars = 33;

const char kHexDigits[] = "0123456789ABCDEF";

bool IsCanFamily(uint8_t family)
{
    return family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit || family == kObdiiFamilyGmSwCan;
}

// 11-bit CAN lines begin with a three-digit identifier.
bool Is11BitCanFamily(uint8_t family)
{
    return family == kObdiiFamilyCan11Bit || family == kObdiiFamilyGmSwCan;
}

// The status words, in the order they are looked for. "contains" words may
// stand anywhere in the line; the others are the whole line, CR included.
struct StatusWord {
    uint32_t code;
    const char* text;
    bool contains;
};

const StatusWord kStatusWords[] = {
    {kElmLineNoData, "\r", false},
    {kElmLinePrompt, ">", false},
    {kElmLineBusBusy, "BUSBUSY\r", false},
    {kElmLineBusInitOk, "BUSINIT:...OK\r", false},
    {kElmLineBusInitOk, "BUSINIT: ...OK\r", false},
    {kElmLineBusInitOk, "BUSINIT:OK\r", false},
    {kElmLineBusInitOk, "BUSINIT: OK\r", false},
    {kElmLineBusError, "BUSERROR\r", false},
    {kElmLineBusError, "BUSINIT:...ERROR\r", false},
    {kElmLineBusError, "BUSINIT: ...ERROR\r", false},
    {kElmLineBusError, "BUSINIT: ERROR\r", false},
    {kElmLineDataError, "DATAERROR\r", false},
    {kElmLineDataErrorMarked, "<DATAERROR\r", true},
    {kElmLineFeedbackError, "FBERROR\r", true},
    {kElmLineNoData, "NODATA\r", false},
    {kElmLineUnknownCommand, "?\r", false},
    {kElmLineBufferFull, "BUFFERFULL\r", false},
    {kElmLineCanError, "CANERROR\r", false},
    {kElmLineRxError, "<RXERROR\r", false},
    {kElmLineSearching, "SEARCHING...\r", false},
    {kElmLineUnableToConnect, "UNABLETOCONNECT\r", false},
    {kElmLineErr94, "ERR94\r", false},
};

uint32_t ClassifyStatusLine(const char* text)
{
    for (const StatusWord& word : kStatusWords) {
        bool hit = word.contains ? std::strstr(text, word.text) != nullptr : std::strcmp(text, word.text) == 0;
        if (hit)
            return word.code;
    }
    return kElmLineOther;
}

}  // namespace

bool ObdiiInterfaceElm32x::RealSendObdiiMessage(const ObdiiMessage& message)
{
    return Elm32xSendMessage(message);
}

bool ObdiiInterfaceElm32x::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    // Once at its prompt the adapter sends nothing until asked again: what
    // is already on the line is all there is, and waiting out the time-out
    // would only hold up the next request.
    return Elm32xReceiveMessage(m_AwaitingPrompt ? timeoutMs : 0);
}

bool ObdiiInterfaceElm32x::IsReplyComplete() const
{
    return m_PromptRead;
}

bool ObdiiInterfaceElm32x::IsReplyPending() const
{
    return m_AwaitingPrompt;
}

void ObdiiInterfaceElm32x::ClearExchangeState()
{
    std::memset(m_HeaderCache, 0, sizeof m_HeaderCache);
    m_AwaitingPrompt = false;
    m_PromptRead = false;
    m_CanFrameHelper.ClearPendingFrames();
}

bool ObdiiInterfaceElm32x::Elm32xSendMessage(const ObdiiMessage& request)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xSendMessage()\n");
    if (m_ImfdMode) {
        ObdiiLogPrint(kObdiiLogDriver, u"Can't send OBD-II message because the data port is in iMFD mode!");
        return false;
    }
    if (request.HasExtendedAddress()) {
        ObdiiLogPrint(kObdiiLogDriver, u"CAN extended addressing is not supported using ELM interfaces!");
        return false;
    }
    // The adapter builds the PCI byte of a mixed-mode frame itself.
    const uint32_t first = request.IsMixedModeCan() ? 1 : 0;
    const uint32_t count = request.GetDataLength() > first ? request.GetDataLength() - first : 0;
    if (count == 0) {
        // An empty line would make the adapter repeat its last command.
        ObdiiLogPrint(kObdiiLogDriver, u"Elm32xSendMessage(): no data bytes to send!\n");
        return false;
    }
    if (count > kMaxRequestBytes) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xSendMessage(): %u data bytes do not fit the adapter's command line!\n", count);
        return false;
    }

    DoWaitForPrompt();
    if (!Elm32xSetMessageHeader(request))
        return false;

    if (first)
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Message is mixed-mode CAN, skipping PCI byte (since the ELM will generate it for us).\n");
    char line[2 * kMaxRequestBytes + 3];
    uint32_t length = 0;
    for (uint32_t i = first; i < request.GetDataLength(); ++i) {
        uint8_t byte = request.GetDataByte(i);
        line[length++] = kHexDigits[byte >> 4];
        line[length++] = kHexDigits[byte & 0x0F];
    }
    // The count lets the adapter end the request at the last expected reply
    // instead of waiting for more.
    const int32_t expected = GetExpectedResponseCount();
    if (expected >= 0 && expected <= 15 && m_ResponseCountSupported &&
        IsElmVersionSpecificFeaturesSupported(kElmType327, 0, 1, 3))
        line[length++] = kHexDigits[expected];
    line[length++] = '\r';
    line[length] = '\0';
    if (!WriteString(line, kSendTimeoutMs))
        return false;
    m_AwaitingPrompt = true;
    return true;
}

bool ObdiiInterfaceElm32x::Elm32xSetMessageHeader(const ObdiiMessage& request)
{
    const uint8_t h0 = request.GetHeaderByte(0);
    const uint8_t h1 = request.GetHeaderByte(1);
    const uint8_t h2 = request.GetHeaderByte(2);
    const uint8_t h3 = request.GetHeaderByte(3);
    const uint8_t family = ObdiiProtocolFamilyOf(GetProtocol());
    uint8_t* const priority = &m_HeaderCache[3];

    // OBDKey adapters take the whole 29-bit identifier in one ATSH.
    if (m_ElmBrand == kElmBrandObdKey && family == kObdiiFamilyCan29Bit) {
        const uint8_t cached[4] = {h1, h2, h3, h0};
        if (std::memcmp(cached, m_HeaderCache, sizeof cached) != 0) {
            if (!Elm32xSetHeader(h0, h1, h2, h3))
                return false;
            std::memcpy(m_HeaderCache, cached, sizeof cached);
        }
        return true;
    }

    uint8_t header[3];
    if (Is11BitCanFamily(family)) {
        header[0] = 0x00;
        header[1] = h2;
        header[2] = h3;
    } else if (family == kObdiiFamilyCan29Bit) {
        header[0] = h1;
        header[1] = h2;
        header[2] = h3;
    } else {
        header[0] = h0;
        header[1] = h1;
        header[2] = h2;
    }
    if (std::memcmp(header, m_HeaderCache, sizeof header) != 0) {
        if (!Elm32xSetHeader(header[0], header[1], header[2]))
            return false;
        std::memcpy(m_HeaderCache, header, sizeof header);
    }
    // The top byte of a 29-bit identifier is the adapter's CAN priority.
    if (family == kObdiiFamilyCan29Bit && h0 != *priority) {
        if (!Elm32xSetCanPriority(h0))
            return false;
        *priority = h0;
    }
    return true;
}

void ObdiiInterfaceElm32x::DoWaitForPrompt()
{
    if (!m_AwaitingPrompt)
        return;
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceElm32x::DoWaitForPrompt()");
    const uint32_t limit = SettingUInt32(kObdiiEnvResponseTimeout, kDefaultPromptWaitMs);
    PStopwatch watch;
    watch.Start();
    bool nudged = false;
    while (m_AwaitingPrompt && watch.GetElapsedMs() < limit) {
        ObdiiLogPrint(kObdiiLogDriver, u"DoWaitForPrompt() Waiting for prompt (%u ms)...\n", limit);
        Elm32xReceiveMessage(kPromptPollMs);
        // A network adapter that sits on the end of its reply is woken by
        // one byte from us; a request still running ends with it.
        if (m_AwaitingPrompt && !nudged && IsTcpPort()) {
            ObdiiLogPrint(kObdiiLogDriver, u"Elm32xSendMessage() Nudging TCP port...\n");
            GetDataPort()->WriteByte(' ');
            nudged = true;
        }
    }
}

bool ObdiiInterfaceElm32x::Elm32xReceiveMessage(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xReceiveMessage() Timeout = %u\n", timeoutMs);
    if (m_ImfdMode) {
        ObdiiLogPrint(kObdiiLogDriver, u"Can't receive OBD-II messages because the data port is in iMFD mode!");
        return false;
    }
    if (IsTcpPort() && timeoutMs >= kDelayedAckLowMs && timeoutMs < kDelayedAckHighMs) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xReceiveMessage() Increasing Timeout value to compensate for delayed ACK problem...\n");
        timeoutMs += kDelayedAckExtraMs;
    }
    PStopwatch watch;
    watch.Start();
    uint32_t queued = 0;
    ObdiiElm32xReplyLine line;
    uint32_t code = Elm32xReceiveBytesWithTimeout(line, kReplyLineCapacity, timeoutMs);
    while (code == kElmLineData) {
        if (line.count >= 4) {
            if (IsCanFamily(ObdiiProtocolFamilyOf(GetProtocol())))
                queued += Elm32xProcessReceivedDataBytesIso15765(line);
            else
                queued += Elm32xProcessReceivedDataBytes(line);
        } else {
            ObdiiLogPrint(kObdiiLogDriver, u"Elm32xReceiveMessage(): not enough data bytes (%d)\n",
                          static_cast<int>(line.count));
        }
        code = Elm32xReceiveBytesWithTimeout(line, kReplyLineCapacity, watch.GetRemainingMs(timeoutMs));
    }
    if (code == kElmLinePrompt) {
        m_AwaitingPrompt = false;
        m_PromptRead = true;
    }
    return queued != 0;
}

uint32_t ObdiiInterfaceElm32x::Elm32xReceiveBytesWithTimeout(ObdiiElm32xReplyLine& line, uint32_t maxBytes,
                                                             uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xReceiveBytesWithTimeout()\n");
    line.count = 0;
    PDataPort* port = GetDataPort();
    if (!port)
        return kElmLineOther;
    if (maxBytes > kReplyLineCapacity)
        maxBytes = kReplyLineCapacity;

    const bool tcp = port->GetPortType() == PDATAPORT_TYPE_TCP;
    const uint32_t lineGap = tcp ? kLineGapTcpMs : kLineGapMs;
    char text[kReplyLineCapacity + 1];
    uint32_t length = 0;
    uint32_t lastByteMs = 0;
    bool stampDue = false;
    bool nudged = false;
    PStopwatch watch;
    watch.Start();
    while (length < maxBytes) {
        // Bytes already read from the line are taken without a wait; the
        // time of the last of them is needed only before the next wait.
        if (port->HasBufferedInput()) {
            uint8_t byte;
            port->ReadByte(&byte, 0);
            if (tcp && length == 0 && byte == ' ')
                continue;
            text[length++] = static_cast<char>(byte);
            if (byte == '\r' || byte == '>')
                break;
            stampDue = true;
            continue;
        }
        if (stampDue) {
            lastByteMs = watch.GetElapsedMs();
            stampDue = false;
        }
        const bool initLine = (length >= 8 && std::strncmp(text, "BUS INIT", 8) == 0) ||
                              (length >= 12 && std::strncmp(text, "SEARCHING...", 8) == 0);
        uint32_t deadline = timeoutMs;
        if (initLine)
            deadline = kBusInitLimitMs;
        else if (length > 0 && lastByteMs + lineGap > deadline)
            deadline = lastByteMs + lineGap;
        uint32_t elapsed = watch.GetElapsedMs();
        uint32_t wait = deadline > elapsed ? deadline - elapsed : 0;
        // Wake up when a line stuck after its first byte is due a nudge.
        const bool mayNudge = tcp && !nudged && length == 1;
        if (mayNudge) {
            uint32_t due = lastByteMs + kNudgeAfterMs + 1;
            uint32_t untilDue = due > elapsed ? due - elapsed : 0;
            if (untilDue < wait)
                wait = untilDue;
        }

        uint8_t byte;
        if (ReadPortByte(&byte, wait)) {
            // On TCP, spaces before a line are the adapter's echo of a
            // nudge, not part of its reply.
            if (tcp && length == 0 && byte == ' ')
                continue;
            text[length++] = static_cast<char>(byte);
            if (byte == '\r' || byte == '>')
                break;
            lastByteMs = watch.GetElapsedMs();
            continue;
        }
        elapsed = watch.GetElapsedMs();
        if (mayNudge && elapsed - lastByteMs > kNudgeAfterMs) {
            ObdiiLogPrint(kObdiiLogDriver, u"Elm32xReceiveBytesWithTimeout() Nudging TCP port for more data...\n");
            port->WriteByte(' ');
            nudged = true;
            continue;
        }
        if (elapsed >= deadline) {
            ObdiiLogPrint(kObdiiLogDriver, initLine ? u"Elm32xReceiveBytesWithTimeout(): bus init timeout\n"
                                                    : u"Elm32xReceiveBytesWithTimeout(): timeout\n");
            return kElmLineTimeout;
        }
    }
    text[length] = '\0';
    ObdiiLogPrint(kObdiiLogDriver, u"Received line string: %S\n", text);

    const uint8_t family = ObdiiProtocolFamilyOf(GetProtocol());
    const char* digits = text;
    uint32_t digitCount = length;
    const bool oldObdKey = m_ElmBrand == kElmBrandObdKey &&
                           (m_ElmMajorVersion < 1 || (m_ElmMajorVersion == 1 && m_ElmMinorVersion < 3)) &&
                           family >= kObdiiFamilyJ1850Vpw && family <= kObdiiFamilyIso14230;
    if (oldObdKey) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"It's an old OBDKey device, reformatting response to be (slightly) sane...");
        uint32_t skip = digitCount < kOldObdKeyPrefix ? digitCount : kOldObdKeyPrefix;
        digits += skip;
        digitCount -= skip;
        if (digitCount > kOldObdKeyChars)
            digitCount = kOldObdKeyChars;
    }

    // Digits pair into bytes; a space ends a pair (a lone digit is
    // dropped). The three-digit 11-bit identifier gives its first digit a
    // byte of its own, so that 7E8 becomes 07 E8.
    bool single = Is11BitCanFamily(family) && !oldObdKey;
    bool foreign = false;
    bool tooLong = false;
    uint32_t count = 0;
    int pending = -1;
    for (uint32_t i = 0; i < digitCount && !foreign && !tooLong; ++i) {
        char c = digits[i];
        if (c == '\r')
            break;
        int value = PDigitValue(static_cast<unsigned char>(c));
        if (value >= 16) {
            if (c == ' ')
                pending = -1;
            else
                foreign = true;
            continue;
        }
        int byte = -1;
        if (single) {
            byte = value;
            single = false;
        } else if (pending < 0) {
            pending = value;
        } else {
            byte = pending * 16 + value;
            pending = -1;
        }
        if (byte < 0)
            continue;
        // The count of a line is 8 bits: a longer line is not data.
        if (count == ObdiiElm32xReplyLine::kMaxBytes)
            tooLong = true;
        else
            line.bytes[count++] = static_cast<uint8_t>(byte);
    }
    if (count > 0 && !foreign && !tooLong) {
        line.count = static_cast<uint8_t>(count);
        return kElmLineData;
    }
    return ClassifyStatusLine(text);
}

uint32_t ObdiiInterfaceElm32x::Elm32xProcessReceivedDataBytes(const ObdiiElm32xReplyLine& line)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xProcessReceivedDataBytes()\n");
    const uint8_t family = ObdiiProtocolFamilyOf(GetProtocol());
    const uint32_t headerLength = family == kObdiiFamilySubaruSsm ? 4 : 3;
    ObdiiMessage message;
    message.SetHeaderBytes(line.count < headerLength ? line.count : headerLength, line.bytes);
    if (line.count > headerLength)
        message.SetData(line.count - headerLength, line.bytes + headerLength);
    DeliverReceivedMessage(message, family);
    return 1;
}

uint32_t ObdiiInterfaceElm32x::Elm32xProcessReceivedDataBytesIso15765(const ObdiiElm32xReplyLine& line)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xProcessReceivedDataBytesIso15765()\n");
    const uint8_t family = ObdiiProtocolFamilyOf(GetProtocol());
    if (IsMixedModeCanFrame(line)) {
        // Raw frames the diagnostic system reads itself: the PCI byte stays.
        ObdiiLogPrint(kObdiiLogDriver, u"Received mixed-mode CAN frame.");
        const uint8_t header[4] = {0x00, 0x00, line.bytes[0], line.bytes[1]};
        ObdiiMessage message;
        message.SetHeaderBytes(4, header);
        message.SetData(line.count - 2u, line.bytes + 2);
        message.SetMixedModeCan(true);
        DeliverReceivedMessage(message, family);
        return 1;
    }
    OBDII_CAN_FRAME frame;
    const uint32_t idLength = family == kObdiiFamilyCan29Bit ? 4 : 2;
    if (!ObdiiFillCanFrame(line.bytes, line.count, idLength, frame))
        return 0;
    return m_CanFrameHelper.ProcessCanFrame(frame, this);
}

bool ObdiiInterfaceElm32x::IsMixedModeCanFrame(const ObdiiElm32xReplyLine& line)
{
    if (!Is11BitCanFamily(ObdiiProtocolFamilyOf(GetProtocol())) || line.count < 2)
        return false;
    const uint32_t id = static_cast<uint32_t>(line.bytes[0]) * 256 + line.bytes[1];
    for (uint32_t i = 0; i < m_MixedModeFilterIds.GetCount() && i < m_MixedModeFilterMasks.GetCount(); ++i)
        if ((m_MixedModeFilterMasks.GetValue(i) & id) == m_MixedModeFilterIds.GetValue(i))
            return true;
    return false;
}
