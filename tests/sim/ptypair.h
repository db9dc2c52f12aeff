#pragma once
// A pseudo-terminal pair standing in for a serial device: the slave is
// reachable as a serial port name through a link in a private folder (or in
// a folder that several pairs share), the test plays the device on the
// master side.

#include <cstdint>
#include <string>
#include <vector>

// The slave's line as the kernel holds it, read from the master side.
struct PtyLineState {
    uint32_t outputSpeed = 0;
    uint32_t inputSpeed = 0;
    bool parityEnabled = false;
    bool parityOdd = false;
    bool parityStick = false;  // mark or space
    bool parityChecked = false;
    bool eightBits = false;
    bool twoStopBits = false;
    bool hardwareFlow = false;
    bool softwareFlow = false;
    bool canonical = false;
    bool echo = false;
};

class PtyPair {
public:
    explicit PtyPair(const char* portName = "ttyPTY0");
    // The link goes into directory, which the caller owns and removes.
    PtyPair(const char* portName, const std::string& directory);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsValid() const { return m_Master >= 0; }
    // The folder holding the link, for the serial device folder setting.
    const std::string& GetDirectory() const { return m_Directory; }
    const std::string& GetPortName() const { return m_PortName; }
    int GetMaster() const { return m_Master; }
    // The pair's own slave descriptor: what waits there is what the host's
    // side has yet to read.
    int GetSlave() const { return m_Slave; }

    // The device's side of the line.
    bool Send(const std::vector<uint8_t>& bytes);
    // Sends, then waits (up to timeoutMs) until the host's side holds the
    // bytes with what it had not read before: the kernel hands a
    // pseudo-terminal's bytes over in a worker of its own, later on a busy
    // machine. For a host that reads nothing meanwhile and then reads with a
    // short time-out, or expects them all in one read.
    bool Deliver(const std::vector<uint8_t>& bytes, uint32_t timeoutMs = 10000);
    // The bytes waiting at the host's side.
    int GetHostUnread() const;
    // Reads until count bytes came or timeoutMs passed; returns what came.
    std::vector<uint8_t> Receive(size_t count, uint32_t timeoutMs);
    bool ReadLine(PtyLineState* state) const;
    // Closes both ends as an unplugged device does; the link stays, leading
    // nowhere (never to a terminal opened after).
    void Vanish();

private:
    void Open(const std::string& directory);
    void CloseEnds();

    bool m_OwnsDirectory = false;
    int m_Master = -1;
    int m_Slave = -1;
    std::string m_Directory;
    std::string m_PortName;
    std::string m_Link;
};
