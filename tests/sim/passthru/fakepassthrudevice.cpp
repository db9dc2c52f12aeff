/*
 * Simulates a pass-thru adapter and the ECUs behind it in memory. Configure turns text commands
 * into ECUs, canned replies, failures and settings. A driver then connects a channel, starts
 * filters and writes requests; Answer matches a request against the ECUs during the write, so
 * replies are already queued when ReadMsgs fetches them. The PassThru methods hold m_Lock
 * throughout and hand a log line to Call, which records it and may order a configured failure
 * before the work is done. Helpers such as Answer, Deliver and Wait take no lock and rely on their
 * caller's.
 */
#include "sim/passthru/fakepassthrudevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

constexpr unsigned long kDefaultDeviceId = 1;
constexpr unsigned long kDefaultChannelId = 100;
constexpr unsigned long kDefaultFilterId = 1;
constexpr unsigned long kDefaultMillivolts = 12600;
constexpr unsigned long kDefaultCanBaudRate = 500000;
// Counted per channel: the eleventh filter is refused with ERR_EXCEEDED_LIMIT.
constexpr size_t kMaxFilters = 10;
constexpr size_t kMaxFilterBytes = 12;
constexpr size_t kLastErrorBytes = 2000;
constexpr size_t kMaxLoggedCalls = 100000;
// Requests to the two functional CAN identifiers address every ECU of their kind at once.
// WriteMsgs therefore lets them through without a flow-control filter, and Answer offers them to
// each matching ECU.
constexpr uint32_t kFunctionalCan11Id = 0x7DF;
constexpr uint32_t kFunctionalCan29Id = 0x18DB33F1;
constexpr uint32_t kTesterAddress = 0xF1;
// Bytes a raw CAN frame carries after its identifier.
constexpr size_t kCanFrameBytes = 8;
// The TempDAQ and EEPod inputs' Ioctls and the TempDAQ device parameters.
constexpr unsigned long kTempDaqIoctlBase = 0x1000F;
// Both bases lie one below their first input, so base plus input number gives the Ioctl. EEPod
// inputs 1 to 4 are 0x10000 to 0x10003 and TempDAQ inputs 1 to 6 are 0x10010 to 0x10015, so the
// ranges do not overlap.
constexpr unsigned long kEepodIoctlBase = 0xFFFF;
// These are parameters inside a SET_CONFIG list, not Ioctl numbers, so sharing the value 0x10000
// with an EEPod Ioctl causes no clash.
constexpr unsigned long kTempDaqReadingsPerSecond = 0x10000;
constexpr unsigned long kTempDaqReadingsPerSample = 0x20000;

const unsigned long kAllProtocols[] = {J1850VPW,    J1850PWM,    ISO9141,     ISO14230,  CAN,           ISO15765,
                                       SCI_A_ENGINE, SCI_A_TRANS, SCI_B_ENGINE, SCI_B_TRANS, J1850VPW_PS,  J1850PWM_PS,
                                       ISO9141_PS,  ISO14230_PS, CAN_PS,      ISO15765_PS, J2610_PS,      SW_ISO15765_PS,
                                       SW_CAN_PS,   GM_UART_PS};

// On these protocols the payload follows the identifier directly, with no PCI byte and no
// eight-byte limit, which is why Answer treats them apart from raw CAN.
bool IsIsoTp(unsigned long protocolId)
{
    return protocolId == ISO15765 || protocolId == ISO15765_PS || protocolId == SW_ISO15765_PS;
}

bool IsRawCan(unsigned long protocolId)
{
    return protocolId == CAN || protocolId == CAN_PS || protocolId == SW_CAN_PS;
}

// The raw CAN protocol whose frames an ISO 15765 channel also carries in mixed format. 0 means
// there is none.
unsigned long RawCanOf(unsigned long protocolId)
{
    switch (protocolId) {
    case ISO15765: return CAN;
    case ISO15765_PS: return CAN_PS;
    case SW_ISO15765_PS: return SW_CAN_PS;
    default: return 0;
    }
}

// Gives upper-case pairs with single spaces between them, such as "01 0C", and an empty string for
// no bytes. The fail and logfile commands search log lines for text, so changing this form would
// stop existing configurations from matching.
std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    // Room for a space, two digits and the terminator.
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

