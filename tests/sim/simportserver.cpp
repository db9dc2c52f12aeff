#include "sim/simportserver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "sim/loopbackpeer.h"
#include "sim/ptytermios.h"
#include "sim/tcpinflight.h"

namespace {

const int64_t kIdleWaitNs = 20000000;

std::mutex g_OwesMutex;
std::vector<std::pair<const void*, std::function<bool()>>> g_OwesChecks;

}  // namespace

bool SimPortServer::AnyOwes()
{
    std::lock_guard<std::mutex> lock(g_OwesMutex);
    for (const auto& check : g_OwesChecks)
        if (check.second())
            return true;
    return false;
}

void SimPortServer::AddOwesCheck(const void* owner, std::function<bool()> owes)
{
    std::lock_guard<std::mutex> lock(g_OwesMutex);
    g_OwesChecks.emplace_back(owner, std::move(owes));
}

void SimPortServer::RemoveOwesCheck(const void* owner)
{
    std::lock_guard<std::mutex> lock(g_OwesMutex);
    g_OwesChecks.erase(std::remove_if(g_OwesChecks.begin(), g_OwesChecks.end(),
                                      [owner](const auto& check) { return check.first == owner; }),
                       g_OwesChecks.end());
}

bool SimPortServer::PortOwes(int fd, const std::atomic<bool>& working)
{
    if (fd >= 0) {
        // A pseudo-terminal hands the host's bytes to this end in a kernel
        // worker of its own: until it ran, they are counted nowhere, and on
        // a busy machine that lasts longer than a driver's short read. A
        // poll hands them on at once, so that the count below sees them.
        pollfd flush = {fd, POLLIN, 0};
        poll(&flush, 1, 0);
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0)
            return true;
    }
    return working.load();
}

bool SimPortServer::Owes() const
{
    // What a device schedules for later (paced bytes, a wait for the host
    // to change its rate) is its own time and is not owed.
    int listener = m_WatchedListener.load();
    if (listener >= 0) {
        pollfd waiting = {listener, POLLIN, 0};
        if (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN))
            return true;  // a host connected and the device has not taken it
    }
    return PortOwes(m_WatchedPort.load(), m_Working) || m_PendingCount.load() > 0;
}

bool SimPortServer::IsLineBusy() const
{
    if (m_Unsent.load() > 0 || PortOwes(m_WatchedPort.load(), m_Working))
        return true;
    const int connection = m_WatchedListener.load() >= 0 ? m_WatchedPort.load() : -1;
    return connection >= 0 && TcpConnectionCarriesBytes(connection);
}

SimPortServer::SimPortServer(Device& device, std::mutex& lock, std::condition_variable& changed)
    : m_Device(device),
      m_Mutex(lock),
      m_Changed(changed)
{
}

SimPortServer::~SimPortServer() { Stop(); }

int64_t SimPortServer::NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SimPortServer::ServePty(PtyPair* pty)
{
    if (m_Thread.joinable() || !pty || !pty->IsValid())
        return false;
    m_Pty = pty;
    int flags = fcntl(pty->GetMaster(), F_GETFL);
    fcntl(pty->GetMaster(), F_SETFL, flags | O_NONBLOCK);
    m_Stop = false;
    m_VanishRequested = m_Vanished = false;
    m_WatchedPort = pty->GetMaster();
    AddOwesCheck(this, [this] { return Owes(); });
    m_Thread = std::thread([this] { Serve(); });
    return true;
}

bool SimPortServer::ServeTcp(uint16_t port)
{
    if (m_Thread.joinable())
        return false;
    m_Listener = ListenOnLoopback(&m_Port, port);
    if (m_Listener < 0)
        return false;
    m_Stop = false;
    m_VanishRequested = m_Vanished = false;
    m_WatchedListener = m_Listener;
    AddOwesCheck(this, [this] { return Owes(); });
    m_Thread = std::thread([this] { Serve(); });
    return true;
}

SimLineCounters SimPortServer::GetCounters()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Counters;
}

void SimPortServer::ResetCounters()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Counters = SimLineCounters();
}

std::string SimPortServer::GetTcpName() const { return "tcp://127.0.0.1:" + std::to_string(m_Port); }

void SimPortServer::Stop()
{
    m_Stop = true;
    if (m_Thread.joinable())
        m_Thread.join();
    RemoveOwesCheck(this);
    m_Working = false;
    m_WatchedPort = m_WatchedListener = -1;
    m_PendingCount = 0;
    m_Unsent = 0;
    if (m_Pty && m_Pty->GetMaster() >= 0) {
        int flags = fcntl(m_Pty->GetMaster(), F_GETFL);
        fcntl(m_Pty->GetMaster(), F_SETFL, flags & ~O_NONBLOCK);
    }
    m_Pty = nullptr;
    CloseSockets();
}

