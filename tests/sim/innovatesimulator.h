#pragma once
// The Innovate adapter simulator: an InnovateSimEngine served on a
// pseudo-terminal (the host opens the slave as a serial port), on a
// loopback TCP listener (the OT-2's Wi-Fi endpoint), or straight to a
// caller that moves the bytes itself (a simulated USB device). One thread
// serves a port; every call here is thread-safe.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/innovatesimengine.h"
#include "sim/ptypair.h"
#include "sim/simportserver.h"

class InnovateSimulator {
public:
    InnovateSimulator();
    ~InnovateSimulator();
    InnovateSimulator(const InnovateSimulator&) = delete;
    InnovateSimulator& operator=(const InnovateSimulator&) = delete;

    // Powers the adapter on with the identity.
    void SetIdentity(const InnovateSimIdentity& identity);
    void ConfigureVehicle(const std::function<void(InnovateSimVehicle&)>& change);
    // The sensor chain's next packet (raw MTS bytes); its number moves on.
    void SetMtsPacket(const std::vector<uint8_t>& bytes);
    uint8_t GetMtsPacketNumber();
    void InjectFault(InnovateSimFault fault, int count = 1);

    bool ServePty(PtyPair* pty);
    bool ServeTcp(uint16_t port = 0);
    uint16_t GetTcpPort() const { return m_Server.GetTcpPort(); }
    std::string GetTcpName() const { return m_Server.GetTcpName(); }
    void Stop();
    // The adapter is gone from its port (see SimPortServer::Vanish).
    void Vanish();

    // A link without a port (a USB device): the host's bytes in, and what
    // the adapter sends, waiting up to timeoutMs for the first byte.
    void HostWrite(const uint8_t* bytes, size_t count);
    std::vector<uint8_t> HostRead(size_t maximum, uint32_t timeoutMs);
    // The host's reader is gone; what it took last is no longer on its way.
    void HostLinkClosed();

    InnovateSimEngine::Mode GetMode();
    uint64_t GetReceivedByteCount();
    // Nothing the adapter said waits to be sent or taken, or is on its way
    // to the host's port.
    bool IsDrained();
    std::vector<std::string> GetTranscript();
    void ClearTranscript();
    // Waits until a command whose transcript text begins with prefix came.
    bool WaitForCommand(const std::string& prefix, uint32_t timeoutMs);
    // Waits until the transcript holds count commands.
    bool WaitForCommandCount(size_t count, uint32_t timeoutMs);
    // What its port carried since the last reset (not a link without a
    // port); its replies are due at once: no time of its own.
    SimLineCounters GetLineCounters() { return m_Server.GetCounters(); }
    void ResetLineCounters() { m_Server.ResetCounters(); }
    std::vector<std::string> GetPassFilters();
    std::vector<std::string> GetHandshakeFilters();
    bool IsLedOn();

private:
    class Device : public SimPortServer::Device {
    public:
        explicit Device(InnovateSimEngine& engine)
            : m_Engine(engine)
        {
        }
        void Receive(const uint8_t* bytes, size_t count, uint32_t, int64_t nowNs) override
        {
            m_Engine.Receive(bytes, count, nowNs);
        }
        int64_t NextEventNs() override { return m_Engine.NextEventNs(); }
        void TakeDue(int64_t nowNs, uint32_t, std::vector<uint8_t>& out) override { m_Engine.TakeDue(nowNs, out); }

    private:
        InnovateSimEngine& m_Engine;
    };

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    InnovateSimEngine m_Engine;
    Device m_Device{m_Engine};
    SimPortServer m_Server{m_Device, m_Mutex, m_Changed};
    // What the adapter sent on the portless link and the host did not read.
    std::vector<uint8_t> m_HostPending;
    // The host's reader took bytes and has not come back for more: they
    // may not be in its port yet.
    bool m_HandedOver = false;
};