// The format may use up to four conversions, each for an unsigned long (%lu or %lX); printf
// ignores the arguments left over. The result is cut at 159 characters, so message bytes are
// appended by the callers and not formatted here.
std::string Format(const char* format, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
                   unsigned long d = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// What the message holds, never more than its record can.
size_t HeldBytes(const PASSTHRU_MSG& message)
{
    return std::min<unsigned long>(message.DataSize, PASSTHRU_MSG_DATA_SIZE);
}

// A message with protocol 6, flags 0x40 and six bytes reads "6 0x40 00 00 07 DF 01 0C". A DataSize
// beyond the record is shown as the bytes the record can hold.
std::string Describe(const PASSTHRU_MSG& message)
{
    return Format("%lu 0x%lX ", message.ProtocolID, message.TxFlags) + Hex(message.Data, HeldBytes(message));
}

// The first byte ends up highest: 00 00 07 DF becomes 0x7DF. The caller makes sure that count
// bytes exist, and more than four would push the first ones out.
uint32_t BigEndian(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Base 0 lets strtoul choose: 0x1F is hexadecimal, 31 decimal, and a leading zero means octal, so
// 010 gives 8. The whole word has to be a number, so "12x" fails, although value has been written
// by then.
bool ParseNumber(const std::string& text, unsigned long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return end && *end == 0;
}

bool ParseHexNumber(const std::string& text, unsigned long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 16);
    return end && *end == 0;
}

// Converts the words from first up to, but not including, last. An empty range succeeds with no
// bytes. A word above FF or not hexadecimal fails and leaves bytes partly filled.
bool ParseHexBytes(const std::vector<std::string>& words, size_t first, size_t last, FakeBytes& bytes)
{
    bytes.clear();
    for (size_t i = first; i < last; ++i) {
        unsigned long value = 0;
        if (!ParseHexNumber(words[i], value) || value > 0xFF)
            return false;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// Leaves on untouched when the word is neither of the two.
bool ParseSwitch(const std::string& text, bool& on)
{
    if (text == "on")
        on = true;
    else if (text == "off")
        on = false;
    else
        return false;
    return true;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

// The text after the first count words of line.
std::string Rest(const std::string& line, size_t count)
{
    // Each round skips blanks and then one word, and the blanks before the remaining text are
    // dropped last. Spacing inside the rest survives, which joining the result of Words would
    // lose: for "lasterror No  cable" and a count of 1 the answer is "No  cable". Too few words
    // give an empty string.
    size_t position = 0;
    for (size_t i = 0; i < count; ++i) {
        position = line.find_first_not_of(" \t", position);
        position = line.find_first_of(" \t", position);
        if (position == std::string::npos)
            return std::string();
    }
    position = line.find_first_not_of(" \t", position);
    return position == std::string::npos ? std::string() : line.substr(position);
}

const char* FilterTypeName(unsigned long type)
{
    switch (type) {
    case PASS_FILTER: return "PASS";
    case BLOCK_FILTER: return "BLOCK";
    case FLOW_CONTROL_FILTER: return "FLOW_CONTROL";
    default: return "UNKNOWN";
    }
}

// The null answer for an unknown number has two uses in Ioctl: the log line shows the number
// instead, and the error for a handle that is no channel depends on it.
const char* IoctlName(unsigned long ioctlId)
{
    switch (ioctlId) {
    case GET_CONFIG: return "GET_CONFIG";
    case SET_CONFIG: return "SET_CONFIG";
    case READ_VBATT: return "READ_VBATT";
    case FIVE_BAUD_INIT: return "FIVE_BAUD_INIT";
    case FAST_INIT: return "FAST_INIT";
    case CLEAR_TX_BUFFER: return "CLEAR_TX_BUFFER";
    case CLEAR_RX_BUFFER: return "CLEAR_RX_BUFFER";
    case CLEAR_PERIODIC_MSGS: return "CLEAR_PERIODIC_MSGS";
    case CLEAR_MSG_FILTERS: return "CLEAR_MSG_FILTERS";
    case CLEAR_FUNCT_MSG_LOOKUP_TABLE: return "CLEAR_FUNCT_MSG_LOOKUP_TABLE";
    case ADD_TO_FUNCT_MSG_LOOKUP_TABLE: return "ADD_TO_FUNCT_MSG_LOOKUP_TABLE";
    case DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE: return "DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE";
    case READ_PROG_VOLTAGE: return "READ_PROG_VOLTAGE";
    default: return nullptr;
    }
}

std::string ParameterName(unsigned long parameter)
{
    switch (parameter) {
    case DATA_RATE: return "DATA_RATE";
    case LOOPBACK: return "LOOPBACK";
    case NODE_ADDRESS: return "NODE_ADDRESS";
    case P1_MAX: return "P1_MAX";
    case P3_MIN: return "P3_MIN";
    case P4_MIN: return "P4_MIN";
    case FIVE_BAUD_MOD: return "FIVE_BAUD_MOD";
    case CAN_MIXED_FORMAT: return "CAN_MIXED_FORMAT";
    case J1962_PINS: return "J1962_PINS";
    default: return Format("0x%lX", parameter);
    }
}

// What an Ioctl's call-log line shows of its input.
std::string IoctlDetails(unsigned long ioctlId, const void* input)
{
    // The log line is built before the Ioctl checks its arguments, so null pointers have to be
    // coped with here as well.
    if (!input)
        return std::string();
    switch (ioctlId) {
    case SET_CONFIG:
    case GET_CONFIG: {
        const SCONFIG_LIST* list = static_cast<const SCONFIG_LIST*>(input);
        std::string text;
        // A list without ConfigPtr logs no parameters. Values are shown for SET_CONFIG alone,
        // because for GET_CONFIG they are still to be filled in. Setting LOOPBACK to 1 gives ",
        // LOOPBACK=0x1".
        for (unsigned long i = 0; list->ConfigPtr && i < list->NumOfParams; ++i) {
            text += ", " + ParameterName(list->ConfigPtr[i].Parameter);
            if (ioctlId == SET_CONFIG)
                text += Format("=0x%lX", list->ConfigPtr[i].Value);
        }
        return text;
    }
    case FIVE_BAUD_INIT:
    case ADD_TO_FUNCT_MSG_LOOKUP_TABLE:
    case DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE: {
        const SBYTE_ARRAY* bytes = static_cast<const SBYTE_ARRAY*>(input);
        // At most 16 bytes are shown, whatever count the caller claims.
        return bytes->BytePtr ? ", " + Hex(bytes->BytePtr, std::min<unsigned long>(bytes->NumOfBytes, 16)) : ", null";
    }
    case FAST_INIT: {
        const PASSTHRU_MSG* message = static_cast<const PASSTHRU_MSG*>(input);
        return ", " + Hex(message->Data, HeldBytes(*message));
    }
    default: return std::string();
    }
}

// Copies text into a buffer of size bytes, terminated when it fits.
void CopyText(const std::string& text, char* buffer, size_t size)
{
    // With a size of 80, a text of 79 characters gets its terminator in the last byte, while one
    // of 80 or more fills the buffer and gets none.
    const size_t count = std::min(text.size(), size);
    std::memcpy(buffer, text.data(), count);
    if (count < size)
        buffer[count] = 0;
}

}  // namespace

// The version is fixed for the life of the device and has to be set before ResetLocked, which
// derives the API text from it. No lock is needed, since nobody else can know the object yet.
FakePassThruDevice::FakePassThruDevice(unsigned long apiVersion) : m_ApiVersion(apiVersion)
{
    ResetLocked();
}

// Brings back the state of a new device and keeps just the API version. Apart from the
// constructor, the caller must hold m_Lock; taking it here would block for good, because Configure
// already holds it when it meets a reset line.
void FakePassThruDevice::ResetLocked()
{
    m_DeviceId = kDefaultDeviceId;
    m_NextChannelId = kDefaultChannelId;
    m_NextFilterId = kDefaultFilterId;
    m_Firmware = "FAKE-PT 1.0";
    m_Library = "libfakepassthru 1.0";
    m_Api = m_ApiVersion == 0x0202 ? "02.02" : "04.04";
    m_Protocols.assign(std::begin(kAllProtocols), std::end(kAllProtocols));
    m_BatteryMillivolts = kDefaultMillivolts;
    m_LastError.clear();
    m_Failures.clear();
    m_Ecus.clear();
    m_Echo = false;
    m_RealTime = false;
    m_LogCalls = true;
    m_MixedFormatLosesFilters = false;
    m_TempDaqReadings.clear();
    m_EepodReadings.clear();
    m_LogFile.close();
    m_LogFileText.clear();
    // A reset also closes the device and drops its channels, so a driver still holding a channel
    // ID gets ERR_INVALID_CHANNEL_ID afterwards and has to connect again.
    m_Open = false;
    m_Channels.clear();
    m_LastChannelId = 0;
    m_TimeMs = 0;
    m_CallLog.clear();
}

// Applies the lines in order under one lock, so no PassThru call sees half of a configuration. It
// stops at the first line it cannot use and undoes nothing. Blank and comment lines count too: a
// bad command after two comment lines answers 3.
int FakePassThruDevice::Configure(const std::string& commands)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    std::istringstream stream(commands);
    std::string line;
    int number = 0;
    while (std::getline(stream, line)) {
        ++number;
        // The comment sign cuts the line wherever it stands, so the texts of lasterror, version or
        // fail cannot contain one.
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        if (Words(line).empty())
            continue;
        if (!ConfigureLine(line))
            return number;
    }
    return 0;
}

// Applies one command and answers whether it was understood. The line must hold at least one word,
// which Configure checks, and m_Lock must be held. A known command with the wrong number of words
// matches none of the branches and reaches the final false.
bool FakePassThruDevice::ConfigureLine(const std::string& line)
{
    const std::vector<std::string> w = Words(line);
    const std::string& command = w[0];
    unsigned long value = 0;
    if (command == "reset" && w.size() == 1) {
        ResetLocked();
        return true;
    }
    // The chain of conditions below yields the chosen member itself, not a copy of its value, so
    // the assignment at its end stores into it. The three ID commands set the next or present
    // number without looking at IDs already handed out.
    if ((command == "device_id" || command == "channel_id" || command == "filter_id" || command == "vbatt") &&
        w.size() == 2 && ParseNumber(w[1], value)) {
        (command == "device_id"    ? m_DeviceId
         : command == "channel_id" ? m_NextChannelId
         : command == "filter_id"  ? m_NextFilterId
                                   : m_BatteryMillivolts) = value;
        return true;
    }
    if (command == "version") {
        const std::string texts = Rest(line, 1);
        const size_t first = texts.find('|');
        // When no first bar was found, npos is passed on; searching from npos + 1 would start at 0
        // again. Further bars belong to the last text: "version A|B|C|D" gives A, B and "C|D".
        const size_t second = first == std::string::npos ? first : texts.find('|', first + 1);
        if (second == std::string::npos)
            return false;
        m_Firmware = texts.substr(0, first);
        m_Library = texts.substr(first + 1, second - first - 1);
        m_Api = texts.substr(second + 1);
        return true;
    }
    if (command == "protocols") {
        // The new list replaces the old one. Without any numbers it stays empty, and
        // PassThruConnect then refuses every protocol.
        m_Protocols.clear();
        for (size_t i = 1; i < w.size(); ++i) {
            if (!ParseNumber(w[i], value))
                return false;
            m_Protocols.push_back(value);
        }
        return true;
    }
    if (command == "lasterror") {
        m_LastError = Rest(line, 1);
        return true;
    }
    if (command == "fail" && w.size() >= 3 && ParseNumber(w[1], value)) {
        unsigned long times = 0;
        // The third word is a count only if it is a number and more text follows. "fail 8 2
        // PassThruReadMsgs" fails two calls; "fail 8 PassThruReadMsgs" stores -1, which Call
        // treats as without limit; "fail 8 100" looks for the text 100.
        const bool counted = w.size() >= 4 && ParseNumber(w[2], times);
        m_Failures.push_back({static_cast<long>(value), counted ? static_cast<long>(times) : -1,
                              Rest(line, counted ? 3 : 2)});
        return true;
    }
    if (command == "ecu" && (w.size() == 3 || w.size() == 4)) {
        static const std::pair<const char*, Bus> kBuses[] = {
            {"can11", Bus::kCan11}, {"can29", Bus::kCan29},    {"vpw", Bus::kVpw},         {"pwm", Bus::kPwm},
            {"iso9141", Bus::kIso9141}, {"kwpfast", Bus::kKwpFast}, {"kwpslow", Bus::kKwpSlow},
        };
        // Starts with the usual CAN bit rate, which the optional fourth word overwrites. Address
        // and rate are parsed differently: the address is hexadecimal, the rate decimal unless it
        // has a 0x.
        Ecu ecu{Bus::kCan11, 0, kDefaultCanBaudRate, {}, {}};
        bool known = false;
        for (const auto& bus : kBuses) {
            if (w[1] == bus.first) {
                ecu.bus = bus.second;
                known = true;
            }
        }
        if (!known || !ParseHexNumber(w[2], value) || (w.size() == 4 && !ParseNumber(w[3], ecu.baudRate)))
            return false;
        ecu.address = static_cast<uint32_t>(value);
        m_Ecus.push_back(ecu);
        return true;
    }
    if (command == "reply" && w.size() >= 5 && ParseHexNumber(w[1], value)) {
        const auto colon = std::find(w.begin(), w.end(), ":");
        FakeBytes request;
        FakeBytes reply;
        const size_t split = static_cast<size_t>(colon - w.begin());
        // The colon has to be a word of its own. The test for a missing colon comes first, so the
        // ranges below are not parsed with a split beyond the last word.
        if (colon == w.end() || !ParseHexBytes(w, 2, split, request) || !ParseHexBytes(w, split + 1, w.size(), reply))
            return false;
        // The ECU must have been set up by an earlier ecu line, otherwise the command fails. If
        // two share an address, on different buses for example, the first one gets the reply.
        for (Ecu& ecu : m_Ecus) {
            if (ecu.address == value) {
                // Inserted at the front because Answer takes the first match: a later reply line
                // for the same request overrides an earlier one, so a test can change a value
                // without a reset.
                ecu.replies.insert(ecu.replies.begin(), {request, reply});
                return true;
            }
        }
        return false;
    }
    if (command == "cycle" && w.size() >= 5 && ParseHexNumber(w[1], value)) {
        const auto colon = std::find(w.begin(), w.end(), ":");
        Cycle cycle;
        if (colon == w.end() || !ParseHexBytes(w, 2, static_cast<size_t>(colon - w.begin()), cycle.request))
            return false;
        // The replies, separated by "|".
        for (auto from = colon + 1; from < w.end();) {
            // Takes the words up to the next bar as one reply, so "41 0C 1A F8 | 41 0C 0F A0"
            // gives two. Two bars in a row are refused, while a bar at the end of the line is
            // accepted.
            const auto to = std::find(from, w.end(), "|");
            FakeBytes reply;
            if (from == to || !ParseHexBytes(w, static_cast<size_t>(from - w.begin()),
                                             static_cast<size_t>(to - w.begin()), reply))
                return false;
            cycle.replies.push_back(reply);
            from = to == w.end() ? to : to + 1;
        }
        for (Ecu& ecu : m_Ecus) {
            if (ecu.address == value) {
                // As with replies, the newest cycle for a request comes first and wins.
                ecu.cycles.insert(ecu.cycles.begin(), cycle);
                return true;
            }
        }
        return false;
    }
    if (command == "logfile" && w.size() >= 2) {
        m_LogFile.close();
        // Closing a stream that was not open sets its fail bit, so the state is cleared before the
        // new file is opened.
        m_LogFile.clear();
        // Append mode keeps what the file already holds, such as the lines of an earlier run.
        m_LogFile.open(w[1], std::ios::app);
        // Without a text this is empty, and an empty text is found in every line, so every call is
        // written.
        m_LogFileText = Rest(line, 2);
        return m_LogFile.is_open();
    }
    bool on = false;
    // The switches share one form, a name followed by on or off. A two-word line of that form with
    // an unknown name is refused here.
    if (w.size() == 2 && ParseSwitch(w[1], on)) {
        if (command == "echo")
            m_Echo = on;
        else if (command == "realtime")
            m_RealTime = on;
        else if (command == "log")
            m_LogCalls = on;
        else if (command == "mixed_loses_filters")
            m_MixedFormatLosesFilters = on;
        else
            return false;
        return true;
    }
    // Replaces the readings the input had. An input without readings is still registered, so its
    // Ioctl succeeds and reports a count of 0. The input number is not checked here, but Ioctl
    // reaches inputs 1 to 6 alone.
    if (command == "tempdaq" && w.size() >= 2 && ParseNumber(w[1], value)) {
        std::vector<unsigned long> readings;
        for (size_t i = 2; i < w.size(); ++i) {
            unsigned long reading = 0;
            if (!ParseNumber(w[i], reading))
                return false;
            readings.push_back(reading);
        }
        m_TempDaqReadings[static_cast<uint32_t>(value)] = readings;
        return true;
    }
    unsigned long reading = 0;
    if (command == "eepod" && w.size() == 3 && ParseNumber(w[1], value) && ParseNumber(w[2], reading)) {
        m_EepodReadings[static_cast<uint32_t>(value)] = reading;
        return true;
    }
    if (command == "inject" && w.size() >= 4) {
        // The channel connected last may have been disconnected since; it is then not found and
        // the line fails.
        Channel* channel = FindChannel(m_LastChannelId);
        PASSTHRU_MSG message = {};
        size_t end = w.size();
        unsigned long claimed = 0;
        // Searching backwards from position 0 is a test for the prefix. The 9 below is the length
        // of "datasize=".
        const bool claims = w.back().rfind("datasize=", 0) == 0;
        if (claims && !ParseNumber(w.back().substr(9), claimed))
            return false;
        if (claims)
            --end;
        FakeBytes bytes;
        if (!channel || !ParseNumber(w[1], message.ProtocolID) || !ParseNumber(w[2], message.RxStatus) ||
            !ParseHexBytes(w, 3, end, bytes) || bytes.size() > PASSTHRU_MSG_DATA_SIZE)
            return false;
        std::memcpy(message.Data, bytes.data(), bytes.size());
        // The claimed size may differ from the bytes given: six bytes with datasize=5000 make a
        // message that says 5000 and holds six, the rest being zeros. This lets a test see how a
        // driver copes with such a record.
        message.DataSize = claims ? claimed : bytes.size();
        // Message timestamps are in microseconds, the device's clock in milliseconds.
        message.Timestamp = m_TimeMs * 1000;
        Deliver(*channel, message, true);
        return true;
    }
    return false;
}

std::string FakePassThruDevice::CallLog()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    std::string text;
    for (const std::string& line : m_CallLog)
        text += line + "\n";
    return text;
}

void FakePassThruDevice::ClearCallLog()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_CallLog.clear();
}

