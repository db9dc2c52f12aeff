// Scan rate through the ELM driver: Mode $01 requests on 11-bit CAN, one
// PID each, sent and collected as the single-PID scan mode does (expected
// count 1, then everything that arrives until the prompt), against the
// simulated ELM327 paced as the real chip is. Lines: a pseudo-terminal at
// 38400 and at 115200 baud, and TCP to an adapter whose own line runs at
// 115200.
//
// Beside each measured rate stands the limit of the same exchanges, taken
// from the simulator's counters for the timed requests: every command byte
// and every reply byte after the echo (blank line and prompt included) at
// ten bits per byte on the adapter's line, plus the adapter and ECU time the
// simulator modelled. "pct" is the measured rate as a share of that limit;
// "cpu_us" the calling thread's CPU time per PID. "BareExchange" is the same
// request written and read to its prompt on the bare port, without the
// driver: what the line and the machine allow. The "NoCount" runs send the
// requests without the count digit, so the adapter waits out its adaptive
// timing after each reply. "inprocess" runs the simulated adapter unpaced
// inside the calling thread: its "cpu_us" is what the exchange itself costs,
// the bare exchange's the simulator's share. With headers on, an 11-bit CAN line shows all
// eight bytes of the frame, so 1-, 2- and 4-byte values make lines of equal
// length.
//
// "DriverVsBare" runs against the simulator unpaced on a pseudo-terminal and
// on TCP, where it answers as fast as it can: slices of bare exchanges and of
// driver scans of the same request on the same port take turns, so that both
// meet the same load of the machine. "pct" is the driver's rate as a share
// of the bare exchange's (target: 95 % or more); "cpu_us" and "bare_cpu_us"
// the calling thread's CPU time per PID. A third slice flushes the port
// before each bare exchange, as the driver must: "pct_flushed" is the
// driver's rate as a share of that one's.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiiprotocolcode.h"
#include "sim/elmsimulator.h"

namespace {

enum Line : int { kPty38400 = 0, kPty115200 = 1, kTcp = 2, kInProcess = 3, kPtyUnpaced = 4, kTcpUnpaced = 5 };

const uint32_t kPidForReplyBytes[] = {0, 0x0D, 0x0C, 0, 0x24};  // by the PID's value length

// What an established connection would have set.
class Driver : public ObdiiInterfaceElm32x {
public:
    using ObdiiInterfaceElm32x::ObdiiInterfaceElm32x;
    void SetProtocol(ObdiiProtocolCode protocol) { m_CurrentProtocol = protocol; }
};

// The simulated adapter answering inside the calling thread, unpaced:
// what the exchange costs without a line, a kernel or a second thread.
class InProcessPort : public PDataPort {
public:
    // Reads what the adapter has said in one go, as the real ports do.
    explicit InProcessPort(ElmSimEngine& engine) : PDataPort(0), m_Engine(engine) { EnableReadAhead(); }
    uint32_t GetPortType() const override { return PDATAPORT_TYPE_RS232; }
    const PChar* GetName() const override { return u"inprocess"; }
    PString GetDescription() const override { return u"inprocess"; }
    bool DoReadByte(uint8_t* out, uint32_t) override
    {
        if (m_Next == m_Due.size()) {
            m_Due.clear();
            m_Next = 0;
            m_Engine.TakeDue(INT64_MAX, 0, m_Due);
        }
        if (m_Next == m_Due.size())
            return false;
        *out = m_Due[m_Next++];
        return true;
    }
    bool DoWriteByte(uint8_t value) override { return DoWrite(&value, 1); }
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override
    {
        for (*got = 0; *got < count && DoReadByte(buffer + *got, timeoutMs); ++*got) {
        }
        return *got > 0;
    }
    bool DoWrite(const uint8_t* data, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            m_Engine.Receive(data[i], 0, 0);
        return true;
    }
    void DoFlush() override
    {
        m_Due.clear();
        m_Next = 0;
        m_Engine.TakeDue(INT64_MAX, 0, m_Due);
        m_Due.clear();
    }

private:
    ElmSimEngine& m_Engine;
    std::vector<uint8_t> m_Due;
    size_t m_Next = 0;
};

uint64_t ThreadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

class Rig {
public:
    explicit Rig(Line line) : m_Line(line), m_Rate(line == kPty38400 ? 38400 : 115200)
    {
        ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
        id.powerOnRate = m_Rate;
        id.linefeedsByDefault = false;
        m_Sim.SetIdentity(id);
        m_Engine.SetIdentity(id);
        PDataPort* port = nullptr;
        if (line == kInProcess) {
            port = new InProcessPort(m_Engine);
        } else if (line == kTcp || line == kTcpUnpaced) {
            if (m_Sim.ServeTcp())
                port = OpenDataPortByName(Utf8ToWideString(m_Sim.GetTcpName().c_str()), 0);
        } else if (m_Pty.IsValid()) {
            PSerialSetDeviceDirectory(m_Pty.GetDirectory().c_str());
            if (m_Sim.ServePty(&m_Pty))
                port = OpenDataPortByName(u"ttyBENCH0", 0);
            if (port)
                static_cast<PDataPortRs232*>(port)->SetParameters(m_Rate, 8, 2, 0, false);
        }
        if (!port)
            return;
        m_Driver.reset(new Driver(u"ELM327", port));
        m_Driver->SetInstance(&m_Instance);
        m_Ready = m_Driver->ApplyNeededSettings() == kObdiiStatusSuccess &&
                  m_Driver->SendCommandExpectOk("ATTP6\r", 500);
        m_Driver->SetProtocol(OBDII_ISO15765_11BIT_500);
        m_Driver->Elm32xDetectResponseCountSupport();
        m_Ready = m_Ready && m_Driver->IsResponseCountSupported();
        m_Sim.SetPaced(line != kPtyUnpaced && line != kTcpUnpaced);
    }
    ~Rig()
    {
        m_Driver.reset();
        m_Sim.Stop();
        PSerialSetDeviceDirectory(nullptr);
    }
    bool IsReady() const { return m_Ready; }

