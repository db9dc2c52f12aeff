#pragma once
// The ELM simulator: an ElmSimEngine served on a real port, either the
// master side of a pseudo-terminal (the driver opens the slave as a serial
// port, at whatever rate it sets) or a loopback TCP listener (a Wi-Fi
// adapter). One thread serves the port; every call here is thread-safe.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/elmsimengine.h"
#include "sim/ptypair.h"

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
    uint16_t GetTcpPort() const { return m_Port; }
    // "tcp://127.0.0.1:<port>"
    std::string GetTcpName() const;
    // Ends the serving (the adapter keeps its state); a new Serve* may follow.
    void Stop();
    // The device is gone: the pseudo-terminal's ends close, or the TCP
    // connection and the listener do. Returns once it happened.
    void Vanish();

    std::vector<std::string> GetTranscript();
    void ClearTranscript();
    // Waits until a received command line equals text.
    bool WaitForCommand(const std::string& text, uint32_t timeoutMs);
    std::string GetReceivedBytes();
    std::vector<std::string> GetFilters();
    ElmSimCounters GetCounters();
    void ResetCounters();
    uint32_t GetLineRate();

private:
    void Serve();
    int64_t NowNs() const;
    // Closes the connection and the listener (a serial link has neither).
    void CloseSockets();

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    ElmSimEngine m_Engine;

    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    bool m_VanishRequested = false;
    bool m_Vanished = false;
    PtyPair* m_Pty = nullptr;
    int m_Listener = -1;
    int m_Connection = -1;
    uint16_t m_Port = 0;
    std::string m_Pending;  // bytes the port did not take yet
};
