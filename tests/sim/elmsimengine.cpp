/*
 * Plays the command interpreter of an ELM-type adapter with no clock, port or lock of its own:
 * time and the host's line rate come in as arguments, and the caller must serialise the calls.
 * Receive gathers bytes into a line, OnCommandLine normalises it, and RunCommand picks a scripted
 * reply, an AT or ST command or a vehicle request. Replies pass through Emit into the queue m_Out,
 * where each byte carries its rate and due time. TakeDue hands out what is due, Advance does what
 * time alone triggers, and NextEventNs tells when to call again. m_BusyUntil marks the end of the
 * current answer.
 */
#include "sim/elmsimengine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

const size_t kLineCapacity = 128;     // the chip's command buffer
const size_t kReceivedCap = 1 << 20;  // raw host bytes kept for the tests
const int64_t kHoldForHostNs = 250000000;  // how long a byte at a new rate waits for the host

bool IsHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool AllHex(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), IsHex);
}

uint32_t HexValue(const std::string& s)
{
    return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
}

// Leaves out untouched on failure, so a caller that starts with an empty vector can test that
// instead of the result, as RunRequest does.
bool HexBytes(const std::string& s, std::vector<uint8_t>& out)
{
    if (!AllHex(s) || s.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(HexValue(s.substr(i, 2))));
    return true;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Rates within 3 percent of b count as equal, about what a serial receiver tolerates. 114285
// against 115200 differs by 915, and 91500 is below 345600, so they agree. A rate of 0 agrees with
// nothing.
bool RatesAgree(uint32_t a, uint32_t b)
{
    return a != 0 && b != 0 && (a > b ? a - b : b - a) * 100 <= static_cast<uint64_t>(b) * 3;
}

std::string Hex2(uint32_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", v & 0xFF);
    return text;
}

}  // namespace

// Decides what a receiver makes of a byte sent at another rate, changing it in place. Up to a
// factor of two the byte arrives garbled: 0x0D sent at 9600 and read at 19200 becomes 0x90. Beyond
// that, as with 9600 against 38400, or with a rate of 0, it is lost and the result is false.
bool ElmSimLineTransfer(uint8_t& byte, uint32_t sentRate, uint32_t receiverRate)
{
    if (RatesAgree(sentRate, receiverRate))
        return true;
    uint64_t hi = sentRate > receiverRate ? sentRate : receiverRate;
    uint64_t lo = sentRate > receiverRate ? receiverRate : sentRate;
    if (lo == 0 || hi > lo * 2)
        return false;
    // Bits sampled at the wrong width: a different byte, with the stop bit
    // usually landing in the top bit, never a line end.
    byte = static_cast<uint8_t>((byte * 7 + 0x35) | 0x80);
    return true;
}

ElmSimIdentity ElmSimIdentity::Elm327(int major, int minor, const char* suffix)
{
    ElmSimIdentity id;
    id.major = major;
    id.minor = minor;
    char text[32];
    std::snprintf(text, sizeof text, "ELM327 v%d.%d%s", major, minor, suffix);
    id.ati = text;
    return id;
}

ElmSimIdentity ElmSimIdentity::Elm32x(int chip)
{
    ElmSimIdentity id;
    id.chip = chip;
    id.major = 2;
    id.minor = 0;
    char text[32];
    std::snprintf(text, sizeof text, "ELM%d v2.0", chip);
    id.ati = text;
    id.at1 = "";
    id.powerOnRate = 9600;
    return id;
}

ElmSimIdentity ElmSimIdentity::ObdLink()
{
    ElmSimIdentity id = Elm327(1, 3, "a");
    id.brand = ElmSimBrand::ObdLink;
    id.sti = "STN1110 v4.0.1";
    id.at1 = "OBD Solutions Co";
    id.at2 = "OBDSOL-STN11";
    id.powerOnRate = 115200;
    return id;
}

// Keeps the brand that Elm327 sets up and adds an STI text. RunCommand lets STI through on the
// strength of that text and refuses the other ST commands.
ElmSimIdentity ElmSimIdentity::StnClone()
{
    ElmSimIdentity id = Elm327(1, 5);
    id.sti = "STN1110 v4.0.1";
    return id;
}

namespace {

// An ELM327-compatible chip of another maker, identifying with its own text.
ElmSimIdentity Branded(ElmSimBrand brand, int chip, const char* ati, int major, int minor)
{
    ElmSimIdentity id;
    id.brand = brand;
    id.chip = chip;
    id.ati = ati;
    id.major = major;
    id.minor = minor;
    return id;
}

}  // namespace

ElmSimIdentity ElmSimIdentity::ObdKey(int major, int minor)
{
    char text[32];
    // The extra zero is part of the format: version 1.4 reads "OBDKey 1.40".
    std::snprintf(text, sizeof text, "OBDKey %d.%d0", major, minor);
    return Branded(ElmSimBrand::ObdKey, 327, text, major, minor);
}

ElmSimIdentity ElmSimIdentity::Agv(bool model4000)
{
    // The chip number decides the command set: 323 stops at the short list in RunAt. Version 0.0
    // fails the VersionAtLeast tests, so features tied to a version are off for both models.
    return model4000 ? Branded(ElmSimBrand::Agv, 327, "AGV4000B v2.1", 0, 0)
                     : Branded(ElmSimBrand::Agv, 323, "AGV2055 v1.0", 0, 0);
}

ElmSimIdentity ElmSimIdentity::ObdPro()
{
    return Branded(ElmSimBrand::ObdPro, 327, "OBDPro USB 2.1", 0, 0);
}

ElmSimIdentity ElmSimIdentity::Cj4()
{
    return Branded(ElmSimBrand::Cj4, 327, "CJ4 WiFi 1.2", 0, 0);
}

ElmSimIdentity ElmSimIdentity::BlueDriver()
{
    return Branded(ElmSimBrand::BlueDriver, 327, "OSAPI v1.4", 1, 4);
}

ElmSimEngine::ElmSimEngine() : m_Vehicle(ElmSimVehicle::Typical())
{
    PowerOn();
}

void ElmSimEngine::SetIdentity(const ElmSimIdentity& identity)
{
    m_Identity = identity;
    PowerOn();
}

// The stored protocol is cleared before Defaults, which copies it into the current setting. Queued
// output and the half-typed line are dropped. Injected faults, scripted replies, reply delays, the
// transcript and the counters survive, so a test may set them before changing the identity.
void ElmSimEngine::PowerOn()
{
    m_Rate = m_Identity.powerOnRate;
    m_StoredProtocol = 0;
    m_StoredAuto = true;
    Defaults();
    m_State = State::kIdle;
    m_Line.clear();
    m_LastCommand.clear();
    m_Out.clear();
    m_HoldUntil = m_HoldCheck = INT64_MAX;
    m_InFree = m_OutFree = m_BusyUntil = m_HostCountedFrom = 0;
    m_Interruptible = false;
    m_NextImfdNs = INT64_MAX;
}

// Returns to the settings after a reset but keeps the stored protocol, which is what makes ATSP
// outlast ATZ and ATD. It leaves the line rate alone; Restart decides about that. A stored
// protocol of 0 means automatic, whatever m_StoredAuto says.
void ElmSimEngine::Defaults()
{
    m_Set = Settings();
    m_Set.linefeeds = m_Identity.linefeedsByDefault;
    m_ProtocolSetting = m_StoredProtocol;
    m_ProtocolAuto = m_StoredProtocol == 0 || m_StoredAuto;
    m_Active = 0;
    m_InitBypassed = false;
    m_ObservedReplyNs = -1;
    m_PassFilters.clear();
    m_RonFirst = false;
}

