#pragma once
// The Superchips dongle simulator: a SuperchipsSimEngine served on a
// pseudo-terminal (the host opens the slave as a serial port) or on a
// loopback TCP listener (the dongle's local service). One thread serves the
// port; every call here is thread-safe.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/ptypair.h"
#include "sim/simportserver.h"
#include "sim/superchipssimengine.h"

class SuperchipsSimulator {
public:
    SuperchipsSimulator();
    ~SuperchipsSimulator();
    SuperchipsSimulator(const SuperchipsSimulator&) = delete;
    SuperchipsSimulator& operator=(const SuperchipsSimulator&) = delete;

    void ConfigureVehicle(const std::function<void(SuperchipsSimVehicle&)>& change);
    void SetXmlPageSize(size_t bytes);
    void SetDocument(uint16_t function, const std::string& text);
    void InjectFault(SuperchipsSimFault fault, int count = 1);
    void SendRaw(const std::vector<uint8_t>& bytes);

    bool ServePty(PtyPair* pty);
    bool ServeTcp(uint16_t port = 0);
    uint16_t GetTcpPort() const { return m_Server.GetTcpPort(); }
    std::string GetTcpName() const { return m_Server.GetTcpName(); }
    void Stop();
    // The dongle is gone from its port (see SimPortServer::Vanish).
    void Vanish();

    std::vector<SuperchipsSimMessage> GetHostMessages();
    void ClearHostMessages();
    // Waits until the host has sent a message of that type and values.
    bool WaitForHostMessage(char type, uint16_t value1, uint16_t value2, uint32_t timeoutMs);
    int GetDamagedHostMessageCount();
    int GetUnacknowledgedCount();
    bool IsStreaming();
    std::vector<SuperchipsSimDaqEntry> GetDaqConfiguration();
    int GetRebootCount();
    uint64_t GetFrameCount();

private:
    class Device : public SimPortServer::Device {
    public:
        explicit Device(SuperchipsSimEngine& engine) : m_Engine(engine) {}
        void Receive(const uint8_t* bytes, size_t count, uint32_t, int64_t nowNs) override
        {
            m_Engine.Receive(bytes, count, nowNs);
        }
        int64_t NextEventNs() override { return m_Engine.NextEventNs(); }
        void TakeDue(int64_t nowNs, uint32_t, std::vector<uint8_t>& out) override { m_Engine.TakeDue(nowNs, out); }

    private:
        SuperchipsSimEngine& m_Engine;
    };

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    SuperchipsSimEngine m_Engine;
    Device m_Device{m_Engine};
    SimPortServer m_Server{m_Device, m_Mutex, m_Changed};
};
