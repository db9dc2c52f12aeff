#include "sim/ptypair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sim/ptytermios.h"

PtyPair::PtyPair(const char* portName) : m_PortName(portName)
{
    char folder[] = "/tmp/drivalto-pty-XXXXXX";
    if (!mkdtemp(folder))
        return;
    m_OwnsDirectory = true;
    Open(folder);
}

PtyPair::PtyPair(const char* portName, const std::string& directory) : m_PortName(portName)
{
    Open(directory);
}

void PtyPair::Open(const std::string& directory)
{
    m_Directory = directory;
    char slaveName[128] = {0};
    if (openpty(&m_Master, &m_Slave, slaveName, nullptr, nullptr) != 0)
        return;
    // A serial line carries the device's bytes as they are from the start.
    // The pair holds its slave open, so what a device sends before the host
    // has set its side up already meets the terminal's line discipline: in
    // its cooked default that would echo a streaming device's bytes back to
    // it as commands and map or swallow control characters.
    termios line;
    if (tcgetattr(m_Slave, &line) == 0) {
        cfmakeraw(&line);
        tcsetattr(m_Slave, TCSANOW, &line);
    }
    fcntl(m_Master, F_SETFD, FD_CLOEXEC);
    fcntl(m_Slave, F_SETFD, FD_CLOEXEC);
    m_Link = m_Directory + "/" + m_PortName;
    if (symlink(slaveName, m_Link.c_str()) != 0) {
        m_Link.clear();
        CloseEnds();
    }
}

PtyPair::~PtyPair()
{
    // The name goes before the terminal (see Vanish).
    if (!m_Link.empty())
        unlink(m_Link.c_str());
    CloseEnds();
    if (m_OwnsDirectory)
        rmdir(m_Directory.c_str());
}

void PtyPair::Vanish()
{
    // Once its ends close, the kernel gives the terminal's number to the
    // next pseudo-terminal opened anywhere on the machine: another test's,
    // running beside this one. A link still leading to that number would
    // let a host that opens this name again (a driver reconnecting) take
    // the other test's line, and lock it so that the other test's own open
    // fails. So the link is turned to a name no terminal ever has (the
    // kernel numbers them) before the ends close: it leads nowhere, as an
    // unplugged device's name does, and it stays.
    if (!m_Link.empty()) {
        const std::string turned = m_Link + ".vanished";
        unlink(turned.c_str());
        if (symlink("/dev/pts/vanished", turned.c_str()) != 0 || rename(turned.c_str(), m_Link.c_str()) != 0) {
            unlink(turned.c_str());
            unlink(m_Link.c_str());
        }
    }
    CloseEnds();
}

void PtyPair::CloseEnds()
{
    if (m_Master >= 0)
        close(m_Master);
    if (m_Slave >= 0)
        close(m_Slave);
    m_Master = m_Slave = -1;
}

bool PtyPair::Send(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_Master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int PtyPair::GetHostUnread() const
{
    int unread = 0;
    return m_Slave >= 0 && ioctl(m_Slave, FIONREAD, &unread) == 0 ? unread : 0;
}

bool PtyPair::Deliver(const std::vector<uint8_t>& bytes, uint32_t timeoutMs)
{
    const int before = GetHostUnread();
    if (!Send(bytes))
        return false;
    const int expected = before + static_cast<int>(bytes.size());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (GetHostUnread() < expected) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<uint8_t> PtyPair::Receive(size_t count, uint32_t timeoutMs)
{
    std::vector<uint8_t> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            break;
        pollfd p = {m_Master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        uint8_t buffer[256];
        size_t want = count - out.size() < sizeof(buffer) ? count - out.size() : sizeof(buffer);
        ssize_t n = read(m_Master, buffer, want);
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

bool PtyPair::ReadLine(PtyLineState* state) const
{
    return PtyReadLineState(m_Master, state);
}
