// Finding an ELM adapter among several ports, against the paced simulator on
// pseudo-terminals listed in a private serial folder (the Wi-Fi endpoints on
// loopback ports where nothing listens, so their connects are refused):
//
// - Search: the blocking port search from cold, with the adapter behind the
//   first port (the baseline: nothing to skip) and behind the last of
//   several dead ports (lines nobody answers on), in the same run.
// - Steps: the stepwise search over a dead port and the adapter's port, each
//   ContinueOpenConnectionEx timed; beside it the bare write of one command
//   on the same kind of port, the least a step that sends can cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "sim/elmsimulator.h"
#include "sim/obdii/elmsearchsetup.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// deadPorts silent lines and the adapter's, the adapter first or last.
class SearchBench {
public:
    SearchBench(int deadPorts, bool adapterFirst)
    {
        // Names sort in the order the search tries them.
        std::vector<PtyPair*> ports;
        for (int i = 0; i <= deadPorts; ++i)
            ports.push_back(&m_Search.AddSerialPort(("ttyS" + std::to_string(i)).c_str()));
        PtyPair* adapter = adapterFirst ? ports.front() : ports.back();
        m_AdapterPort = adapter->GetPortName();
        m_Sim.SetIdentity(ElmSimIdentity::Elm327(1, 5));
        m_Sim.SetPaced(true);
        m_Ready = m_Search.IsValid() && m_Sim.ServePty(adapter);
    }
    ~SearchBench() { m_Sim.Stop(); }
    bool IsReady() const { return m_Ready; }
    const std::string& AdapterPort() const { return m_AdapterPort; }
    void PowerOn() { m_Sim.SetIdentity(ElmSimIdentity::Elm327(1, 5)); }

private:
    ElmSearchSetup m_Search;
    ElmSimulator m_Sim;
    std::string m_AdapterPort;
    bool m_Ready = false;
};

// The driver with the state its next step runs in made visible.
class SteppedDriver : public ObdiiInterfaceElm32x {
public:
    using ObdiiInterfaceElm32x::ObdiiInterfaceElm32x;
    uint32_t NextState() const { return *m_OpenConnectionExContext->stateStack.GetAt(0); }
};

bool FoundOn(ObdiiInterfaceElm32x& driver, const std::string& port)
{
    return driver.GetDataPort() && WideToUtf8String(driver.GetDataPort()->GetName()).Compare(port.c_str()) == 0;
}

void BM_Search(benchmark::State& state)
{
    const int dead = static_cast<int>(state.range(0));
    const bool adapterFirst = state.range(1) != 0;
    SearchBench bench(dead, adapterFirst);
    if (!bench.IsReady()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench.PowerOn();
        ObdiiInterfaceElm32x driver(u"ELM327");
        state.ResumeTiming();
        if (driver.SearchForElmInterface() != kObdiiStatusSuccess || !FoundOn(driver, bench.AdapterPort())) {
            state.SkipWithError("adapter not found");
            return;
        }
    }
}

void BM_StepwiseSteps(benchmark::State& state)
{
    SearchBench bench(1, false);
    if (!bench.IsReady()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    double longest = 0, longestOther = 0, total = 0;
    uint64_t steps = 0;
    for (auto _ : state) {
        bench.PowerOn();
        SteppedDriver driver(u"ELM327");
        driver.OpenConnectionEx(ALL_OBDII);
        Clock::time_point begin = Clock::now();
        ObdiiStatusCode result;
        do {
            uint32_t stepState = driver.NextState();
            Clock::time_point start = Clock::now();
            result = driver.ContinueOpenConnectionEx();
            double took = Seconds(Clock::now() - start);
            total += took;
            ++steps;
            longest = std::max(longest, took);
            // The pause after a rate change is the one wait the search puts
            // into a step on purpose; every other step should return at once.
            if (stepState != ELM_ASYNC_STATE_DETECTBAUDRATE_TRYNEXTBAUDRATE)
                longestOther = std::max(longestOther, took);
        } while (result == kObdiiStatusEstablishingConnection && Clock::now() - begin < std::chrono::seconds(30));
        if (result != kObdiiStatusMoreProcessingRequired || !FoundOn(driver, bench.AdapterPort())) {
            state.SkipWithError("adapter not found");
            return;
        }
        state.SetIterationTime(Seconds(Clock::now() - begin));
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    state.counters["mean_step_us"] = steps ? total / static_cast<double>(steps) * 1e6 : 0;
    state.counters["longest_step_ms"] = longest * 1e3;
    state.counters["longest_other_step_us"] = longestOther * 1e6;
}

// One command written to the adapter's port, the adapter reading it; the
// replies are drained outside the timing.
void BM_BarePortWrite(benchmark::State& state)
{
    SearchBench bench(0, true);
    if (!bench.IsReady()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::unique_ptr<PDataPort> port(OpenDataPortByName(Utf8ToWideString(bench.AdapterPort().c_str()), 0));
    if (!port || !static_cast<PDataPortRs232*>(port.get())->SetParameters(38400, 8, 2, 0, false)) {
        state.SkipWithError("port does not open");
        return;
    }
    static const uint8_t kCommand[] = {'A', 'T', 'E', '1', '\r'};
    double longest = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bool written = port->Write(kCommand, sizeof kCommand);
        double took = Seconds(Clock::now() - start);
        state.SetIterationTime(took);
        longest = std::max(longest, took);
        if (!written) {
            state.SkipWithError("write failed");
            return;
        }
        uint8_t byte;
        while (port->ReadByte(&byte, 100) && byte != '>') {
        }
    }
    state.counters["longest_write_us"] = longest * 1e6;
}

}  // namespace

// Arguments: dead ports, adapter first (1) or last (0).
BENCHMARK(BM_Search)
    ->Args({3, 1})
    ->Args({3, 0})
    ->Args({1, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepwiseSteps)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePortWrite)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
