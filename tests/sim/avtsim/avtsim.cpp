// Runs the AVT-838/841 adapter simulator by hand on a pseudo-terminal
// (open the printed port name with the device folder pointed at the printed
// folder, or the printed device itself). A typical car answers on J1850
// VPW. Prints every packet the adapter receives.

#include "sim/avtsimulator.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    SerialSimProgramOptions options;
    options.ptyName = "ttyAVT";
    options.bus = "vpw";
    options.numbers = {{"model", 838}, {"rate", 57600}};
    if (!ParseSerialSimProgramOptions(argc, argv, options) ||
        (options.numbers["model"] != 838 && options.numbers["model"] != 841) || options.numbers["rate"] <= 0 ||
        (options.bus != "vpw" && options.bus != "none")) {
        std::fprintf(stderr,
                     "usage: avtsim [--pty NAME] [--model 838|841] [--rate BAUD] [--bus vpw|none] [--quiet]\n"
                     "  the adapter answers at BAUD (57600 unless given: 115200, 38400 or 19200)\n");
        return 2;
    }
    AvtSimulator sim(static_cast<uint32_t>(options.numbers["model"]), static_cast<uint32_t>(options.numbers["rate"]));
    if (options.bus == "none")
        sim.ConfigureVehicle([](ElmSimVehicle& v) { v.protocol = 0; });
    const std::string title = "AVT-" + std::to_string(options.numbers["model"]) + " simulator";
    return RunSerialAdapterSimulatorProgram(sim, options.ptyName, title, options.quiet);
}
