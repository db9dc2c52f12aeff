// Runs the AEM UEGO simulator by hand: on a pseudo-terminal whose device
// path the program takes as the aux input's port. The reading sweeps
// between rich and lean so that gauges move.

#include <cmath>
#include <cstdio>
#include <string>

#include "sim/aemuegosimulator.h"

namespace {

bool g_Lambda = false;

int Usage()
{
    std::fprintf(stderr, "usage: aemsim [--pty NAME] [--period MS] [--no-pauses] [--quiet] [--lambda]\n%s"
                         "  --lambda      the controller is set up for lambda instead of air/fuel ratio\n",
                 kAuxSimProgramUsage);
    return 2;
}

void Sweep(AuxStreamSimulator& sim, double seconds)
{
    // Lambda 0.8 to 1.2 over ten seconds.
    const double lambda = 1.0 + 0.2 * std::sin(seconds * 2 * M_PI / 10);
    AemUegoSimulator& aem = static_cast<AemUegoSimulator&>(sim);
    if (g_Lambda)
        aem.SetLambda(lambda);
    else
        aem.SetAfr(lambda * 14.7);
}

}  // namespace

int main(int argc, char** argv)
{
    AuxSimProgramOptions options;
    options.ptyName = "ttyAEM0";
    for (int i = 1; i < argc; ++i) {
        if (ParseAuxSimProgramOption(argc, argv, i, options))
            continue;
        if (std::string(argv[i]) == "--lambda")
            g_Lambda = true;
        else
            return Usage();
    }
    AemUegoSimulator sim;
    return RunAuxStreamSimulatorProgram(sim, options, "AEM UEGO simulator", Sweep);
}
