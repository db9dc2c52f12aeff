#pragma once
// The adapter of the ELM simulator: an ELM32x-type chip (or one of its
// compatible brands) on a serial line, with the vehicle behind it. It is fed
// host bytes with their arrival times and hands out its own bytes, each with
// the time its last bit leaves the line, so that a transport can replay them
// on an absolute schedule. Times are nanoseconds on one monotonic clock. No
// locking: ElmSimulator serialises every call.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/elmsimvehicle.h"

enum class ElmSimBrand { Elm, Agv, ObdPro, ObdKey, ObdLink, Cj4, BlueDriver };

// Who the adapter says it is and which commands it knows.
struct ElmSimIdentity {
    int chip = 327;  // 320, 322, 323 or 327
    ElmSimBrand brand = ElmSimBrand::Elm;
    int major = 1, minor = 5;  // gates the version-dependent commands
    std::string ati = "ELM327 v1.5";
    std::string sti;  // empty: STI is unknown ("?"); the other ST commands need brand ObdLink
    std::string at1 = "OBDII to RS232 Interpreter";
    std::string at2;  // empty: "?"
    bool readyOrNot = false;  // answers 01 03 with 01 83 ..
    // The response-count digit of v1.3 and later; clones claiming a version
    // do not always have it.
    bool countDigit = true;
    uint32_t powerOnRate = 38400;
    bool linefeedsByDefault = true;
    std::string echoPrefix;  // sent before every echo (some network adapters)
    // A PLX Kiwi WiFi: a "-" at the start of a line switches it to iMFD mode,
    // in which it streams imfdPacket (start byte, 5-byte sensor records,
    // stop byte) and ignores everything but "+", which switches back to OBD
    // mode. Both switch bytes are taken silently.
    bool plxKiwi = false;
    std::vector<uint8_t> imfdPacket = {0x80, 0x00, 0x00, 0x00, 0x04, 0x23, 0x40};
    // Where the packets come from when set (a PlxSensorChain's NextPacket),
    // in place of imfdPacket; called on the simulator's thread.
    std::function<std::vector<uint8_t>()> imfdSource;

    static ElmSimIdentity Elm327(int major, int minor, const char* suffix = "");
    static ElmSimIdentity Elm32x(int chip);  // ELM320, ELM322, ELM323 v2.0
    static ElmSimIdentity ObdLink();         // STN1110 with an ELM327 v1.3a core
    // A clone that answers STI with an STN identity it borrowed and "?" to
    // every other ST command: an ELM327 v1.5 underneath.
    static ElmSimIdentity StnClone();
    static ElmSimIdentity ObdKey(int major, int minor);
    static ElmSimIdentity Agv(bool model4000);
    static ElmSimIdentity ObdPro();
    static ElmSimIdentity Cj4();
    static ElmSimIdentity BlueDriver();
};

// Modelled durations, used only while pacing is on; with pacing off every
// reply is due at once (the bytes still keep their order).
struct ElmSimTiming {
    uint32_t atCommandUs = 600;       // from a command's CR to its reply
    uint32_t obdCommandUs = 1200;     // from a request's CR to its bus frame
    uint32_t resetUs = 500000;        // ATZ, ATWS and the power-on reset
    uint32_t slowInitUs = 2600000;    // 5-baud init (ISO 9141, ISO 14230 slow)
    uint32_t fastInitUs = 300000;     // ISO 14230 fast init
    uint32_t probeUs = 60000;         // one CAN or J1850 protocol tried by the search
    uint32_t consecutiveGapUs = 800;  // between consecutive CAN frames
    uint32_t brdGapUs = 1000;         // after ATBRD's "OK", before the ID at the new rate
    // How long ATBRD waits for the confirming CR (ATBRT changes it). Real
    // time, paced or not: it is the host's reaction that is measured.
    uint32_t brdWindowUs = 75000;
    // Between two iMFD packets; real time, paced or not.
    uint32_t imfdPeriodUs = 50000;
};

// One-shot faults; each applies to the next count replies (echoes for
// kGarbleEcho, requests for kResetMidRequest).
enum class ElmSimFault {
    kGarbleEcho,       // one echoed character changes on the line
    kGarbleLine,       // the reply's first line gets a foreign character
    kDropBytes,        // three bytes vanish from the middle of the reply's first line
    kLosePrompt,       // the reply ends without ">"
    kNulBytes,         // a NUL byte before every reply line and the prompt
    kResetMidRequest,  // the adapter restarts (keeping its line rate) instead of answering a request
    kStallAfterFirstByte,  // the reply's first line pauses 200 ms after its first byte, paced or not
};

