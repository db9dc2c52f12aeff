#pragma once
// Serves a simulated byte-stream device on a real port from one thread:
// the master side of a pseudo-terminal (the host opens the slave as a
// serial port, at whatever rate it sets) or a loopback TCP listener (a
// Wi-Fi adapter) that takes one connection at a time. The device is called
// on the serving thread with its owner's lock held, so the owner's other
// calls, made under the same lock, see it whole.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/ptypair.h"

// What a served device's line carried and the time its own behaviour took,
// from which the fastest any host could go follows.
struct SimLineCounters {
    uint64_t hostBytes = 0;    // bytes the host sent
    uint64_t deviceBytes = 0;  // bytes the device sent
    uint64_t modelledNs = 0;   // the device's own waits and delays the owner counted
    // The host's line rate when it last sent (0 on a network link). The
    // server sends what is due at once: the line's bytes cost no time of
    // their own, whatever the rate.
    uint32_t lineRate = 0;
};

// A device that a test plays by hand on its own thread owes its answer
// from construction until Paid(): the driver's reads wait for it as they do
// for a served device (see SimPortServer::AnyOwes), so a late test thread
// on a busy machine is not taken for a silent device.
class SimOwedAnswer;

class SimPortServer {
public:
    // What the device does; every call comes with the owner's lock held.
    class Device {
    public:
        virtual ~Device() { }
        // Bytes the host sent. hostRate is the slave's line rate on a
        // pseudo-terminal, 0 on a network link.
        virtual void Receive(const uint8_t* bytes, size_t count, uint32_t hostRate, int64_t nowNs) = 0;
        // When something is next due (a time in the past: at once).
        virtual int64_t NextEventNs() = 0;
        // Appends what the device sends by now.
        virtual void TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out) = 0;
    };

    // changed is notified under lock whenever bytes arrived and when the
    // device has vanished.
    SimPortServer(Device& device, std::mutex& lock, std::condition_variable& changed);
    ~SimPortServer();
    SimPortServer(const SimPortServer&) = delete;
    SimPortServer& operator=(const SimPortServer&) = delete;

    // Serves the master side of the pair (not owned; it must outlive the
    // serving).
    bool ServePty(PtyPair* pty);
    // Listens on 127.0.0.1 (TCP_NODELAY) on the port given, else on one the
    // system picks.
    bool ServeTcp(uint16_t port = 0);
    uint16_t GetTcpPort() const { return m_Port; }
    // "tcp://127.0.0.1:<port>"
    std::string GetTcpName() const;
    bool IsServing() const { return m_Thread.joinable(); }
    // Ends the serving; a new Serve* may follow.
    void Stop();
    // The device is gone: the pseudo-terminal's ends close, or the TCP
    // connection and the listener do. Returns once it happened. Call it
    // without the owner's lock.
    void Vanish();
    // The current time on the serving clock.
    static int64_t NowNs();
    // The line's counters since the last reset; both take the owner's lock.
    SimLineCounters GetCounters();
    void ResetCounters();
    // Time the device's behaviour took (a delayed reply, a silence it waits
    // for); with the owner's lock held.
    void AddModelledNs(int64_t ns) { m_Counters.modelledNs += ns > 0 ? static_cast<uint64_t>(ns) : 0; }
    // True while a device served in this process is behind where hardware
    // of its own would be: bytes the host sent wait unread, it is taking
    // bytes in and answering, or the port has not taken its answer yet. Tests hand
    // it to SetDataPortPeerOwesCheck, so that a loaded host does not turn
    // a device's late run into a time-out of the driver under test.
    static bool AnyOwes();
    // A device served otherwise (a packet link) joins AnyOwes with a check
    // of its own while it serves.
    static void AddOwesCheck(const void* owner, std::function<bool()> owes);
    static void RemoveOwesCheck(const void* owner);
    // Whether bytes are on their way between the host's port and the
    // device, either way: taken from the device and not yet written by the
    // serving thread, waiting unread at the device's end or being taken in,
    // or on TCP written at one end and not yet in the other end's socket.
    // With the owner's lock held, so that bytes taken under it count. On a
    // pseudo-terminal the host's bytes count once they were written (the
    // kernel is made to hand them on first).
    bool IsLineBusy() const;
    // Whether a device served on fd still owes: the host's bytes wait
    // unread, or the device is at work on them (working, read after the
    // port: bytes gone from it were taken in after it was set).
    static bool PortOwes(int fd, const std::atomic<bool>& working);

private:
    void Serve();
    // Closes the connection and the listener (a serial link has neither).
    void CloseSockets();

    Device& m_Device;
    std::mutex& m_Mutex;
    std::condition_variable& m_Changed;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    bool m_VanishRequested = false;
    bool m_Vanished = false;
    PtyPair* m_Pty = nullptr;
    int m_Listener = -1;
    int m_Connection = -1;
    uint16_t m_Port = 0;
    std::string m_Pending;  // bytes the port did not take yet
    SimLineCounters m_Counters;  // under the owner's lock

    bool Owes() const;
    // What Owes reads from other threads, kept by the serving thread.
    std::atomic<bool> m_Working{false};
    std::atomic<int> m_WatchedPort{-1};
    std::atomic<int> m_WatchedListener{-1};
    std::atomic<size_t> m_PendingCount{0};
    // Bytes taken from the device that the serving thread has not written.
    std::atomic<size_t> m_Unsent{0};
};

class SimOwedAnswer {
public:
    SimOwedAnswer() { SimPortServer::AddOwesCheck(this, [this] { return m_Owing.load(); }); }
    ~SimOwedAnswer() { SimPortServer::RemoveOwesCheck(this); }
    SimOwedAnswer(const SimOwedAnswer&) = delete;
    SimOwedAnswer& operator=(const SimOwedAnswer&) = delete;
    void Paid() { m_Owing = false; }

private:
    std::atomic<bool> m_Owing{true};
};
