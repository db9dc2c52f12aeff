// Time to find an ELM327 from cold: a fresh driver detecting the rate of an
// adapter that just powered on at 38400 or 115200 baud (the driver starts at
// 9600, then tries 38400 and 115200), on a pseudo-terminal with the
// simulator paced as the real chip is (line bytes, command and reset times).
// Beside it, in the same run and on the same line, the bare exchange a
// terminal user would make: ATZ and ATI at the adapter's own rate.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "sim/elmsimulator.h"

namespace {

class Bench {
public:
    explicit Bench(uint32_t rate)
    {
        m_Identity = ElmSimIdentity::Elm327(1, 5);
        m_Identity.powerOnRate = rate;
        PSerialSetDeviceDirectory(m_Pty.GetDirectory().c_str());
        m_Sim.SetIdentity(m_Identity);
        m_Sim.SetPaced(true);
        m_Ready = m_Pty.IsValid() && m_Sim.ServePty(&m_Pty);
    }
    ~Bench()
    {
        m_Sim.Stop();
        PSerialSetDeviceDirectory(nullptr);
    }
    bool IsReady() const { return m_Ready; }
    // The adapter powers on; the port opens where the last user left it.
    PDataPort* PowerOnAndOpen()
    {
        m_Sim.SetIdentity(m_Identity);
        PDataPort* port = OpenDataPortByName(u"ttyBENCH0", 0);
        if (port)
            static_cast<PDataPortRs232*>(port)->SetParameters(9600, 8, 2, 0, false);
        return port;
    }

private:
    PtyPair m_Pty{"ttyBENCH0"};
    ElmSimulator m_Sim;
    ElmSimIdentity m_Identity;
    bool m_Ready = false;
};

bool Exchange(PDataPort* port, const char* command)
{
    if (!port->Write(reinterpret_cast<const uint8_t*>(command), static_cast<uint32_t>(std::strlen(command))))
        return false;
    uint8_t byte = 0;
    while (port->ReadByte(&byte, 2000))
        if (byte == '>')
            return true;
    return false;
}

// Times step on a freshly opened port after each power-on; the port starts
// at 9600 or, for the bare exchange, at the adapter's own rate.
template <class Step>
void Measure(benchmark::State& state, bool atAdapterRate, Step step)
{
    uint32_t rate = static_cast<uint32_t>(state.range(0));
    Bench bench(rate);
    if (!bench.IsReady()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        PDataPort* port = bench.PowerOnAndOpen();
        if (port && atAdapterRate)
            static_cast<PDataPortRs232*>(port)->SetParameters(rate, 8, 2, 0, false);
        state.ResumeTiming();
        if (!port || !step(port, rate)) {
            state.SkipWithError("no adapter found");
            return;
        }
    }
}

void BM_ColdDetection(benchmark::State& state)
{
    Measure(state, false, [](PDataPort* port, uint32_t rate) {
        ObdiiInterfaceElm32x driver(u"ELM327", port);
        return driver.Elm32xDetectElmBaudRate() == kObdiiStatusSuccess && driver.GetDetectedBaudRate() == rate;
    });
}

void BM_BareAtzAti(benchmark::State& state)
{
    Measure(state, true, [](PDataPort* port, uint32_t) {
        std::unique_ptr<PDataPort> owned(port);
        return Exchange(port, "ATZ\r") && Exchange(port, "ATI\r");
    });
}

}  // namespace

BENCHMARK(BM_BareAtzAti)->Arg(38400)->Arg(115200)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdDetection)->Arg(38400)->Arg(115200)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
