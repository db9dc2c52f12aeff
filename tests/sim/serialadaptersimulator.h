#pragma once
// The base of the simulated adapters that answer requests on a serial line
// (AVT, Ozen, Autotap): served on the master side of a pseudo-terminal by a
// SimPortServer, the adapter hears the host and answers only while the
// host's side of the line runs at the adapter's own rate; at any other rate
// what either side sends is noise to the other, so the adapter hears nothing
// and says nothing. The adapter's rate may move (a command that switches
// it takes effect after its own reply).
//
// A subclass parses what the host sends and queues replies; the base keeps
// the transcript of commands, the line, the common faults and the vehicle
// behind the adapter (an ElmSimVehicle: its ECUs, their answers and the bus
// framing). Replies are due at once unless a delay is given. Every public
// call is thread-safe.

#include "sim/auxstreamsimulator.h"
#include "sim/devicelinksimulator.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/elmsimvehicle.h"
#include "sim/ptypair.h"
#include "sim/simportserver.h"

// Faults every simulated adapter knows, each for a number of its next
// replies.
enum class SerialSimFault {
    kSilence,  // the reply is not sent
    kGarbage,  // stray bytes come first (never a start or an acknowledgement byte)
    kCut,      // only the first half of the reply is sent
    kCount
};

class SerialAdapterSimulator {
public:
    explicit SerialAdapterSimulator(uint32_t deviceRate);
    virtual ~SerialAdapterSimulator();
    SerialAdapterSimulator(const SerialAdapterSimulator&) = delete;
    SerialAdapterSimulator& operator=(const SerialAdapterSimulator&) = delete;

    // Serves the master side of the pair (not owned; it must outlive the
    // serving).
    bool ServePty(PtyPair* pty);
    // Ends the serving; the adapter keeps its state.
    void Stop();
    // The adapter is unplugged: both ends of the pseudo-terminal close.
    void Vanish();

    uint32_t GetDeviceRate();
    // The host's line rate when the adapter last heard or spoke.
    uint32_t GetHostRate();
    // A silent adapter neither hears nor answers until it speaks again.
    void SetSilent(bool silent);
    void InjectFault(SerialSimFault fault, int count = 1);
    // The adapter's next reply is these bytes instead (the faults still
    // apply); several calls replace as many replies in turn.
    void OverrideNextReply(const std::vector<uint8_t>& bytes);
    void ConfigureVehicle(const std::function<void(ElmSimVehicle&)>& change);
    // Bytes the adapter sends unasked, now (at its rate, with the faults;
    // no reply is overridden by them).
    void SendUnsolicited(const std::vector<uint8_t>& bytes);
    // Bytes the line carries unasked every everyMs, count times from now
    // (the first at once; no faults apply): traffic the adapter relays from
    // a busy bus, or a garbled line. Replies go out between them.
    void KeepSending(const std::vector<uint8_t>& bytes, uint32_t everyMs, int count);
    // How many of those are still to come.
    int GetKeepSendingLeft();

    // Every command the adapter heard, in hexadecimal ("D0", "E1 33").
    std::vector<std::string> GetTranscript();
    void ClearTranscript();
    // Waits until the transcript holds count commands.
    bool WaitForTranscript(size_t count, uint32_t timeoutMs);
    // Bytes heard at the wrong rate (and so dropped).
    uint64_t GetMisheardByteCount();
    // What the line carried and the adapter's own time (its reply delays
    // and what a subclass adds) since the last reset.
    SimLineCounters GetLineCounters() { return m_Server.GetCounters(); }
    void ResetLineCounters() { m_Server.ResetCounters(); }

protected:
    // Bytes the host sent at the adapter's rate; with m_Mutex held.
    virtual void OnBytes(const uint8_t* bytes, size_t count, int64_t nowNs) = 0;
    // A subclass that waits for something (the end of a request) says when
    // and is called then; with m_Mutex held.
    virtual int64_t NextWakeNs() { return INT64_MAX; }
    virtual void OnWake(int64_t nowNs) { (void)nowNs; }

