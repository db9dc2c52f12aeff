/*
 * Drives a serial or network adapter through its text commands: finds the line rate, works out
 * which chip answers, sets it up and changes its rate. Nearly every command passes through
 * WriteString, which sends the text and checks the echo, and then WaitForPrompt, which collects
 * the reply. Identification has to come first, because the type, brand and version that
 * Elm32xClassifyElm stores decide which command forms and rate changes the other methods use.
 * ResetConnectionMembers returns that state to unknown. The settings are shared by all instances
 * and guarded by a mutex.
 */
#include "obdii/obdiiinterfaceelm32x.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "foundation/ptime.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceelm32xcommon.h"
#include "obdii/obdiilog.h"

using namespace elm32x;

namespace {

// Applies only to the prompt after ATZ; the echo of ATZ is still awaited with kCommandTimeoutMs.
const uint32_t kResetPromptMs = 3000;

// In milliseconds, not adapter units: 2500 becomes 125 units of 20 ms and 200 becomes 50 units of
// 4 ms in the two methods at the end.
const uint32_t kDefaultKeepAliveMs = 2500;
const uint32_t kDefaultElmTimeoutMs = 200;
const uint32_t kDefaultDesiredRate = 115200;

std::mutex g_SettingsLock;
ObdiiElm32xSettings g_Settings;

// The rule around the rate lines of the detection.
void LogRule()
{
    elm32x::LogRule(u'=', 118);
}

// What ELM-type chips print while they cannot deliver an answer.
const char* const kErrorReplies[] = {"ERROR", "NO DATA", "UNABLE TO CONNECT", "ERR94", "BUS BUSY", "OUT OF MEMORY",
                                     "?"};

// The number in a setting as the unsigned integer the adapter takes: cut to
// its low 8 bits, 0 made 1.
uint8_t AdapterUnits(double value)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 1, like zero and negative values.
    if (!(value > 0))
        return 1;
    double whole = std::floor(value);
    // The remainder is taken before the cast because converting a double that does not fit into
    // uint8_t is undefined. 300.7 becomes 300 and then 44; 256 becomes 0 and leaves as 1.
    uint8_t units = static_cast<uint8_t>(std::fmod(whole, 256.0));
    return units ? units : 1;
}

}  // namespace

void elm32x::LogRule(PChar character, int count)
{
    // Tested first so that the line is not built character by character when the driver level is
    // not logged.
    if (ObdiiGetDebugLevel() < kObdiiLogDriver)
        return;
    PString line;
    for (int i = 0; i < count; ++i)
        line += character;
    ObdiiLogPrint(kObdiiLogDriver, u"%s\n", line.GetText());
}

ObdiiElm32xSettings::ObdiiElm32xSettings()
{
    // Each adapter makes a network of its own and listens at a fixed
    // address there: 192.168.0.10 on the private networks, 169.254.1.1 on
    // the link-local ones.
    static const struct {
        const PChar* address;
        uint16_t port;
    } kDefaults[kElmWifiEndpointCount] = {
        {u"192.168.0.10", 21},     // ElmCanWLAN
        {u"192.168.0.10", 23},     // ElmCanIIWLAN
        {u"192.168.0.10", 35000},  // PLXKiwiWiFi
        {u"169.254.1.1", 2000},    // CJ4WIM
        {u"169.254.1.1", 23},      // OBDLink WiFi
    };
    // A row's position in the table is its index in wifiEndpoints, so reordering the rows changes
    // which adapter an index stands for. Raising kElmWifiEndpointCount without adding rows gives
    // null addresses and port 0.
    for (uint32_t i = 0; i < kElmWifiEndpointCount; ++i) {
        wifiEndpoints[i].address = kDefaults[i].address;
        wifiEndpoints[i].port = kDefaults[i].port;
    }
}

void ObdiiElm32xSetSettings(const ObdiiElm32xSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    g_Settings = settings;
}

// Returns a copy made under the lock, so the caller keeps one consistent set even if another
// thread replaces the settings meanwhile. Later changes are seen only by calling again.
ObdiiElm32xSettings ObdiiElm32xGetSettings()
{
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    return g_Settings;
}

ObdiiElm32xAsyncContext::ObdiiElm32xAsyncContext()
{
    // The stack starts with state 0 on it, not empty.
    stateStack.Add(0);
}

// The context owns a port that is still pending. Code that takes the port over must set
// pendingPort to null first, or the port is deleted here while in use.
ObdiiElm32xAsyncContext::~ObdiiElm32xAsyncContext()
{
    delete pendingPort;
}

// The members in the initializer list are the ones ResetConnectionMembers does not touch, so they
// keep their values when the connection state is reset.
ObdiiInterfaceElm32x::ObdiiInterfaceElm32x(const PString& adapterName, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort),
      m_ReconnectFailures(0),
      m_EstablishedProtocol(0),
      m_OpenConnectionExStatus(kObdiiStatusInterfaceNotConnected),
      m_OpenConnectionExContext(nullptr)
{
    ResetConnectionMembers();
}

ObdiiInterfaceElm32x::ObdiiInterfaceElm32x(const PString& adapterName)
    : ObdiiInterfaceElm32x(adapterName, nullptr)
{
}

ObdiiInterfaceElm32x::~ObdiiInterfaceElm32x()
{
    delete m_OpenConnectionExContext;
}

// The response count digit is taken as supported until Elm32xDetectResponseCountSupport finds
// otherwise. Clearing m_DetectedBaudRate makes the next Elm32xDetectElmBaudRate search all rates
// again instead of reusing the last one.
void ObdiiInterfaceElm32x::ResetConnectionMembers()
{
    m_CurrentProtocol = 0;
    m_ElmType = kElmTypeUnknown;
    m_ElmBrand = kElmBrandElm;
    m_ElmMajorVersion = 0;
    m_ElmMinorVersion = 0;
    m_Description.Clear();
    m_Identification.Clear();
    m_StCommandTaken = false;
    m_DetectedBaudRate = 0;
    m_ReadyOrNotDevice = false;
    m_ResponseCountSupported = true;
    m_PlxKiwiWifi = false;
    m_ImfdMode = false;
    ClearExchangeState();
    m_MixedModeFilterIds.RemoveAll();
    m_MixedModeFilterMasks.RemoveAll();
}

// False without a port, as is IsSerialPort, so a true answer from either also tells the caller
// that GetDataPort is not null.
bool ObdiiInterfaceElm32x::IsTcpPort() const
{
    return GetDataPort() && GetDataPort()->GetPortType() == PDATAPORT_TYPE_TCP;
}

bool ObdiiInterfaceElm32x::IsSerialPort() const
{
    return GetDataPort() && GetDataPort()->GetPortType() == PDATAPORT_TYPE_RS232;
}

double ObdiiInterfaceElm32x::SettingNumber(uint32_t index, double fallback)
{
    // The fallback goes in first and the environment gets the variable by reference, so it is also
    // the result when there is no instance or no environment. SettingUInt32 works the same way.
    double value = fallback;
    ObdiiInstance* instance = GetInstance();
    if (instance && instance->GetEnvironment())
        instance->GetEnvironment()->GetNumber(index, value);
    return value;
}

uint32_t ObdiiInterfaceElm32x::SettingUInt32(uint32_t index, uint32_t fallback)
{
    uint32_t value = fallback;
    ObdiiInstance* instance = GetInstance();
    if (instance && instance->GetEnvironment())
        instance->GetEnvironment()->GetUInt32(index, value);
    return value;
}

