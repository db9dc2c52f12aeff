// Runs the TechEdge simulator by hand: on a pseudo-terminal whose device
// path the program takes as the aux input's port. The mixture sweeps
// between rich and lean and the user inputs ramp, so that gauges move.

#include <cmath>
#include <cstdio>
#include <string>

#include "sim/techedgesimulator.h"

namespace {

bool g_Type2_0 = true;

int Usage()
{
    std::fprintf(stderr, "usage: techedgesim [--pty NAME] [--period MS] [--no-pauses] [--quiet] [--frame 1.5|2.0]\n%s"
                         "  --frame       the controller's frame type (default 2.0)\n",
                 kAuxSimProgramUsage);
    return 2;
}

void Sweep(AuxStreamSimulator& sim, double seconds)
{
    const double phase = std::sin(seconds * 2 * M_PI / 10);
    TechEdgeSimulator& techEdge = static_cast<TechEdgeSimulator&>(sim);
    // Lambda 0.8 to 1.2; on a 1.5 controller the sensor's 1.6 to 2.8 V.
    techEdge.SetWideBandWord(g_Type2_0 ? TechEdgeSimulator::LambdaWord(1.0 + 0.2 * phase)
                                       : TechEdgeSimulator::WideBandVoltageWord(2.2 + 0.6 * phase));
    const double ramp = std::fmod(seconds, 5.0);
    techEdge.SetUserWords(TechEdgeSimulator::UserWord(ramp), TechEdgeSimulator::UserWord(5.0 - ramp),
                          TechEdgeSimulator::UserWord(2.5));
}

}  // namespace

int main(int argc, char** argv)
{
    AuxSimProgramOptions options;
    options.ptyName = "ttyTECHEDGE0";
    for (int i = 1; i < argc; ++i) {
        if (ParseAuxSimProgramOption(argc, argv, i, options))
            continue;
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--frame" && (value == "1.5" || value == "2.0")) {
            g_Type2_0 = value == "2.0";
            ++i;
        } else {
            return Usage();
        }
    }
    TechEdgeSimulator sim;
    sim.SetFrameType2_0(g_Type2_0);
    const std::string title = std::string("TechEdge simulator (") + (g_Type2_0 ? "2.0" : "1.5") + " frames)";
    return RunAuxStreamSimulatorProgram(sim, options, title, Sweep);
}
