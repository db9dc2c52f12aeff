#pragma once
// A simulated Proceiver: it sends its readings as ASCII frames,
// "$VER*0*1,RPM*0*2500,SPD*0*55.0#", either as UDP datagrams to the client
// that sent it a heartbeat "$HB#" lately (ProceiverUdpSimulator, on a
// loopback address) or on a serial line at whatever rate the host set
// (ProceiverPtySimulator). A client says goodbye with "$CL#".

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/auxstreamsimulator.h"

class UdpEndpoint;

enum class ProceiverSimFault {
    // Bytes that are no frame's come before the frame.
    Garbage,
    // The frame lacks the version item.
    NoVersion,
    // The version item says 2.
    WrongVersion,
    // An item of an unknown sensor stands in the middle of the frame.
    UnknownItem,
    // The frame breaks off and starts again: "$VER*0*1,RPM*0*2$VER...#".
    RestartedFrame,
    kCount
};

// The readings and the frames made of them. Every call is thread-safe.
class ProceiverDevice {
public:
    ProceiverDevice();

    // The reading of a sensor (its three-letter name) and instance; a new
    // one is added at the end of the frame.
    void SetSensor(const std::string& name, uint32_t instance, double value);
    // The next count frames carry the fault.
    void InjectFault(ProceiverSimFault fault, int count = 1);
    // The next frame, with the faults that are due.
    std::string NextFrame();

private:
    struct Item {
        std::string name;
        uint32_t instance;
        double value;
    };

    std::mutex m_Mutex;
    std::vector<Item> m_Items;
    SimFaultSchedule<ProceiverSimFault, int(ProceiverSimFault::kCount)> m_Faults;
};

class ProceiverUdpSimulator {
public:
    // Bound on the loopback address (another of 127.0.0.0/8 stands for
    // another host) on a free port.
    explicit ProceiverUdpSimulator(const char* address = "127.0.0.1");
    ~ProceiverUdpSimulator();
    ProceiverUdpSimulator(const ProceiverUdpSimulator&) = delete;
    ProceiverUdpSimulator& operator=(const ProceiverUdpSimulator&) = delete;

    ProceiverDevice& Device() { return m_Device; }
    uint16_t GetPort() const { return m_Port; }
    // "udp://<address>:<port>", the port name a host opens.
    std::string GetPortName() const;

    // The port of the client of the latest heartbeat; 0 when none.
    uint16_t GetClientPort();
    int GetHeartbeatCount();
    int GetCloseCount();
    // Datagrams that were neither.
    int GetOtherCount();
    bool WaitForHeartbeats(int count, uint32_t timeoutMs);
    bool WaitForClose(uint32_t timeoutMs);

    // The next frame (or the text) to the client of the latest heartbeat:
    // false before the first heartbeat, after a goodbye, while silent or
    // once gone.
    bool SendFrame();
    bool SendText(const std::string& text);
    // A frame every periodMs on a thread of its own.
    void Stream(uint32_t periodMs);
    void StopStreaming();
    void SetSilent(bool silent);
    // The device is switched off: its socket closes.
    void Vanish();

private:
    void Receive();
    bool SendLocked(const std::string& text);

    ProceiverDevice m_Device;
    std::string m_Address;
    uint16_t m_Port = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::unique_ptr<UdpEndpoint> m_Endpoint;
    uint16_t m_ClientPort = 0;
    bool m_Silent = false;
    int m_Heartbeats = 0;
    int m_Closes = 0;
    int m_Others = 0;
    std::atomic<bool> m_StopReceiving{false};
    std::thread m_Receiver;
    std::atomic<bool> m_StopStream{false};
    std::thread m_Streamer;
};

// The Proceiver on a serial line: it speaks at any rate.
class ProceiverPtySimulator final : public AuxStreamSimulator {
public:
    ProceiverPtySimulator();
    ~ProceiverPtySimulator() override;

    ProceiverDevice& Device() { return m_Device; }

protected:
    std::vector<uint8_t> NextMessage() override;

private:
    ProceiverDevice m_Device;
};

// For the simulators run by hand: readings that move with the seconds
// since the start.
void ProceiverSetDemoReadings(ProceiverDevice& device, double seconds);
