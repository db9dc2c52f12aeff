// Runs the Superchips dongle simulator by hand: on the dongle's local TCP
// service (127.0.0.1, port 35000 unless another is given) or on a
// pseudo-terminal (open the printed port name with the device folder pointed
// at the printed folder). The car idles and revs slowly; with --moving it
// refuses the vehicle information and the trouble codes. Prints every
// message the host sends.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/superchipssimulator.h"

namespace {

volatile std::sig_atomic_t g_Quit = 0;

void OnSignal(int) { g_Quit = 1; }

int Usage()
{
    std::fprintf(stderr, "usage: superchipssim [--tcp [PORT]] [--pty NAME] [--moving] [--quiet]\n");
    return 2;
}

// Engine speed n ticks into the sweep: 800 to 3200 rpm and back.
std::vector<uint8_t> Rpm(unsigned n)
{
    const unsigned step = n % 120;
    const unsigned rpm = 800 + 40 * (step < 60 ? step : 120 - step);
    const unsigned raw = rpm * 4;
    return {static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw)};
}

}  // namespace

int main(int argc, char** argv)
{
    bool tcp = true, quiet = false, moving = false;
    long tcpPort = 35000;
    std::string ptyName;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--tcp") {
            tcp = true;
            if (hasValue && argv[i + 1][0] != '-')
                tcpPort = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--pty" && hasValue) {
            tcp = false;
            ptyName = argv[++i];
        } else if (arg == "--moving") {
            moving = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return Usage();
        }
    }
    if (tcpPort < 0 || tcpPort > 65535)
        return Usage();

    SuperchipsSimulator sim;
    sim.ConfigureVehicle([&](SuperchipsSimVehicle& v) { v.moving = moving; });
    PtyPair pty(ptyName.empty() ? "ttyLINQ0" : ptyName.c_str());
    if (tcp) {
        if (!sim.ServeTcp(static_cast<uint16_t>(tcpPort))) {
            std::fprintf(stderr, "superchipssim: cannot listen on 127.0.0.1:%ld\n", tcpPort);
            return 1;
        }
        std::printf("Superchips dongle simulator on %s\n", sim.GetTcpName().c_str());
    } else {
        if (!sim.ServePty(&pty)) {
            std::fprintf(stderr, "superchipssim: cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("Superchips dongle simulator on port %s in %s\n", pty.GetPortName().c_str(),
                    pty.GetDirectory().c_str());
    }
    std::fflush(stdout);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    size_t shown = 0;
    for (unsigned tick = 0; !g_Quit; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sim.ConfigureVehicle([tick](SuperchipsSimVehicle& v) { v.values[0x0C] = Rpm(tick); });
        if (quiet)
            continue;
        std::vector<SuperchipsSimMessage> messages = sim.GetHostMessages();
        if (messages.size() < shown)
            shown = 0;
        for (; shown < messages.size(); ++shown)
            std::printf("> %s\n", messages[shown].Text().c_str());
        std::fflush(stdout);
    }
    sim.Stop();
    return 0;
}