unsigned long long FakePassThruDevice::GetTimeMs()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_TimeMs;
}

// Records a call and answers the code it should fail with, or STATUS_NOERROR to go on. Logging
// comes first, so calls that are made to fail appear in the log too. Callers must return a
// non-zero code before changing the device, because a failed call is meant to do nothing.
long FakePassThruDevice::Call(const std::string& line)
{
    if (m_LogCalls) {
        // A program polling for hours keeps the latest calls only.
        if (m_CallLog.size() >= kMaxLoggedCalls)
            m_CallLog.pop_front();
        m_CallLog.push_back(line);
    }
    // Independent of the log switch. std::endl flushes after the line, which is what lets another
    // process read it at once.
    if (m_LogFile.is_open() && line.find(m_LogFileText) != std::string::npos)
        m_LogFile << line << std::endl;
    // The first rule that still counts and matches decides. With a count of 2, two matching calls
    // fail, the rule then stays at 0 and is passed over, and later rules get their turn. A
    // negative count is not decremented and so does not run out.
    for (Failure& failure : m_Failures) {
        if (failure.times == 0 || line.find(failure.text) == std::string::npos)
            continue;
        if (failure.times > 0)
            --failure.times;
        return failure.code;
    }
    return STATUS_NOERROR;
}

// Answers null for an unknown ID. The pointer refers into m_Channels, so it must not be kept
// across a connect, disconnect, close or reset.
FakePassThruDevice::Channel* FakePassThruDevice::FindChannel(unsigned long channelId)
{
    for (Channel& channel : m_Channels) {
        if (channel.id == channelId)
            return &channel;
    }
    return nullptr;
}

