// Runs the Innovate MTS sensor chain simulator by hand: an LM-1 and an LC-1
// on a pseudo-terminal whose device path the program takes as the aux
// input's port. Their readings sweep between rich and lean so that gauges
// move.

#include <cmath>
#include <cstdio>
#include <string>

#include "sim/mtscontrollersimulator.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: mtssim [--pty NAME] [--period MS] [--no-pauses] [--quiet]\n%s", kAuxSimProgramUsage);
    return 2;
}

void Sweep(AuxStreamSimulator& sim, double seconds)
{
    // Lambda 0.8 to 1.2 over ten seconds; the LC-1 a little leaner.
    const double lambda = 1.0 + 0.2 * std::sin(seconds * 2 * M_PI / 10);
    MtsLm1Fields lm1;
    lm1.lambda = static_cast<uint16_t>((lambda - 0.5) * 1000);
    lm1.afrMultiplier = 147;
    lm1.batteryDivider = 3;
    lm1.battery = 940;
    lm1.aux[0] = static_cast<uint16_t>(std::fmod(seconds * 100, 1024));
    MtsLc1Fields lc1;
    lc1.lambda = static_cast<uint16_t>(lm1.lambda + 20);
    lc1.afrMultiplier = 147;
    static_cast<MtsControllerSimulator&>(sim).SetPacket(MtsChain().AddLm1(lm1).AddLc1(lc1).Bytes());
}

}  // namespace

int main(int argc, char** argv)
{
    AuxSimProgramOptions options;
    options.ptyName = "ttyMTS0";
    for (int i = 1; i < argc; ++i) {
        if (!ParseAuxSimProgramOption(argc, argv, i, options))
            return Usage();
    }
    MtsControllerSimulator sim;
    return RunAuxStreamSimulatorProgram(sim, options, "Innovate MTS chain simulator", Sweep);
}
