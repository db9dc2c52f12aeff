#pragma once
// The engine that reads the logged parameters while data logging runs. The
// instance owns the running one and deletes it when it is replaced; the scan
// modes extend this base with their state machine.

class ObdiiScanMode {
public:
    ObdiiScanMode() = default;
    virtual ~ObdiiScanMode() = default;
    ObdiiScanMode(const ObdiiScanMode&) = delete;
    ObdiiScanMode& operator=(const ObdiiScanMode&) = delete;
};
