// Runs the Innovate adapter simulator by hand: on a pseudo-terminal (open
// the printed port name with the device folder pointed at the printed
// folder) or on a loopback TCP port (the OT-2's Wi-Fi endpoint). An LM-1
// and an LC-1 hang on its MTS chain, their readings sweeping slowly. Prints
// every command the adapter receives.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sim/innovatesimulator.h"
#include "sim/mtsstream.h"

namespace {

volatile std::sig_atomic_t g_Quit = 0;

void OnSignal(int) { g_Quit = 1; }

int Usage()
{
    std::fprintf(stderr, "usage: innovatesim [--tcp [PORT]] [--pty NAME] [--bus BUS] [--can-rate RATE]\n"
                         "                   [--firmware HEX] [--id ABCD] [--no-stream] [--quiet]\n"
                         "BUS: can11 (default), can29, vpw, pwm, iso, kwp, none\n");
    return 2;
}

bool ParseBus(const std::string& name, InnovateSimBus& bus)
{
    static const struct {
        const char* name;
        InnovateSimBus bus;
    } kBuses[] = {{"can11", InnovateSimBus::kCan11},  {"can29", InnovateSimBus::kCan29},
                  {"vpw", InnovateSimBus::kJ1850Vpw}, {"pwm", InnovateSimBus::kJ1850Pwm},
                  {"iso", InnovateSimBus::kIso9141},  {"kwp", InnovateSimBus::kKwp},
                  {"none", InnovateSimBus::kNone}};
    for (const auto& entry : kBuses) {
        if (name == entry.name) {
            bus = entry.bus;
            return true;
        }
    }
    return false;
}

// The chain's packet n ticks into the sweep: lambda 0.8 to 1.2 and back.
std::vector<uint8_t> ChainPacket(unsigned n)
{
    const unsigned step = n % 80;
    const uint16_t lambda = static_cast<uint16_t>(300 + 10 * (step < 40 ? step : 80 - step));
    MtsLm1Fields lm1;
    lm1.afrMultiplier = 147;
    lm1.lambda = lambda;
    lm1.batteryDivider = 3;
    lm1.battery = 940;
    lm1.aux[0] = static_cast<uint16_t>(n * 13 % 1024);
    MtsLc1Fields lc1;
    lc1.afrMultiplier = 147;
    lc1.lambda = static_cast<uint16_t>(lambda + 20);
    return MtsChain().AddLm1(lm1).AddLc1(lc1).Bytes();
}

}  // namespace

int main(int argc, char** argv)
{
    bool tcp = false, quiet = false;
    long tcpPort = 0;
    std::string ptyName = "ttyOT2", bus = "can11";
    InnovateSimIdentity identity;
    long canRate = 500000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--tcp") {
            tcp = true;
            if (hasValue && argv[i + 1][0] != '-')
                tcpPort = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--no-stream") {
            identity.streamAtPowerUp = false;
        } else if (arg == "--pty" && hasValue) {
            ptyName = argv[++i];
        } else if (arg == "--bus" && hasValue) {
            bus = argv[++i];
        } else if (arg == "--can-rate" && hasValue) {
            canRate = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--firmware" && hasValue) {
            identity.firmware = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 16));
        } else if (arg == "--id" && hasValue) {
            identity.identifier = argv[++i];
        } else {
            return Usage();
        }
    }
    InnovateSimBus busKind;
    if (!ParseBus(bus, busKind) || (canRate != 250000 && canRate != 500000) || tcpPort < 0 || tcpPort > 65535)
        return Usage();

    InnovateSimulator sim;
    sim.SetIdentity(identity);
    sim.ConfigureVehicle([&](InnovateSimVehicle& v) {
        v = InnovateSimVehicle::Standard(busKind);
        v.canRate = static_cast<uint32_t>(canRate);
    });
    unsigned tick = 0;
    sim.SetMtsPacket(ChainPacket(tick));

    PtyPair pty(ptyName.c_str());
    if (tcp) {
        if (!sim.ServeTcp(static_cast<uint16_t>(tcpPort))) {
            std::fprintf(stderr, "innovatesim: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("Innovate simulator (%s, firmware 0x%04X, bus %s) on %s\n", identity.identifier.c_str(),
                    identity.firmware, bus.c_str(), sim.GetTcpName().c_str());
    } else {
        if (!sim.ServePty(&pty)) {
            std::fprintf(stderr, "innovatesim: cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("Innovate simulator (%s, firmware 0x%04X, bus %s) on port %s in %s (link %s/%s)\n",
                    identity.identifier.c_str(), identity.firmware, bus.c_str(), pty.GetPortName().c_str(),
                    pty.GetDirectory().c_str(), pty.GetDirectory().c_str(), pty.GetPortName().c_str());
    }
    std::fflush(stdout);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    size_t shown = 0;
    for (unsigned pass = 0; !g_Quit; ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A new chain packet about every 100 ms.
        if (pass % 2 == 0)
            sim.SetMtsPacket(ChainPacket(++tick));
        if (quiet)
            continue;
        std::vector<std::string> transcript = sim.GetTranscript();
        for (; shown < transcript.size(); ++shown)
            std::printf("> %s\n", transcript[shown].c_str());
        std::fflush(stdout);
    }
    sim.Stop();
    return 0;
}