uint32_t ObdiiInterfaceElm32x::DataPortFlags() const
{
    // Without an instance no flag is set, which leaves asynchronous port access on.
    ObdiiInstance* instance = GetInstance();
    return instance && instance->IsAsyncDataPortIoDisabled() ? uint32_t(PDATAPORT_FLAG_NO_ASYNC_IO) : 0u;
}

void ObdiiInterfaceElm32x::ReportAdapterFound(bool found)
{
    ObdiiInstance* instance = GetInstance();
    if (instance && instance->GetCallbacks())
        instance->GetCallbacks()->ConnectionStatus(1, found ? 1 : 0);
}

// The cast is unchecked, so this may be called only while the port is an RS232 one.
// Elm32xDetectElmBaudRate and ObdProSetBaudRate test that themselves; Elm327SetBaudRateDivisor
// leaves it to its caller.
bool ObdiiInterfaceElm32x::SetSerialRate(uint32_t rate)
{
    // 8 data bits, no parity, one stop bit, no flow control.
    return static_cast<PDataPortRs232*>(GetDataPort())->SetParameters(rate, 8, 2, 0, false);
}

PString& ObdiiInterfaceElm32x::GetName(PString& name)
{
    name = u"ELM";
    return name;
}

PString& ObdiiInterfaceElm32x::GetDescription(PString& description)
{
    description = m_Description;
    if (IsTcpPort()) {
        PString endpoint = GetDataPort()->GetDescription();
        if (endpoint.Find(u"tcp://") == 0)
            endpoint.RemoveFirst(6);
        description += u" (";
        description += endpoint;
        description += u")";
    }
    // m_Description is the adapter's reply as it came, line ends included; they are taken out of
    // the copy only.
    description.ReplaceAll(u"\r", u"");
    description.ReplaceAll(u"\n", u"");
    return description;
}

ObdiiStatusCode ObdiiInterfaceElm32x::GetBatteryVoltage(double& volts)
{
    // Set before anything can fail, so a caller that ignores the status reads 0.0 and not an old
    // value.
    volts = 0.0;
    DoWaitForPrompt();
    return Elm327ReadInputVoltage(&volts) ? kObdiiStatusSuccess : kObdiiStatusInterfaceCommFailure;
}

// ---------------------------------------------------------------------------
// The command channel

bool ObdiiInterfaceElm32x::WriteString(const char* command, uint32_t timeoutMs)
{
    uint32_t length = static_cast<uint32_t>(std::strlen(command));
    // A wrong or partial echo leads to a drain and another attempt; a failed write or complete
    // silence ends the call at once. After a true return only the echo has been read: the reply is
    // still to come, and the caller has to read it up to the prompt before sending the next
    // command.
    for (uint32_t attempt = 0; attempt < kWriteAttempts; ++attempt) {
        ObdiiLogPrint(kObdiiLogDriver, u"WriteString(%d)\n", static_cast<int>(attempt));
        PDataPort* port = GetDataPort();
        if (!port) {
            ObdiiLogPrint(kObdiiLogDriver, u"WriteString(): data port not open\n");
            return false;
        }
        // Bytes left over from an earlier reply would otherwise be read as the start of the echo
        // and make the comparison fail.
        port->Flush();
        m_PromptRead = false;
        if (!port->Write(reinterpret_cast<const uint8_t*>(command), length))
            return false;

        // The adapter always runs with echo on.
        char echo[kCommandReplyCapacity + 1];
        uint32_t received = 0;
        if (WaitForPromptCounted(echo, kCommandReplyCapacity, timeoutMs, '\r', &received)) {
            // The wait drops its end character while command carries its own CR, so the CR is put
            // back before the two are compared. The array is one byte larger than the capacity
            // given to the wait, which leaves room for it.
            std::strcat(echo, "\r");
            if (WasTransmitOk(command, echo))
                return true;
            ObdiiLogPrint(kObdiiLogDriver, u"WriteString(): invalid echo: %S\n", echo);
        } else {
            ObdiiLogPrint(kObdiiLogDriver, u"WriteString(): failed to read back echo\n");
            // Not a single byte came back, so there is no second attempt. During rate detection a
            // silent rate therefore costs one time-out and not one for each of kWriteAttempts.
            if (received == 0)
                return false;
        }

        uint32_t drainMs = port->GetPortType() == PDATAPORT_TYPE_TCP || port->GetPortType() == PDATAPORT_TYPE_UDP
                               ? kRetryDrainNetworkMs
                               : kRetryDrainMs;
        ObdiiLogPrint(kObdiiLogDriver, u"WriteString(): retrying (after %ums of flushing...)\n", drainMs);
        port->Flush();
        PStopwatch drain;
        drain.Start();
        // The stopwatch is not restarted by incoming bytes, so an adapter that keeps sending
        // cannot prolong the drain beyond about drainMs. The loop ends on the clock and not on the
        // first quiet moment, so that late bytes of the failed attempt are caught too.
        for (uint32_t left = drainMs; left > 0; left = drain.GetRemainingMs(drainMs)) {
            uint8_t byte;
            if (ReadPortByte(&byte, left))
                port->Flush();
        }
        port->Flush();
    }
    return false;
}

// Skips what may stand in front of the echo, in a fixed order: carriage returns, then prompts,
// then blanks on TCP. The rest only has to begin with command, whose CR is part of the comparison,
// so a truncated echo fails. For "ATI" and CR, the echo ">ATI" and CR passes, while "AT" and CR
// does not.
bool ObdiiInterfaceElm32x::WasTransmitOk(const char* command, const char* echo)
{
    const char* p = echo;
    for (; *p == '\r'; ++p)
        ObdiiLogPrint(kObdiiLogDriver, u"WasTransmitOk(): Discarding carriage return...\n");
    for (; *p == '>'; ++p)
        ObdiiLogPrint(kObdiiLogDriver, u"WasTransmitOk(): Discarding prompt character...\n");
    if (IsTcpPort())
        for (; *p == ' '; ++p)
            ObdiiLogPrint(kObdiiLogDriver, u"WasTransmitOk(): Discarding space character...\n");
    return StartsWith(p, command);
}

bool ObdiiInterfaceElm32x::WaitForPrompt(char* buffer, uint32_t capacity, uint32_t timeoutMs, char endCharacter)
{
    uint32_t received = 0;
    return WaitForPromptCounted(buffer, capacity, timeoutMs, endCharacter, &received);
}

