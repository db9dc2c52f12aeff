#pragma once
// The base of simulated adapters that answer what the host sends on behalf
// of a vehicle behind them: one thread serves either the master side of a pseudo-terminal (a serial
// adapter, which hears and speaks only while the host's line runs at the
// device's rate) or one end of a SOCK_SEQPACKET socket pair (a USB HID
// adapter whose reports travel one per packet, as a raw HID node moves
// them). Answers go out at once, unpaced. What the adapter received is kept
// as a transcript.
//
// Every public call is thread-safe; subclasses keep their state under
// m_Mutex, which the serving thread holds while it calls OnReceive.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/elmsimvehicle.h"
#include "sim/ptypair.h"
#include "sim/simportserver.h"

class DeviceLinkSimulator : private SimPortServer::Device {
public:
    explicit DeviceLinkSimulator(const ElmSimVehicle& vehicle) : m_Vehicle(vehicle) {}
    // A subclass calls Stop in its own destructor, before its part of the
    // device is gone.
    ~DeviceLinkSimulator() override;
    DeviceLinkSimulator(const DeviceLinkSimulator&) = delete;
    DeviceLinkSimulator& operator=(const DeviceLinkSimulator&) = delete;

    // Serves the master side of the pair (not owned; it must outlive the
    // serving).
    bool ServePty(PtyPair* pty);
    // Serves one end of a packet socket pair, which it takes over.
    bool ServePackets(int fd);
    // Ends the serving; the device keeps its state and may serve again.
    void Stop();
    // The device is unplugged: the pseudo-terminal's ends or the socket
    // close. Returns once it happened.
    void Vanish();
    // A silent device hears everything and answers nothing.
    void SetSilent(bool silent);

    // The rate the host's side of the line is set to now; 0 on a packet
    // link and when gone.
    uint32_t GetHostRate();

    // The vehicle: its bus (ElmSimVehicle::protocol) and ECUs.
    void ConfigureVehicle(const std::function<void(ElmSimVehicle&)>& change);
    // What the adapter received, as hex text, one entry per frame.
    std::vector<std::string> GetTranscript();
    void ClearTranscript();
    // Waits until an entry equal to hex arrives (or has arrived).
    bool WaitForTranscript(const std::string& hex, uint32_t timeoutMs);
    // What the pseudo-terminal's line carried since the last reset (the
    // device answers at once: no time of its own).
    SimLineCounters GetLineCounters() { return m_Server.GetCounters(); }
    void ResetLineCounters() { m_Server.ResetCounters(); }

protected:
    // On the serving thread, with m_Mutex held: bytes the host sent (on a
    // packet link one whole packet) while its line ran at hostRate (0 on a
    // packet link). What the device answers goes into replies, one element
    // per frame (per packet on a packet link).
    virtual void OnReceive(const uint8_t* bytes, size_t count, uint32_t hostRate,
                           std::vector<std::vector<uint8_t>>& replies) = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    ElmSimVehicle m_Vehicle;
    std::vector<std::string> m_Transcript;

private:
    // The pseudo-terminal's device, on the server's thread with m_Mutex held.
    void Receive(const uint8_t* bytes, size_t count, uint32_t hostRate, int64_t nowNs) override;
    int64_t NextEventNs() override;
    void TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out) override;
    // The packet link's own serving thread.
    void ServePacketLink();

    SimPortServer m_Server{*this, m_Mutex, m_Changed};
    PtyPair* m_Pty = nullptr;
    // Answers waiting for the pseudo-terminal's server to take them.
    std::vector<uint8_t> m_Due;
    bool m_Silent = false;

    std::thread m_PacketThread;
    std::atomic<bool> m_StopPackets{false};
    int m_PacketFd = -1;
    // For SimPortServer::AnyOwes: the packet socket and whether the
    // serving thread is at work on a packet.
    std::atomic<int> m_WatchedPacketFd{-1};
    std::atomic<bool> m_PacketWorking{false};
    bool m_PacketVanishRequested = false;
    bool m_PacketVanished = false;
};

// Bytes as text: "7F 04 07 00" (upper case, one blank between).
std::string SimHexText(const std::vector<uint8_t>& bytes);
// "7F 04 07 00" or "7F0407" back to bytes; what is not hexadecimal ends it.
std::vector<uint8_t> SimHexBytes(const std::string& text);

// What the simulator programs run by hand share: the port's whereabouts
// printed, then the device served until SIGINT or SIGTERM while the first
// ECU's engine speed sweeps between 800 and 3200 rpm (so that gauges move)
// and, unless quiet, every frame the adapter receives is printed. 1 when
// the pseudo-terminal cannot be opened.
int RunDeviceLinkSimulatorProgram(DeviceLinkSimulator& sim, const std::string& ptyName, const std::string& title,
                                  bool quiet);