struct ElmSimCounters {
    uint64_t commandBytes = 0;  // host bytes taken, CRs included
    uint64_t replyBytes = 0;    // adapter bytes other than echoes
    uint64_t requests = 0;      // OBD requests answered (any outcome)
    uint64_t modelledNs = 0;    // adapter and ECU time modelled (paced runs)
    uint64_t hostNs = 0;        // the adapter at its prompt until the next command began (paced runs)
};

// One command and the host's time before it (paced runs): from the prompt
// that ended the answer before to the command's first byte.
struct ElmSimHostTime {
    std::string command;
    uint32_t hostUs;
};

class ElmSimEngine {
public:
    enum : uint8_t {
        kOutEcho = 1,
        kOutNeedsHostRate = 2,  // the transport may hold it until the host switched rates
        kOutArmsBrdWindow = 4,  // its departure starts the ATBRD confirmation window
    };
    struct Out {
        uint8_t byte;
        uint8_t flags;
        uint32_t rate;  // line rate it is sent at
        int64_t dueNs;  // when its last bit has left
    };

    ElmSimEngine();

    void SetIdentity(const ElmSimIdentity& identity);  // and powers on
    const ElmSimIdentity& GetIdentity() const { return m_Identity; }
    ElmSimVehicle& Vehicle() { return m_Vehicle; }
    void SetTiming(const ElmSimTiming& timing) { m_Timing = timing; }
    void SetPaced(bool paced) { m_Paced = paced; }
    bool IsPaced() const { return m_Paced; }
    // Power-on state: defaults and the power-on rate; nothing is printed.
    void PowerOn();

    // One byte from the host at hostRate (0: a link without a rate). The
    // adapter sees it garbled or not at all when the rates differ.
    void Receive(uint8_t byte, uint32_t hostRate, int64_t nowNs);
    // Runs the timers due at nowNs.
    void Advance(int64_t nowNs);
    // Moves the bytes due at nowNs into out. A byte flagged
    // kOutNeedsHostRate waits (up to a grace period) while the host line
    // is at another rate; bytes sent at a rate the host does not use arrive
    // garbled or not at all.
    void TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out);
    // The next time something is due; INT64_MAX when nothing is.
    int64_t NextEventNs() const;
    // The adapter's line rate (what its UART runs at now).
    uint32_t GetLineRate() const { return m_Rate; }

    void InjectFault(ElmSimFault fault, int count);
    // The next OBD request is answered with these bytes (lines with their
    // CRs, no prompt) in place of the vehicle's answer.
    void InjectReply(const std::string& text) { m_InjectedReply = text; }
    // The next count times a command line reads command (compared as the
    // chip compares: upper case, spaces dropped), the adapter answers the
    // one line reply in place of running it, with the prompt after it
    // unless prompt is false. Any command: AT, ST or an OBD request.
    void OverrideReply(const std::string& command, const std::string& reply, bool prompt = true, int count = 1);
    // Every later time command (compared as the chip compares) runs, its
    // reply comes delayMs later than it would (the echo does not wait), in
    // real time, paced or not: a slow Bluetooth or Wi-Fi link, or a chip
    // still busy after a protocol search. 0 removes the delay.
    void SetReplyDelay(const std::string& command, uint32_t delayMs);
    bool IsImfdMode() const { return m_State == State::kImfd; }

    const std::vector<std::string>& Transcript() const { return m_Transcript; }
    void ClearTranscript() { m_Transcript.clear(); }
    const std::string& ReceivedBytes() const { return m_Received; }
    ElmSimCounters& Counters() { return m_Counters; }
    // The host's time before each command since the counters were reset
    // (paced runs; the first kHostTimesKept).
    const std::vector<ElmSimHostTime>& HostTimes() const { return m_HostTimes; }
    // Counting starts over; the wait after an answer that ended before now
    // is not the next count's (the host may have paused on purpose).
    void ResetCounters()
    {
        m_Counters = ElmSimCounters();
        m_HostCountedFrom = m_BusyUntil;
        m_HostTimes.clear();
        m_LineHostNs = -1;
    }

    // OBDLink filters set with STFAP/STFAFC and flow-control pairs, as typed.
    const std::vector<std::string>& Filters() const { return m_Filters; }

