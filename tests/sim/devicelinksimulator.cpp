#include "sim/devicelinksimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "sim/ptytermios.h"

namespace {

// How long the packet link's thread waits for input before it looks at its
// requests (stop, vanish) again.
const int kIdleWaitMs = 20;

volatile std::sig_atomic_t g_Quit = 0;

void OnSignal(int)
{
    g_Quit = 1;
}

}  // namespace

DeviceLinkSimulator::~DeviceLinkSimulator()
{
    Stop();
}

bool DeviceLinkSimulator::ServePty(PtyPair* pty)
{
    if (m_PacketThread.joinable() || !m_Server.ServePty(pty))
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pty = pty;
    return true;
}

bool DeviceLinkSimulator::ServePackets(int fd)
{
    if (m_PacketThread.joinable() || m_Server.IsServing() || fd < 0)
        return false;
    m_PacketFd = fd;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_StopPackets = false;
    m_PacketVanishRequested = m_PacketVanished = false;
    m_WatchedPacketFd = fd;
    SimPortServer::AddOwesCheck(this, [this] { return SimPortServer::PortOwes(m_WatchedPacketFd, m_PacketWorking); });
    m_PacketThread = std::thread([this] { ServePacketLink(); });
    return true;
}

void DeviceLinkSimulator::Stop()
{
    m_Server.Stop();
    m_StopPackets = true;
    if (m_PacketThread.joinable())
        m_PacketThread.join();
    SimPortServer::RemoveOwesCheck(this);
    m_WatchedPacketFd = -1;
    m_PacketWorking = false;
    if (m_PacketFd >= 0)
        close(m_PacketFd);
    m_PacketFd = -1;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pty = nullptr;
    m_Due.clear();
}

void DeviceLinkSimulator::Vanish()
{
    if (m_Server.IsServing()) {
        m_Server.Vanish();
        return;
    }
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_PacketThread.joinable())
        return;
    m_PacketVanishRequested = true;
    m_Changed.wait(lock, [this] { return m_PacketVanished; });
}

void DeviceLinkSimulator::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Silent = silent;
}

void DeviceLinkSimulator::ConfigureVehicle(const std::function<void(ElmSimVehicle&)>& change)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    change(m_Vehicle);
}

std::vector<std::string> DeviceLinkSimulator::GetTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Transcript;
}

void DeviceLinkSimulator::ClearTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Transcript.clear();
}

bool DeviceLinkSimulator::WaitForTranscript(const std::string& hex, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(m_Transcript.begin(), m_Transcript.end(), hex) != m_Transcript.end();
    });
}

uint32_t DeviceLinkSimulator::GetHostRate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    PtyLineState line;
    if (!m_Pty || m_Pty->GetMaster() < 0 || !PtyReadLineState(m_Pty->GetMaster(), &line))
        return 0;
    return line.outputSpeed;
}

void DeviceLinkSimulator::Receive(const uint8_t* bytes, size_t count, uint32_t hostRate, int64_t)
{
    std::vector<std::vector<uint8_t>> replies;
    OnReceive(bytes, count, hostRate, replies);
    if (m_Silent)
        return;
    for (const auto& reply : replies)
        m_Due.insert(m_Due.end(), reply.begin(), reply.end());
}

int64_t DeviceLinkSimulator::NextEventNs()
{
    // Answers are due at once; otherwise nothing until the host speaks.
    return m_Due.empty() ? INT64_MAX : 0;
}

void DeviceLinkSimulator::TakeDue(int64_t, uint32_t, std::vector<uint8_t>& out)
{
    out.insert(out.end(), m_Due.begin(), m_Due.end());
    m_Due.clear();
}

void DeviceLinkSimulator::ServePacketLink()
{
    uint8_t buffer[4096];
    std::vector<std::vector<uint8_t>> replies;
    while (!m_StopPackets) {
        m_PacketWorking = false;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_PacketVanishRequested && !m_PacketVanished) {
                m_WatchedPacketFd = -1;
                close(m_PacketFd);
                m_PacketFd = -1;
                m_PacketVanished = true;
                m_Changed.notify_all();
            }
        }
        if (m_PacketFd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWaitMs));
            continue;
        }
        pollfd p = {m_PacketFd, POLLIN, 0};
        if (poll(&p, 1, kIdleWaitMs) <= 0)
            continue;
        m_PacketWorking = true;
        const ssize_t got = recv(m_PacketFd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            // The host's end has closed: nothing comes until it is back.
            if (p.revents & (POLLHUP | POLLERR))
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWaitMs));
            continue;
        }
        replies.clear();
        bool silent;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            OnReceive(buffer, size_t(got), 0, replies);
            silent = m_Silent;
            m_Changed.notify_all();
        }
        // A packet goes whole or not at all; a host that stopped reading
        // loses it.
        for (const auto& reply : replies) {
            if (!silent)
                send(m_PacketFd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
}

std::string SimHexText(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::vector<uint8_t> SimHexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            break;
        const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    return bytes;
}

int RunDeviceLinkSimulatorProgram(DeviceLinkSimulator& sim, const std::string& ptyName, const std::string& title,
                                  bool quiet)
{
    PtyPair pty(ptyName.c_str());
    if (!sim.ServePty(&pty)) {
        std::fprintf(stderr, "%s: cannot open a pseudo-terminal\n", title.c_str());
        return 1;
    }
    const std::string link = pty.GetDirectory() + "/" + pty.GetPortName();
    char device[256] = {0};
    ssize_t length = readlink(link.c_str(), device, sizeof(device) - 1);
    device[length < 0 ? 0 : length] = 0;
    std::printf("%s on port %s in %s (link %s), device %s\n", title.c_str(), pty.GetPortName().c_str(),
                pty.GetDirectory().c_str(), link.c_str(), device);
    std::fflush(stdout);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto start = std::chrono::steady_clock::now();
    size_t printed = 0;
    while (!g_Quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 800 to 3200 rpm over ten seconds, a quarter rpm a count.
        const auto raw = static_cast<uint16_t>((2000 + 1200 * std::sin(seconds * 2 * M_PI / 10)) * 4);
        sim.ConfigureVehicle([raw](ElmSimVehicle& vehicle) {
            if (!vehicle.ecus.empty())
                vehicle.ecus[0].SetPid(0x0C, {uint8_t(raw >> 8), uint8_t(raw)});
        });
        const auto transcript = sim.GetTranscript();
        for (; printed < transcript.size(); ++printed) {
            if (!quiet)
                std::printf("received %s\n", transcript[printed].c_str());
        }
        std::fflush(stdout);
    }
    sim.Stop();
    return 0;
}