bool ObdiiInterfaceElm32x::WaitForPromptCounted(char* buffer, uint32_t capacity, uint32_t timeoutMs,
                                                char endCharacter, uint32_t* received)
{
    *received = 0;
    // received is the caller's way to tell silence from a bad reply: it counts each byte taken
    // from the line, including dropped NUL bytes and the end character, while stored counts only
    // what went into buffer.
    PDataPort* port = GetDataPort();
    if (!port) {
        ObdiiLogPrint(kObdiiLogDriver, u"WaitForPrompt(): data port not open\n");
        return false;
    }
    if (capacity == 0)
        return false;
    // Clearing the whole buffer keeps it a terminated string at every later exit.
    // CommandAllowingLateReply depends on that when it measures a partial reply with strlen.
    std::memset(buffer, 0, capacity);
    uint32_t stored = 0;
    uint32_t limit = timeoutMs;
    // Bytes already read from the line are taken without looking at the
    // clock; the deadline is looked at again once they are used up.
    bool checkDue = false;
    PStopwatch watch;
    watch.Start();
    for (;;) {
        uint8_t byte;
        if (port->HasBufferedInput()) {
            port->ReadByte(&byte, 0);
        } else {
            // Once a character has been stored, the wait for the next one is at least
            // kInterCharacterMs, even when the first deadline is nearer or already past. A long
            // reply that keeps flowing is therefore not cut off at timeoutMs, while a line that
            // falls silent is given up. As long as more time than that is left, the first deadline
            // stands.
            if (checkDue && watch.GetRemainingMs(limit) < kInterCharacterMs) {
                watch.Start();
                limit = kInterCharacterMs;
            }
            checkDue = false;
            // Past the time-out, what has already arrived still counts: a
            // busy host may come back to a reply that came in time only
            // after it.
            if (!ReadPortByte(&byte, watch.GetRemainingMs(limit))) {
                // A read can also come back without a byte before its time is up; only a used-up
                // limit counts as the time-out, otherwise the loop tries again.
                if (watch.GetRemainingMs(limit) == 0) {
                    ObdiiLogPrint(kObdiiLogDriver, u"WaitForPrompt(): timeout\n");
                    return false;
                }
                continue;
            }
        }
        ++*received;
        if (static_cast<char>(byte) == endCharacter)
            return true;
        if (byte == 0) {
            ObdiiLogPrint(kObdiiLogDriver, u"WaitForPrompt(): NULL byte found! Discarding...\n");
            continue;
        }
        // One place is kept for the terminator: with a capacity of 4, three characters fit and the
        // fourth ends the wait with false. The end character and NUL bytes are handled earlier and
        // need no room.
        if (stored + 1 >= capacity)
            return false;  // the reply does not fit
        buffer[stored++] = static_cast<char>(byte);
        checkDue = true;
    }
}

bool ObdiiInterfaceElm32x::ReadPortByte(uint8_t* byte, uint32_t waitMs)
{
    // A byte already read from the line needs neither a wait nor a clock.
    PDataPort* port = GetDataPort();
    if (port->HasBufferedInput())
        return port->ReadByte(byte, 0);
    PStopwatch watch;
    watch.Start();
    if (GetDataPort()->ReadByte(byte, waitMs))
        return true;
    // The port returned before the wait was over, as it may on an error. The callers read in loops
    // bounded only by time, and without this pause they would spin at full load until their
    // deadline.
    if (watch.GetElapsedMs() < waitMs)
        PSleep(1);
    return false;
}

// True means only that a prompt arrived; the text may still be "?" or an error, which the caller
// has to check. The '>' itself is not stored. timeoutMs applies to the echo and to the reply
// separately, so one call can take about twice as long, and longer still when the echo is retried.
bool ObdiiInterfaceElm32x::Command(const char* command, char* reply, uint32_t capacity, uint32_t timeoutMs)
{
    return WriteString(command, timeoutMs) && WaitForPrompt(reply, capacity, timeoutMs, '>');
}

bool ObdiiInterfaceElm32x::CommandAllowingLateReply(const char* command, char* reply, uint32_t capacity)
{
    if (!WriteString(command, kCommandTimeoutMs))
        return false;
    uint32_t received = 0;
    if (WaitForPromptCounted(reply, capacity, kCommandTimeoutMs, '>', &received))
        return true;
    // What came so far stays; a reply that filled the buffer is not late
    // but too long.
    const uint32_t kept = static_cast<uint32_t>(std::strlen(reply));
    // A buffer without room for another character cannot take the rest, so waiting on would only
    // lose time.
    if (!GetDataPort() || kept + 1 >= capacity)
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"No prompt within %u ms; waiting up to %u ms more for a late reply...\n",
                  kCommandTimeoutMs, kLateReplyMs);
    // The second wait writes directly behind the text kept so far, so that reply ends up as one
    // string. With a capacity of 50 and 12 characters kept, it starts at reply + 12 with 38 bytes.
    // Only this remaining part is cleared again.
    return WaitForPromptCounted(reply + kept, capacity - kept, kLateReplyMs, '>', &received);
}

bool ObdiiInterfaceElm32x::SendCommandExpectOk(const char* command, uint32_t timeoutMs)
{
    char reply[kCommandReplyCapacity];
    if (!Command(command, reply, sizeof reply, timeoutMs))
        return false;
    // ST commands go another way because a refusal can change what the chip is taken for. For the
    // others "OK" may stand anywhere in the reply, so line ends around it do not matter.
    if (StartsWith(command, "ST"))
        return TakeStCommandReply(reply);
    return Contains(reply, "OK");
}

bool ObdiiInterfaceElm32x::TakeStCommandReply(const char* reply)
{
    if (Contains(reply, "OK")) {
        m_StCommandTaken = true;
        return true;
    }
    // Cheap clones answer STI with an STN identity they borrowed and know
    // none of the other ST commands: "?" to the first one sent shows the
    // chip for what it is. A real STN chip that has taken an ST command
    // already and refuses another stays what it is: the command failed.
    if (m_StCommandTaken || m_ElmBrand != kElmBrandObdLink || !IsUnknownCommandReply(reply))
        return false;
    // Both texts are copied before Elm32xClassifyElm runs, because it overwrites m_Description and
    // m_Identification. Passing the member's own text would have it assign the string from itself.
    PString claimed = m_Description;
    const PByteString ati = m_Identification;
    // The chip is classified again with an empty STI reply, so its ATI reply alone decides.
    // "ELM327 v1.5" gives kElmBrandElm with version 1.5; a text that matches nothing is treated as
    // a plain kElmType327. The command that exposed the chip has still failed, and the caller gets
    // false.
    if (!Elm32xClassifyElm(ati.GetText(), "") || m_ElmBrand == kElmBrandObdLink) {
        m_ElmType = kElmType327;
        m_ElmBrand = kElmBrandElm;
        m_Description = Latin1ToWideString(ati.GetText());
    }
    PString plain = m_Description;
    // Only the copies for the log line lose their line ends; m_Description keeps the raw reply.
    for (PString* text : {&claimed, &plain}) {
        text->ReplaceAll(u"\r", u"");
        text->ReplaceAll(u"\n", u"");
    }
    LogUser(u"The adapter identifies as %s but does not know the OBDLink commands; it is used as a plain %s.",
            claimed.GetText(), plain.GetText());
    return false;
}

bool ObdiiInterfaceElm32x::IsUnknownCommandReply(const char* reply)
{
    // "?" alone, with the line ends and blanks around it.
    bool question = false;
    for (const char* p = reply; *p; ++p) {
        if (*p == '?' && !question)
            question = true;
        else if (*p != '\r' && *p != '\n' && *p != ' ')
            return false;
    }
    return question;
}

bool ObdiiInterfaceElm32x::IsErrorReply(const char* reply)
{
    // Searches for substrings, so "ERROR" also finds "BUS ERROR", and a "?" anywhere counts,
    // unlike in IsUnknownCommandReply.
    for (const char* error : kErrorReplies)
        if (Contains(reply, error))
            return true;
    return false;
}

bool ObdiiInterfaceElm32x::IsErr94Reply(const char* reply)
{
    return Contains(reply, "ERR94");
}

// ---------------------------------------------------------------------------
// Commands

bool ObdiiInterfaceElm32x::Elm32xResetDevice()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xResetDevice()\n");
    char reply[30];
    // The buffer has to hold everything the chip prints before its prompt: with 30 bytes, a
    // sign-on text of more than 29 characters makes the reset count as failed.
    if (!WriteString("ATZ\r", kCommandTimeoutMs) || !WaitForPrompt(reply, sizeof reply, kResetPromptMs, '>'))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"ELM32x reset completed successfully!\n");
    return true;
}

