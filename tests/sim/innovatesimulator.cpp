/*
 * Puts one lock around the engine so that tests, a port server and a portless host can share it.
 * The server is built with the same mutex and condition variable that the calls here use. On the
 * portless link HostWrite feeds the engine and HostRead moves what is due into m_HostPending, then
 * hands it out piece by piece. m_Changed wakes waiting readers and the transcript waits.
 */
#include "sim/innovatesimulator.h"

#include <algorithm>
#include <chrono>

InnovateSimulator::InnovateSimulator() = default;

// Stops the server while the engine, mutex and condition variable it was built with still exist.
InnovateSimulator::~InnovateSimulator() { Stop(); }

void InnovateSimulator::SetIdentity(const InnovateSimIdentity& identity)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetIdentity(identity);
    // Unread bytes from before the power-up must not come ahead of the new adapter's output.
    m_HostPending.clear();
}

void InnovateSimulator::ConfigureVehicle(const std::function<void(InnovateSimVehicle&)>& change)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The callback runs with m_Mutex held, so it must not call back into this simulator: the mutex
    // is not recursive.
    change(m_Engine.Vehicle());
}

void InnovateSimulator::SetMtsPacket(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.SetMtsPacket(bytes);
    // A reader may be asleep with no stream due; the new packet can change its next wake-up time.
    m_Changed.notify_all();
}

uint8_t InnovateSimulator::GetMtsPacketNumber()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetMtsPacketNumber();
}

void InnovateSimulator::InjectFault(InnovateSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.InjectFault(fault, count);
}

bool InnovateSimulator::ServePty(PtyPair* pty) { return m_Server.ServePty(pty); }

bool InnovateSimulator::ServeTcp(uint16_t port) { return m_Server.ServeTcp(port); }

void InnovateSimulator::Stop() { m_Server.Stop(); }

void InnovateSimulator::Vanish() { m_Server.Vanish(); }

void InnovateSimulator::HostWrite(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.Receive(bytes, count, SimPortServer::NowNs());
    m_Changed.notify_all();
}

std::vector<uint8_t> InnovateSimulator::HostRead(size_t maximum, uint32_t timeoutMs)
{
    // Widened before multiplying, as 5000 ms is already 5000000000 ns, too much for 32 bits.
    const int64_t deadline = SimPortServer::NowNs() + int64_t(timeoutMs) * 1000000;
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The reader is back: what it took last time is in its port.
    m_HandedOver = false;
    for (;;) {
        const int64_t now = SimPortServer::NowNs();
        m_Engine.TakeDue(now, m_HostPending);
        if (!m_HostPending.empty() || now >= deadline)
            break;
        // Sleeps until the next stream packet or the deadline, whichever is first. The wait
        // releases the lock, so HostWrite can get in, and the loop checks again after an early
        // wake-up.
        const int64_t wake = std::min(deadline, std::max(m_Engine.NextEventNs(), now));
        m_Changed.wait_for(lock, std::chrono::nanoseconds(wake - now));
    }
    // What exceeds maximum stays for the next call: of 100 bytes, a read of 64 leaves 36.
    const size_t n = std::min(maximum, m_HostPending.size());
    std::vector<uint8_t> bytes(m_HostPending.begin(), m_HostPending.begin() + static_cast<std::ptrdiff_t>(n));
    m_HostPending.erase(m_HostPending.begin(), m_HostPending.begin() + static_cast<std::ptrdiff_t>(n));
    m_HandedOver = n > 0;
    return bytes;
}

void InnovateSimulator::HostLinkClosed()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Otherwise IsDrained would stay false after a last read that returned bytes.
    m_HandedOver = false;
}

InnovateSimEngine::Mode InnovateSimulator::GetMode()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetMode();
}

uint64_t InnovateSimulator::GetReceivedByteCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.GetReceivedByteCount();
}

bool InnovateSimulator::IsDrained()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Checks the engine's queue, the unread bytes, the last hand-over and the server's line in
    // turn. A later stream packet does not count as waiting.
    return m_Engine.NextEventNs() != 0 && m_HostPending.empty() && !m_HandedOver && !m_Server.IsLineBusy();
}

std::vector<std::string> InnovateSimulator::GetTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.Transcript();
}

void InnovateSimulator::ClearTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Engine.ClearTranscript();
}

bool InnovateSimulator::WaitForCommand(const std::string& prefix, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Commands already recorded count too, so clear the transcript first to wait for a new
        // one. The prefix is hexadecimal text, "4F" for 'O'.
        for (const std::string& command : m_Engine.Transcript())
            if (command.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    });
}

bool InnovateSimulator::WaitForCommandCount(size_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_Engine.Transcript().size() >= count; });
}

std::vector<std::string> InnovateSimulator::GetPassFilters()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.PassFilters();
}

std::vector<std::string> InnovateSimulator::GetHandshakeFilters()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.HandshakeFilters();
}

bool InnovateSimulator::IsLedOn()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Engine.IsLedOn();
}