// Compares major first, so 2.0 passes a test for 1.3 although its minor is lower.
bool ElmSimEngine::VersionAtLeast(int major, int minor) const
{
    return m_Identity.major > major || (m_Identity.major == major && m_Identity.minor >= minor);
}

// A byte takes ten bit times on the line: start, eight data bits, stop. At 38400 baud that is
// 260416 ns. Unpaced, it takes none, and whole replies fall due at once.
int64_t ElmSimEngine::ByteNs(uint32_t rate) const
{
    if (!m_Paced || rate == 0)
        return 0;
    return static_cast<int64_t>(10) * 1000000000 / rate;
}

// Queues bytes one behind the other: a byte starts when the line is free and its text is ready,
// whichever is later, so due times never decrease along the queue for a line in use. The rate is
// stamped here, so bytes queued before a rate change still go out at the old one. Echo is exempt
// from the reply delay and from the reply byte count.
void ElmSimEngine::Emit(const std::string& bytes, int64_t readyNs, uint8_t flags, uint32_t rate)
{
    if (rate == 0)
        rate = m_Rate;
    if (!(flags & kOutEcho))
        readyNs += m_ReplyDelayNs;
    int64_t byteNs = ByteNs(rate);
    for (unsigned char c : bytes) {
        int64_t start = std::max(m_OutFree, readyNs);
        m_OutFree = start + byteNs;
        m_Out.push_back(Out{c, flags, rate, m_OutFree});
        if (!(flags & kOutEcho))
            ++m_Counters.replyBytes;
    }
}

void ElmSimEngine::InjectFault(ElmSimFault fault, int count)
{
    m_Faults[static_cast<int>(fault)] += count;
}

// The key is built as OnCommandLine builds its command, without blanks and in upper case, or the
// two would not match. The oldest script for a command is used first. A count of 1 or less serves
// once.
void ElmSimEngine::OverrideReply(const std::string& command, const std::string& reply, bool prompt, int count)
{
    std::string key;
    for (char c : command)
        if (c != ' ')
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m_Overrides.push_back(Override{key, reply, prompt, count});
}

// Stores one delay per command, and a later call replaces it; 0 removes it. A carriage return in
// the text is ignored.
void ElmSimEngine::SetReplyDelay(const std::string& command, uint32_t delayMs)
{
    std::string key;
    for (char c : command)
        if (c != ' ' && c != '\r')
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (delayMs == 0)
        m_ReplyDelays.erase(key);
    else
        m_ReplyDelays[key] = delayMs;
}

// Sends the lines of an answer, each at its own time, then an end of line and the prompt at
// promptNs. Pending faults are used up here, one of each kind per answer. Ends by setting
// m_BusyUntil, until which Receive takes the host's bytes as interruptions or ignores them.
void ElmSimEngine::EmitReply(std::vector<std::pair<std::string, int64_t>> lines, int64_t promptNs)
{
    auto take = [this](ElmSimFault f) {
        int& n = m_Faults[static_cast<int>(f)];
        if (n <= 0)
            return false;
        --n;
        return true;
    };
    if (!lines.empty()) {
        std::string& first = lines.front().first;
        // Hits the second character where there is one: "41 00" becomes "4~ 00". The fault is used
        // up even if the line is empty.
        if (take(ElmSimFault::kGarbleLine) && !first.empty())
            first[first.size() > 1 ? 1 : 0] = '~';
        // Cuts three characters from just before the middle; a line of 10 loses those at 4, 5 and
        // 6. The size test guarantees that at least two remain.
        if (take(ElmSimFault::kDropBytes) && first.size() > 4)
            first.erase(first.size() / 2 - 1, 3);
    }
    bool nul = take(ElmSimFault::kNulBytes);
    bool losePrompt = take(ElmSimFault::kLosePrompt);
    bool stall = take(ElmSimFault::kStallAfterFirstByte);
    for (auto& line : lines) {
        if (nul)
            line.first.insert(line.first.begin(), '\0');
        if (stall && line.first.size() > 1) {
            // A network adapter that sits on its reply, whatever the scheduler does.
            Emit(line.first.substr(0, 1), line.second);
            // Counted from the moment the first character has left, so the pause is a full 200 ms
            // on a paced line too. Later lines queue up behind it.
            Emit(line.first.substr(1), m_OutFree + 200000000);  // also when unpaced
            stall = false;
            continue;
        }
        Emit(line.first, line.second);
    }
    std::string tail = Eol();
    if (nul)
        tail += '\0';
    if (!losePrompt)
        tail += '>';
    Emit(tail, promptNs);
    // Set even when the prompt was withheld: the adapter is ready again, and the host merely does
    // not hear of it.
    m_BusyUntil = m_OutFree;
}

// Answers a command that does not touch the vehicle's bus. The processing time is added to the
// modelled time as well as to the due time.
void ElmSimEngine::Reply(const std::string& text, int64_t nowNs)
{
    int64_t t = nowNs + Us(m_Timing.atCommandUs);
    m_Counters.modelledNs += static_cast<uint64_t>(t - nowNs);
    EmitReply({{text + Eol(), t}}, t);
}

