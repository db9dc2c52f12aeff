// Round trip of one adapter exchange over a pseudo-terminal pair: a 5-byte
// command out, a 17-byte reply back read byte by byte, as the drivers poll
// their adapters. A responder thread plays the adapter on the master side.
// Counters p50_us and p99_us give the median and 99th percentile.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"

namespace {

// RoundTrip sends these five bytes in both variants, and Run counts input in units of this array's
// size, so changing its length changes when a reply is sent.
const uint8_t kCommand[5] = {'0', '1', '0', 'C', '\r'};
const uint8_t kReply[17] = {'4', '1', ' ', '0', 'C', ' ', '1', 'A', ' ', 'F', '8', ' ', '\r', '\r', '>', ' ', '\n'};

// The constructor returns at the first step that fails, before the thread starts, so a joinable
// thread is the sign that the whole setup worked. The destructor checks each resource on its own
// and can therefore undo a partial setup.
class Responder {
public:
    Responder()
    {
        char slave[128] = {0};
        if (openpty(&m_Master, &m_Slave, slave, nullptr, nullptr) != 0)
            return;
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array.
        char folder[] = "/tmp/drivalto-bench-XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_Directory = folder;
        m_Link = m_Directory + "/ttyBENCH0";
        if (symlink(slave, m_Link.c_str()) != 0)
            return;
        PSerialSetDeviceDirectory(m_Directory.c_str());
        m_Thread = std::thread([this] { Run(); });
    }
    ~Responder()
    {
        // Run notices the flag after at most one 20 ms poll timeout. The join comes before the
        // descriptors are closed because the thread still uses m_Master.
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        PSerialSetDeviceDirectory(nullptr);
        if (!m_Link.empty())
            unlink(m_Link.c_str());
        // rmdir removes only an empty directory, so the link has to be gone first.
        if (!m_Directory.empty())
            rmdir(m_Directory.c_str());
        if (m_Master >= 0)
            close(m_Master);
        if (m_Slave >= 0)
            close(m_Slave);
    }
    bool IsReady() const { return m_Thread.joinable(); }

private:
    // Answers every complete command with the reply.
    void Run()
    {
        // Bytes are counted, not compared. A command may arrive in pieces: 3 bytes wait for 2
        // more, and 7 bytes give one reply and leave 2 counted.
        size_t have = 0;
        while (!m_Stop) {
            pollfd p = {m_Master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buffer[64];
            ssize_t n = read(m_Master, buffer, sizeof(buffer));
            if (n <= 0)
                continue;
            have += static_cast<size_t>(n);
            while (have >= sizeof(kCommand)) {
                have -= sizeof(kCommand);
                if (write(m_Master, kReply, sizeof(kReply)) != static_cast<ssize_t>(sizeof(kReply)))
                    return;
            }
        }
    }

    int m_Master = -1;
    // Kept open for the responder's lifetime, so the master side sees no hangup while the port is
    // not open.
    int m_Slave = -1;
    std::string m_Directory;
    std::string m_Link;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

void RoundTrip(benchmark::State& state, bool commandByteByByte)
{
    // Declared before the port, so the port is destroyed first, while the link and the master side
    // still exist.
    Responder responder;
    if (!responder.IsReady()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::unique_ptr<PDataPort> port(OpenDataPortByName(PString(u"ttyBENCH0"), 0));
    auto* serial = static_cast<PDataPortRs232*>(port.get());
    // The null test comes first, so serial is not dereferenced when opening failed.
    if (!port || !serial->SetParameters(38400, 8, 2, 0, false)) {
        state.SkipWithError("port did not open");
        return;
    }
    std::vector<double> samples;
    samples.reserve(100000);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = true;
        if (commandByteByByte) {
            for (uint8_t b : kCommand)
                ok = ok && port->WriteByte(b);
        } else {
            ok = port->Write(kCommand, sizeof(kCommand));
        }
        uint8_t b = 0;
        // A timeout or a wrong byte ends the loop, and the exchange counts as failed.
        for (size_t i = 0; ok && i < sizeof(kReply); ++i)
            ok = port->ReadByte(&b, 1000) && b == kReply[i];
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("exchange failed");
            break;
        }
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
    }
    // With no samples, size() - 1 below would wrap around.
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    // With 20000 sorted samples this is index 19800; with one sample it is index 0.
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.SetBytesProcessed(static_cast<int64_t>(samples.size() * (sizeof(kCommand) + sizeof(kReply))));
}

void BM_SerialRoundTrip_WriteCommand(benchmark::State& state)
{
    RoundTrip(state, false);
}

void BM_SerialRoundTrip_WriteByteCommand(benchmark::State& state)
{
    RoundTrip(state, true);
}

}  // namespace

// Manual time makes the library use the seconds RoundTrip reports, which leaves out storing the
// sample.
BENCHMARK(BM_SerialRoundTrip_WriteCommand)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_SerialRoundTrip_WriteByteCommand)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

BENCHMARK_MAIN();