// Moves the clock by the whole time-out, so tests can run through long waits at once. In real time
// the sleep happens with m_Lock held, so calls from other threads wait until it is over.
void FakePassThruDevice::Wait(unsigned long timeoutMs)
{
    m_TimeMs += timeoutMs;
    if (m_RealTime)
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
}

// The name is ignored. The device can be open once at a time: a second open answers
// ERR_DEVICE_IN_USE until Close or a reset.
long FakePassThruDevice::Open(void*, unsigned long* deviceId)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (const long rc = Call("PassThruOpen()"))
        return rc;
    if (!deviceId)
        return ERR_NULL_PARAMETER;
    if (m_Open)
        return ERR_DEVICE_IN_USE;
    m_Open = true;
    *deviceId = m_DeviceId;
    return STATUS_NOERROR;
}

long FakePassThruDevice::Close(unsigned long deviceId)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (const long rc = Call(Format("PassThruClose(%lu)", deviceId)))
        return rc;
    if (!m_Open || deviceId != m_DeviceId)
        return ERR_INVALID_DEVICE_ID;
    m_Open = false;
    // Closing the device takes its channels along, with their filters and unread messages. Channel
    // numbers go on counting, so an old ID is not given out again by the next connect.
    m_Channels.clear();
    return STATUS_NOERROR;
}

long FakePassThruDevice::Connect(unsigned long deviceId, unsigned long protocolId, unsigned long flags,
                                 unsigned long baudRate, unsigned long* channelId)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // The log line has the parameters of the version's own function, without device ID and rate
    // for 02.02. Failure and logfile texts have to be written to fit that form.
    const std::string line = m_ApiVersion == 0x0202
                                 ? Format("PassThruConnect(%lu, 0x%lX)", protocolId, flags)
                                 : Format("PassThruConnect(%lu, %lu, 0x%lX, %lu)", deviceId, protocolId, flags, baudRate);
    if (const long rc = Call(line))
        return rc;
    // An 02.02 library has no open call, so there is no open device to ask for.
    if (m_ApiVersion != 0x0202 && (!m_Open || deviceId != m_DeviceId))
        return ERR_INVALID_DEVICE_ID;
    if (!channelId)
        return ERR_NULL_PARAMETER;
    if (std::find(m_Protocols.begin(), m_Protocols.end(), protocolId) == m_Protocols.end())
        return ERR_INVALID_PROTOCOL_ID;
    // A protocol can be connected once at a time. CAN and ISO15765 count as different protocols
    // here and may be open side by side.
    for (const Channel& channel : m_Channels) {
        if (channel.protocolId == protocolId)
            return ERR_CHANNEL_IN_USE;
    }
    // An 02.02 device starts CAN at the OBD-II rate.
    if (m_ApiVersion == 0x0202)
        baudRate = IsIsoTp(protocolId) || IsRawCan(protocolId) ? kDefaultCanBaudRate : 0;
    Channel channel;
    channel.id = m_NextChannelId++;
    channel.protocolId = protocolId;
    channel.flags = flags;
    channel.baudRate = baudRate;
    m_Channels.push_back(channel);
    // Remembered for the inject command, which has no channel of its own to name.
    m_LastChannelId = channel.id;
    *channelId = channel.id;
    return STATUS_NOERROR;
}

long FakePassThruDevice::Disconnect(unsigned long channelId)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (const long rc = Call(Format("PassThruDisconnect(%lu)", channelId)))
        return rc;
    for (auto it = m_Channels.begin(); it != m_Channels.end(); ++it) {
        if (it->id == channelId) {
            m_Channels.erase(it);
            return STATUS_NOERROR;
        }
    }
    return ERR_INVALID_CHANNEL_ID;
}

// Hands out what is queued, up to *count messages, and reports how many. If 4 are wanted, 2 are
// queued and the time-out is 100, both are delivered, the clock moves by 100 and the answer is
// ERR_TIMEOUT; the caller has to look at *count even then. With a time-out of 0 the same read
// answers STATUS_NOERROR.
long FakePassThruDevice::ReadMsgs(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count,
                                  unsigned long timeout)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    const unsigned long wanted = count ? *count : 0;
    if (const long rc = Call(Format("PassThruReadMsgs(%lu, %lu, %lu)", channelId, wanted, timeout))) {
        // A read that is made to fail reports no messages, so that a caller does not take its own
        // request count for the number read.
        if (count)
            *count = 0;
        return rc;
    }
    Channel* channel = FindChannel(channelId);
    if (!channel)
        return ERR_INVALID_CHANNEL_ID;
    if (!messages || !count)
        return ERR_NULL_PARAMETER;
    unsigned long read = 0;
    while (read < wanted && !channel->received.empty()) {
        messages[read++] = channel->received.front();
        channel->received.pop_front();
    }
    *count = read;
    // Also true for a request of 0 messages, which succeeds at once without moving the clock.
    if (read == wanted)
        return STATUS_NOERROR;
    if (timeout == 0)
        return read ? STATUS_NOERROR : ERR_BUFFER_EMPTY;
    // Nothing can arrive during the wait: replies are queued while a request is written, and this
    // call holds the lock. The whole time-out can therefore pass in one step.
    Wait(timeout);
    return ERR_TIMEOUT;
}