// Takes one byte from the host, sent at hostRate; 0 means a link without a rate. The checks run in
// order of precedence: streaming mode, a pending rate change, an answer in progress, and last the
// command line. Each earlier case swallows the byte.
void ElmSimEngine::Receive(uint8_t byte, uint32_t hostRate, int64_t nowNs)
{
    // A byte lost to a rate mismatch returns before any counter or state changes. A garbled one
    // goes on in its changed form.
    if (hostRate != 0 && !ElmSimLineTransfer(byte, hostRate, m_Rate))
        return;
    // The time at which the last bit is in. Bytes handed over together arrive one byte time apart
    // when paced, because m_InFree remembers the end of the one before.
    int64_t arrival = m_Paced ? std::max(m_InFree, nowNs) + ByteNs(m_Rate) : nowNs;
    m_InFree = arrival;
    ++m_Counters.commandBytes;
    if (m_Received.size() < kReceivedCap)
        m_Received += static_cast<char>(byte);

    if (m_State == State::kImfd) {
        if (byte == '+') {
            m_State = State::kIdle;
            m_NextImfdNs = INT64_MAX;
        }
        return;
    }
    // The minus sign switches to streaming only between commands, with an empty line and no answer
    // running. The first packet is due at once; a plus sign ends the mode.
    if (m_Identity.plxKiwi && byte == '-' && m_Line.empty() && arrival >= m_BusyUntil) {
        m_State = State::kImfd;
        m_NextImfdNs = nowNs;
        return;
    }

    // After ATBRD a carriage return within the window makes the new rate permanent. Other bytes
    // are ignored without ending the wait; a missed deadline is handled in Advance.
    if (m_State == State::kBrdWaitCr) {
        if (byte == '\r' && arrival <= m_BrdDeadline) {
            m_State = State::kIdle;
            m_BrdDeadline = INT64_MAX;
            Emit(std::string("OK") + Eol() + Eol() + ">", arrival + Us(m_Timing.atCommandUs));
            m_BusyUntil = m_OutFree;
        }
        return;
    }

    if (arrival < m_BusyUntil) {
        if (!m_Interruptible)
            return;  // still answering; the chip does not listen
        // Any byte ends an OBD request that is still waiting for answers.
        while (!m_Out.empty() && m_Out.back().dueNs > arrival && !(m_Out.back().flags & kOutEcho)) {
            // Takes back reply bytes that have not left yet, from the end of the queue, together
            // with their count. Bytes already due and echo stay.
            m_Out.pop_back();
            --m_Counters.replyBytes;
        }
        // Pulls the line's free time back as well, or STOPPED would wait behind the bytes just
        // removed.
        m_OutFree = m_Out.empty() ? arrival : std::max(arrival, m_Out.back().dueNs);
        // The interrupting byte is not kept as part of a command, and further bytes are ignored
        // until the STOPPED answer is out.
        m_Interruptible = false;
        EmitReply({{std::string("STOPPED") + Eol(), arrival}}, arrival);
        return;
    }
    m_Interruptible = false;
    // The host's own time between an answer's prompt and its next command.
    if (m_Paced && m_Line.empty() && m_BusyUntil > m_HostCountedFrom) {
        // arrival is the end of the byte, so one byte time comes off to get its start. A prompt
        // that ended at 10 ms and a first byte that started at 12 ms give 2 ms.
        const int64_t host = std::max<int64_t>(0, arrival - ByteNs(m_Rate) - m_BusyUntil);
        m_Counters.hostNs += static_cast<uint64_t>(host);
        // Remembers which answer was counted, so that a host time is added once per prompt.
        m_HostCountedFrom = m_BusyUntil;
        m_LineHostNs = host;
    }

    // Echo goes into the queue before the command runs, so it precedes the reply, and ATE0 is
    // itself still echoed.
    bool echo = m_Set.echo;
    if (byte == '\r') {
        if (echo) {
            if (m_Line.empty())
                Emit(m_Identity.echoPrefix, arrival, kOutEcho);
            Emit(Eol(), arrival, kOutEcho);
        }
        std::string line;
        // Empties m_Line before the command runs, so the next byte starts a new line whatever the
        // command does.
        line.swap(m_Line);
        if (m_Faults[static_cast<int>(ElmSimFault::kGarbleEcho)] > 0 && !line.empty())
            --m_Faults[static_cast<int>(ElmSimFault::kGarbleEcho)];
        OnCommandLine(line, arrival);
        return;
    }
    if (byte < 0x20 || byte == 0x7F) {
        // Control characters are not part of a command; a Ready-or-Not
        // device answers the 01 03 pair itself.
        if (m_Identity.readyOrNot && byte == 0x01 && m_Line.empty()) {
            m_RonFirst = true;
            return;
        }
        if (m_Identity.readyOrNot && byte == 0x03 && m_RonFirst) {
            m_RonFirst = false;
            // The length is passed because these are raw bytes, not text. No prompt follows and
            // the adapter does not become busy.
            Emit(std::string("\x01\x83\x02\x86", 4), arrival + Us(m_Timing.atCommandUs));
            return;
        }
        m_RonFirst = false;
        return;
    }
    m_RonFirst = false;
    if (echo) {
        std::string e;
        if (m_Line.empty())
            e = m_Identity.echoPrefix;
        char c = static_cast<char>(byte);
        // Flips the lowest bit of the first echoed character alone, so "A" comes back as "@". The
        // command itself is stored intact, and the fault is used up at the carriage return.
        if (m_Line.empty() && m_Faults[static_cast<int>(ElmSimFault::kGarbleEcho)] > 0)
            c = static_cast<char>(c ^ 0x01);
        e += c;
        Emit(e, arrival, kOutEcho);
    }
    // Lets the line grow to 129, one more than the buffer holds. That extra character is how
    // OnCommandLine recognises an overlong line; anything beyond is dropped.
    if (m_Line.size() <= kLineCapacity)
        m_Line += static_cast<char>(byte);
}

// Records the line as typed, then works on a form without blanks and in upper case, so "01 0c" and
// "010C" are the same command. A carriage return with nothing to repeat gets a bare prompt.
void ElmSimEngine::OnCommandLine(const std::string& raw, int64_t nowNs)
{
    m_Transcript.push_back(raw);
    if (m_LineHostNs >= 0 && m_HostTimes.size() < kHostTimesKept)
        m_HostTimes.push_back({raw, static_cast<uint32_t>(std::min<int64_t>(m_LineHostNs / 1000, UINT32_MAX))});
    m_LineHostNs = -1;
    // Refused before m_LastCommand is set, so a bare carriage return afterwards repeats the last
    // command that fitted.
    if (raw.size() > kLineCapacity) {
        Unknown(nowNs);
        return;
    }
    std::string cmd;
    for (char c : raw)
        if (c != ' ')
            cmd += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (cmd.empty()) {
        // A bare CR repeats the last command.
        if (m_LastCommand.empty()) {
            EmitReply({}, nowNs);
            return;
        }
        cmd = m_LastCommand;
    }
    m_LastCommand = cmd;
    auto delay = m_ReplyDelays.find(cmd);
    // In force just while this command runs: Emit adds it to every reply byte, and it is cleared
    // below so that later output is not late.
    m_ReplyDelayNs = delay == m_ReplyDelays.end() ? 0 : static_cast<int64_t>(delay->second) * 1000000;
    RunCommand(cmd, nowNs);
    m_ReplyDelayNs = 0;
}

// Scripted replies come first, so a test can replace the answer to any command, even ATZ. "AT" and
// "ST" cannot be taken for a request, as T is no hexadecimal digit.
void ElmSimEngine::RunCommand(const std::string& cmd, int64_t nowNs)
{
    for (auto it = m_Overrides.begin(); it != m_Overrides.end(); ++it) {
        if (it->command != cmd)
            continue;
        int64_t t = nowNs + Us(m_Timing.atCommandUs);
        std::string line = it->reply + Eol();
        // Without the prompt m_BusyUntil stays as it was, so the adapter listens at once while the
        // host still waits.
        if (it->prompt)
            EmitReply({{line, t}}, t);
        else
            Emit(line, t);
        // Erasing invalidates the iterator, which is fine because the method returns without
        // another step of the loop.
        if (--it->count <= 0)
            m_Overrides.erase(it);
        return;
    }
    if (StartsWith(cmd, "AT")) {
        if (!RunAt(cmd.substr(2), nowNs))
            Unknown(nowNs);
        return;
    }
    if (StartsWith(cmd, "ST")) {
        // A clone may know STI alone, to pass for an OBDLink.
        const bool known = IsBrand(ElmSimBrand::ObdLink) || (cmd == "STI" && !m_Identity.sti.empty());
        if (!known || !RunSt(cmd.substr(2), nowNs))
            Unknown(nowNs);
        return;
    }
    if (AllHex(cmd)) {
        RunRequest(cmd, nowNs);
        return;
    }
    Unknown(nowNs);
}

// The rate changes before the banner is queued, so after ATZ the banner goes out at the power-on
// rate, while ATWS and a reset in mid-request stay at the current one. Defaults then brings back
// the stored protocol.
void ElmSimEngine::Restart(int64_t atNs, bool keepRate)
{
    int64_t t = atNs + Us(m_Timing.resetUs);
    m_Counters.modelledNs += static_cast<uint64_t>(t - atNs);
    if (!keepRate)
        m_Rate = m_Identity.powerOnRate;
    Defaults();
    std::string banner = std::string(Eol()) + Eol() + m_Identity.ati + Eol() + Eol() + ">";
    Emit(banner, t);
    m_BusyUntil = m_OutFree;
}

