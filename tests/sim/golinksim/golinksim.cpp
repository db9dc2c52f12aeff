// Runs the goLINK simulator by hand on a pseudo-terminal: open the printed
// port name with the device folder pointed at the printed folder (or the
// device path itself) as a goLINK adapter. The engine speed sweeps so that
// gauges move; every payload the adapter receives is printed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/golinksimulator.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: golinksim [--pty NAME] [--bus N] [--model N] [--adapter-messages] [--quiet]\n"
                 "N (bus): the vehicle's bus as the ELM simulator numbers it: 1 J1850 PWM, 2 J1850 VPW,\n"
                 "         3 ISO 9141, 4 KWP slow, 5 KWP fast, 6-9 CAN (11/29-bit, 500/250 kbit/s);\n"
                 "         0 no bus found\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pty = "ttyGLK0";
    bool quiet = false;
    GolinkSimulator sim;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pty" && hasValue) {
            pty = argv[++i];
        } else if (arg == "--bus" && hasValue) {
            const int bus = std::atoi(argv[++i]);
            sim.ConfigureVehicle([bus](ElmSimVehicle& vehicle) { vehicle.protocol = bus; });
        } else if (arg == "--model" && hasValue) {
            sim.SetModelNumber(static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 0)));
        } else if (arg == "--adapter-messages") {
            sim.SetAdapterMessages(true);
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return Usage();
        }
    }
    return RunDeviceLinkSimulatorProgram(sim, pty, "goLINK simulator (57600 baud)", quiet);
}
