// Runs the Autotap adapter simulator by hand on a pseudo-terminal (open the
// printed port name with the device folder pointed at the printed folder,
// or the printed device itself). It powers up at 19200 baud and moves to the
// rate its baud rate divisor sets; a typical car answers on the bus chosen.
// Prints every frame the adapter receives.

#include "sim/autotapsimulator.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    SerialSimProgramOptions options;
    options.ptyName = "ttyLDV";
    options.bus = "can11";
    options.numbers = {{"firmware", 3}, {"polls", 2}};
    int protocol = 0;
    if (!ParseSerialSimProgramOptions(argc, argv, options) || !ParseSerialSimBus(options.bus, protocol) ||
        options.numbers["firmware"] < 1 || options.numbers["firmware"] > 255 || options.numbers["polls"] < 0) {
        std::fprintf(stderr,
                     "usage: autotapsim [--pty NAME] [--bus BUS] [--firmware MAJOR] [--polls N] [--quiet]\n"
                     "  BUS: %s (can11 unless given)\n"
                     "  MAJOR: the firmware's major version (3 unless given; 2 knows no extended reboot)\n"
                     "  N: firmware-version polls unanswered after a reboot (2 unless given)\n",
                     kSerialSimBusNames);
        return 2;
    }
    AutotapSimulator sim;
    AutotapSimIdentity identity;
    identity.firmwareMajor = static_cast<uint8_t>(options.numbers["firmware"]);
    sim.SetIdentity(identity);
    sim.SetAutodetectPolls(static_cast<int>(options.numbers["polls"]));
    sim.ConfigureVehicle([protocol](ElmSimVehicle& v) { v.protocol = protocol; });
    return RunSerialAdapterSimulatorProgram(sim, options.ptyName, "Autotap simulator (" + options.bus + ")",
                                            options.quiet);
}