// c is the command without its "AT". True means that the answer is already queued; false leaves it
// to the caller to report an unknown command. Brand, chip and version decide which commands exist,
// so the order of the tests matters: what stands before the chip test is open to every chip.
bool ElmSimEngine::RunAt(const std::string& c, int64_t t)
{
    const bool is327 = m_Identity.chip == 327;
    const bool keyOrAgv = IsBrand(ElmSimBrand::ObdKey) || IsBrand(ElmSimBrand::Agv);
    auto ok = [&] {
        Reply("OK", t);
        return true;
    };
    // "X0"/"X1" switches.
    auto onOff = [&](const char* name, bool& target) {
        size_t n = std::char_traits<char>::length(name);
        // Matches the exact length, so "E0" is a switch but "E" and "E01" are not. target changes
        // only on a match, which lets the calls be chained with ||.
        if (c.size() != n + 1 || c.compare(0, n, name) != 0 || (c[n] != '0' && c[n] != '1'))
            return false;
        target = c[n] == '1';
        return true;
    };

    if (c == "Z") {
        Restart(t, false);
        return true;
    }
    if (c == "I") {
        Reply(m_Identity.ati, t);
        return true;
    }
    if (c == "@1") {
        if (m_Identity.at1.empty())
            return false;
        Reply(m_Identity.at1, t);
        return true;
    }
    if (onOff("E", m_Set.echo) || onOff("L", m_Set.linefeeds) || onOff("H", m_Set.headers))
        return ok();
    if (StartsWith(c, "ST") && c.size() == 4 && AllHex(c.substr(2))) {
        if (keyOrAgv)
            return false;
        // Counted in steps of 4 ms, as RunRequest uses it: hexadecimal 32 is 50 steps, or 200 ms.
        m_Set.timeoutUnits = HexValue(c.substr(2));
        return ok();
    }
    if (StartsWith(c, "SH") && AllHex(c.substr(2))) {
        std::string digits = c.substr(2);
        std::vector<uint8_t> header;
        // Three digits are an 11-bit identifier. Padding makes "7E0" the bytes 00 07 E0, so a
        // header has at least three bytes, which Addressed relies on.
        if (digits.size() == 3)
            HexBytes("000" + digits, header);
        else if (digits.size() == 6 || (digits.size() == 8 && is327 && (VersionAtLeast(2, 1) || IsBrand(ElmSimBrand::ObdKey))))
            HexBytes(digits, header);
        else
            return false;
        m_Set.header = header;
        return ok();
    }
    // Accepted for the host's sake; nothing here depends on it.
    if (StartsWith(c, "SW") && c.size() == 4 && AllHex(c.substr(2)) && (is327 || m_Identity.chip == 323))
        return ok();
    if (!is327)
        return false;

    // ELM327 command set from here on.
    if (c == "WS") {
        Restart(t, true);
        return true;
    }
    if (c == "D") {
        Defaults();
        return ok();
    }
    if (c == "@2") {
        if (!VersionAtLeast(1, 3))
            return false;
        Reply(m_Identity.at2.empty() ? "?" : m_Identity.at2, t);
        return true;
    }
    if (onOff("S", m_Set.spaces) || onOff("M", m_Set.memory))
        return ok();
    if (c == "AL" || c == "NL")
        return ok();
    if (c == "AR") {
        m_PassFilters.clear();
        return ok();
    }
    if (StartsWith(c, "AT") && c.size() == 3 && c[2] >= '0' && c[2] <= '2') {
        m_Set.adaptive = c[2] - '0';
        return ok();
    }
    if (StartsWith(c, "CP") && c.size() == 4 && AllHex(c.substr(2))) {
        m_Set.canPriority = static_cast<uint8_t>(HexValue(c.substr(2)));
        return ok();
    }
    // Parsed into a local first, because the same setting has two spellings: CAF0 and CAF1, or CA0
    // and CA1 for OBDKey and AGV.
    bool caf = false;
    if (!keyOrAgv && onOff("CAF", caf)) {
        m_Set.autoFormat = caf;
        return ok();
    }
    if (keyOrAgv && onOff("CA", caf)) {
        m_Set.autoFormat = caf;
        return ok();
    }
    if (c == "PC") {
        // Forgets the connection but not the chosen protocol, so the next request connects again.
        m_Active = 0;
        m_InitBypassed = false;
        return ok();
    }
    if (StartsWith(c, "IIA") && c.size() == 5 && AllHex(c.substr(3))) {
        m_Set.isoInitAddress = static_cast<uint8_t>(HexValue(c.substr(3)));
        return ok();
    }
    if (c == "IB10" || c == "IB96") {
        m_Set.isoBaud = c == "IB10" ? 10400 : 9600;
        return ok();
    }
    if (c == "BI") {
        // Needs a chosen protocol, since there is no other hint which bus to take as connected. On
        // an ISO bus whose vehicle wants an init, requests then go unanswered.
        if (m_ProtocolSetting == 0)
            return false;
        m_Active = m_ProtocolSetting;
        m_InitBypassed = true;
        return ok();
    }
    // Protocol selection: SP h, SP Ah, SP 00 and TP h, TP Ah; AGV and OBDKey
    // spell the automatic form PA h.
    auto protocolArg = [&](const std::string& arg, int& number, bool& automatic) {
        // "6" fixes protocol 6, "A6" starts with 6 and may search on, and "0" is automatic. "00"
        // is accepted from version 1.3 on. A letter other than the leading A is refused.
        automatic = false;
        std::string digits = arg;
        if (arg == "00" && VersionAtLeast(1, 3)) {
            number = 0;
            automatic = true;
            return true;
        }
        if (!digits.empty() && digits[0] == 'A') {
            automatic = true;
            digits = digits.substr(1);
        }
        if (digits.size() != 1 || digits[0] < '0' || digits[0] > '9')
            return false;
        number = digits[0] - '0';
        if (number == 0)
            automatic = true;
        return true;
    };
    int number = 0;
    bool automatic = false;
    if (StartsWith(c, "SP") && !keyOrAgv && protocolArg(c.substr(2), number, automatic)) {
        // Written to the stored protocol too, so it survives a reset. Clearing m_Active makes the
        // next request connect anew.
        m_ProtocolSetting = m_StoredProtocol = number;
        m_ProtocolAuto = m_StoredAuto = automatic;
        m_Active = 0;
        m_InitBypassed = false;
        return ok();
    }
    // The A put in front makes protocolArg read the number as automatic, which is the one form
    // this command has.
    if (StartsWith(c, "PA") && keyOrAgv && protocolArg("A" + c.substr(2), number, automatic)) {
        m_ProtocolSetting = m_StoredProtocol = number;
        m_ProtocolAuto = m_StoredAuto = true;
        m_Active = 0;
        m_InitBypassed = false;
        if (IsBrand(ElmSimBrand::Agv)) {
            // The AGV confirms with an empty line.
            int64_t r = t + Us(m_Timing.atCommandUs);
            EmitReply({}, r);
            return true;
        }
        return ok();
    }
    if (StartsWith(c, "TP") && protocolArg(c.substr(2), number, automatic)) {
        // Unlike ATSP this leaves the stored protocol alone, so a reset undoes it, unless a
        // request has connected with memory on.
        m_ProtocolSetting = number;
        m_ProtocolAuto = automatic;
        m_Active = 0;
        m_InitBypassed = false;
        return ok();
    }
    // The connected protocol takes precedence over the chosen one, so after a search the host sees
    // what was found.
    int shown = m_Active ? m_Active : m_ProtocolSetting;
    if (c == "DP") {
        static const char* kElmNames[] = {"AUTO",
                                          "SAE J1850 PWM",
                                          "SAE J1850 VPW",
                                          "ISO 9141-2",
                                          "ISO 14230-4 (KWP 5BAUD)",
                                          "ISO 14230-4 (KWP FAST)",
                                          "ISO 15765-4 (CAN 11/500)",
                                          "ISO 15765-4 (CAN 29/500)",
                                          "ISO 15765-4 (CAN 11/250)",
                                          "ISO 15765-4 (CAN 29/250)"};
        static const char* kKeyNames[] = {"AUTO",
                                          "SAE J1850 PWM",
                                          "SAE J1850 VPW",
                                          "ISO 9141-2",
                                          "ISO 14230-4 KWP slow init",
                                          "ISO 14230-4 KWP fast init",
                                          "ISO 15765-4 CAN 11 bit ID, 500K",
                                          "ISO 15765-4 CAN 29 bit ID, 500K",
                                          "ISO 15765-4 CAN 11 bit ID, 250K",
                                          "ISO 15765-4 CAN 29 bit ID, 250K"};
        const char* const* names = IsBrand(ElmSimBrand::ObdKey) ? kKeyNames : kElmNames;
        // Numbers from 1000 up come from STP and have no entry in the tables.
        std::string text = (shown >= 0 && shown <= 9) ? names[shown] : "ST PROTOCOL";
        if (m_ProtocolAuto && shown != 0)
            text = "AUTO, " + text;
        Reply(text, t);
        return true;
    }
    if ((c == "DPN" && !IsBrand(ElmSimBrand::Agv)) || (c == "N" && IsBrand(ElmSimBrand::Agv))) {
        // A leading letter tells that the protocol was found or may change automatically: "A6" for
        // most adapters, "F6" for the AGV.
        std::string text = m_ProtocolAuto ? (IsBrand(ElmSimBrand::Agv) ? "F" : "A") : "";
        text += shown >= 0 && shown <= 9 ? static_cast<char>('0' + shown) : '?';
        Reply(text, t);
        return true;
    }
    if (c == "RV") {
        char text[16];
        std::snprintf(text, sizeof text, "%.1fV", m_Vehicle.batteryVolts);
        Reply(text, t);
        return true;
    }
    if (StartsWith(c, "BRT") && c.size() == 5 && AllHex(c.substr(3))) {
        uint32_t units = HexValue(c.substr(3));
        // Counted in steps of 5 ms, and 0 stands for 256: hexadecimal 0F gives 75 ms, 00 gives
        // 1280 ms.
        m_Timing.brdWindowUs = (units ? units : 256) * 5000;
        return ok();
    }
    if (StartsWith(c, "BRD") && (IsBrand(ElmSimBrand::Elm) || IsBrand(ElmSimBrand::ObdLink)) &&
        VersionAtLeast(1, 2)) {
        std::string digits = c.substr(3);
        if (digits.size() != 2 || !AllHex(digits) || HexValue(digits) == 0)
            return false;
        // The argument divides 4 MHz. Hexadecimal 23 is 35 and gives 114285 baud, which RatesAgree
        // accepts as 115200. Zero was refused above, so the division is defined.
        uint32_t newRate = 4000000 / HexValue(digits);
        int64_t r = t + Us(m_Timing.atCommandUs);
        m_Counters.modelledNs += static_cast<uint64_t>(r - t);
        // Queued before m_Rate changes, so the host reads this OK at the old rate.
        Emit(std::string("OK") + Eol(), r);
        // The switch, then the identification at the new rate; the CR that
        // confirms must come back within the window.
        m_BrdOldRate = m_Rate;
        m_Rate = newRate;
        std::string id = m_Identity.ati + Eol();
        // Queued byte by byte because the first and the last carry flags of their own: the first
        // waits for the host to change its rate, the last starts the time window.
        for (size_t i = 0; i < id.size(); ++i) {
            uint8_t flags = 0;
            if (i == 0)
                flags |= kOutNeedsHostRate;
            if (i + 1 == id.size())
                flags |= kOutArmsBrdWindow;
            Emit(id.substr(i, 1), m_OutFree + Us(i == 0 ? m_Timing.brdGapUs : 0), flags);
        }
        m_State = State::kBrdWaitCr;
        // No deadline yet. TakeDue sets it once the last byte of the identification has gone out,
        // so a slow line does not eat into the window.
        m_BrdDeadline = INT64_MAX;
        m_BusyUntil = m_OutFree;
        return true;
    }
    if (StartsWith(c, "SCS") && IsBrand(ElmSimBrand::ObdPro) && c.size() == 4 && c[3] >= '1' && c[3] <= '7') {
        static const uint32_t kRates[] = {0, 9600, 14400, 19200, 38400, 56600, 115200, 128000};
        // The OK is queued first and therefore leaves at the old rate.
        ok();
        m_Rate = kRates[c[3] - '0'];
        return true;
    }
    return false;
}

