#pragma once
// The ELM simulator: an ElmSimEngine served on a real port, either the
// master side of a pseudo-terminal (the driver opens the slave as a serial
// port, at whatever rate it sets) or a loopback TCP listener (a Wi-Fi
// adapter). One thread serves the port; every call here is thread-safe.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/elmsimengine.h"
#include "sim/ptypair.h"
#include "sim/simportserver.h"

class ElmSimulator {
public:
    ElmSimulator();
    ~ElmSimulator();
    ElmSimulator(const ElmSimulator&) = delete;
    ElmSimulator& operator=(const ElmSimulator&) = delete;

    // Configuration, also while serving. A new identity powers the adapter on.
    void SetIdentity(const ElmSimIdentity& identity);
    void SetTiming(const ElmSimTiming& timing);
    // Paced: bytes take their time on the line and the adapter and ECUs
    // their modelled time. Unpaced (the default): everything is due at once.
    void SetPaced(bool paced);
    void ConfigureVehicle(const std::function<void(ElmSimVehicle&)>& change);
    void InjectFault(ElmSimFault fault, int count = 1);
    void InjectReply(const std::string& text);
    // See ElmSimEngine::OverrideReply.
    void OverrideReply(const std::string& command, const std::string& reply, bool prompt = true, int count = 1);
    // See ElmSimEngine::SetReplyDelay.
    void SetReplyDelay(const std::string& command, uint32_t delayMs);
    // A PLX Kiwi identity switched to iMFD mode.
    bool IsImfdMode();

    // Serves the master side of the pair (not owned; it must outlive the
    // serving). The pair's slave rate is the host's line rate.
    bool ServePty(PtyPair* pty);
    // Listens on 127.0.0.1 (TCP_NODELAY), one connection at a time; the
    // adapter keeps its state between connections. On the port given, else
    // on one the system picks (an adapter that comes back after Vanish
    // listens on its old port again).
    bool ServeTcp(uint16_t port = 0);
    uint16_t GetTcpPort() const;
    // "tcp://127.0.0.1:<port>"
    std::string GetTcpName() const;
    // Ends the serving (the adapter keeps its state); a new Serve* may follow.
    void Stop();
    // The device is gone: the pseudo-terminal's ends close, or the TCP
    // connection and the listener do. Returns once it happened.
    void Vanish();

    std::vector<std::string> GetTranscript();
    void ClearTranscript();
    // The transcript so far, which starts over: a long run's tool counts
    // what came without keeping it all.
    std::vector<std::string> TakeTranscript();
    // Waits until a received command line equals text.
    bool WaitForCommand(const std::string& text, uint32_t timeoutMs);
    std::string GetReceivedBytes();
    std::vector<std::string> GetFilters();
    ElmSimCounters GetCounters();
    void ResetCounters();
    // The host's time before each command since the reset (paced runs).
    std::vector<ElmSimHostTime> GetHostTimes();
    uint32_t GetLineRate();

private:
    // The engine as the port server's device.
    class Device : public SimPortServer::Device {
    public:
        explicit Device(ElmSimEngine& engine) : m_Engine(engine) {}
        void Receive(const uint8_t* bytes, size_t count, uint32_t hostRate, int64_t nowNs) override;
        int64_t NextEventNs() override { return m_Engine.NextEventNs(); }
        void TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out) override;

    private:
        ElmSimEngine& m_Engine;
    };

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    ElmSimEngine m_Engine;
    Device m_Device{m_Engine};
    SimPortServer m_Server{m_Device, m_Mutex, m_Changed};
};
