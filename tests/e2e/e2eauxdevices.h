#pragma once
// The aux devices the end-to-end scenarios plug in beside (or instead of)
// the car's adapter: each one a streaming simulator of this tree on a
// pseudo-terminal whose readings sweep while the scenario runs, and the
// channel of it that the scenario follows.

#include <functional>
#include <memory>
#include <string>

#include "sim/auxstreamsimulator.h"
#include "sim/ptypair.h"

class E2eAuxDevice {
public:
    // The device as the settings name it ("AEM", "Innovate MTS"), the
    // channel that moves with the sweep, and the sweep: the readings at
    // the seconds since the start.
    E2eAuxDevice(std::string device, std::u16string channel, std::unique_ptr<AuxStreamSimulator> sim,
                 std::function<void(AuxStreamSimulator&, double)> sweep);
    ~E2eAuxDevice();
    E2eAuxDevice(const E2eAuxDevice&) = delete;
    E2eAuxDevice& operator=(const E2eAuxDevice&) = delete;

    const std::string& GetDevice() const { return m_Device; }
    const std::u16string& GetChannel() const { return m_Channel; }
    // Streams on a pseudo-terminal whose link goes into folder; the link's
    // path (the port the program is told), empty when it could not start.
    std::string Serve(const std::string& folder);
    void Sweep(double seconds);
    // Unplugged: both ends of the line close.
    void Vanish();
    // Plugged in again: a new line behind the same link.
    bool Return();

private:
    std::string m_Device;
    std::u16string m_Channel;
    std::unique_ptr<AuxStreamSimulator> m_Sim;
    std::function<void(AuxStreamSimulator&, double)> m_Sweep;
    std::string m_Folder;
    std::unique_ptr<PtyPair> m_Pty;
};

// The devices by their settings name: "Innovate MTS" (an LM-1 on its
// serial line), "AEM", "TechEdge", "PLX", "Zeitronix", "Proceiver" (on its
// serial line); null for another name.
std::unique_ptr<E2eAuxDevice> E2eMakeAuxDevice(const std::string& device);
