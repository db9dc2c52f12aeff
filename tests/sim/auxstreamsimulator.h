#pragma once
// The base of the simulated aux devices that stream on a serial line
// (wideband controllers): served on the master side of a pseudo-terminal,
// the device puts its messages on the line only while the host's side runs
// at the device's baud rate; at any other rate it is silent, as a real
// device is to a host at the wrong speed.
//
// Tests drive it message by message (SendMessage: the bytes are on the line
// when it returns); the program that runs a simulator by hand, and the
// fault of a device that never pauses, let it stream on a thread of its own.
// Every call is thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/ptypair.h"

// One-shot faults of a simulated device, each due for a number of the
// device's next messages. Not locked: the device's own lock guards it.
template <class Fault, int Count>
class SimFaultSchedule {
public:
    void Inject(Fault fault, int count) { m_Due[static_cast<int>(fault)] += count; }
    // True, and one fewer due, when the fault is due.
    bool Take(Fault fault)
    {
        int& due = m_Due[static_cast<int>(fault)];
        if (due == 0)
            return false;
        --due;
        return true;
    }

private:
    int m_Due[Count] = {};
};

class AuxStreamSimulator {
public:
    explicit AuxStreamSimulator(uint32_t deviceRate);
    // A subclass stops the streaming in its own destructor, before its
    // part of the device is gone.
    virtual ~AuxStreamSimulator();
    AuxStreamSimulator(const AuxStreamSimulator&) = delete;
    AuxStreamSimulator& operator=(const AuxStreamSimulator&) = delete;

    // Serves the master side of the pair (not owned; it must outlive the
    // simulator).
    bool Serve(PtyPair* pty);
    uint32_t GetDeviceRate() const { return m_DeviceRate; }
    // The rate the host's side of the line is set to now; 0 when gone.
    uint32_t GetHostRate();

    // The device's next message, now: false (and counted as dropped) when
    // the line is not at the device's rate, the device is silent or gone.
    // When it returns true the bytes are there for the host to read.
    bool SendMessage();
    // Bytes as the device would put them on the line, on the same terms.
    bool SendBytes(const std::vector<uint8_t>& bytes);

    // A message every periodMs on the simulator's thread; 0 streams without
    // any pause between messages (the line never goes quiet).
    void Stream(uint32_t periodMs);
    void StopStreaming();
    // A silent device sends nothing until it speaks again.
    void SetSilent(bool silent);
    // The device is unplugged: both ends of the pseudo-terminal close.
    void Vanish();

    uint32_t GetMessagesSent();
    uint32_t GetMessagesDropped();

protected:
    // The bytes of the device's next message, with the faults that are due;
    // called with m_Mutex held.
    virtual std::vector<uint8_t> NextMessage() = 0;
    // Whether the device can speak on the host's line as it is set now
    // (rate 0 for a device that takes any rate); called with m_Mutex held.
    // The device's rate unless a device says otherwise.
    virtual bool LineFits(const PtyLineState& line);

    std::mutex m_Mutex;

private:
    // With m_Mutex held.
    bool IsLineUsable();
    // Bytes on the host's side not read yet; -1 when the line is gone.
    int PendingOnHostSide();
    bool Write(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& bytes);
    // landed: returns once the bytes are readable on the host's side.
    bool Send(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& bytes, bool landed);
    bool SendNextMessage(bool landed);
    void RunStream(uint32_t periodMs);

    const uint32_t m_DeviceRate;
    PtyPair* m_Pty = nullptr;
    bool m_Vanished = false;
    bool m_Silent = false;
    uint32_t m_Sent = 0;
    uint32_t m_Dropped = 0;
    std::thread m_Thread;
    std::atomic<bool> m_StopStream{false};
};

// What every by-hand simulator program takes: --pty NAME (the port name),
// --period MS (a message every MS milliseconds, 50 unless given),
// --no-pauses (messages back to back: the line never goes quiet), --quiet.
struct AuxSimProgramOptions {
    std::string ptyName;
    long periodMs = 50;
    bool noPauses = false;
    bool quiet = false;
};
// The usage lines of those options.
extern const char kAuxSimProgramUsage[];
// Takes the option at argv[i] (and its value, moving i on); false when it is
// not one of them.
bool ParseAuxSimProgramOption(int argc, char** argv, int& i, AuxSimProgramOptions& options);

// Runs a simulator by hand until SIGINT or SIGTERM: prints where the host
// finds the line (the port name in its folder, and the terminal's own path,
// which the program opens as a port name directly), streams as the options
// say and calls change about every 50 ms with the seconds since the start,
// so that the readings move; unless quiet it prints the host's line rate and
// the messages sent once a second. 2 for a period that is not positive.
int RunAuxStreamSimulatorProgram(AuxStreamSimulator& sim, const AuxSimProgramOptions& options, const std::string& title,
                                 void (*change)(AuxStreamSimulator& sim, double seconds));

// The loop of a simulator run by hand: tick about every 50 ms with the
// seconds since the start and whether a status line is due (once a second),
// until SIGINT or SIGTERM.
void RunSimulatorUntilSignalled(const std::function<void(double seconds, bool report)>& tick);