    // One PID as the scan mode asks for it; true when its reply came.
    bool Scan(ObdiiMessageJ1979& request, int32_t count)
    {
        m_Driver->GetBufferedMessages().Clear();
        m_Driver->SetExpectedResponseCount(count);
        if (!m_Driver->SendObdiiMessage(request, true) || !m_Driver->CollectAllResponses(-1))
            return false;
        ObdiiMessageList& replies = m_Driver->GetBufferedMessages();
        return replies.GetCount() == 1 && replies.GetAt(0).IsResponseToRequest(request);
    }
    // The same request written and read to its prompt on the bare port;
    // flushed, the port is flushed first, as the driver's rules have it
    // before every command.
    bool BareExchange(const char* command, uint32_t length, bool flushed = false)
    {
        PDataPort* port = m_Driver->GetDataPort();
        if (flushed)
            port->Flush();
        if (!port->Write(reinterpret_cast<const uint8_t*>(command), length))
            return false;
        uint8_t byte = 0;
        while (port->ReadByte(&byte, 1000))
            if (byte == '>')
                return true;
        return false;
    }
    void ResetCounters() { m_Sim.ResetCounters(); }
    // Seconds the simulated adapter's line and its modelled work need for
    // what it counted; 0 in process, where nothing is paced.
    double LimitSeconds()
    {
        if (m_Line == kInProcess)
            return 0;
        ElmSimCounters c = m_Sim.GetCounters();
        return static_cast<double>(c.commandBytes + c.replyBytes) * 10.0 / m_Rate + c.modelledNs * 1e-9;
    }

private:
    Line m_Line;
    uint32_t m_Rate;
    PtyPair m_Pty{"ttyBENCH0"};
    ElmSimulator m_Sim;
    ElmSimEngine m_Engine;
    ObdiiInstance m_Instance;
    std::unique_ptr<Driver> m_Driver;
    bool m_Ready = false;
};

// Runs one PID per iteration and reports the rate beside the limit of what
// the simulator counted meanwhile.
template <class Pid>
void Timed(benchmark::State& state, Rig& rig, Pid pid)
{
    rig.ResetCounters();
    uint64_t cpu = ThreadCpuNs();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!pid()) {
            state.SkipWithError("no reply");
            return;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double pids = static_cast<double>(state.iterations());
    double rate = pids / seconds;
    state.counters["pids_per_s"] = rate;
    if (rig.LimitSeconds() > 0) {
        double limit = pids / rig.LimitSeconds();
        state.counters["limit_per_s"] = limit;
        state.counters["pct"] = 100.0 * rate / limit;
    }
    state.counters["cpu_us"] = static_cast<double>(ThreadCpuNs() - cpu) / pids / 1000.0;
}

// The mode 01 request for the PID, scanned once before the timed requests
// (the header goes out then); false, the run skipped, without an adapter or
// a reply.
bool FirstScan(benchmark::State& state, Rig& rig, ObdiiMessageJ1979& request, uint32_t pid, int32_t count)
{
    if (!rig.IsReady()) {
        state.SkipWithError("no simulated adapter");
        return false;
    }
    request.SetValidProtocols(ALL_OBDII);
    request.SetService(0x01);
    request.SetPid(static_cast<uint8_t>(pid));
    if (!rig.Scan(request, count)) {
        state.SkipWithError("no reply");
        return false;
    }
    return true;
}

void Measure(benchmark::State& state, Line line, int bytes, int32_t count)
{
    ObdiiSetDebugLevel(kObdiiLogInfo);
    Rig rig(line);
    ObdiiMessageJ1979 request;
    if (!FirstScan(state, rig, request, kPidForReplyBytes[bytes], count))
        return;
    Timed(state, rig, [&] { return rig.Scan(request, count); });
}

// Slices of 50 bare exchanges, 50 flushed bare exchanges and 50 driver
// scans take turns, one of each an iteration. The flushed one is what a
// client that keeps the driver's rule of a flush before each command can
// reach: "pct_flushed" is the driver's rate as a share of it.
void DriverVsBare(benchmark::State& state, Line line)
{
    ObdiiSetDebugLevel(kObdiiLogInfo);
    Rig rig(line);
    ObdiiMessageJ1979 request;
    if (!FirstScan(state, rig, request, 0x0C, 1))
        return;
    enum Turn { kBare, kFlushed, kDriver, kTurns };
    const int slice = 50;
    double seconds[kTurns] = {};
    uint64_t cpu[kTurns] = {};
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            const uint64_t cpuStart = ThreadCpuNs();
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < slice; ++i) {
                if (!(turn == kDriver ? rig.Scan(request, 1) : rig.BareExchange("010C1\r", 6, turn == kFlushed))) {
                    state.SkipWithError("no reply");
                    return;
                }
            }
            seconds[turn] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpu[turn] += ThreadCpuNs() - cpuStart;
        }
    }
    const double pids = static_cast<double>(state.iterations()) * slice;
    state.counters["bare_per_s"] = pids / seconds[kBare];
    state.counters["flushed_per_s"] = pids / seconds[kFlushed];
    state.counters["pids_per_s"] = pids / seconds[kDriver];
    state.counters["pct"] = 100.0 * seconds[kBare] / seconds[kDriver];
    state.counters["pct_flushed"] = 100.0 * seconds[kFlushed] / seconds[kDriver];
    state.counters["cpu_us"] = static_cast<double>(cpu[kDriver]) / pids / 1000.0;
    state.counters["bare_cpu_us"] = static_cast<double>(cpu[kBare]) / pids / 1000.0;
}