// c is the command without its "ST"; the result means the same as in RunAt.
bool ElmSimEngine::RunSt(const std::string& c, int64_t t)
{
    if (c == "I") {
        Reply(m_Identity.sti.empty() ? "?" : m_Identity.sti, t);
        return true;
    }
    if (StartsWith(c, "P") && c.size() > 1 && std::all_of(c.begin() + 1, c.end(), ::isdigit)) {
        // ST protocol numbers are kept apart from the ELM's by adding 1000: STP53 becomes 1053.
        // The stored protocol is not changed.
        m_ProtocolSetting = 1000 + std::atoi(c.c_str() + 1);
        m_ProtocolAuto = false;
        m_Active = 0;
        m_InitBypassed = false;
        Reply("OK", t);
        return true;
    }
    if (StartsWith(c, "IBR") && c.size() > 3 && std::all_of(c.begin() + 3, c.end(), ::isdigit)) {
        m_Set.isoBaud = static_cast<uint32_t>(std::atoi(c.c_str() + 3));
        Reply("OK", t);
        return true;
    }
    auto pair = [&](size_t prefix, std::string& first, std::string& second) {
        std::string rest = c.substr(prefix);
        size_t comma = rest.find(',');
        if (comma == std::string::npos)
            return false;
        first = rest.substr(0, comma);
        second = rest.substr(comma + 1);
        // Both halves must be hexadecimal and non-empty, so a missing pattern or mask makes the
        // command unknown.
        return AllHex(first) && AllHex(second);
    };
    std::string a, b;
    bool fap = StartsWith(c, "FAP");
    bool fafc = StartsWith(c, "FAFC");
    if ((fap || fafc) && pair(fap ? 3 : 4, a, b)) {
        std::vector<uint8_t> pattern, mask;
        if (!HexBytes(a, pattern) || !HexBytes(b, mask) || pattern.size() != mask.size())
            return false;
        // Kept twice: as bytes for PassesFilters, and below as text, a record that ATAR does not
        // clear.
        m_PassFilters.emplace_back(pattern, mask);
        m_Filters.push_back("ST" + c);
        Reply("OK", t);
        return true;
    }
    if (StartsWith(c, "CAFCP") && pair(5, a, b)) {
        m_Filters.push_back("ST" + c);
        Reply("OK", t);
        return true;
    }
    return false;
}