// Handles the messages one by one, each with its own log line, so that a failure rule can pick out
// a single request by its bytes. The first error ends the call, and *count then says how many went
// out before it. A count of 0 logs nothing and succeeds.
long FakePassThruDevice::WriteMsgs(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count,
                                   unsigned long timeout)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    Channel* channel = FindChannel(channelId);
    // Without a channel or usable pointers there are no messages to describe, so one shorter line
    // is logged. An unknown channel takes precedence over a null pointer.
    if (!messages || !count || !channel) {
        if (const long rc = Call(Format("PassThruWriteMsgs(%lu, %lu)", channelId, timeout)))
            return rc;
        return channel ? ERR_NULL_PARAMETER : ERR_INVALID_CHANNEL_ID;
    }
    const unsigned long total = *count;
    *count = 0;
    for (unsigned long i = 0; i < total; ++i) {
        const PASSTHRU_MSG& message = messages[i];
        if (const long rc = Call(Format("PassThruWriteMsgs(%lu, %lu) ", channelId, timeout) + Describe(message)))
            return rc;
        const bool mixed = channel->config[CAN_MIXED_FORMAT] != CAN_MIXED_FORMAT_OFF;
        if (message.DataSize > PASSTHRU_MSG_DATA_SIZE)
            return ERR_INVALID_MSG;
        // In mixed format an ISO 15765 channel also sends frames of its raw CAN protocol;
        // otherwise the message must name the channel's own.
        if (message.ProtocolID != channel->protocolId && !(mixed && message.ProtocolID == RawCanOf(channel->protocolId)))
            return ERR_MSG_PROTOCOL_ID;
        // CAN messages start with a four-byte identifier. Answer reads these bytes without
        // checking again.
        if ((IsIsoTp(message.ProtocolID) || IsRawCan(message.ProtocolID)) && message.DataSize < 4)
            return ERR_INVALID_MSG;
        if (IsIsoTp(message.ProtocolID)) {
            // A physical request needs the flow-control filter of its ECU.
            const uint32_t id = BigEndian(message.Data, 4);
            const size_t idBytes = (message.TxFlags & ISO15765_ADDR_TYPE) ? 5 : 4;
            // Functional requests are exempt. Otherwise the filter's flow bytes must equal the
            // start of the message: flow 00 00 07 E0 covers requests to 7E0. With an extended
            // address the fifth byte has to agree as well, and a filter of four bytes does not
            // cover such a request.
            bool covered = id == kFunctionalCan11Id || id == kFunctionalCan29Id;
            for (const Filter& filter : channel->filters) {
                covered = covered || (filter.type == FLOW_CONTROL_FILTER && filter.flow.size() == idBytes &&
                                      message.DataSize >= idBytes &&
                                      std::equal(filter.flow.begin(), filter.flow.end(), message.Data));
            }
            if (!covered)
                return ERR_NO_FLOW_CONTROL;
        }
        // The echo is queued before Answer runs, so a driver reads its own message ahead of the
        // replies. It goes past the filters, which would normally let just the ECUs' identifiers
        // through.
        if (m_Echo) {
            PASSTHRU_MSG echo = message;
            echo.RxStatus = TX_MSG_TYPE;
            echo.Timestamp = m_TimeMs * 1000;
            Deliver(*channel, echo, true);
        }
        Answer(*channel, message);
        *count = i + 1;
    }
    return STATUS_NOERROR;
}

// Decides whether an ECU can hear a channel at all. A CAN ECU needs the identifier length chosen
// at connect and the same bit rate, so trying the wrong one yields silence instead of an error.
// The K-line ECUs stay silent until a successful initialisation has set woken.
bool FakePassThruDevice::EcuOnChannel(const Ecu& ecu, const Channel& channel) const
{
    const unsigned long p = channel.protocolId;
    const bool can29 = (channel.flags & CAN_29BIT_ID) != 0;
    switch (ecu.bus) {
    case Bus::kCan11:
    case Bus::kCan29:
        return (IsIsoTp(p) || IsRawCan(p)) && can29 == (ecu.bus == Bus::kCan29) && channel.baudRate == ecu.baudRate;
    case Bus::kVpw: return p == J1850VPW || p == J1850VPW_PS;
    case Bus::kPwm: return p == J1850PWM || p == J1850PWM_PS;
    case Bus::kIso9141: return (p == ISO9141 || p == ISO9141_PS) && channel.woken;
    case Bus::kKwpFast:
    case Bus::kKwpSlow: return (p == ISO14230 || p == ISO14230_PS) && channel.woken;
    }
    return false;
}

