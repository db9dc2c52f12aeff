#pragma once
// A port search of the ELM driver that meets only what a test or benchmark
// puts in its way: the serial layer reads private folders (empty until
// ports are added) and the Wi-Fi/WLAN endpoints are loopback ports where
// nothing listens, so their connects are refused at once, until one is
// pointed at a simulator. Everything goes back to the defaults when the
// setup is destroyed. One at a time per process: the settings it changes
// are process-wide.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/ptypair.h"
#include "sim/simserialfolders.h"

class ElmSearchSetup {
public:
    ElmSearchSetup();
    ~ElmSearchSetup();
    ElmSearchSetup(const ElmSearchSetup&) = delete;
    ElmSearchSetup& operator=(const ElmSearchSetup&) = delete;

    bool IsValid() const { return m_Folders.IsValid(); }
    SimSerialFolders& Folders() { return m_Folders; }
    // A pseudo-terminal listed as a serial port with a UART; nobody answers
    // on it until a simulator serves it.
    PtyPair& AddSerialPort(const char* name);
    // Drops the pseudo-terminals (their links go; their list entries stay).
    void RemoveSerialPorts() { m_Ports.clear(); }
    // The endpoint (kElmWifi...) at 127.0.0.1:port.
    void PointWifiEndpoint(uint32_t endpoint, uint16_t port);

private:
    SimSerialFolders m_Folders;
    std::vector<std::unique_ptr<PtyPair>> m_Ports;
};