// A header set with ATSH wins on any bus. Otherwise the default addresses every emissions ECU
// rather than a single one, such as 7DF on 11-bit CAN.
std::vector<uint8_t> ElmSimEngine::RequestHeader(int protocol) const
{
    if (!m_Set.header.empty())
        return m_Set.header;
    if (ElmSimIsCan29(protocol))
        return {0xDB, 0x33, 0xF1};
    if (ElmSimIsCan(protocol))
        return {0x00, 0x07, 0xDF};
    switch (protocol) {
    case kElmSimJ1850Pwm:
        return {0x61, 0x6A, 0xF1};
    case kElmSimKwpSlow:
    case kElmSimKwpFast:
        return {0xC1, 0x33, 0xF1};
    default:
        return {0x68, 0x6A, 0xF1};
    }
}

// Tells whether an ECU should react to a header: one sent to all ECUs or one that names this ECU.
// h comes from RequestHeader and so has at least three bytes.
bool ElmSimEngine::Addressed(const ElmSimEcu& ecu, int protocol, const std::vector<uint8_t>& h) const
{
    if (ElmSimIsCan29(protocol)) {
        // A three-byte header lacks the top byte of the identifier, so the ATCP value supplies it:
        // 18 with DB 33 F1 gives 18DB33F1. For an ECU at address 10 the direct form is 18DA10F1.
        uint32_t id = h.size() == 4 ? (uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3])
                                    : (uint32_t(m_Set.canPriority) << 24 | uint32_t(h[0]) << 16 |
                                       uint32_t(h[1]) << 8 | h[2]);
        return id == 0x18DB33F1 || id == (0x18DA00F1u | uint32_t(ecu.address) << 8);
    }
    if (ElmSimIsCan(protocol)) {
        // An ECU answers 8 above the identifier it listens to, so 7E0 reaches the one that answers
        // as 7E8.
        uint32_t id = (uint32_t(h[h.size() - 2]) << 8 | h[h.size() - 1]) & 0x7FF;
        return id == 0x7DF || id + 8 == ecu.canId;
    }
    uint8_t target = h.size() >= 2 ? h[1] : 0;
    return target == 0x6A || target == 0x33 || target == ecu.address;
}

// The failure text depends on what differs. A vehicle on another CAN speed or kind of bus gives
// CAN ERROR; the same bus with the other identifier length merely stays silent, which reads as NO
// DATA.
bool ElmSimEngine::CanReach(int protocol, std::string& failure) const
{
    int vehicle = m_Vehicle.protocol;
    if (ElmSimIsCan(protocol)) {
        bool sameBus = ElmSimIsCan(vehicle) && ElmSimBusRate(vehicle) == ElmSimBusRate(protocol) &&
                       (protocol >= 1000) == (vehicle >= 1000);
        if (!sameBus) {
            failure = "CAN ERROR";
            return false;
        }
        if (ElmSimIsCan29(vehicle) != ElmSimIsCan29(protocol)) {
            failure = "NO DATA";
            return false;
        }
        return true;
    }
    if (protocol == vehicle)
        return true;
    failure = ElmSimIsIso(protocol) ? "BUS INIT: ...ERROR" : "NO DATA";
    return false;
}

// Tries one protocol and moves t on by the time this takes, so a search adds up its attempts.
// initOk becomes true only when an ISO init ran and succeeded; on other buses CanReach decides.
// failure is written when the attempt fails.
bool ElmSimEngine::Connect(int protocol, bool searching, int64_t& t, std::string& failure, bool& initOk)
{
    initOk = false;
    if (ElmSimIsIso(protocol) && !m_InitBypassed) {
        bool fast = protocol == kElmSimKwpFast;
        int64_t span = Us(fast ? m_Timing.fastInitUs : m_Timing.slowInitUs);
        t += span;
        m_Counters.modelledNs += static_cast<uint64_t>(span);
        // The init succeeds only for the vehicle's exact protocol and baud rate, and for a vehicle
        // that expects an init. The address matters for the slow form alone.
        bool ok = m_Vehicle.protocol == protocol && m_Vehicle.busInitNeeded && m_Set.isoBaud == m_Vehicle.isoBaud &&
                  (fast || m_Set.isoInitAddress == m_Vehicle.isoInitAddress);
        if (!ok)
            failure = "BUS INIT: ...ERROR";
        initOk = ok;
        return ok;
    }
    if (searching) {
        t += Us(m_Timing.probeUs);
        m_Counters.modelledNs += Us(m_Timing.probeUs);
    }
    return CanReach(protocol, failure);
}

std::string ElmSimEngine::Bytes(const std::vector<uint8_t>& bytes) const
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && m_Set.spaces)
            out += ' ';
        out += Hex2(bytes[i]);
    }
    return out;
}