// Queues the replies to one request. For each ECU on the channel it checks the address, strips the
// header to get the payload, looks up a reply and wraps it in the bus's own framing. An ECU gives
// at most one reply, and several may answer a functional request, in the order they were
// configured.
void FakePassThruDevice::Answer(Channel& channel, const PASSTHRU_MSG& request)
{
    const unsigned long protocolId = request.ProtocolID;
    const bool isoTp = IsIsoTp(protocolId);
    const bool rawCan = IsRawCan(protocolId);
    const size_t size = HeldBytes(request);
    for (Ecu& ecu : m_Ecus) {
        if (!EcuOnChannel(ecu, channel))
            continue;
        FakeBytes payload;
        if (isoTp || rawCan) {
            const uint32_t id = BigEndian(request.Data, 4);
            const bool can29 = ecu.bus == Bus::kCan29;
            const bool functional = id == (can29 ? kFunctionalCan29Id : kFunctionalCan11Id);
            // An 11-bit ECU listens 8 below its reply identifier: 7E8 is asked at 7E0. A 29-bit
            // ECU with address 10 is asked at 18DA10F1.
            const bool physical = can29 ? id == (0x18DA0000u | ecu.address << 8 | kTesterAddress) : id == ecu.address - 8;
            if (!functional && !physical)
                continue;
            // With an extended address one more byte stands between the identifier and the
            // payload.
            const size_t offset = 4 + ((request.TxFlags & ISO15765_ADDR_TYPE) ? 1 : 0);
            if (isoTp && size >= offset) {
                payload.assign(request.Data + offset, request.Data + size);
            } else if (rawCan) {
                // Single frames only: a PCI byte of 1 to 7.
                if (size < 5 || request.Data[4] == 0 || request.Data[4] > 7 || size < 5u + request.Data[4])
                    continue;
                // The PCI byte gives the length, so padding is left out: 02 01 0C 00 00 00 00 00
                // yields 01 0C. Without that cut a padded frame would match no configured request.
                payload.assign(request.Data + 5, request.Data + 5 + request.Data[4]);
            }
        } else {
            // The other buses put three header bytes in front of the payload, the target address
            // being the second.
            if (size < 3)
                continue;
            const uint8_t target = request.Data[1];
            bool functional = false;
            // The functional header depends on the bus: 61 6A for PWM, 68 6A for VPW and ISO 9141,
            // and target 33 with both top bits of the format byte set for KWP, as in C2 33 F1. Any
            // other request has to carry the ECU's own address as its target.
            if (ecu.bus == Bus::kPwm)
                functional = request.Data[0] == 0x61 && target == 0x6A;
            else if (ecu.bus == Bus::kKwpFast || ecu.bus == Bus::kKwpSlow)
                functional = (request.Data[0] & 0xC0) == 0xC0 && target == 0x33;
            else
                functional = request.Data[0] == 0x68 && target == 0x6A;
            if (!functional && target != ecu.address)
                continue;
            payload.assign(request.Data + 3, request.Data + size);
        }

        // Cycles are tried first, then fixed replies, then the standard answer to 01 00. An ECU
        // that knows no answer stays silent and sends no negative response.
        const FakeBytes* reply = nullptr;
        for (Cycle& cycle : ecu.cycles) {
            // The test for a reply already found also keeps a second cycle for the same request
            // from moving on. With two replies, next runs 0, 1, 0, so the third request gets the
            // first reply again.
            if (!reply && cycle.request == payload) {
                reply = &cycle.replies[cycle.next];
                cycle.next = (cycle.next + 1) % cycle.replies.size();
            }
        }
        for (const auto& entry : ecu.replies) {
            if (!reply && entry.first == payload) {
                reply = &entry.second;
                break;
            }
        }
        static const FakeBytes kPid00Request = {0x01, 0x00};
        static const FakeBytes kPid00Reply = {0x41, 0x00, 0xBE, 0x3F, 0xA8, 0x13};
        if (!reply && payload == kPid00Request)
            reply = &kPid00Reply;
        if (!reply)
            continue;

        PASSTHRU_MSG answer = {};
        // The reply takes the request's protocol, not the channel's, so a raw CAN request on a
        // mixed channel gets a raw CAN frame back.
        answer.ProtocolID = protocolId;
        answer.Timestamp = m_TimeMs * 1000;
        FakeBytes data;
        if (isoTp || rawCan) {
            const bool can29 = ecu.bus == Bus::kCan29;
            // For 29 bits, address 10 replies as 18DAF110, the request's target and source
            // swapped. For 11 bits the configured address is the reply identifier itself.
            const uint32_t id = can29 ? (0x18DAF100u | ecu.address) : ecu.address;
            answer.RxStatus = can29 ? CAN_29BIT_ID : 0;
            data = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
            if (rawCan) {
                // More than 7 bytes do not fit in a single frame, and multi-frame replies are not
                // simulated on raw CAN, so the ECU stays silent. A shorter one is padded to eight
                // bytes: 41 0C 1A F8 goes out as 04 41 0C 1A F8 00 00 00.
                if (reply->size() > 7)
                    continue;
                data.push_back(static_cast<uint8_t>(reply->size()));
                data.insert(data.end(), reply->begin(), reply->end());
                data.resize(4 + kCanFrameBytes, 0);
            } else {
                data.insert(data.end(), reply->begin(), reply->end());
            }
        } else {
            const uint8_t address = static_cast<uint8_t>(ecu.address);
            // Replies carry the bus's response header with the ECU as source. For KWP the format
            // byte also holds the length: four bytes from ECU 10 start with 84 F1 10.
            if (ecu.bus == Bus::kPwm)
                data = {0x41, 0x6B, address};
            else if (ecu.bus == Bus::kKwpFast || ecu.bus == Bus::kKwpSlow)
                data = {static_cast<uint8_t>(0x80 | reply->size()), kTesterAddress, address};
            else
                data = {0x48, 0x6B, address};
            data.insert(data.end(), reply->begin(), reply->end());
        }
        if (data.size() > PASSTHRU_MSG_DATA_SIZE)
            continue;
        std::memcpy(answer.Data, data.data(), data.size());
        answer.DataSize = data.size();
        // Replies go through the filters at this moment and are lost if none lets them pass. A
        // driver therefore has to start its filter before it writes the request.
        Deliver(channel, answer, false);
    }
}

void FakePassThruDevice::Deliver(Channel& channel, const PASSTHRU_MSG& message, bool pastFilters)
{
    if (pastFilters || Passes(channel, message))
        channel.received.push_back(message);
}

// Decides as an adapter does: a matching block filter wins over any pass, and without a matching
// pass or flow-control filter the message is dropped. A channel with no filters thus receives no
// replies.
bool FakePassThruDevice::Passes(const Channel& channel, const PASSTHRU_MSG& message) const
{
    auto matches = [&message](const Filter& filter) {
        // A message shorter than the mask cannot match, which also keeps the comparison within the
        // message's bytes. The pattern is as long as the mask, because StartMsgFilter refuses
        // other pairs.
        if (message.DataSize < filter.mask.size())
            return false;
        for (size_t i = 0; i < filter.mask.size(); ++i) {
            // Bits that are 0 in the mask do not count. Mask FF FF FF F8 with pattern 00 00 07 E8
            // lets the identifiers 7E8 to 7EF through.
            if ((message.Data[i] & filter.mask[i]) != (filter.pattern[i] & filter.mask[i]))
                return false;
        }
        return true;
    };
    for (const Filter& filter : channel.filters) {
        if (filter.type == BLOCK_FILTER && matches(filter))
            return false;
    }
    for (const Filter& filter : channel.filters) {
        if (filter.type != BLOCK_FILTER && matches(filter))
            return true;
    }
    return false;
}

// Checks its arguments and hands out an ID without storing the message. The ID comes from the
// filters' counter, so the next filter's number is one higher.
long FakePassThruDevice::StartPeriodicMsg(unsigned long channelId, PASSTHRU_MSG* message, unsigned long* messageId,
                                          unsigned long interval)
{
    // Nothing the driver does sends periodic messages; the entry point is
    // here because a library must have it.
    std::lock_guard<std::mutex> hold(m_Lock);
    if (const long rc = Call(Format("PassThruStartPeriodicMsg(%lu, %lu)", channelId, interval)))
        return rc;
    if (!FindChannel(channelId))
        return ERR_INVALID_CHANNEL_ID;
    if (!message || !messageId)
        return ERR_NULL_PARAMETER;
    *messageId = m_NextFilterId++;
    return STATUS_NOERROR;
}

// No periodic messages are kept, so the ID is not looked up and a known channel is enough for
// success.
long FakePassThruDevice::StopPeriodicMsg(unsigned long channelId, unsigned long messageId)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (const long rc = Call(Format("PassThruStopPeriodicMsg(%lu, %lu)", channelId, messageId)))
        return rc;
    return FindChannel(channelId) ? STATUS_NOERROR : ERR_INVALID_CHANNEL_ID;
}

