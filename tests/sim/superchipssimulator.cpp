#include "sim/superchipssimulator.h"

#include <chrono>

SuperchipsSimulator::SuperchipsSimulator() = default;

SuperchipsSimulator::~SuperchipsSimulator() { Stop(); }

void SuperchipsSimulator::ConfigureVehicle(const std::function<void(SuperchipsSimVehicle&)>& change)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    change(m_Engine.Vehicle());
}

void SuperchipsSimulator::SetXmlPageSize(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetXmlPageSize(bytes);
}

void SuperchipsSimulator::SetDocument(uint16_t function, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetDocument(function, text);
}

void SuperchipsSimulator::InjectFault(SuperchipsSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.InjectFault(fault, count);
}

void SuperchipsSimulator::SendRaw(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SendRaw(bytes);
    m_Changed.notify_all();
}

bool SuperchipsSimulator::ServePty(PtyPair* pty) { return m_Server.ServePty(pty); }

bool SuperchipsSimulator::ServeTcp(uint16_t port) { return m_Server.ServeTcp(port); }

void SuperchipsSimulator::Stop() { m_Server.Stop(); }

void SuperchipsSimulator::Vanish() { m_Server.Vanish(); }

std::vector<SuperchipsSimMessage> SuperchipsSimulator::GetHostMessages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.HostMessages();
}

void SuperchipsSimulator::ClearHostMessages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.ClearHostMessages();
}

bool SuperchipsSimulator::WaitForHostMessage(char type, uint16_t value1, uint16_t value2, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const SuperchipsSimMessage& message : m_Engine.HostMessages())
            if (message.Is(type, value1, value2))
                return true;
        return false;
    });
}

int SuperchipsSimulator::GetDamagedHostMessageCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetDamagedHostMessageCount();
}

int SuperchipsSimulator::GetUnacknowledgedCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetUnacknowledgedCount();
}

bool SuperchipsSimulator::IsStreaming()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.IsStreaming();
}

std::vector<SuperchipsSimDaqEntry> SuperchipsSimulator::GetDaqConfiguration()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetDaqConfiguration();
}

int SuperchipsSimulator::GetRebootCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetRebootCount();
}

uint64_t SuperchipsSimulator::GetFrameCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetFrameCount();
}