// Switching echo off makes later commands fail, because WriteString waits for the echo. Switching
// it on while it is off can return false although the adapter obeyed, since that command was not
// echoed itself.
bool ObdiiInterfaceElm32x::Elm32xEnableEcho(bool on, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xEnableEcho(%d)\n", on ? 1 : 0);
    return SendCommandExpectOk(on ? "ATE1\r" : "ATE0\r", timeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xEnableLineFeeds(bool on, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xEnableLineFeeds(%d)\n", on ? 1 : 0);
    return SendCommandExpectOk(on ? "ATL1\r" : "ATL0\r", timeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xShowHeaders(bool on)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xShowHeaders(%d)\n", on ? 1 : 0);
    return SendCommandExpectOk(on ? "ATH1\r" : "ATH0\r", kCommandTimeoutMs);
}

// Tests only that something answers: the text is thrown away, nothing is classified, and any reply
// that ends in a prompt counts.
bool ObdiiInterfaceElm32x::Elm32xIdentify()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIdentify()\n");
    char reply[50];
    return Command("ATI\r", reply, sizeof reply, kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xAutoSetReceiveAddress()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xAutoSetReceiveAddress()\n");
    return SendCommandExpectOk("ATAR\r", kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::AllowLongMessages()
{
    ObdiiLogPrint(kObdiiLogDriver, u"AllowLongMessages()\n");
    return SendCommandExpectOk("ATAL\r", kCommandTimeoutMs);
}

// value is in the adapter's 4 ms units, as Elm32xGetTimeoutValue returns it: 200 ms is 50, sent as
// ATST32 in hexadecimal. For the two brands without the command success is reported and nothing is
// sent, so callers need no special case.
bool ObdiiInterfaceElm32x::Elm32xSetTimeout(uint8_t value)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xSetTimeout(0x%02X)\n", value);
    // AGV and OBDKey adapters have no ATST.
    if (m_ElmBrand == kElmBrandAgv || m_ElmBrand == kElmBrandObdKey)
        return true;
    char command[16];
    std::snprintf(command, sizeof command, "ATST%02X\r", value);
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::BypassInit()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceElm32x::BypassInit()\n");
    return SendCommandExpectOk("ATBI\r", kCommandTimeoutMs);
}

// value is in 20 ms units from Elm32xGetWakeValue: 125 is sent as ATSW7D. "OK" is not asked for,
// so true means that the adapter answered and not that it took the value.
bool ObdiiInterfaceElm32x::Elm32xSetWake(uint8_t value)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xSetWake(0x%02X)\n", value);
    char command[16];
    std::snprintf(command, sizeof command, "ATSW%02X\r", value);
    char reply[50];
    return Command(command, reply, sizeof reply, kCommandTimeoutMs);
}

// The bytes go out as two hexadecimal digits each without separators: 0x68, 0x6A, 0xF1 become
// ATSH686AF1. The overload with four bytes sends eight digits in the same way.
bool ObdiiInterfaceElm32x::Elm32xSetHeader(uint8_t h0, uint8_t h1, uint8_t h2)
{
    char command[16];
    std::snprintf(command, sizeof command, "ATSH%02X%02X%02X\r", h0, h1, h2);
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xSetHeader(uint8_t h0, uint8_t h1, uint8_t h2, uint8_t h3)
{
    char command[16];
    std::snprintf(command, sizeof command, "ATSH%02X%02X%02X%02X\r", h0, h1, h2, h3);
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xSetCanPriority(uint8_t priority)
{
    char command[16];
    std::snprintf(command, sizeof command, "ATCP%02X\r", priority);
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xElm327EnableCanAutoFormatting(bool on)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xElm327EnableCanAutoFormatting(%u)\n", on ? 1u : 0u);
    // These two brands take the command under a shorter name; the on and off digit is the same.
    bool shortForm = m_ElmBrand == kElmBrandAgv || m_ElmBrand == kElmBrandObdKey;
    const char* command = shortForm ? (on ? "ATCA1\r" : "ATCA0\r") : (on ? "ATCAF1\r" : "ATCAF0\r");
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xElm327ProtocolClose()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xElm327ProtocolClose()\n");
    return SendCommandExpectOk("ATPC\r", kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm327EnableMemory(bool on)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm327EnableMemory(%d)\n", on ? 1 : 0);
    return SendCommandExpectOk(on ? "ATM1\r" : "ATM0\r", kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm327SetIsoInitAddress(uint8_t address)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm327SetIsoInitAddress() InitAddress = 0x%02X\n", address);
    char command[16];
    std::snprintf(command, sizeof command, "ATIIA%02X\r", address);
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

// 10400 and 9600 have fixed commands of their own. Any other rate needs the ST command, so 4800
// becomes STIBR4800 on kElmBrandObdLink and fails on the other brands before anything is sent.
bool ObdiiInterfaceElm32x::Elm32xSetIsoBaudRate(uint32_t baud)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xSetIsoBaudRate(%u)\n", baud);
    char command[24];
    if (baud == 10400)
        std::snprintf(command, sizeof command, "ATIB10\r");
    else if (baud == 9600)
        std::snprintf(command, sizeof command, "ATIB96\r");
    else if (m_ElmBrand == kElmBrandObdLink)
        std::snprintf(command, sizeof command, "STIBR%u\r", baud);
    else
        return false;
    return SendCommandExpectOk(command, kCommandTimeoutMs);
}

bool ObdiiInterfaceElm32x::Elm32xElm327SetProtocolAuto(uint32_t number)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xElm327SetProtocolAuto(%u)\n", number);
    char command[24];
    // One number covers two command sets: below 1000 it is the protocol number of the AT command,
    // from 1000 on it is the ST protocol number plus 1000. 6 is sent as ATSPA6 and 1033 as STP33.
    // Elm327TryProtocol splits its numbers in the same way.
    if (number < 1000) {
        bool shortForm = m_ElmBrand == kElmBrandAgv || m_ElmBrand == kElmBrandObdKey;
        std::snprintf(command, sizeof command, shortForm ? "ATPA%d\r" : "ATSPA%d\r", static_cast<int>(number));
    } else if (m_ElmBrand == kElmBrandObdLink) {
        std::snprintf(command, sizeof command, "STP%d\r", static_cast<int>(number - 1000));
    } else {
        ObdiiLogPrint(kObdiiLogDriver, u"Cannot set OBDLink protocol on non-OBDLink device!");
        return false;
    }
    // Not sent through SendCommandExpectOk, because one brand's confirmation lacks the "OK" that
    // method insists on. ST replies still go to TakeStCommandReply, so that a false identity is
    // noticed here as well.
    char reply[50];
    if (!Command(command, reply, sizeof reply, kCommandTimeoutMs))
        return false;
    if (StartsWith(command, "ST"))
        return TakeStCommandReply(reply);
    // The AGV confirms without "OK".
    return m_ElmBrand == kElmBrandAgv || Contains(reply, "OK");
}

bool ObdiiInterfaceElm32x::Elm327TryProtocol(uint32_t number)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm327TryProtocol(%u)\n", number);
    char command[24];
    if (number < 1000) {
        std::snprintf(command, sizeof command, "ATTP%d\r", static_cast<int>(number));
    } else if (m_ElmBrand == kElmBrandObdLink) {
        std::snprintf(command, sizeof command, "STP%d\r", static_cast<int>(number - 1000));
    } else {
        ObdiiLogPrint(kObdiiLogDriver, u"Cannot try OBDLink protocol on non-OBDLink device!");
        return false;
    }
    if (!SendCommandExpectOk(command, kCommandTimeoutMs))
        return false;
    // An OBDLink drops its receive filters when the protocol changes.
    bool filtersReset = m_ElmBrand == kElmBrandObdLink &&
                        (m_ElmMajorVersion > 1 || (m_ElmMajorVersion == 1 && m_ElmMinorVersion >= 2));
    // With version 1.1 the method ends here, with 1.2 or later it goes on. The result of resetting
    // the filters then becomes the result of the whole call, so a protocol that was switched
    // without it counts as not taken.
    if (!filtersReset)
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"Protocol switch successful. Resetting interface filters.");
    return Elm32xAutoSetReceiveAddress();
}

uint32_t ObdiiInterfaceElm32x::Elm32xElm327DescribeProtocol()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xElm327DescribeProtocol()\n");
    char reply[kCommandReplyCapacity];
    if (!CommandAllowingLateReply("ATDP\r", reply, sizeof reply))
        return 0;
    // The name is searched for pieces, so text in front of it, such as a note that the protocol
    // was found automatically, does not disturb. 0 stands for an unrecognised name as well as for
    // no reply.
    if (Contains(reply, "J1850 PWM"))
        return 1;
    if (Contains(reply, "J1850 VPW"))
        return 2;
    if (Contains(reply, "9141-2"))
        return 3;
    if (Contains(reply, "14230-4") && Contains(reply, "slow"))
        return 4;
    if (Contains(reply, "14230-4") && Contains(reply, "fast"))
        return 5;
    // A CAN name must give both identifier length and speed: 11 bit with 500K is 6, 29 bit with
    // 500K is 7, 11 bit with 250K is 8 and 29 bit with 250K is 9. If either is absent the result
    // is 0.
    if (Contains(reply, "15765-4")) {
        bool id11 = Contains(reply, "11 bit ID");
        bool id29 = Contains(reply, "29 bit ID");
        if (id11 && Contains(reply, "250K"))
            return 8;
        if (id11 && Contains(reply, "500K"))
            return 6;
        if (id29 && Contains(reply, "250K"))
            return 9;
        if (id29 && Contains(reply, "500K"))
            return 7;
    }
    return 0;
}

uint32_t ObdiiInterfaceElm32x::Elm32xElm327DescribeProtocolByNumber()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xElm327DescribeProtocolByNumber()\n");
    bool agv = m_ElmBrand == kElmBrandAgv;
    char reply[50];
    if (!CommandAllowingLateReply(agv ? "ATN\r" : "ATDPN\r", reply, sizeof reply))
        return 0;
    // The adapter marks a protocol it found by itself.
    const char* p = reply;
    // Only one mark is skipped, and which letter it is depends on the brand. "A6" gives 6, and so
    // does "6" alone.
    if (*p == (agv ? 'F' : 'A'))
        ++p;
    // Only a decimal digit is taken, and only one. A letter in its place gives 0, which callers
    // cannot tell from a missing reply.
    return std::isdigit(static_cast<unsigned char>(*p)) ? static_cast<uint32_t>(*p - '0') : 0;
}

bool ObdiiInterfaceElm32x::Elm327ReadInputVoltage(double* volts)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm327ReadInputVoltage()");
    char reply[50];
    if (!Command("ATRV\r", reply, sizeof reply, kCommandTimeoutMs))
        return false;
    // The lambda does not check its index. The length test stands first in the condition below, so
    // positions 0 to 4 are looked at only when the reply has at least five characters.
    auto digit = [&](int i) { return std::isdigit(static_cast<unsigned char>(reply[i])) != 0; };
    // Only "dd.dV": a one-digit reading is not taken.
    if (std::strlen(reply) <= 4 || !digit(0) || !digit(1) || reply[2] != '.' || !digit(3) || reply[4] != 'V')
        return false;
    // A null volts only checks that a valid reading came. "12.6V" is copied without its unit and
    // gives 12.6.
    if (volts) {
        char number[5] = {reply[0], reply[1], reply[2], reply[3], 0};
        *volts = std::strtod(number, nullptr);
    }
    return true;
}

bool ObdiiInterfaceElm32x::ObdProSetBaudRate(uint32_t code)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdProSetBaudRate(%u)\n", code);
    static const uint32_t kRates[] = {0, 9600, 14400, 19200, 38400, 56600, 115200, 128000};
    // code is the index into kRates; entry 0 only fills the place, as the codes start at 1. Code
    // 4, for example, stands for 38400 and code 6 for 115200.
    if (m_ElmBrand != kElmBrandObdPro || !IsSerialPort() || code < 1 || code > 7)
        return false;
    char command[16];
    std::snprintf(command, sizeof command, "ATSCS %d\r", static_cast<int>(code));
    char reply[50];
    if (!Command(command, reply, sizeof reply, kCommandTimeoutMs) || !Contains(reply, "OK"))
        return false;
    // The confirmation was still read at the old rate; only now does the port follow.
    // m_DetectedBaudRate is updated last, after the port has accepted the rate, because
    // Elm32xDetectElmBaudRate reuses it without searching.
    uint32_t rate = kRates[code];
    LogUser(u"Switching to %u baud.\n", rate);
    if (!SetSerialRate(rate))
        return false;
    m_DetectedBaudRate = rate;
    return true;
}