// Checks in a fixed order, after logging: channel, pointers, filter type, protocol, lengths, limit
// and finally uniqueness. A request with several mistakes reports the first of these, and the
// filter is stored after the last check.
long FakePassThruDevice::StartMsgFilter(unsigned long channelId, unsigned long filterType, PASSTHRU_MSG* mask,
                                        PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl, unsigned long* filterId)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    std::string line = Format("PassThruStartMsgFilter(%lu, ", channelId) + FilterTypeName(filterType) + ")";
    if (mask && pattern) {
        line += Format(" %lu 0x%lX mask=", mask->ProtocolID, mask->TxFlags) + Hex(mask->Data, HeldBytes(*mask)) +
                " pattern=" + Hex(pattern->Data, HeldBytes(*pattern));
    }
    if (flowControl)
        line += " flow=" + Hex(flowControl->Data, HeldBytes(*flowControl));
    if (const long rc = Call(line))
        return rc;
    Channel* channel = FindChannel(channelId);
    if (!channel)
        return ERR_INVALID_CHANNEL_ID;
    if (!mask || !pattern || !filterId || (filterType == FLOW_CONTROL_FILTER && !flowControl))
        return ERR_NULL_PARAMETER;
    if (filterType != PASS_FILTER && filterType != BLOCK_FILTER && filterType != FLOW_CONTROL_FILTER)
        return ERR_FAILED;
    if (filterType == FLOW_CONTROL_FILTER && !IsIsoTp(channel->protocolId))
        return ERR_NOT_SUPPORTED;
    const bool mixed = channel->config[CAN_MIXED_FORMAT] != CAN_MIXED_FORMAT_OFF;
    if (mask->ProtocolID != channel->protocolId && !(mixed && mask->ProtocolID == RawCanOf(channel->protocolId)))
        return ERR_MSG_PROTOCOL_ID;
    // Mask, pattern and flow control must have equal lengths from 1 to 12 bytes. Passes relies on
    // this when it indexes the pattern by the mask's length.
    if (mask->DataSize == 0 || mask->DataSize > kMaxFilterBytes || pattern->DataSize != mask->DataSize ||
        (flowControl && flowControl->DataSize != mask->DataSize))
        return ERR_INVALID_MSG;
    if (channel->filters.size() >= kMaxFilters)
        return ERR_EXCEEDED_LIMIT;
    Filter filter;
    // The number is taken before the uniqueness check below, so a filter refused there still uses
    // one up.
    filter.id = m_NextFilterId++;
    filter.type = filterType;
    filter.mask.assign(mask->Data, mask->Data + mask->DataSize);
    filter.pattern.assign(pattern->Data, pattern->Data + pattern->DataSize);
    if (filterType == FLOW_CONTROL_FILTER) {
        filter.flow.assign(flowControl->Data, flowControl->Data + flowControl->DataSize);
        // Two flow-control filters may not share a pattern or a flow identifier, nor may the new
        // one send flow control to the identifier another listens for. The masks are not compared.
        for (const Filter& other : channel->filters) {
            if (other.type == FLOW_CONTROL_FILTER &&
                (other.pattern == filter.pattern || other.flow == filter.flow || other.pattern == filter.flow))
                return ERR_NOT_UNIQUE;
        }
    }
    channel->filters.push_back(filter);
    *filterId = filter.id;
    return STATUS_NOERROR;
}

long FakePassThruDevice::StopMsgFilter(unsigned long channelId, unsigned long filterId)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (const long rc = Call(Format("PassThruStopMsgFilter(%lu, %lu)", channelId, filterId)))
        return rc;
    Channel* channel = FindChannel(channelId);
    if (!channel)
        return ERR_INVALID_CHANNEL_ID;
    for (auto it = channel->filters.begin(); it != channel->filters.end(); ++it) {
        if (it->id == filterId) {
            channel->filters.erase(it);
            return STATUS_NOERROR;
        }
    }
    return ERR_INVALID_FILTER_ID;
}

// The call is logged and accepted without effect: pin and voltage are neither checked nor kept. A
// test sees them in the call log.
long FakePassThruDevice::SetProgrammingVoltage(unsigned long deviceId, unsigned long pin, unsigned long voltage)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    const std::string line = m_ApiVersion == 0x0202
                                 ? Format("PassThruSetProgrammingVoltage(%lu, %lu)", pin, voltage)
                                 : Format("PassThruSetProgrammingVoltage(%lu, %lu, %lu)", deviceId, pin, voltage);
    if (const long rc = Call(line))
        return rc;
    if (m_ApiVersion != 0x0202 && (!m_Open || deviceId != m_DeviceId))
        return ERR_INVALID_DEVICE_ID;
    return STATUS_NOERROR;
}

long FakePassThruDevice::ReadVersion(unsigned long deviceId, char* firmware, char* library, char* api)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    const std::string line =
        m_ApiVersion == 0x0202 ? std::string("PassThruReadVersion()") : Format("PassThruReadVersion(%lu)", deviceId);
    if (const long rc = Call(line))
        return rc;
    if (m_ApiVersion != 0x0202 && (!m_Open || deviceId != m_DeviceId))
        return ERR_INVALID_DEVICE_ID;
    // One missing buffer fails the call before any of the three is written.
    if (!firmware || !library || !api)
        return ERR_NULL_PARAMETER;
    // As long as configured: a text of 80 bytes leaves no terminator.
    CopyText(m_Firmware, firmware, PASSTHRU_VERSION_TEXT_SIZE);
    CopyText(m_Library, library, PASSTHRU_VERSION_TEXT_SIZE);
    CopyText(m_Api, api, PASSTHRU_VERSION_TEXT_SIZE);
    return STATUS_NOERROR;
}

// Gives the text set by the lasterror command, whatever failed before. It is logged like other
// calls, so a fail rule can make it fail as well.
long FakePassThruDevice::GetLastError(char* description)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (const long rc = Call("PassThruGetLastError()"))
        return rc;
    if (!description)
        return ERR_NULL_PARAMETER;
    CopyText(m_LastError, description, kLastErrorBytes);
    return STATUS_NOERROR;
}

// The handle means different things, so the order matters: battery voltage, TempDAQ and EEPod
// inputs are recognised by their Ioctl number first, and what remains is looked up as a channel.
long FakePassThruDevice::Ioctl(unsigned long handle, unsigned long ioctlId, void* input, void* output)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    const char* name = IoctlName(ioctlId);
    const std::string line = Format("PassThruIoctl(%lu, ", handle) + (name ? name : Format("0x%lX", ioctlId)) +
                       IoctlDetails(ioctlId, input) + ")";
    if (const long rc = Call(line))
        return rc;

    // In 02.02 there is no device ID to compare, so any handle will do for the device's own
    // Ioctls.
    const bool deviceHandle = m_ApiVersion == 0x0202 || (m_Open && handle == m_DeviceId);
    if (ioctlId == READ_VBATT) {
        if (!deviceHandle)
            return ERR_INVALID_DEVICE_ID;
        if (!output)
            return ERR_NULL_PARAMETER;
        *static_cast<unsigned long*>(output) = m_BatteryMillivolts;
        return STATUS_NOERROR;
    }
    if (ioctlId > kTempDaqIoctlBase && ioctlId <= kTempDaqIoctlBase + 6) {
        // A count word in, up to that many 32-bit readings out, and the
        // count of readings the input has.
        const auto found = m_TempDaqReadings.find(static_cast<uint32_t>(ioctlId - kTempDaqIoctlBase));
        if (!deviceHandle || found == m_TempDaqReadings.end())
            return ERR_NOT_SUPPORTED;
        if (!input || !output)
            return ERR_NULL_PARAMETER;
        uint32_t* count = static_cast<uint32_t*>(input);
        uint32_t* readings = static_cast<uint32_t*>(output);
        const std::vector<unsigned long>& values = found->second;
        // Writes no more readings than the caller has room for, but then reports how many the
        // input has: with room for 5 and 40 readings, 5 are written and the count becomes 40.
        // Callers have to limit the count themselves before they read the results.
        for (size_t i = 0; i < values.size() && i < *count; ++i)
            readings[i] = static_cast<uint32_t>(values[i]);
        *count = static_cast<uint32_t>(values.size());
        return STATUS_NOERROR;
    }
    if (ioctlId > kEepodIoctlBase && ioctlId <= kEepodIoctlBase + 4) {
        const auto found = m_EepodReadings.find(static_cast<uint32_t>(ioctlId - kEepodIoctlBase));
        // The EEPod inputs want handle 0 and work without an open device, unlike the TempDAQ ones
        // above.
        if (handle != 0 || found == m_EepodReadings.end())
            return ERR_NOT_SUPPORTED;
        if (!output)
            return ERR_NULL_PARAMETER;
        *static_cast<uint32_t*>(output) = static_cast<uint32_t>(found->second);
        return STATUS_NOERROR;
    }
    Channel* channel = FindChannel(handle);
    // A known Ioctl blames the handle, an unknown one the Ioctl number.
    if (!channel)
        return name ? ERR_INVALID_CHANNEL_ID : ERR_INVALID_IOCTL_ID;
    return IoctlChannel(*channel, ioctlId, input, output);
}