// With ATS0 the chip's messages lose their blanks as well: "NO DATA" becomes "NODATA".
std::string ElmSimEngine::StatusText(const std::string& text) const
{
    if (m_Set.spaces)
        return text;
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

// A frame passes when one filter matches, or when there are none. The test runs on the
// identifier's bytes, highest first: two for an 11-bit identifier, four for a longer one, or the
// header on a byte bus.
bool ElmSimEngine::PassesFilters(const ElmSimFrame& frame) const
{
    if (m_PassFilters.empty())
        return true;
    std::vector<uint8_t> id = frame.header;
    if (id.empty()) {
        if (frame.canId > 0x7FF)
            id = {uint8_t(frame.canId >> 24), uint8_t(frame.canId >> 16), uint8_t(frame.canId >> 8), uint8_t(frame.canId)};
        else
            id = {uint8_t(frame.canId >> 8), uint8_t(frame.canId)};
    }
    for (const auto& f : m_PassFilters) {
        // A filter longer than the identifier cannot match; a shorter one compares the leading
        // bytes. Pattern 07E8 with mask 07F8 lets 07EA through, since EA and F8 give E8.
        if (f.first.size() > id.size())
            continue;
        bool match = true;
        for (size_t i = 0; i < f.first.size() && match; ++i)
            match = (id[i] & f.second[i]) == (f.first[i] & f.second[i]);
        if (match)
            return true;
    }
    return false;
}

// Prints a frame as one line. A frame without header bytes is a CAN frame. Messages of several
// frames with auto formatting and no headers are laid out in RunRequest instead, so the stripping
// below sees single frames.
std::string ElmSimEngine::Format(const ElmSimFrame& frame) const
{
    std::string text;
    bool can = frame.header.empty();
    if (can) {
        if (m_Set.headers) {
            char id[16];
            if (frame.canId > 0x7FF) {
                text = Bytes({uint8_t(frame.canId >> 24), uint8_t(frame.canId >> 16), uint8_t(frame.canId >> 8),
                              uint8_t(frame.canId)});
            } else {
                std::snprintf(id, sizeof id, "%03X", frame.canId);
                text = id;
            }
            if (m_Set.spaces)
                text += ' ';
            return text + Bytes(frame.payload);
        }
        if (!m_Set.autoFormat)
            return Bytes(frame.payload);
        // The first byte of a single frame holds the data length, and the rest is padding to be
        // hidden: 04 41 0C 1A F8 00 00 00 prints as 41 0C 1A F8. The limit of 7 keeps the range
        // inside a CAN frame.
        size_t length = frame.payload[0] & 0x0F;
        return Bytes(std::vector<uint8_t>(frame.payload.begin() + 1,
                                          frame.payload.begin() + 1 + std::min<size_t>(length, 7)));
    }
    std::vector<uint8_t> all;
    if (m_Set.headers)
        all = frame.header;
    all.insert(all.end(), frame.payload.begin(), frame.payload.end());
    if (m_Set.headers && frame.check >= 0)
        all.push_back(static_cast<uint8_t>(frame.check));
    text = Bytes(all);
    // Early OBDKey firmware put a byte count in front of byte-bus lines.
    if (IsBrand(ElmSimBrand::ObdKey) && !VersionAtLeast(1, 3))
        text = Hex2(static_cast<uint32_t>(all.size())) + text;
    return text;
}

// Carries out a vehicle request in four stages: check the digits, find or set up the bus, collect
// the ECUs' answers with their times, and queue the lines. t is the running clock of the model; it
// moves past the command time and any connection attempts before the request goes out.
void ElmSimEngine::RunRequest(const std::string& cmd, int64_t nowNs)
{
    ++m_Counters.requests;
    std::string digits = cmd;
    int count = -1;
    if (digits.size() % 2 != 0) {
        if (m_Identity.chip != 327 || !VersionAtLeast(1, 3) || !m_Identity.countDigit) {
            Unknown(nowNs);
            return;
        }
        // An odd last digit is the number of answers to wait for: "01001" sends 01 00 and stops
        // after one answer. A lone digit leaves no request and is refused below.
        count = static_cast<int>(HexValue(digits.substr(digits.size() - 1)));
        digits.pop_back();
    }
    std::vector<uint8_t> request;
    HexBytes(digits, request);
    if (request.empty() || request.size() > 7) {
        Unknown(nowNs);
        return;
    }

    int64_t t = nowNs + Us(m_Timing.obdCommandUs);
    m_Counters.modelledNs += static_cast<uint64_t>(t - nowNs);
    // One pending fault turns this request into a warm start: the banner comes instead of an
    // answer and the rate stays.
    if (m_Faults[static_cast<int>(ElmSimFault::kResetMidRequest)] > 0) {
        --m_Faults[static_cast<int>(ElmSimFault::kResetMidRequest)];
        Restart(t, true);
        return;
    }
    std::vector<std::pair<std::string, int64_t>> lines;
    // A scripted answer is split behind each carriage return so that it is queued line by line. It
    // is used once and bypasses the bus entirely, so no protocol becomes connected.
    if (!m_InjectedReply.empty()) {
        size_t start = 0;
        while (start < m_InjectedReply.size()) {
            size_t end = m_InjectedReply.find('\r', start);
            end = end == std::string::npos ? m_InjectedReply.size() : end + 1;
            lines.emplace_back(m_InjectedReply.substr(start, end - start), t);
            start = end;
        }
        m_InjectedReply.clear();
        EmitReply(lines, t);
        m_Interruptible = true;
        return;
    }

    // Which bus: the one connected, else the one set (or each in turn
    // when searching).
    int protocol = 0;
    const int chip = m_Identity.chip;
    if (chip == 320)
        protocol = kElmSimJ1850Pwm;
    else if (chip == 322)
        protocol = kElmSimJ1850Vpw;
    else if (chip == 323)
        protocol = ElmSimIsIso(m_Vehicle.protocol) ? m_Vehicle.protocol : kElmSimIso9141;

    // The older chips are built for one kind of bus and do not search, so a vehicle on another bus
    // ends the request here.
    if (chip != 327) {
        std::string failure;
        if (protocol != m_Vehicle.protocol) {
            lines.emplace_back(StatusText(chip == 323 ? "UNABLE TO CONNECT" : "NO DATA") + Eol(), t);
            EmitReply(lines, t);
            m_Interruptible = true;
            return;
        }
        m_Active = protocol;
    } else if (m_Active) {
        protocol = m_Active;
    } else {
        bool searching = m_ProtocolAuto || m_ProtocolSetting == 0;
        std::vector<int> candidates;
        // The chosen protocol is tried first, then the others in order: with ATSPA6 that is 6, 1,
        // 2, 3, 4, 5, 7, 8, 9. A fixed protocol is the single candidate.
        if (m_ProtocolSetting != 0)
            candidates.push_back(m_ProtocolSetting);
        if (searching)
            for (int p = 1; p <= 9; ++p)
                if (p != m_ProtocolSetting)
                    candidates.push_back(p);
        // Sent without an end of line, as the search is still running; the line is closed when it
        // ends.
        if (searching)
            lines.emplace_back("SEARCHING...", t);
        std::string failure;
        for (int candidate : candidates) {
            if (m_Vehicle.err94Protocols.count(candidate)) {
                t += Us(m_Timing.probeUs);
                if (searching)
                    lines.emplace_back(Eol(), t);
                lines.emplace_back(std::string("ERR94") + Eol(), t);
                // This error also resets the settings. m_Interruptible stays off, so bytes sent
                // before the prompt are ignored.
                Defaults();
                EmitReply(lines, t);
                return;
            }
            bool iso = ElmSimIsIso(candidate) && !m_InitBypassed;
            int64_t begin = t;
            bool initOk = false;
            bool reached = Connect(candidate, searching, t, failure, initOk);
            if (iso && !searching) {
                // The init is shown as it runs: "BUS INIT: " and a dot a
                // third of the way each.
                lines.emplace_back(StatusText("BUS INIT: "), begin);
                // The dots fall after a quarter, a half and three quarters of the init: over 2000
                // ms, at 500, 1000 and 1500 ms.
                for (int k = 1; k <= 3; ++k)
                    lines.emplace_back(".", begin + (t - begin) * k / 4);
                lines.emplace_back(std::string(initOk ? "OK" : "ERROR") + Eol(), t);
            }
            if (reached) {
                protocol = candidate;
                break;
            }
        }
        if (searching)
            lines.emplace_back(Eol(), t);
        // Nothing was reached. For a fixed ISO protocol the init line has already ended in ERROR,
        // so no second message follows.
        if (protocol == 0) {
            if (searching)
                lines.emplace_back(StatusText("UNABLE TO CONNECT") + Eol(), t);
            else if (!ElmSimIsIso(m_ProtocolSetting) || m_InitBypassed)
                lines.emplace_back(StatusText(failure) + Eol(), t);
            EmitReply(lines, t);
            m_Interruptible = true;
            return;
        }
        m_Active = protocol;
        // The protocol found becomes the setting, while m_ProtocolAuto stays set, so ATDP still
        // shows AUTO and a later reconnection may search again.
        if (searching)
            m_ProtocolSetting = protocol;
        // With ATM1 the connection outlasts a reset, because Defaults reads these two.
        if (m_Set.memory) {
            m_StoredProtocol = m_ProtocolSetting;
            m_StoredAuto = m_ProtocolAuto;
        }
    }

    // The answers, in the order they come off the bus.
    struct Message {
        int64_t at;
        std::vector<std::string> texts;
    };
    std::vector<Message> messages;
    bool can = ElmSimIsCan(protocol);
    std::vector<uint8_t> header = RequestHeader(protocol);
    // ATBI claimed a connection that the vehicle never agreed to, so its ECUs stay silent and the
    // request ends in NO DATA.
    bool silentBus = ElmSimIsIso(protocol) && m_InitBypassed && m_Vehicle.busInitNeeded;
    uint32_t busRate = ElmSimBusRate(protocol);
    for (ElmSimEcu& ecu : m_Vehicle.ecus) {
        if (silentBus || !Addressed(ecu, protocol, header))
            continue;
        // Each ECU runs its own clock from the request on, so the answers of several ECUs may
        // overlap and are sorted afterwards.
        int64_t at = t + Us(ecu.replyDelayUs);
        for (const auto& data : ecu.Answer(request, can, nowNs)) {
            std::vector<ElmSimFrame> frames = ElmSimFrameMessage(protocol, ecu, data);
            if (frames.empty() || !PassesFilters(frames[0]))
                continue;
            Message m{at, {}};
            bool multi = frames.size() > 1;
            if (multi && !m_Set.autoFormat)
                frames.resize(1);  // no flow control is sent without auto formatting
            if (multi && m_Set.autoFormat && !m_Set.headers) {
                char length[8];
                std::snprintf(length, sizeof length, "%03X", static_cast<unsigned>(data.size()));
                // The layout for long messages: a line with the length, then numbered parts. 20
                // bytes print as 014 and then parts 0, 1 and 2 with 6, 7 and 7 bytes.
                m.texts.push_back(length);
                size_t left = data.size();
                for (size_t i = 0; i < frames.size(); ++i) {
                    // The first frame spends two bytes on type and length, the later ones one on
                    // their sequence number. left keeps the padding of the last frame out of the
                    // text.
                    size_t skip = i == 0 ? 2 : 1;
                    size_t n = std::min(left, frames[i].payload.size() - skip);
                    left -= n;
                    std::vector<uint8_t> part(frames[i].payload.begin() + skip, frames[i].payload.begin() + skip + n);
                    m.texts.push_back(std::string(1, "0123456789ABCDEF"[i & 0x0F]) + (m_Set.spaces ? ": " : ":") +
                                      Bytes(part));
                }
            } else {
                for (const auto& f : frames)
                    m.texts.push_back(Format(f));
            }
            // Time on the bus in microseconds. A CAN frame counts as 130 or 155 bits, so 260 or
            // 310 at 500 kbit/s. A byte bus carries four bytes more than the data at ten bits
            // each: 6 data bytes at 10400 baud take 9615.
            int64_t frameNs = can ? Us(static_cast<uint32_t>((ElmSimIsCan29(protocol) ? 155000000ULL : 130000000ULL) /
                                                              (busRate ? busRate : 500000)))
                                  : Us(static_cast<uint32_t>((data.size() + 4) * 10ULL * 1000000 / (busRate ? busRate : 10400)));
            // A long message adds one gap for each frame after the first. Its text appears when
            // the last frame is in.
            at += frameNs + (frames.size() > 1 ? Us(m_Timing.consecutiveGapUs) * static_cast<int64_t>(frames.size() - 1) : 0);
            m.at = at;
            messages.push_back(m);
        }
    }
    // Stable, so answers that arrive at the same moment keep the order of the ECUs. The count is
    // applied afterwards and therefore keeps the earliest ones.
    std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.at < b.at; });
    if (count > 0 && static_cast<int>(messages.size()) > count)
        messages.resize(static_cast<size_t>(count));

    int64_t st = Us(m_Set.timeoutUnits * 4000);
    int64_t end;
    if (messages.empty()) {
        // Silence is known only once the full ATST time has passed, so message and prompt both
        // come at its end.
        end = t + st;
        lines.emplace_back(StatusText("NO DATA") + Eol(), end);
    } else {
        // The longest silence seen, either before the first answer or between two of them, is what
        // adaptive timing has to allow for next time.
        int64_t longest = messages.front().at - t;
        for (size_t i = 1; i < messages.size(); ++i)
            longest = std::max(longest, messages[i].at - messages[i - 1].at);
        for (const auto& m : messages)
            for (const auto& text : m.texts)
                lines.emplace_back(text + Eol(), m.at);
        end = messages.back().at;
        if (count <= 0 || static_cast<int>(messages.size()) < count) {
            // Without a count the adapter waits for more answers: the full
            // ATST time, or what adaptive timing has learnt.
            int64_t wait = st;
            // With 10 ms learnt, ATAT1 waits 24 ms and ATAT2 14 ms, and the ATST time remains the
            // upper limit. Before a first answer nothing is learnt and the full time applies.
            if (m_Set.adaptive != 0 && m_ObservedReplyNs >= 0)
                wait = std::min(st, m_Set.adaptive == 1 ? 2 * m_ObservedReplyNs + Us(4000) : m_ObservedReplyNs + Us(4000));
            end += wait;
        }
        // Updated after the wait was worked out, so this request still used what earlier ones had
        // taught.
        m_ObservedReplyNs = longest;
    }
    m_Counters.modelledNs += static_cast<uint64_t>(end - t);
    EmitReply(lines, end);
    // Lets Receive cut the answer short with STOPPED while it is still going out or the adapter is
    // waiting for more.
    m_Interruptible = true;
}