bool ObdiiInterfaceElm32x::Elm327SetBaudRateDivisor(uint32_t divisor)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm327SetBaudRateDivisor(0x%02X)\n", divisor);
    if (m_ElmBrand != kElmBrandElm && m_ElmBrand != kElmBrandObdLink)
        return false;
    uint32_t rate;
    // The adapter's rate is 4,000,000 divided by the divisor, named here by the nearest usual
    // rate: 4 gives exactly 1,000,000, and 104 gives about 38,461 for 38400. The divisor is sent
    // in hexadecimal, 35 as 23. A value outside the list is refused before anything is sent.
    switch (divisor) {
    case 4:
        rate = 1000000;
        break;
    case 35:
        rate = 115200;
        break;
    case 104:
        rate = 38400;
        break;
    case 208:
        rate = 19200;
        break;
    case 416:
        rate = 9600;
        break;
    default:
        return false;
    }
    char command[24];
    std::snprintf(command, sizeof command, "ATBRD %02X\r", divisor);
    char line[100];
    // Command cannot be used, because the adapter confirms with "OK" and a CR and then changes its
    // rate without sending a prompt. Waiting for '>' here would miss the time in which the port
    // has to follow.
    if (!WriteString(command, kCommandTimeoutMs) || !WaitForPrompt(line, sizeof line, kCommandTimeoutMs, '\r') ||
        !Contains(line, "OK")) {
        LogUser(u"Failed to switch to %u baud.\n", rate);
        return false;
    }
    LogUser(u"Switching to %u baud.\n", rate);
    // A false return after this step leaves the port at the new rate while m_DetectedBaudRate
    // still holds the old one, which the next Elm32xDetectElmBaudRate sets on the port again.
    if (!SetSerialRate(rate))
        return false;
    // The adapter identifies itself at the new rate and keeps it only when
    // a CR comes back in time.
    if (!WaitForPrompt(line, sizeof line, kCommandTimeoutMs, '\r'))
        return false;
    // Written directly and not through WriteString, which would flush the input and expect an echo
    // in the middle of this exchange. The adapter's "OK" and finally its prompt follow.
    if (!GetDataPort()->WriteByte('\r'))
        return false;
    if (!WaitForPrompt(line, sizeof line, kCommandTimeoutMs, '\r') || !Contains(line, "OK"))
        return false;
    if (!WaitForPrompt(line, sizeof line, kCommandTimeoutMs, '>'))
        return false;
    m_DetectedBaudRate = rate;
    return true;
}

