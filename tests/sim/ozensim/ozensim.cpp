// Runs the Ozen adapter simulator by hand on a pseudo-terminal at 9600 baud
// (open the printed port name with the device folder pointed at the printed
// folder, or the printed device itself). A typical car answers on the bus
// chosen. Prints every command the device receives.

#include "sim/ozensimulator.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    SerialSimProgramOptions options;
    options.ptyName = "ttyOZEN";
    options.bus = "can11";
    options.numbers = {{"connect-delay", 1500}};
    int protocol = 0;
    if (!ParseSerialSimProgramOptions(argc, argv, options) || !ParseSerialSimBus(options.bus, protocol) ||
        options.numbers["connect-delay"] < 0) {
        std::fprintf(stderr,
                     "usage: ozensim [--pty NAME] [--bus BUS] [--connect-delay MS] [--quiet]\n"
                     "  BUS: %s (can11 unless given)\n"
                     "  the connect command is answered after MS milliseconds (1500 unless given)\n",
                     kSerialSimBusNames);
        return 2;
    }
    OzenSimulator sim;
    sim.ConfigureVehicle([protocol](ElmSimVehicle& v) { v.protocol = protocol; });
    sim.SetConnectDelayMs(static_cast<uint32_t>(options.numbers["connect-delay"]));
    return RunSerialAdapterSimulatorProgram(sim, options.ptyName, "Ozen simulator (" + options.bus + ")",
                                            options.quiet);
}
