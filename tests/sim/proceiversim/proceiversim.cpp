// Runs the Proceiver simulator by hand: on a loopback UDP port (the host
// opens the printed "udp://" name; frames go to whoever sent the latest
// heartbeat) or, with --pty, on a pseudo-terminal. Engine speed, road speed,
// boost, inlet air temperature and air/fuel ratio move.

#include <cstdio>
#include <string>

#include "sim/proceiversimulator.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: proceiversim [--pty NAME] [--period MS] [--no-pauses] [--quiet]\n%s"
                 "  without --pty the simulator listens on a loopback UDP port\n",
                 kAuxSimProgramUsage);
    return 2;
}

void Sweep(AuxStreamSimulator& sim, double seconds)
{
    ProceiverSetDemoReadings(static_cast<ProceiverPtySimulator&>(sim).Device(), seconds);
}

int RunOnUdp(const AuxSimProgramOptions& options)
{
    if (options.periodMs <= 0) {
        std::fprintf(stderr, "proceiversim: the period must be a positive number of milliseconds\n");
        return 2;
    }
    ProceiverUdpSimulator sim;
    std::printf("Proceiver simulator on %s; it sends to the client of the latest \"$HB#\"\n",
                sim.GetPortName().c_str());
    std::fflush(stdout);
    sim.Stream(uint32_t(options.periodMs));
    RunSimulatorUntilSignalled([&](double seconds, bool report) {
        ProceiverSetDemoReadings(sim.Device(), seconds);
        if (!report || options.quiet)
            return;
        std::printf("%d heartbeats, %d goodbyes\n", sim.GetHeartbeatCount(), sim.GetCloseCount());
        std::fflush(stdout);
    });
    sim.Vanish();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    AuxSimProgramOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!ParseAuxSimProgramOption(argc, argv, i, options))
            return Usage();
    }
    if (options.ptyName.empty())
        return RunOnUdp(options);
    ProceiverPtySimulator sim;
    ProceiverSetDemoReadings(sim.Device(), 0);
    return RunAuxStreamSimulatorProgram(sim, options, "Proceiver simulator", Sweep);
}
