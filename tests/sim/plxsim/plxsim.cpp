// Runs the PLX sensor chain simulator by hand: on a pseudo-terminal whose
// device path the program takes as the aux input's port. A wideband O2, two
// EGT and a boost module stream readings that move.

#include <cstdio>
#include <string>

#include "sim/plxsimulator.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: plxsim [--pty NAME] [--period MS] [--no-pauses] [--quiet]\n%s", kAuxSimProgramUsage);
    return 2;
}

void Sweep(AuxStreamSimulator& sim, double seconds)
{
    PlxSetDemoReadings(static_cast<PlxSimulator&>(sim).Chain(), seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    AuxSimProgramOptions options;
    options.ptyName = "ttyPLX0";
    for (int i = 1; i < argc; ++i) {
        if (!ParseAuxSimProgramOption(argc, argv, i, options))
            return Usage();
    }
    PlxSimulator sim;
    PlxSetDemoReadings(sim.Chain(), 0);
    return RunAuxStreamSimulatorProgram(sim, options, "PLX sensor chain simulator", Sweep);
}
