// Runs the T16 simulator by hand on a pseudo-terminal: open the printed
// port name with the device folder pointed at the printed folder (or the
// device path itself) as a T16 adapter. The engine speed sweeps so that
// gauges move; every request frame the adapter receives is printed. (The
// T21, its USB model, needs a raw HID device and is reached by the tests
// only.)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/t16simulator.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: t16sim [--pty NAME] [--rate 19200|9600] [--bus N] [--battery COUNT] [--quiet]\n"
                 "N (bus): 1 J1850 PWM, 2 J1850 VPW (default), 3 ISO 9141, 4 KWP slow init, 5 KWP fast init\n"
                 "COUNT: the battery A/D count, 0.23 V each (default 60: 13.8 V)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pty = "ttyT16";
    bool quiet = false;
    uint32_t rate = 19200;
    T16Simulator sim;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pty" && hasValue) {
            pty = argv[++i];
        } else if (arg == "--rate" && hasValue) {
            rate = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            if (rate != 19200 && rate != 9600)
                return Usage();
        } else if (arg == "--bus" && hasValue) {
            const int bus = std::atoi(argv[++i]);
            if (bus < 1 || bus > 5)
                return Usage();
            sim.ConfigureVehicle([bus](ElmSimVehicle& vehicle) { vehicle.protocol = bus; });
        } else if (arg == "--battery" && hasValue) {
            sim.SetBatteryCount(static_cast<uint8_t>(std::strtoul(argv[++i], nullptr, 0)));
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return Usage();
        }
    }
    sim.SetDeviceRate(rate);
    const std::string title = "T16 simulator (" + std::to_string(rate) + " baud)";
    return RunDeviceLinkSimulatorProgram(sim, pty, title, quiet);
}
