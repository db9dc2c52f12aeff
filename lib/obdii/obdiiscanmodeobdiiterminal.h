#pragma once
// The scan mode of the terminal view: it scans no parameters and hands every
// message the adapter receives to the client as raw bytes, header first.

#include <cstdint>

#include "obdii/obdiiscanmode.h"

class ObdiiScanModeObdiiTerminal : public ObdiiScanMode {
public:
    explicit ObdiiScanModeObdiiTerminal(ObdiiInstance* instance);
    ~ObdiiScanModeObdiiTerminal() override;

    uint32_t GetScanModeType() override;
    // Drains the adapter into TerminalOutput, waiting up to the response
    // time-out for each message; the state stays, so every step drains
    // again.
    ObdiiStatusCode StateNextPidOrFrame() override;
};
