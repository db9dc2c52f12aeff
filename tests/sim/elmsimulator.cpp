/*
 * Puts one lock around the engine so that test threads can configure and inspect it while the port
 * is being served. Calls that touch m_Engine hold m_Mutex, the same mutex m_Server is built with,
 * and hand results back by value; calls that steer the serving go to m_Server without that lock.
 * Host bytes enter the engine through Device::Receive and due output leaves through
 * Device::TakeDue.
 */
#include "sim/elmsimulator.h"

#include <algorithm>

ElmSimulator::ElmSimulator() = default;

ElmSimulator::~ElmSimulator()
{
    // Serving has to end while the engine, the mutex and the condition variable that m_Server
    // refers to still exist.
    Stop();
}

void ElmSimulator::SetIdentity(const ElmSimIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetIdentity(identity);
}

void ElmSimulator::SetTiming(const ElmSimTiming& timing)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetTiming(timing);
}

void ElmSimulator::SetPaced(bool paced)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetPaced(paced);
}

void ElmSimulator::ConfigureVehicle(const std::function<void(ElmSimVehicle&)>& change)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The callback runs with m_Mutex held, so calling a locking method of this simulator from
    // inside it would deadlock.
    change(m_Engine.Vehicle());
}

void ElmSimulator::InjectFault(ElmSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.InjectFault(fault, count);
}

void ElmSimulator::InjectReply(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.InjectReply(text);
}

void ElmSimulator::OverrideReply(const std::string& command, const std::string& reply, bool prompt, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.OverrideReply(command, reply, prompt, count);
}

void ElmSimulator::SetReplyDelay(const std::string& command, uint32_t delayMs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetReplyDelay(command, delayMs);
}

bool ElmSimulator::IsImfdMode()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.IsImfdMode();
}

bool ElmSimulator::ServePty(PtyPair* pty)
{
    return m_Server.ServePty(pty);
}

bool ElmSimulator::ServeTcp(uint16_t port)
{
    return m_Server.ServeTcp(port);
}

uint16_t ElmSimulator::GetTcpPort() const
{
    return m_Server.GetTcpPort();
}

std::string ElmSimulator::GetTcpName() const
{
    return m_Server.GetTcpName();
}

void ElmSimulator::Stop()
{
    m_Server.Stop();
}

void ElmSimulator::Vanish()
{
    m_Server.Vanish();
}

std::vector<std::string> ElmSimulator::GetTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.Transcript();
}

void ElmSimulator::ClearTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.ClearTranscript();
}

std::vector<std::string> ElmSimulator::TakeTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Copy and clear share one lock; GetTranscript followed by ClearTranscript could lose a line
    // that arrives between them.
    std::vector<std::string> taken = m_Engine.Transcript();
    m_Engine.ClearTranscript();
    return taken;
}

bool ElmSimulator::WaitForCommand(const std::string& text, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The whole transcript is searched, so a line received before the call succeeds at once; clear
    // it first to wait for a new one. The wait releases m_Mutex, which lets the engine take bytes
    // meanwhile. False means the time ran out without an exact match.
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto& t = m_Engine.Transcript();
        return std::find(t.begin(), t.end(), text) != t.end();
    });
}

std::string ElmSimulator::GetReceivedBytes()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.ReceivedBytes();
}

std::vector<std::string> ElmSimulator::GetFilters()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.Filters();
}

ElmSimCounters ElmSimulator::GetCounters()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.Counters();
}

std::vector<ElmSimHostTime> ElmSimulator::GetHostTimes()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.HostTimes();
}

void ElmSimulator::ResetCounters()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.ResetCounters();
}

uint32_t ElmSimulator::GetLineRate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetLineRate();
}

void ElmSimulator::Device::Receive(const uint8_t* bytes, size_t count, uint32_t hostRate, int64_t nowNs)
{
    // No lock here: Device knows only the engine, so the server must hold m_Mutex around these
    // calls. The bytes of one batch share one arrival time.
    for (size_t i = 0; i < count; ++i)
        m_Engine.Receive(bytes[i], hostRate, nowNs);
}

void ElmSimulator::Device::TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out)
{
    m_Engine.Advance(nowNs);
    m_Engine.TakeDue(nowNs, hostRate, out);
}