// ---------------------------------------------------------------------------
// Identification and set-up

bool ObdiiInterfaceElm32x::Elm32xGetElmType(uint32_t timeoutMs)
{
    // Brand and type are reset before the first command, so that a failure at any later step
    // cannot leave the identity of an earlier adapter in place. timeoutMs is kept short or long by
    // the caller; the enforcement check uses kCommandTimeoutMs regardless.
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xGetElmType(%u)\n", timeoutMs);
    m_ElmBrand = kElmBrandElm;
    m_ElmType = kElmTypeUnknown;
    if (!EnforceCorrectElmType()) {
        ObdiiLogPrint(kObdiiLogDriver, u"ELM type enforcement check failed!\n");
        return false;
    }
    char ati[kIdentificationReplyCapacity];
    if (!Command("ATI\r", ati, sizeof ati, timeoutMs))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"ELM returned ATI identification string: %S\n", ati);
    // OBDKey adapters do not take STI; a chip that does not know it answers
    // "?", which is a reply like any other here.
    char sti[kIdentificationReplyCapacity] = {0};
    // When STI is skipped, sti stays an empty string, and the classification rests on the ATI
    // reply alone.
    if (!Contains(ati, "OBDKey")) {
        if (!Command("STI\r", sti, sizeof sti, timeoutMs))
            return false;
        ObdiiLogPrint(kObdiiLogDriver, u"ELM returned STI identification string: %S\n", sti);
    }
    return Elm32xClassifyElm(ati, sti);
}

bool ObdiiInterfaceElm32x::Elm32xClassifyElm(const char* ati, const char* sti)
{
    m_ElmBrand = kElmBrandElm;
    m_ElmType = kElmTypeUnknown;
    m_Identification = ati;
    // A newly identified chip has not yet proved that it knows ST commands, so a "?" to its first
    // one is judged afresh by TakeStCommandReply.
    m_StCommandTaken = false;
    // The version comes from the ATI reply for every brand, also where the STI reply decides the
    // brand and supplies the description. Later version tests compare with that number.
    Elm32xGetElmVersion(ati);

    struct Match {
        bool hit;
        const PChar* log;
        uint32_t type;
        uint32_t brand;
        const char* description;
    };
    // The first hit wins, so the order matters. The STI row leads because such a chip can also
    // answer ATI with "ELM327 v1.3", which would match the last row. The rows that look for a name
    // anywhere in the text stand before those that need the text to begin with a type.
    const Match matches[] = {
        {Contains(sti, "OBDLink") || Contains(sti, "STN11"), u"ELM IC Type is OBDLink\n", kElmType327, kElmBrandObdLink,
         sti},
        {Contains(ati, "AGV4000"), u"ELM IC Type is AGV4000\n", kElmType327, kElmBrandAgv, ati},
        {Contains(ati, "AGV2055"), u"ELM IC Type is AGV2055\n", kElmType323, kElmBrandAgv, ati},
        {Contains(ati, "OBDPro"), u"ELM IC Type is OBDPro\n", kElmType327, kElmBrandObdPro, ati},
        {Contains(ati, "OBDKey"), u"ELM IC Type is OBDKey\n", kElmType327, kElmBrandObdKey, ati},
        {Contains(ati, "CJ4"), u"ELM IC Type is CJ4\n", kElmType327, kElmBrandCj4, ati},
        {Contains(ati, "OSAPI"), u"ELM IC Type is BlueDriver\n", kElmType327, kElmBrandBlueDriver, ati},
        {StartsWith(ati, "ELM320"), u"ELM IC Type is 320\n", kElmType320, kElmBrandElm, ati},
        {StartsWith(ati, "ELM322"), u"ELM IC Type is 322\n", kElmType322, kElmBrandElm, ati},
        {StartsWith(ati, "ELM323"), u"ELM IC Type is 323\n", kElmType323, kElmBrandElm, ati},
        {StartsWith(ati, "ELM327"), u"ELM IC Type is 327\n", kElmType327, kElmBrandElm, ati},
    };
    for (const Match& m : matches) {
        if (!m.hit)
            continue;
        ObdiiLogPrint(kObdiiLogDriver, m.log);
        m_ElmType = m.type;
        m_ElmBrand = m.brand;
        m_Description = Latin1ToWideString(m.description);
        return true;
    }
    return false;
}

void ObdiiInterfaceElm32x::Elm32xGetElmVersion(const char* id)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xGetElmVersion()\n");
    // An identification in none of the layouts below leaves the version at 0.0, and tests for a
    // later version then fail.
    m_ElmMajorVersion = 0;
    m_ElmMinorVersion = 0;
    size_t length = std::strlen(id);
    // The length tests below ensure that position lies inside the text before this is called. A
    // character that is no digit counts as 0.
    auto digit = [&](size_t position) {
        char c = id[position - 1];
        return static_cast<uint8_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0);
    };
    // Positions count from 1, as in "ELM327 v1.5".
    auto at = [&](size_t position, char c) { return length >= position && id[position - 1] == c; };
    // In "ELM327 v1.4b" the digits stand at positions 9 and 11, giving 1 and 4. One digit is read
    // on each side of the point, so the letter behind them is ignored.
    if (length >= 11 && StartsWith(id, "ELM32") && at(7, ' ') && at(8, 'v') && at(10, '.')) {
        m_ElmMajorVersion = digit(9);
        m_ElmMinorVersion = digit(11);
        ObdiiLogPrint(kObdiiLogDriver, u"ELM IC version is v%d.%d\n", m_ElmMajorVersion, m_ElmMinorVersion);
    } else if (length >= 10 && StartsWith(id, "OBDKey") && at(7, ' ') && at(9, '.')) {
        // This layout has no 'v', so the digits stand one place earlier, at 8 and 10. The next
        // layout does have one, but its name is a letter shorter, which leads to the same
        // positions.
        m_ElmMajorVersion = digit(8);
        m_ElmMinorVersion = digit(10);
        ObdiiLogPrint(kObdiiLogDriver, u"OBDKey IC version is v%d.%d\n", m_ElmMajorVersion, m_ElmMinorVersion);
    } else if (length >= 10 && StartsWith(id, "OSAPI") && at(6, ' ') && at(7, 'v') && at(9, '.')) {
        m_ElmMajorVersion = digit(8);
        m_ElmMinorVersion = digit(10);
        ObdiiLogPrint(kObdiiLogDriver, u"BlueDriver IC version is v%d.%d\n", m_ElmMajorVersion, m_ElmMinorVersion);
    }
}

