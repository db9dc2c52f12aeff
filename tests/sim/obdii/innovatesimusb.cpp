#include "sim/obdii/innovatesimusb.h"

#include <algorithm>

#include "sim/innovatesimulator.h"

namespace {

std::atomic<bool> g_UserLock{false};
std::atomic<bool> g_Unplugged{false};
std::atomic<int> g_OpenCount{0};

// A read request waits this long for the adapter before it returns empty,
// so the port's reader thread neither spins nor keeps a closing port long.
const uint32_t kReadWaitMs = 20;

class Handle : public ObdiiInnovateUsbDevice {
public:
    explicit Handle(InnovateSimulator* sim) : m_Sim(sim) {}
    ~Handle() override { m_Sim->HostLinkClosed(); }

    bool Request(uint32_t code, uint32_t, uint8_t* buffer, uint32_t size, uint32_t* transferred) override
    {
        *transferred = 0;
        if (g_Unplugged)
            return false;
        if (code == ObdiiDataPortInnovateUsb::kRequestWrite) {
            m_Sim->HostWrite(buffer, size);
            *transferred = size;
        } else if (code == ObdiiDataPortInnovateUsb::kRequestRead) {
            std::vector<uint8_t> bytes = m_Sim->HostRead(size, kReadWaitMs);
            std::copy(bytes.begin(), bytes.end(), buffer);
            *transferred = static_cast<uint32_t>(bytes.size());
        }
        return true;
    }

private:
    InnovateSimulator* m_Sim;
};

}  // namespace

InnovateSimUsbDriver::InnovateSimUsbDriver(InnovateSimulator* sim) : m_Sim(sim) {}

bool InnovateSimUsbDriver::AcquireUserLock()
{
    bool expected = false;
    m_Locked = g_UserLock.compare_exchange_strong(expected, true);
    return m_Locked;
}

void InnovateSimUsbDriver::ReleaseUserLock()
{
    if (m_Locked)
        g_UserLock = false;
    m_Locked = false;
}

ObdiiInnovateUsbDevice* InnovateSimUsbDriver::OpenDevice()
{
    if (!m_Sim || g_Unplugged)
        return nullptr;
    ++g_OpenCount;
    return new Handle(m_Sim);
}

void InnovateSimUsbDriver::SetUnplugged(bool unplugged)
{
    g_Unplugged = unplugged;
}

int InnovateSimUsbDriver::GetOpenCount()
{
    return g_OpenCount;
}

ObdiiDataPortInnovateUsb* MakeInnovateSimUsbPort(InnovateSimulator* sim)
{
    return new ObdiiDataPortInnovateUsb(0, new InnovateSimUsbDriver(sim));
}
