// Runs the ELM simulator by hand: on a pseudo-terminal (open the printed
// port name with the device folder pointed at the printed folder) or on a
// loopback TCP port. Prints every command line the adapter receives.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/elmsimulator.h"
#include "sim/plxsimulator.h"

namespace {

// A volatile sig_atomic_t is what a signal handler may portably write; the main loop polls it, so
// quitting takes up to one 50 ms sleep.
volatile std::sig_atomic_t g_Quit = 0;

void OnSignal(int)
{
    g_Quit = 1;
}

// Returns the exit status for a bad command line, so main can return the call itself.
int Usage()
{
    std::fprintf(stderr,
                 "usage: elmsim [--tcp] [--pty NAME] [--adapter KIND] [--version MAJOR.MINOR]\n"
                 "              [--rate BAUD] [--protocol N] [--paced] [--ready-or-not] [--plx-kiwi] [--quiet]\n"
                 "              [--fixed] [--reply-delay COMMAND=MS]...\n"
                 "KIND: elm327 (default), obdlink, obdkey, agv4000, agv2055, obdpro, cj4,\n"
                 "      bluedriver, elm320, elm322, elm323,\n"
                 "      stn-clone (an ELM327 v1.5 that answers STI as an OBDLink and \"?\" to the ST commands)\n"
                 "N: the vehicle's bus as the adapter numbers it (1-9; 1053 MS-CAN, 1063 SW-CAN)\n"
                 "--fixed: the car's values stay put instead of slowly moving\n"
                 "--reply-delay: the reply to COMMAND (ATDPN, 0100...) comes MS milliseconds late\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool tcp = false, paced = false, quiet = false, readyOrNot = false, plxKiwi = false, fixed = false;
    std::vector<std::pair<std::string, uint32_t>> delays;
    std::string ptyName = "ttyELM0", adapter = "elm327";
    // Negative means not given: each adapter kind then fills in its own version, and the vehicle
    // keeps its usual bus.
    int major = -1, minor = 0, protocol = -1;
    long rate = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Options with a value test this before they step i. One that lacks its value matches no
        // branch and ends in Usage, as does a --version that does not parse as two numbers.
        bool hasValue = i + 1 < argc;
        if (arg == "--tcp")
            tcp = true;
        else if (arg == "--paced")
            paced = true;
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--ready-or-not")
            readyOrNot = true;
        else if (arg == "--plx-kiwi")
            plxKiwi = true;
        else if (arg == "--fixed")
            fixed = true;
        else if (arg == "--reply-delay" && hasValue && std::strchr(argv[i + 1], '=')) {
            // The branch condition has already found a '=', so the split cannot miss. "0100=250"
            // delays the reply to 0100 by 250 ms.
            std::string value = argv[++i];
            size_t equals = value.find('=');
            delays.emplace_back(value.substr(0, equals),
                                static_cast<uint32_t>(std::strtoul(value.c_str() + equals + 1, nullptr, 10)));
        }
        else if (arg == "--pty" && hasValue)
            ptyName = argv[++i];
        else if (arg == "--adapter" && hasValue)
            adapter = argv[++i];
        else if (arg == "--version" && hasValue && std::sscanf(argv[++i], "%d.%d", &major, &minor) == 2)
            continue;
        else if (arg == "--rate" && hasValue)
            rate = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--protocol" && hasValue)
            protocol = std::atoi(argv[++i]);
        else
            return Usage();
    }

    ElmSimIdentity identity;
    // The version given on the command line reaches only the elm327 and obdkey kinds; the other
    // identities carry fixed texts.
    if (adapter == "elm327")
        identity = ElmSimIdentity::Elm327(major < 0 ? 1 : major, major < 0 ? 5 : minor);
    else if (adapter == "obdlink")
        identity = ElmSimIdentity::ObdLink();
    else if (adapter == "stn-clone")
        identity = ElmSimIdentity::StnClone();
    else if (adapter == "obdkey")
        identity = ElmSimIdentity::ObdKey(major < 0 ? 1 : major, major < 0 ? 4 : minor);
    else if (adapter == "agv4000" || adapter == "agv2055")
        identity = ElmSimIdentity::Agv(adapter == "agv4000");
    else if (adapter == "obdpro")
        identity = ElmSimIdentity::ObdPro();
    else if (adapter == "cj4")
        identity = ElmSimIdentity::Cj4();
    else if (adapter == "bluedriver")
        identity = ElmSimIdentity::BlueDriver();
    else if (adapter == "elm320" || adapter == "elm322" || adapter == "elm323")
        identity = ElmSimIdentity::Elm32x(std::atoi(adapter.c_str() + 3));
    else
        return Usage();
    identity.readyOrNot = readyOrNot;
    identity.plxKiwi = plxKiwi;
    // The sensor modules behind a PLX Kiwi, streamed in its iMFD mode.
    PlxSensorChain chain;
    // Gives the chain readings for time 0 before serving starts, so the first packet has something
    // to carry.
    PlxSetDemoReadings(chain, 0);
    // The lambda holds a reference to chain. chain is declared before sim and so outlives it,
    // which must stay so.
    if (plxKiwi)
        identity.imfdSource = [&chain] { return chain.NextPacket(); };
    // Zero, a negative number or text that is no number leaves the identity's own power-on rate.
    if (rate > 0)
        identity.powerOnRate = static_cast<uint32_t>(rate);

    // The identity goes in first, because setting it powers the engine on again; the bus, the
    // ramps and the delays are then set up before any host can connect.
    ElmSimulator sim;
    sim.SetIdentity(identity);
    sim.SetPaced(paced);
    if (protocol >= 0)
        sim.ConfigureVehicle([protocol](ElmSimVehicle& v) { v.protocol = protocol; });
    if (fixed)
        sim.ConfigureVehicle([](ElmSimVehicle& v) { v.StopRamps(); });
    for (const auto& delay : delays)
        sim.SetReplyDelay(delay.first, delay.second);

    PtyPair pty(ptyName.c_str());
    if (tcp) {
        if (!sim.ServeTcp()) {
            std::fprintf(stderr, "elmsim: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("ELM simulator (%s) on %s\n", identity.ati.c_str(), sim.GetTcpName().c_str());
    } else {
        if (!sim.ServePty(&pty)) {
            std::fprintf(stderr, "elmsim: cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("ELM simulator (%s) on port %s in %s (link %s/%s), line at %u baud\n", identity.ati.c_str(),
                    pty.GetPortName().c_str(), pty.GetDirectory().c_str(), pty.GetDirectory().c_str(),
                    pty.GetPortName().c_str(), sim.GetLineRate());
    }
    // Flushed by hand, since a program that reads the port name through a pipe would otherwise
    // wait for a full buffer.
    std::fflush(stdout);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Index of the first transcript entry not yet printed. GetTranscript hands back the whole
    // list, so entries are told apart by position; this works because the printing branch does not
    // clear the list.
    size_t shown = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!g_Quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Moves the sensor readings on with the seconds since the start, also when quiet.
        PlxSetDemoReadings(chain, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (quiet) {
            // Nobody reads it: a run of hours would keep every command.
            sim.ClearTranscript();
            continue;
        }
        std::vector<std::string> transcript = sim.GetTranscript();
        for (; shown < transcript.size(); ++shown)
            std::printf("> %s\n", transcript[shown].c_str());
        std::fflush(stdout);
    }
    // Serving ends here while pty still exists: pty is declared after sim and is therefore
    // destroyed before it.
    sim.Stop();
    return 0;
}
