#pragma once
// The engine that reads the logged parameters while data logging runs. The
// instance owns the running one and deletes it when it is replaced; the scan
// modes extend this base with their state machine.

#include <cstdint>

class ObdiiScanMode {
public:
    ObdiiScanMode() = default;
    virtual ~ObdiiScanMode() = default;
    ObdiiScanMode(const ObdiiScanMode&) = delete;
    ObdiiScanMode& operator=(const ObdiiScanMode&) = delete;

    // The local wall-clock time (ms) the scan measures its value times from:
    // set when the scan starts, or by the client.
    uint64_t GetCurrentTime() const { return m_CurrentTime; }
    void SetCurrentTime(uint64_t time) { m_CurrentTime = time; }

private:
    uint64_t m_CurrentTime = 0;
};
