#include "sim/auxstreamsimulator.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "sim/ptytermios.h"

namespace {

// How long a message may wait for room on the line before it counts as
// dropped (a host that stopped reading).
const auto kWriteLimit = std::chrono::milliseconds(500);

volatile std::sig_atomic_t g_Quit = 0;

void OnSignal(int)
{
    g_Quit = 1;
}

}  // namespace

AuxStreamSimulator::AuxStreamSimulator(uint32_t deviceRate) : m_DeviceRate(deviceRate) {}

AuxStreamSimulator::~AuxStreamSimulator()
{
    StopStreaming();
}

bool AuxStreamSimulator::Serve(PtyPair* pty)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!pty || !pty->IsValid())
        return false;
    m_Pty = pty;
    m_Vanished = false;
    int flags = fcntl(pty->GetMaster(), F_GETFL);
    fcntl(pty->GetMaster(), F_SETFL, flags | O_NONBLOCK);
    return true;
}

uint32_t AuxStreamSimulator::GetHostRate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    PtyLineState line;
    if (!m_Pty || m_Vanished || !PtyReadLineState(m_Pty->GetMaster(), &line))
        return 0;
    return line.outputSpeed;
}

bool AuxStreamSimulator::IsLineUsable()
{
    PtyLineState line;
    return m_Pty && !m_Vanished && !m_Silent && PtyReadLineState(m_Pty->GetMaster(), &line) && LineFits(line);
}

bool AuxStreamSimulator::LineFits(const PtyLineState& line)
{
    return m_DeviceRate == 0 || line.outputSpeed == m_DeviceRate;
}

bool AuxStreamSimulator::Write(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
    size_t done = 0;
    while (done < bytes.size()) {
        if (!m_Pty || m_Vanished)
            return false;
        ssize_t n = write(m_Pty->GetMaster(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // The line is full: the host has not read yet. Let go of the device
        // meanwhile, so that it can vanish.
        if (std::chrono::steady_clock::now() >= deadline || m_StopStream)
            return false;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    return true;
}

int AuxStreamSimulator::PendingOnHostSide()
{
    int pending = 0;
    if (!m_Pty || m_Vanished || ioctl(m_Pty->GetSlave(), TIOCINQ, &pending) != 0)
        return -1;
    return pending;
}

bool AuxStreamSimulator::Send(std::unique_lock<std::mutex>& lock, const std::vector<uint8_t>& bytes, bool landed)
{
    if (!IsLineUsable())
        return false;
    const int before = landed ? PendingOnHostSide() : -1;
    if (!Write(lock, bytes))
        return false;
    // The terminal hands written bytes over to the host's side a moment
    // later; a test reads at once.
    const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
    while (before >= 0 && std::chrono::steady_clock::now() < deadline) {
        const int pending = PendingOnHostSide();
        if (pending < 0 || size_t(pending) >= size_t(before) + bytes.size())
            break;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        lock.lock();
    }
    return true;
}

bool AuxStreamSimulator::SendMessage()
{
    return SendNextMessage(true);
}

bool AuxStreamSimulator::SendNextMessage(bool landed)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The device works on whether or not anyone listens.
    std::vector<uint8_t> message = NextMessage();
    const bool sent = Send(lock, message, landed);
    ++(sent ? m_Sent : m_Dropped);
    return sent;
}

bool AuxStreamSimulator::SendBytes(const std::vector<uint8_t>& bytes)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return Send(lock, bytes, true);
}

void AuxStreamSimulator::Stream(uint32_t periodMs)
{
    StopStreaming();
    m_StopStream = false;
    m_Thread = std::thread([this, periodMs] { RunStream(periodMs); });
}

void AuxStreamSimulator::StopStreaming()
{
    m_StopStream = true;
    if (m_Thread.joinable())
        m_Thread.join();
}

void AuxStreamSimulator::RunStream(uint32_t periodMs)
{
    auto due = std::chrono::steady_clock::now();
    while (!m_StopStream) {
        if (periodMs == 0) {
            // Back to back; a line at the wrong rate takes nothing, so wait
            // a little before the next try.
            if (!SendNextMessage(false))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::this_thread::sleep_until(due);
        due += std::chrono::milliseconds(periodMs);
        SendNextMessage(false);
    }
}

void AuxStreamSimulator::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Silent = silent;
}

void AuxStreamSimulator::Vanish()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Pty)
        m_Pty->Vanish();
    m_Vanished = true;
}

uint32_t AuxStreamSimulator::GetMessagesSent()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Sent;
}

uint32_t AuxStreamSimulator::GetMessagesDropped()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Dropped;
}

const char kAuxSimProgramUsage[] =
    "  --pty NAME    the port name of the line (its folder is printed)\n"
    "  --period MS   a message every MS milliseconds (default 50)\n"
    "  --no-pauses   messages back to back, the line never goes quiet\n"
    "  --quiet       no status lines\n";

bool ParseAuxSimProgramOption(int argc, char** argv, int& i, AuxSimProgramOptions& options)
{
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--pty" && hasValue)
        options.ptyName = argv[++i];
    else if (arg == "--period" && hasValue)
        options.periodMs = std::strtol(argv[++i], nullptr, 10);
    else if (arg == "--no-pauses")
        options.noPauses = true;
    else if (arg == "--quiet")
        options.quiet = true;
    else
        return false;
    return true;
}

int RunAuxStreamSimulatorProgram(AuxStreamSimulator& sim, const AuxSimProgramOptions& options, const std::string& title,
                                 void (*change)(AuxStreamSimulator& sim, double seconds))
{
    if (options.periodMs <= 0 && !options.noPauses) {
        std::fprintf(stderr, "%s: the period must be a positive number of milliseconds\n", title.c_str());
        return 2;
    }
    PtyPair pty(options.ptyName.c_str());
    if (!sim.Serve(&pty)) {
        std::fprintf(stderr, "%s: cannot open a pseudo-terminal\n", title.c_str());
        return 1;
    }
    const std::string link = pty.GetDirectory() + "/" + pty.GetPortName();
    char device[256] = {0};
    ssize_t length = readlink(link.c_str(), device, sizeof(device) - 1);
    if (length < 0)
        length = 0;
    device[length] = 0;
    const std::string rate = sim.GetDeviceRate() == 0
                                 ? std::string("it speaks at any rate")
                                 : "it speaks at " + std::to_string(sim.GetDeviceRate()) +
                                       " baud and is silent at any other rate";
    std::printf("%s on port %s in %s (link %s), device %s; %s\n", title.c_str(), pty.GetPortName().c_str(),
                pty.GetDirectory().c_str(), link.c_str(), device, rate.c_str());
    std::fflush(stdout);

    sim.Stream(options.noPauses ? 0 : uint32_t(options.periodMs));
    RunSimulatorUntilSignalled([&](double seconds, bool report) {
        if (change)
            change(sim, seconds);
        if (!report || options.quiet)
            return;
        std::printf("host line at %u baud, %u messages sent, %u not sent\n", sim.GetHostRate(), sim.GetMessagesSent(),
                    sim.GetMessagesDropped());
        std::fflush(stdout);
    });
    sim.StopStreaming();
    sim.Vanish();
    return 0;
}

void RunSimulatorUntilSignalled(const std::function<void(double seconds, bool report)>& tick)
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto start = std::chrono::steady_clock::now();
    auto report = start;
    while (!g_Quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = std::chrono::steady_clock::now();
        const bool due = now - report >= std::chrono::seconds(1);
        if (due)
            report = now;
        tick(std::chrono::duration<double>(now - start).count(), due);
    }
}