bool ObdiiInterfaceElm32x::Elm32xIsSupportedElmIC()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIsSupportedElmIC()\n");
    // The result is not needed: m_ElmType is reset at the start of that call and is set to a known
    // type only on success.
    Elm32xGetElmType(kCommandTimeoutMs);
    static const PChar* const kFound[] = {
        nullptr,
        u"Found supported ELM IC (ELM320 SAE-J1850 PWM)!\n",
        u"Found supported ELM IC (ELM322 SAE-J1850 VPW)!\n",
        u"Found supported ELM IC (ELM323 ISO-9141-2)!\n",
        u"Found supported ELM IC (ELM327 PWM,VPW,ISO,KWP,CAN)!\n",
    };
    // The type is also the index into kFound, so the constants from kElmType320 to kElmType327
    // have to run from 1 to 4 in the order of the texts. A new type needs its line there.
    if (m_ElmType >= kElmType320 && m_ElmType <= kElmType327) {
        ObdiiLogPrint(kObdiiLogDriver, kFound[m_ElmType]);
        return true;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Supported ELM IC not found!\n");
    LogUser(u"Unknown ELM interface detected!\n");
    return false;
}

bool ObdiiInterfaceElm32x::EnforceCorrectElmType()
{
    // 0 switches the check off without sending anything, 1 compares the maker's texts, and another
    // value refuses the adapter, though only after both strings have been read.
    uint32_t mode = SettingUInt32(kObdiiEnvEnforceElmInterfaceType, 0);
    if (mode == 0)
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"EnforceCorrectElmType()\n");
    char description[kIdentificationReplyCapacity];
    char identifier[kIdentificationReplyCapacity];
    ObdiiLogPrint(kObdiiLogDriver, u"Getting AT@1 string...\n");
    if (!Command("AT@1\r", description, sizeof description, kCommandTimeoutMs))
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"Getting AT@2 string...\n");
    if (!Command("AT@2\r", identifier, sizeof identifier, kCommandTimeoutMs))
        return false;
    if (mode != 1) {
        ObdiiLogPrint(kObdiiLogDriver, u"Unknown ELM type to enforce!");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Enforcing ElmScan5 interface type!");
    ObdiiElm32xSettings settings = ObdiiElm32xGetSettings();
    // One of the two texts is enough, each compared with the start of its own reply.
    return BeginsWithMakerText(description, settings.enforcedMakerName) ||
           BeginsWithMakerText(identifier, settings.enforcedMakerShortName);
}

bool ObdiiInterfaceElm32x::BeginsWithMakerText(const char* reply, const PString& text)
{
    PByteString bytes = WideToUtf8String(text.GetText());
    // An empty text is ruled out explicitly, because every reply begins with it and the check
    // would accept any adapter.
    return !bytes.IsEmpty() && StartsWith(reply, bytes.GetText());
}

bool ObdiiInterfaceElm32x::IsElmVersionSpecificFeaturesSupported(uint32_t type, uint32_t brand, uint32_t major,
                                                                 uint32_t minor)
{
    ObdiiLogPrint(kObdiiLogDriver,
                  u"IsElmVersionSpecificFeaturesSupported() RequiredElmType = %u RequiredElmBrand = %u "
                  u"MinimumMajorVersion = %u MinimumMinorVersion = %u m_ElmType = %u m_ElmBrand = %u "
                  u"m_ElmMajorVersion = %u m_ElmMinorVersion = %u\n",
                  type, brand, major, minor, m_ElmType, m_ElmBrand, static_cast<uint32_t>(m_ElmMajorVersion),
                  static_cast<uint32_t>(m_ElmMinorVersion));
    // The type has to match exactly; brand 0 stands for any brand.
    if (m_ElmType != type || (brand != 0 && brand != m_ElmBrand))
        return false;
    // The minor version counts only when the major ones are equal: for a minimum of 1.2, 1.5 and
    // 2.0 pass and 1.1 does not.
    return m_ElmMajorVersion > major || (m_ElmMajorVersion == major && m_ElmMinorVersion >= minor);
}

ObdiiStatusCode ObdiiInterfaceElm32x::ApplyNeededSettings()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ApplyNeededSettings()\n");
    // Echo comes first because the commands after it are verified by their echo.
    if (!Elm32xEnableEcho(true, kCommandTimeoutMs) || !Elm32xEnableLineFeeds(false, kCommandTimeoutMs))
        return kObdiiStatusInterfaceCommFailure;
    // Identifies the chip anew, which must happen before the next step: the type decides whether
    // CAN formatting is set at all, and the brand which form of the command is sent.
    if (!Elm32xIsSupportedElmIC())
        return kObdiiStatusInterfaceNotSupported;
    if (m_ElmType == kElmType327 && !Elm32xElm327EnableCanAutoFormatting(true))
        return kObdiiStatusInterfaceCommFailure;
    if (!Elm32xShowHeaders(true))
        return kObdiiStatusInterfaceCommFailure;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceElm32x::Elm32xDetectElmBaudRate()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xDetectElmBaudRate()\n");
    PDataPort* port = GetDataPort();
    if (!port) {
        ObdiiLogPrint(kObdiiLogDriver, u"Data port not open!\n");
        return kObdiiStatusInvalidDataPortType;
    }
    // A network port has no rate of its own.
    static const uint32_t kNoRate[] = {0};
    const uint32_t* rates = kDetectionRates;
    size_t rateCount = sizeof kDetectionRates / sizeof kDetectionRates[0];
    uint32_t timeoutMs = kSerialDetectionTimeoutMs;
    // A TCP port makes a single pass with rate 0, which is only logged, and has its own time-out.
    // No rate is set on it, and m_DetectedBaudRate remains 0.
    if (port->GetPortType() == PDATAPORT_TYPE_TCP) {
        rates = kNoRate;
        rateCount = 1;
        timeoutMs = kNetworkDetectionTimeoutMs;
    }
    bool serial = port->GetPortType() == PDATAPORT_TYPE_RS232;

    // A known rate is set on the port again without asking the adapter whether it still answers
    // there. To force a new search, m_DetectedBaudRate has to be 0.
    if (m_DetectedBaudRate != 0 && serial) {
        LogRule();
        ObdiiLogPrint(kObdiiLogDriver, u"Baud rate already detected at %u baud...\n", m_DetectedBaudRate);
        LogRule();
        return SetSerialRate(m_DetectedBaudRate) ? kObdiiStatusSuccess : kObdiiStatusCommPortConfigFailed;
    }

    for (size_t i = 0; i < rateCount; ++i) {
        uint32_t rate = rates[i];
        LogRule();
        ObdiiLogPrint(kObdiiLogDriver, u"Trying %u baud...\n", rate);
        LogRule();
        if (serial && !SetSerialRate(rate))
            return kObdiiStatusCommPortConfigFailed;
        if (i > 0) {
            // Ends whatever the adapter took from the last rate's bytes.
            port->WriteByte('\r');
            Sleep(kAfterRateChangeMs);
        }
        port->Flush();
        // Echo may still be off; the command's own echo check then fails,
        // which does not matter here.
        Elm32xEnableEcho(true, timeoutMs);
        // Removes what the unchecked echo command may have left behind, so that the next echo is
        // read from a quiet line.
        port->Flush();
        // A rate is accepted only when a command is confirmed and the chip is recognised. At a
        // wrong rate the echo comes back garbled or not at all, and the loop moves on to the next
        // one.
        if (Elm32xEnableLineFeeds(false, timeoutMs) && Elm32xGetElmType(timeoutMs)) {
            ObdiiLogPrint(kObdiiLogDriver, u"%u baud worked!\n", rate);
            m_DetectedBaudRate = rate;
            // Has to follow Elm32xGetElmType, since it looks at the type and brand found there.
            // SetDesiredBaudRate later relies on the answer.
            m_ReadyOrNotDevice = Elm32xIsReadyOrNotDevice();
            return kObdiiStatusSuccess;
        }
    }
    return kObdiiStatusInterfaceCommFailure;
}

