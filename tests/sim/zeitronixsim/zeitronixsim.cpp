// Runs the Zeitronix simulator by hand: on a pseudo-terminal whose device
// path the program takes as the aux input's port. Air/fuel ratio, EGT,
// engine speed and boost move.

#include <cmath>
#include <cstdio>
#include <string>

#include "sim/zeitronixsimulator.h"

namespace {

bool g_ShortFrames = false;

int Usage()
{
    std::fprintf(stderr,
                 "usage: zeitronixsim [--pty NAME] [--period MS] [--no-pauses] [--quiet] [--short-frames]\n%s"
                 "  --short-frames  14-byte frames without the second user input\n",
                 kAuxSimProgramUsage);
    return 2;
}

void Sweep(AuxStreamSimulator& sim, double seconds)
{
    const double wave = std::sin(seconds * 2 * M_PI / 10);
    ZeitronixSimReadings readings;
    readings.afr = uint8_t(147 + 30 * wave);
    readings.egt = uint16_t(600 + 200 * wave);
    // The pulse period of 1000 to 5000 rpm on a four-cylinder engine.
    const double rpm = 3000 + 2000 * wave;
    readings.rpm = uint16_t(1000000 * 4.59 / (rpm * 2));
    readings.map = uint16_t(100 + 100 * wave);
    readings.tps = uint8_t(50 + 40 * wave);
    readings.user2 = uint16_t(1234);
    readings.user2Format = 3;
    static_cast<ZeitronixSimulator&>(sim).SetReadings(readings);
}

}  // namespace

int main(int argc, char** argv)
{
    AuxSimProgramOptions options;
    options.ptyName = "ttyZTX0";
    for (int i = 1; i < argc; ++i) {
        if (ParseAuxSimProgramOption(argc, argv, i, options))
            continue;
        if (std::string(argv[i]) == "--short-frames")
            g_ShortFrames = true;
        else
            return Usage();
    }
    ZeitronixSimulator sim(!g_ShortFrames);
    return RunAuxStreamSimulatorProgram(sim, options, "Zeitronix simulator", Sweep);
}