    // Queues a reply after delayMs, with the common faults that are due;
    // rateAfter (not 0): the adapter's rate once the reply is out. With
    // m_Mutex held.
    void Reply(std::vector<uint8_t> bytes, int64_t nowNs, uint32_t delayMs = 0, uint32_t rateAfter = 0);
    void Record(const std::vector<uint8_t>& command);
    uint32_t GetDeviceRateLocked() const { return m_DeviceRate; }
    // The messages the vehicle's ECUs send for a request, each framed for
    // the vehicle's bus; addressed: which ECUs the request reaches (all when
    // empty).
    std::vector<ElmSimFrame> VehicleAnswer(const std::vector<uint8_t>& request,
                                           const std::function<bool(const ElmSimEcu&)>& addressed = nullptr);
    // Drops replies not sent yet.
    void DropPendingReplies() { m_Pending.clear(); }
    // Time the adapter's own behaviour took beyond its reply delays (a
    // silence it waits for); with m_Mutex held.
    void AddModelledNs(int64_t ns) { m_Server.AddModelledNs(ns); }

    std::mutex m_Mutex;
    ElmSimVehicle m_Vehicle;

private:
    struct Pending {
        int64_t dueNs;
        std::vector<uint8_t> bytes;
        uint32_t rateAfter;
    };
    // Reply without the overrides.
    void Queue(std::vector<uint8_t> bytes, int64_t nowNs, uint32_t delayMs, uint32_t rateAfter);

    class Device : public SimPortServer::Device {
    public:
        explicit Device(SerialAdapterSimulator& owner) : m_Owner(owner) {}
        void Receive(const uint8_t* bytes, size_t count, uint32_t hostRate, int64_t nowNs) override;
        int64_t NextEventNs() override;
        void TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out) override;

    private:
        SerialAdapterSimulator& m_Owner;
    };

    struct Repeat {
        std::vector<uint8_t> bytes;
        int64_t everyNs = 0;
        int64_t nextNs = INT64_MAX;
        int left = 0;
    };

    uint32_t m_DeviceRate;
    uint32_t m_HostRate = 0;
    Repeat m_Repeat;
    bool m_Silent = false;
    uint64_t m_Misheard = 0;
    std::deque<Pending> m_Pending;
    std::deque<std::vector<uint8_t>> m_Overrides;
    std::vector<std::string> m_Transcript;
    SimFaultSchedule<SerialSimFault, static_cast<int>(SerialSimFault::kCount)> m_Faults;
    std::condition_variable m_Changed;
    Device m_Device{*this};
    SimPortServer m_Server{m_Device, m_Mutex, m_Changed};
};

// The bus names the simulator programs take (vpw, pwm, iso, kwpslow,
// kwpfast, can11, can29, can11-250, can29-250, none): the ElmSim protocol
// number, 0 for none; false for an unknown name.
bool ParseSerialSimBus(const std::string& name, int& protocol);
extern const char kSerialSimBusNames[];

// What the simulator programs take: --pty NAME, --bus BUS, --quiet, and
// --NAME N for each number preset in numbers (its default).
struct SerialSimProgramOptions {
    std::string ptyName;
    std::string bus;
    bool quiet = false;
    std::map<std::string, long> numbers;
};
// False for an option not known or a number that is not one.
bool ParseSerialSimProgramOptions(int argc, char** argv, SerialSimProgramOptions& options);

// Runs a simulated adapter by hand on a pseudo-terminal named ptyName until
// SIGINT or SIGTERM: prints where the host finds the line, then every
// command the adapter hears (unless quiet). 1 when no pseudo-terminal opens.
int RunSerialAdapterSimulatorProgram(SerialAdapterSimulator& sim, const std::string& ptyName, const std::string& title,
                                     bool quiet);