void SimPortServer::CloseSockets()
{
    if (m_Connection >= 0)
        close(m_Connection);
    if (m_Listener >= 0)
        close(m_Listener);
    m_Connection = m_Listener = -1;
    m_Pending.clear();
    m_WatchedListener = -1;
    m_PendingCount = 0;
    m_Unsent = 0;
    if (!m_Pty)
        m_WatchedPort = -1;
}

void SimPortServer::Vanish()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Thread.joinable())
        return;
    m_VanishRequested = true;
    m_Changed.wait(lock, [this] { return m_Vanished; });
}

void SimPortServer::Serve()
{
    // Paced bytes leave on their due times; the kernel's default 50 us of
    // timer slack would make every wake-up, the prompt's included, late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // A simulated device stands for hardware of its own, whose replies do
    // not wait for the host's processors. Where the system grants it, the
    // lowest real-time slot keeps a busy machine from holding the device
    // back while the driver under test times its waits.
    sched_param realTime{};
    realTime.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_RR, &realTime);
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    while (!m_Stop) {
        int64_t next;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_VanishRequested && !m_Vanished) {
                if (m_Pty) {
                    m_WatchedPort = -1;
                    m_Pty->Vanish();
                }
                CloseSockets();
                m_Vanished = true;
                m_Changed.notify_all();
            }
            next = m_Device.NextEventNs();
        }
        m_PendingCount = m_Pending.size();
        m_Working = false;

        int port = m_Pty ? m_Pty->GetMaster() : m_Connection;
        pollfd fds[2];
        nfds_t count = 0;
        if (port >= 0)
            fds[count++] = {port, static_cast<short>(POLLIN | (m_Pending.empty() ? 0 : POLLOUT)), 0};
        if (!m_Pty && m_Listener >= 0)
            fds[count++] = {m_Listener, POLLIN, 0};
        int64_t now = NowNs();
        int64_t wait = std::min<int64_t>(std::max<int64_t>(next - now, 0), kIdleWaitNs);
        timespec ts = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        ppoll(fds, count, &ts, nullptr);
        m_Working = true;

        ssize_t got = 0;
        // The kernel hands the host's bytes to a pseudo-terminal's master in
        // a worker of its own, which a busy machine runs late, and poll()
        // waits for it; a read takes them in at once. The device so never
        // waits on the kernel's worker for what the host sent.
        const bool readAnyway = m_Pty != nullptr;
        if (port >= 0 && count > 0 && (readAnyway || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            got = read(port, buffer, sizeof buffer);
            if (got <= 0 && !m_Pty && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
                // The client went away; the device waits for the next one.
                m_WatchedPort = -1;
                close(m_Connection);
                m_Connection = -1;
                m_Pending.clear();
                m_Unsent = 0;
                port = -1;
            }
        }
        // A wake-up for the device's own schedule (a stream) owes nothing.
        if (got <= 0)
            m_Working = false;
        if (!m_Pty && m_Listener >= 0 && (fds[count - 1].revents & POLLIN)) {
            int fd = accept(m_Listener, nullptr, nullptr);
            if (fd >= 0 && m_Connection >= 0) {
                close(fd);  // the device serves one client
            } else if (fd >= 0) {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                m_Connection = fd;
                m_WatchedPort = fd;
                port = fd;
            }
        }

        now = NowNs();
        out.clear();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // The host's line rate is what the slave is set to now, read
            // after the bytes (a host changes its rate between exchanges,
            // not in the middle of one) and under the lock, so that a reply
            // queued by another thread after the host set its rate is
            // judged at that rate. A network link has none.
            uint32_t hostRate = 0;
            if (m_Pty && port >= 0) {
                PtyLineState line;
                if (PtyReadLineState(port, &line))
                    hostRate = line.outputSpeed;
            }
            if (got > 0) {
                m_Counters.hostBytes += static_cast<uint64_t>(got);
                m_Counters.lineRate = hostRate;
                m_Device.Receive(buffer, static_cast<size_t>(got), hostRate, now);
            }
            m_Device.TakeDue(now, hostRate, out);
            if (port >= 0) {
                m_Counters.deviceBytes += out.size();
                m_Unsent = m_Pending.size() + out.size();
            }
            if (got > 0)
                m_Changed.notify_all();
        }
        if (port < 0)
            continue;  // nobody listens: what the device says is lost
        m_Pending.append(out.begin(), out.end());
        while (!m_Pending.empty()) {
            ssize_t n = m_Pty ? write(port, m_Pending.data(), m_Pending.size())
                              : send(port, m_Pending.data(), m_Pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            m_Pending.erase(0, static_cast<size_t>(n));
        }
        m_Unsent = m_Pending.size();
    }
}