// Does what falls due without a byte from the host: the next streamed packet, or giving up on a
// rate change.
void ElmSimEngine::Advance(int64_t nowNs)
{
    if (m_State == State::kImfd && nowNs >= m_NextImfdNs) {
        const std::vector<uint8_t> packet = m_Identity.imfdSource ? m_Identity.imfdSource() : m_Identity.imfdPacket;
        Emit(std::string(packet.begin(), packet.end()), nowNs);
        // Counted from now rather than from the planned time, so a late call is not followed by a
        // burst of packets.
        m_NextImfdNs = nowNs + static_cast<int64_t>(m_Timing.imfdPeriodUs) * 1000;
    }
    if (m_State == State::kBrdWaitCr && nowNs > m_BrdDeadline) {
        // No confirmation: back to the old rate, and a prompt there.
        m_State = State::kIdle;
        m_BrdDeadline = INT64_MAX;
        // Set before the prompt is queued, so that the prompt goes out at the rate the host is
        // expected to have returned to.
        m_Rate = m_BrdOldRate;
        Emit(std::string(Eol()) + ">", nowNs);
        m_BusyUntil = m_OutFree;
    }
}

// Hands over the bytes due by now as the host hears them at its own rate: intact, garbled or
// missing. hostRate 0 means a link where rates do not matter.
void ElmSimEngine::TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out)
{
    while (!m_Out.empty() && m_Out.front().dueNs <= nowNs) {
        Out o = m_Out.front();
        if ((o.flags & kOutNeedsHostRate) && hostRate != 0 && !RatesAgree(o.rate, hostRate)) {
            // The first byte after a rate change waits up to 250 ms for the host to follow, with a
            // new look each millisecond, and holds back the bytes behind it. After that it goes
            // out regardless.
            if (m_HoldUntil == INT64_MAX)
                m_HoldUntil = nowNs + kHoldForHostNs;
            if (nowNs < m_HoldUntil) {
                m_HoldCheck = nowNs + 1000000;
                return;
            }
        }
        m_HoldUntil = m_HoldCheck = INT64_MAX;
        m_Out.pop_front();
        uint8_t byte = o.byte;
        if (hostRate == 0 || ElmSimLineTransfer(byte, o.rate, hostRate))
            out.push_back(byte);
        // The confirmation window opens when the last byte is handed over, even if the host could
        // not read it.
        if (o.flags & kOutArmsBrdWindow)
            m_BrdDeadline = nowNs + static_cast<int64_t>(m_Timing.brdWindowUs) * 1000;
    }
}

// The time by which the caller must come back, or INT64_MAX when nothing is pending. While a byte
// is held, the next look counts, since its due time has already passed and would make the caller
// spin.
int64_t ElmSimEngine::NextEventNs() const
{
    int64_t next = INT64_MAX;
    if (!m_Out.empty())
        next = m_HoldUntil != INT64_MAX ? m_HoldCheck : m_Out.front().dueNs;
    // One nanosecond past the deadline, because Advance gives up only after it; a carriage return
    // exactly on it still counts.
    if (m_State == State::kBrdWaitCr && m_BrdDeadline != INT64_MAX)
        next = std::min(next, m_BrdDeadline + 1);
    if (m_State == State::kImfd)
        next = std::min(next, m_NextImfdNs);
    return next;
}