long FakePassThruDevice::IoctlChannel(Channel& channel, unsigned long ioctlId, void* input, void* output)
{
    const unsigned long p = channel.protocolId;
    switch (ioctlId) {
    case GET_CONFIG: {
        SCONFIG_LIST* list = static_cast<SCONFIG_LIST*>(input);
        if (!list || !list->ConfigPtr)
            return ERR_NULL_PARAMETER;
        for (unsigned long i = 0; i < list->NumOfParams; ++i)
            list->ConfigPtr[i].Value = channel.config[list->ConfigPtr[i].Parameter];
        return STATUS_NOERROR;
    }
    case SET_CONFIG: return SetConfig(channel, static_cast<SCONFIG_LIST*>(input));
    // Wakes the K-line ECUs. The kind of initialisation decides who responds: a fast one needs a
    // kwpfast ECU, a five-baud one a kwpslow ECU on ISO 14230 or an iso9141 ECU on ISO 9141. The
    // first such ECU gives the answer.
    case FIVE_BAUD_INIT:
    case FAST_INIT: {
        const bool kwp = p == ISO14230 || p == ISO14230_PS;
        if (!kwp && p != ISO9141 && p != ISO9141_PS)
            return ERR_NOT_SUPPORTED;
        if (!input || !output)
            return ERR_NULL_PARAMETER;
        const bool fast = ioctlId == FAST_INIT;
        const Bus wanted = fast ? Bus::kKwpFast : kwp ? Bus::kKwpSlow : Bus::kIso9141;
        const Ecu* answering = nullptr;
        for (const Ecu& ecu : m_Ecus) {
            if (ecu.bus == wanted && !answering)
                answering = &ecu;
        }
        if (fast) {
            PASSTHRU_MSG* reply = static_cast<PASSTHRU_MSG*>(output);
            // Cleared before the check, so that a failed initialisation leaves the caller an empty
            // reply.
            reply->DataSize = 0;
            if (!answering)
                return ERR_FAILED;
            // Built like the KWP replies in Answer: 83 announces the three bytes C1 EF 8F, sent to
            // the tester F1 from the ECU's address.
            const uint8_t bytes[] = {0x83, kTesterAddress, static_cast<uint8_t>(answering->address), 0xC1, 0xEF, 0x8F};
            reply->ProtocolID = p;
            reply->RxStatus = 0;
            reply->Timestamp = m_TimeMs * 1000;
            std::memcpy(reply->Data, bytes, sizeof bytes);
            reply->DataSize = sizeof bytes;
            // Besides being returned in output, the reply is queued if the channel's filters let
            // it pass, so a driver may meet it again in its next read.
            Deliver(channel, *reply, false);
        } else {
            const SBYTE_ARRAY* address = static_cast<const SBYTE_ARRAY*>(input);
            SBYTE_ARRAY* keyBytes = static_cast<SBYTE_ARRAY*>(output);
            // One address byte is required, but its value is not compared with the ECU's address.
            if (!answering || address->NumOfBytes != 1)
                return ERR_FAILED;
            // Writes up to two key bytes, fewer if the caller's array is smaller, and leaves
            // NumOfBytes as it was.
            for (unsigned long i = 0; keyBytes->BytePtr && i < keyBytes->NumOfBytes && i < 2; ++i)
                keyBytes->BytePtr[i] = 0x08;
        }
        // Set after success alone, and kept for the life of the channel: the simulated ECUs do not
        // fall asleep again. It belongs to the channel, so after a reconnect the initialisation
        // has to be repeated.
        channel.woken = true;
        return STATUS_NOERROR;
    }
    case CLEAR_RX_BUFFER: channel.received.clear(); return STATUS_NOERROR;
    case CLEAR_MSG_FILTERS: channel.filters.clear(); return STATUS_NOERROR;
    // Writes are handled at once and no periodic messages or lookup table are kept, so there is
    // nothing to clear.
    case CLEAR_TX_BUFFER:
    case CLEAR_PERIODIC_MSGS:
    case CLEAR_FUNCT_MSG_LOOKUP_TABLE: return STATUS_NOERROR;
    // The functional lookup table belongs to J1850 PWM. Its entries are not stored, though the
    // call log shows them.
    case ADD_TO_FUNCT_MSG_LOOKUP_TABLE:
    case DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE:
        if (p != J1850PWM && p != J1850PWM_PS)
            return ERR_NOT_SUPPORTED;
        return input ? STATUS_NOERROR : ERR_NULL_PARAMETER;
    default: return ERR_INVALID_IOCTL_ID;
    }
}

// Stores the parameters in list order. A refused one ends the call, and those before it stay set.
// Most are just remembered for GET_CONFIG: a new DATA_RATE, for instance, does not alter the rate
// from connecting that EcuOnChannel compares.
long FakePassThruDevice::SetConfig(Channel& channel, SCONFIG_LIST* list)
{
    if (!list || !list->ConfigPtr)
        return ERR_NULL_PARAMETER;
    for (unsigned long i = 0; i < list->NumOfParams; ++i) {
        const unsigned long parameter = list->ConfigPtr[i].Parameter;
        const unsigned long value = list->ConfigPtr[i].Value;
        // Pins can be chosen on the pin-switched protocols alone, whose numbers start at
        // J1850VPW_PS; the comparison depends on that numbering.
        if (parameter == J1962_PINS && (m_ApiVersion == 0x0202 || channel.protocolId < J1850VPW_PS))
            return ERR_NOT_SUPPORTED;
        if ((parameter == kTempDaqReadingsPerSecond || parameter == kTempDaqReadingsPerSample) &&
            m_TempDaqReadings.empty())
            return ERR_NOT_SUPPORTED;
        if (parameter == CAN_MIXED_FORMAT) {
            if (!IsIsoTp(channel.protocolId))
                return ERR_NOT_SUPPORTED;
            if (value > CAN_MIXED_FORMAT_ALL_FRAMES)
                return ERR_INVALID_IOCTL_VALUE;
            // The filters are dropped just on the change from off to on. Setting the parameter
            // again while it is on keeps them, so a driver that starts its filters after switching
            // is not affected.
            if (value != CAN_MIXED_FORMAT_OFF && channel.config[CAN_MIXED_FORMAT] == CAN_MIXED_FORMAT_OFF &&
                m_MixedFormatLosesFilters)
                channel.filters.clear();
        }
        channel.config[parameter] = value;
    }
    return STATUS_NOERROR;
}