private:
    enum class State { kIdle, kBrdWaitCr, kImfd };
    struct Override {
        std::string command;
        std::string reply;
        bool prompt;
        int count;
    };

    struct Settings {
        bool echo = true;
        bool linefeeds = true;
        bool headers = false;
        bool spaces = true;
        bool autoFormat = true;
        bool memory = true;
        int adaptive = 1;
        uint32_t timeoutUnits = 0x32;  // ATST, 4 ms each
        uint32_t brdWindowUnits = 15;  // ATBRT, 5 ms each
        std::vector<uint8_t> header;   // ATSH bytes; empty: the protocol's default
        uint8_t canPriority = 0x18;
        uint8_t isoInitAddress = 0x33;
        uint32_t isoBaud = 10400;
    };

    // Settings and protocol state back to defaults (ATD, ATWS, ATZ).
    void Defaults();
    int64_t Us(uint32_t us) const { return m_Paced ? static_cast<int64_t>(us) * 1000 : 0; }
    int64_t ByteNs(uint32_t rate) const;
    const char* Eol() const { return m_Set.linefeeds ? "\r\n" : "\r"; }

    void Emit(const std::string& bytes, int64_t readyNs, uint8_t flags = 0, uint32_t rate = 0);
    // A reply: lines (each already ended) then the blank line and prompt,
    // with the one-shot faults applied.
    void EmitReply(std::vector<std::pair<std::string, int64_t>> lines, int64_t promptNs);
    void EndLine(const std::string& text, int64_t readyNs);

    void OnCommandLine(const std::string& raw, int64_t nowNs);
    void RunCommand(const std::string& raw, int64_t nowNs);
    bool RunAt(const std::string& cmd, int64_t nowNs);
    bool RunSt(const std::string& cmd, int64_t nowNs);
    void RunRequest(const std::string& cmd, int64_t nowNs);
    void Restart(int64_t atNs, bool keepRate);
    void Reply(const std::string& text, int64_t nowNs);  // one line after an AT command
    void Unknown(int64_t nowNs) { Reply("?", nowNs); }

    // Tries to reach the vehicle on a protocol; appends the status text the
    // adapter prints when that fails. Returns the time the attempt ends.
    bool Connect(int protocol, bool searching, int64_t& t, std::string& failure, bool& initOk);
    bool CanReach(int protocol, std::string& failure) const;
    std::string Bytes(const std::vector<uint8_t>& bytes) const;
    std::string Format(const ElmSimFrame& frame) const;
    std::string StatusText(const std::string& text) const;
    bool PassesFilters(const ElmSimFrame& frame) const;
    std::vector<uint8_t> RequestHeader(int protocol) const;
    bool Addressed(const ElmSimEcu& ecu, int protocol, const std::vector<uint8_t>& header) const;
    bool IsBrand(ElmSimBrand b) const { return m_Identity.brand == b; }
    bool VersionAtLeast(int major, int minor) const;

    ElmSimIdentity m_Identity;
    ElmSimVehicle m_Vehicle;
    ElmSimTiming m_Timing;
    bool m_Paced = false;
    Settings m_Set;

    State m_State = State::kIdle;
    uint32_t m_Rate = 38400;
    uint32_t m_BrdOldRate = 0;
    int64_t m_BrdDeadline = INT64_MAX;
    std::string m_Line;  // command being received
    std::string m_LastCommand;
    bool m_RonFirst = false;  // a 0x01 came as the first byte of a line

    int m_ProtocolSetting = 0;  // 0 auto, else the number set or tried
    bool m_ProtocolAuto = true;
    int m_StoredProtocol = 0;  // memory, survives resets
    bool m_StoredAuto = true;
    int m_Active = 0;          // connected protocol; 0 none
    bool m_InitBypassed = false;
    int64_t m_ObservedReplyNs = -1;  // adaptive timing's last measured answer

    std::vector<std::string> m_Filters;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> m_PassFilters;

    int64_t m_InFree = 0;   // when the last host byte finished arriving
    int64_t m_OutFree = 0;  // when the adapter's line is free
    int64_t m_BusyUntil = 0;
    int64_t m_HostCountedFrom = 0;  // the end of the last answer hostNs counted from
    bool m_Interruptible = false;
    std::deque<Out> m_Out;
    int64_t m_HoldUntil = INT64_MAX;  // a byte at a new rate waits for the host until then
    int64_t m_HoldCheck = INT64_MAX;  // when to look at the host's rate again

    int m_Faults[7] = {0, 0, 0, 0, 0, 0, 0};
    std::string m_InjectedReply;
    std::vector<Override> m_Overrides;
    std::map<std::string, uint32_t> m_ReplyDelays;
    int64_t m_ReplyDelayNs = 0;  // of the command running now
    int64_t m_NextImfdNs = INT64_MAX;

    std::vector<std::string> m_Transcript;
    std::string m_Received;
    ElmSimCounters m_Counters;
    enum : size_t { kHostTimesKept = 1000000 };
    std::vector<ElmSimHostTime> m_HostTimes;
    int64_t m_LineHostNs = -1;  // the host time counted at the line's first byte
};

// How a byte sent at one rate reaches a receiver at another: unchanged when
// the rates agree within 3 %, garbled (never a CR) within a factor of two,
// lost beyond. Returns false when lost.
bool ElmSimLineTransfer(uint8_t& byte, uint32_t sentRate, uint32_t receiverRate);
