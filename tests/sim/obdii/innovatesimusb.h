#pragma once
// The Innovate adapter simulator behind the Innovate USB port, as the port
// reaches a device through its driver: writes go to the simulator, reads
// wait briefly for what it sends, so the real port and its reader thread
// carry the bytes. The single-user lock is one flag per process, as the
// system's lock is one per machine.

#include <atomic>
#include <memory>

#include "comm/obdiidataportinnovateusb.h"

class InnovateSimulator;

class InnovateSimUsbDriver : public ObdiiInnovateUsbDriver {
public:
    // No simulator: no device plugged in.
    explicit InnovateSimUsbDriver(InnovateSimulator* sim);

    bool AcquireUserLock() override;
    void ReleaseUserLock() override;
    ObdiiInnovateUsbDevice* OpenDevice() override;

    // The device is pulled out: every request fails from now on.
    static void SetUnplugged(bool unplugged);
    // How many devices were opened since the process began.
    static int GetOpenCount();

private:
    InnovateSimulator* m_Sim;
    bool m_Locked = false;
};

// A new, unopened USB port over the simulator (none: no device).
ObdiiDataPortInnovateUsb* MakeInnovateSimUsbPort(InnovateSimulator* sim);