// Returns success on each path, also when the rate is not in the lists or the adapter refuses the
// change. Whether it took place shows in m_DetectedBaudRate, which the two switching methods
// update only after they have succeeded.
ObdiiStatusCode ObdiiInterfaceElm32x::SetDesiredBaudRate()
{
    ObdiiLogPrint(kObdiiLogDriver, u"SetDesiredBaudRate()\n");
    uint32_t desired = SettingUInt32(kObdiiEnvDesiredBaudRate, kDefaultDesiredRate);
    ObdiiLogPrint(kObdiiLogDriver, u"Desired baud rate is %u.", desired);
    if (!IsSerialPort())
        return kObdiiStatusSuccess;
    // A desired rate of 0 means to stay at the detected one.
    if (desired == 0 || desired == m_DetectedBaudRate) {
        ObdiiLogPrint(kObdiiLogDriver, u"Baud rate is already set to the desired rate.");
        return kObdiiStatusSuccess;
    }
    if (m_ReadyOrNotDevice) {
        ObdiiLogPrint(kObdiiLogDriver, u"Not switching baud rates because it's a Ready-or-Not device!\n");
        return kObdiiStatusSuccess;
    }
    if (m_ElmBrand == kElmBrandObdPro) {
        uint32_t code;
        switch (desired) {
        case 9600:
            code = 1;
            break;
        case 19200:
            code = 3;
            break;
        case 38400:
            code = 4;
            break;
        case 115200:
            code = 6;
            break;
        default:
            ObdiiLogPrint(kObdiiLogDriver, u"Invalid baud rate!");
            return kObdiiStatusSuccess;
        }
        // The result is dropped: a refused change is not reported as an error of the connection.
        ObdProSetBaudRate(code);
        return kObdiiStatusSuccess;
    }
    // Brands other than these two, and versions before 1.2, keep the detected rate. Version 1.5
    // with 38400 wanted goes on with divisor 104.
    if (IsElmVersionSpecificFeaturesSupported(kElmType327, kElmBrandElm, 1, 2) ||
        IsElmVersionSpecificFeaturesSupported(kElmType327, kElmBrandObdLink, 1, 2)) {
        uint32_t divisor;
        switch (desired) {
        case 9600:
            divisor = 416;
            break;
        case 19200:
            divisor = 208;
            break;
        case 38400:
            divisor = 104;
            break;
        case 115200:
            divisor = 35;
            break;
        case 1000000:
            divisor = 4;
            break;
        default:
            ObdiiLogPrint(kObdiiLogDriver, u"Invalid baud rate!");
            return kObdiiStatusSuccess;
        }
        Elm327SetBaudRateDivisor(divisor);
    }
    return kObdiiStatusSuccess;
}

bool ObdiiInterfaceElm32x::Elm32xIsReadyOrNotDevice()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIsReadyOrNotDevice()\n");
    if (!IsSerialPort()) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xIsReadyOrNotDevice() Data port type isn't RS232, can't be a RoN device!\n");
        return false;
    }
    if (m_ElmType != kElmType327 || m_ElmBrand != kElmBrandElm) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xIsReadyOrNotDevice() ELM IC type isn't a real ELM327, can't be a RoN device!\n");
        return false;
    }
    PDataPort* port = GetDataPort();
    static const uint8_t kProbe[] = {0x01, 0x03};
    // The two bytes are binary and not a command line, so they go directly to the port without an
    // echo check.
    if (!port->Write(kProbe, sizeof kProbe)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIsReadyOrNotDevice() Failed to send request!\n");
        return false;
    }
    uint8_t reply[kReadyOrNotReplyBytes];
    uint32_t got = 0;
    PStopwatch watch;
    watch.Start();
    // The time covers all reply bytes together and not each one. A read without a byte does not
    // end the loop, which stops when the reply is complete or the time is used up.
    for (uint32_t left = kReadyOrNotReplyMs; got < sizeof reply && left > 0;
         left = watch.GetRemainingMs(kReadyOrNotReplyMs)) {
        if (ReadPortByte(&reply[got], left))
            ++got;
    }
    if (got < sizeof reply) {
        ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIsReadyOrNotDevice() Failed to read response!\n");
        return false;
    }
    // The whole reply has to arrive, but only its first two bytes are compared. The second is the
    // probe's second byte with the top bit set: 0x03 becomes 0x83.
    if (reply[0] != 0x01 || reply[1] != 0x83) {
        ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIsReadyOrNotDevice() Incorrect Ready-or-Not response!\n");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xIsReadyOrNotDevice() Successfully detected RoN device!!\n");
    Sleep(kReadyOrNotSettleMs);
    // "A" and CR clear what the device left in the chip's buffer.
    static const uint8_t kClear[] = {'A', '\r'};
    if (!port->Write(kClear, sizeof kClear)) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xIsReadyOrNotDevice() Failed to send command to clear ELM buffer!\n");
        return false;
    }
    char prompt[50];
    WaitForPrompt(prompt, sizeof prompt, kCommandTimeoutMs, '>');
    // The adapter is set up again after the binary exchange. The result is ignored, as the device
    // has already been recognised by its reply.
    ApplyNeededSettings();
    return true;
}

void ObdiiInterfaceElm32x::Elm32xDetectResponseCountSupport()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xDetectResponseCountSupport()");
    // 0 leaves the brand open, so any brand of kElmType327 from version 1.3 on is tested; others
    // are marked as unsupported without being asked.
    if (!IsElmVersionSpecificFeaturesSupported(kElmType327, 0, 1, 3)) {
        m_ResponseCountSupported = false;
        return;
    }
    // Mode $01 PID $00 expecting one reply: a chip without the count digit
    // refuses the odd-length line.
    char reply[100];
    // No prompt proves nothing either way, so the flag keeps its value, which is true after
    // ResetConnectionMembers.
    if (!Command("01001\r", reply, sizeof reply, kCommandTimeoutMs))
        return;
    // Only "?" counts as a refusal. "NO DATA" means that the chip accepted the line and no vehicle
    // answered, so the digit is supported.
    m_ResponseCountSupported = !Contains(reply, "?");
    ObdiiLogPrint(kObdiiLogDriver, m_ResponseCountSupported
                                       ? u"This interface *DOES* support the response count byte!"
                                       : u"This interface *DOES NOT* support the response count byte!");
}

// The default of 2500 ms gives 125. 10 ms would be half a unit and is raised to 1, while 6000 ms
// is 300 units and wraps to 44, so 5100 ms, or 255 units, is the longest interval that arrives
// unchanged.
uint8_t ObdiiInterfaceElm32x::Elm32xGetWakeValue()
{
    // The adapter counts the wake-up interval in 20 ms units.
    return AdapterUnits(SettingNumber(kObdiiEnvIsoKwpKeepAliveInterval, kDefaultKeepAliveMs) * 0.05);
}

// The default of 200 ms gives 50. The largest value that fits is 255 for 1020 ms; 1024 ms would be
// 256 units, which wraps to 0 and is sent as 1.
uint8_t ObdiiInterfaceElm32x::Elm32xGetTimeoutValue()
{
    // The adapter counts its reply time-out in 4 ms units.
    return AdapterUnits(SettingNumber(kObdiiEnvElmScanResponseTimeout, kDefaultElmTimeoutMs) * 0.25);
}