void BareExchange(benchmark::State& state, Line line, int bytes)
{
    ObdiiSetDebugLevel(kObdiiLogInfo);
    Rig rig(line);
    if (!rig.IsReady()) {
        state.SkipWithError("no simulated adapter");
        return;
    }
    char command[8];
    std::snprintf(command, sizeof command, "01%02X1\r", kPidForReplyBytes[bytes]);
    Timed(state, rig, [&] { return rig.BareExchange(command, 6); });
}

}  // namespace

// Each case's bare exchange and driver runs one after the other, so that
// they meet the same load of the machine.
int main(int argc, char** argv)
{
    const char* names[] = {"pty38400", "pty115200", "tcp115200", "inprocess", "ptyunpaced", "tcpunpaced"};
    for (Line line : {kPty38400, kPty115200, kTcp, kInProcess}) {
        for (int bytes : {1, 2, 4}) {
            if (line == kInProcess && bytes != 2)
                continue;
            std::string suffix = std::string("/") + names[line] + "/bytes:" + std::to_string(bytes);
            auto add = [&](const char* name, std::function<void(benchmark::State&)> run) {
                benchmark::RegisterBenchmark((name + suffix).c_str(), run)
                    ->Iterations(line == kInProcess ? 20000 : 200)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            };
            add("BareExchange", [=](benchmark::State& s) { BareExchange(s, line, bytes); });
            add("ScanWithCount", [=](benchmark::State& s) { Measure(s, line, bytes, 1); });
            if (line != kInProcess)
                add("ScanNoCount", [=](benchmark::State& s) { Measure(s, line, bytes, -1); });
        }
    }
    for (Line line : {kPtyUnpaced, kTcpUnpaced})
        benchmark::RegisterBenchmark((std::string("DriverVsBare/") + names[line]).c_str(),
                                     [=](benchmark::State& s) { DriverVsBare(s, line); })
            ->Iterations(200)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
