// Timing tool for the scan rate of the real program: the program runs in a
// process of its own in the dashboards (the default skin set's PIDs), the
// ELM simulator paced (its line and its adapter and ECU time modelled) on a
// pseudo-terminal at 38400 and at 115200 baud and on a loopback TCP port,
// then unpaced (it answers as fast as it can) on a pseudo-terminal and on
// TCP. For each, over a run of 60 s (DRIVALTO_BENCH_SECONDS says otherwise):
//  - PIDs per second the simulator served the program;
//  - paced: the limit the simulator's own timing sets for the requests the
//    program sent: per request its bytes on the line at the line rate (10
//    bits a character) plus the adapter and ECU time it modelled;
//  - a bare request loop on the same port (one PID asked again and again,
//    each reply awaited) in a process of its own, as the program is,
//    beside it: unpaced, the ceiling any client reaches;
//  - CPU time per PID: the program's whole process and its busiest thread
//    other than the main one (the worker, which does the scanning), beside
//    the bare loop's own thread;
//  - paced: the host's time per request, from the prompt that ended an
//    answer to the start of the next command on the line, for the program
//    and for the bare loop (what keeps either from the limit);
//  - the bare loop once more, "beside" the program drawing its dashboards
//    in demo mode (no adapter): the display server and the program's
//    drawing take processors the kernel's terminal work and a client's
//    wake-ups then wait for, which the first bare loop, run with the
//    display idle, never meets. Its ratio to its ceiling (paced, the limit
//    for its own requests; unpaced, the bare loop with the display idle) is
//    what the machine leaves any client while that display is drawn.
// Then every other adapter driver against its simulator as the end-to-end
// tests set it up (unpaced: each answers at once, so the program's own
// pace and the waits its driver keeps are what is measured), the program
// in the dashboards: the requests per second the simulator received. For
// J2534, beside it, a bare loop on the same fake pass-thru library and
// configuration (one PID asked and its reply read, again and again);
// target 90 %. For the serial drivers, beside it, the limit for the
// requests the program sent: the simulator's own time (its line's bytes at
// the line rate where it paces them, which none of them does, and the
// device time it models, counted by the simulator) plus the waits the
// driver keeps by its own rule on every request (kDriverWaits below; only
// the Ozen driver has one, the silence that ends each response, after the
// simulator's own silence that ends the request). A driver with neither
// has no limit but the host's speed: there the tool shows what its bytes
// would allow on a line paced at the rate the port ran at ("paced line"),
// for scale. Target: 95 % of the limit or more, and not below the ELM
// driver's paced ratio of the same run (the lowest of its transports).
// Targets, ELM: paced, the program's share of the limit for its requests is
// within 2 points of the bare loop's share of the limit for its own, and its
// turnaround (median host time per request) is at most 1.5 times the bare
// loop's; unpaced, 70 % of the bare loop or more. With DRIVALTO_BENCH_BUSY=1 every
// ELM case runs with every core kept busy beside the program and the bare
// loops alike (one spinning process per processor, at normal priority), the
// same targets holding there too. The line rate shown is the one the line
// ended at (the program raises the adapter's rate when it can); over TCP it
// is the serial line behind the adapter's network module, which paces its
// bytes as well.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_scanrate [name part]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchclock.h"
#include "drivaltowxbench.h"
#include "elmbench.h"
#include "e2e/e2eprogram.h"
#include "e2e/e2escreen.h"
#include "sim/elmsimulator.h"
#include "sim/ptypair.h"
#ifdef DRIVALTO_E2E_ADAPTERS
#include "e2e/e2eadapters.h"
#include "obdii/obdiiinterfaceozen.h"
#include "obdii/obdiij2534api.h"
#include "obdii/platform/psharedlibrary.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

int RunSeconds()
{
    const char* text = getenv("DRIVALTO_BENCH_SECONDS");
    int seconds = text ? atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

struct Case {
    const char* name;
    bool tcp;
    uint32_t baud;
    bool paced;
};

struct Figures {
    double programRate = 0;
    double limit = 0;
    double bareRate = 0;
    uint32_t lineRate = 0;
    double programCpuUs = 0;  // per PID, the whole process
    double workerCpuUs = 0;   // per PID, the busiest thread but the main one
    double bareCpuUs = 0;     // per request, the bare loop's thread
    double hostUs = 0;        // paced: the program's time per request between a prompt and its next command
    double bareHostUs = 0;    // the same for the bare loop
    double bareLimit = 0;     // paced: the limit for the bare loop's own requests
    double besideRate = 0;    // the bare loop beside the program's demo dashboards
    double besideLimit = 0;   // paced: the limit for the requests that loop sent
    double besideHostUs = 0;  // paced: its host time there
    double programCore = 0;   // the program's CPU while it scanned, per cent of one core
    double demoCore = 0;      // the demo program's while the bare loop ran beside it
    // Paced: the host times before each request, split into the requests
    // that start a frame (the frame before ended first: its calculated
    // parameters ran) and those within one; the bare loop's beside them.
    struct Spread {
        double median = 0, mean = 0;
        size_t count = 0;
    } hostAll, hostInFrame, hostFrameStart, bareHost;
};

// A PID request's parameter byte ("010C1": 0x0C); -1 for anything else.
int RequestedPid(const std::string& command)
{
    if (command.size() < 4 || command.compare(0, 2, "01") != 0)
        return -1;
    return static_cast<int>(std::strtol(command.substr(2, 2).c_str(), nullptr, 16));
}

Figures::Spread SpreadOf(std::vector<uint32_t> us)
{
    Figures::Spread spread;
    if (us.empty())
        return spread;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (uint32_t u : us)
        sum += u;
    spread.median = us[us.size() / 2];
    spread.mean = sum / us.size();
    spread.count = us.size();
    return spread;
}

// The frames' requests ask their parameters in ascending order: a request
// for a parameter not above the one before starts a frame. (A frame of one
// kind followed by one of another kind with higher parameters reads as one
// frame; the split is for seeing the frame end's cost, not for counting.)
void SplitHostTimes(const std::vector<ElmSimHostTime>& times, Figures& figures)
{
    std::vector<uint32_t> all, inFrame, frameStart;
    int previous = -1;
    for (const ElmSimHostTime& t : times) {
        const int pid = RequestedPid(t.command);
        if (pid < 0)
            continue;
        all.push_back(t.hostUs);
        (previous >= 0 && pid <= previous ? frameStart : inFrame).push_back(t.hostUs);
        previous = pid;
    }
    figures.hostAll = SpreadOf(all);
    figures.hostInFrame = SpreadOf(inFrame);
    figures.hostFrameStart = SpreadOf(frameStart);
}

// One spinning process per processor while it lives: the machine's every
// core kept busy beside the program and the bare loop.
class BusyCores {
public:
    BusyCores()
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            pid_t child = fork();
            if (child == 0) {
                volatile uint64_t spin = 0;
                for (;;)
                    ++spin;
            }
            if (child > 0)
                m_Children.push_back(child);
        }
    }
    ~BusyCores()
    {
        for (pid_t child : m_Children)
            kill(child, SIGKILL);
        for (pid_t child : m_Children)
            waitpid(child, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> m_Children;
};

bool KeepCoresBusy()
{
    const char* text = getenv("DRIVALTO_BENCH_BUSY");
    return text && atoi(text) > 0;
}

// The limit for what was counted: each request's share of the line at the
// rate plus the modelled adapter and ECU time.
double Limit(const ElmSimCounters& counters, uint32_t baud)
{
    if (counters.requests == 0)
        return 0;
    double line = baud ? (counters.commandBytes + counters.replyBytes) * 10.0 / baud : 0.0;
    double seconds = line + counters.modelledNs * 1e-9;
    return seconds > 0 ? counters.requests / seconds : 0;
}

int ConnectToLoopback(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The standard speed nearest the rate (a raised ELM rate is 4000000 / n,
// within a few per cent of a standard one).
speed_t Speed(uint32_t baud)
{
    const struct {
        uint32_t rate;
        speed_t speed;
    } speeds[] = {{9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
                  {230400, B230400}, {460800, B460800}, {500000, B500000}};
    speed_t best = B38400;
    uint32_t bestDistance = UINT32_MAX;
    for (const auto& s : speeds) {
        uint32_t distance = s.rate > baud ? s.rate - baud : baud - s.rate;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = s.speed;
        }
    }
    return best;
}

// The port as a bare client sees it: a raw serial line at the rate, or a
// TCP connection.
int OpenPort(const Case& c, const std::string& path, uint16_t port, uint32_t baud)
{
    if (c.tcp)
        return ConnectToLoopback(port);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, Speed(baud));
    cfsetospeed(&t, Speed(baud));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Sends the line and reads up to the prompt.
bool Ask(int fd, const std::string& line)
{
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return false;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 2000) == 1 && read(fd, &c, 1) == 1)
        if (c == '>')
            return true;
    return false;
}

// The same PID asked again and again for the time; requests per second,
// and the loop thread's CPU time per request in cpuUs.
double BareLoopHere(const Case& c, const std::string& path, uint16_t port, uint32_t baud, int seconds, double* cpuUs)
{
    *cpuUs = 0;
    int fd = OpenPort(c, path, port, baud);
    if (fd < 0)
        return 0;
    Ask(fd, "ATE0\r");
    Ask(fd, "010C1\r");
    uint64_t count = 0;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    auto start = Clock::now();
    double cpu = ThreadCpuSeconds();
    while (Clock::now() < end && Ask(fd, "010C1\r"))
        ++count;
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (count)
        *cpuUs = (ThreadCpuSeconds() - cpu) / count * 1e6;
    close(fd);
    return elapsed > 0 ? count / elapsed : 0;
}

// The bare loop in a process of its own, as the program is: a thread of
// this process would share it with the simulator's thread, which the
// kernel wakes and places differently from a peer in another process.
double BareLoop(const Case& c, const std::string& path, uint16_t port, uint32_t baud, int seconds, double* cpuUs)
{
    *cpuUs = 0;
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        double figures[2] = {0, 0};
        figures[0] = BareLoopHere(c, path, port, baud, seconds, &figures[1]);
        ssize_t written = write(fds[1], figures, sizeof figures);
        _exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    close(fds[1]);
    double figures[2] = {0, 0};
    bool got = child > 0 && read(fds[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    if (!got)
        return 0;
    *cpuUs = figures[1];
    return figures[0];
}

Figures Measure(const Case& c, int seconds)
{
    Figures figures;
    ElmSimulator sim;
    std::unique_ptr<PtyPair> pty;
    const std::string dataPort = BenchServeElm(sim, pty, c.tcp, c.baud, c.paced);
    if (dataPort.empty())
        return figures;
    std::string home = MakeBenchHome([&](AppSettings& settings) {
        settings.SetAutoReconnect(30000);
        std::u16string port(dataPort.begin(), dataPort.end());
        settings.SetString(u"OBDII", u"DataPort", PString(port.c_str()));
    });
    E2eScreen screen;
    E2eProgram program(screen, home);
    if (!program.Start({"-startindashboards"}))
        return figures;
    // Connected and scanning: PID requests keep coming.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && sim.GetCounters().requests < 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fprintf(stderr, "%s: %llu requests before the run\n", c.name,
                 static_cast<unsigned long long>(sim.GetCounters().requests));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sim.ResetCounters();
    ProcessCpu cpuBefore = ReadProcessCpu(program.GetPid());
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ElmSimCounters counters = sim.GetCounters();
    ProcessCpu cpuAfter = ReadProcessCpu(program.GetPid());
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed > 0)
        figures.programCore = 100.0 * (cpuAfter.total - cpuBefore.total) / elapsed;
    if (counters.requests) {
        figures.programCpuUs = (cpuAfter.total - cpuBefore.total) / counters.requests * 1e6;
        figures.workerCpuUs = BusiestThreadSeconds(cpuBefore, cpuAfter) / counters.requests * 1e6;
    }
    // A network adapter's bytes pass its own serial line too (the module
    // in front of the ELM chip), at the rate the simulator paces them.
    figures.lineRate = sim.GetLineRate();
    figures.programRate = counters.requests / elapsed;
    if (c.paced) {
        figures.limit = Limit(counters, figures.lineRate);
        figures.hostUs = counters.requests ? counters.hostNs / 1000.0 / counters.requests : 0;
        SplitHostTimes(sim.GetHostTimes(), figures);
    }
    program.Kill();
    std::error_code error;

    // The bare loop on the same port, the adapter as the program left it.
    uint16_t port = sim.GetTcpPort();
    std::string path = c.tcp ? std::string() : dataPort;
    if (!c.tcp) {
        // The program's end closed the line; the adapter keeps its rate.
        sim.Stop();
        sim.ServePty(pty.get());
    }
    const uint32_t bareRate = figures.lineRate ? figures.lineRate : BenchElmPowerOnRate(c.baud);
    const int bareSeconds = std::max(5, seconds / 4);
    sim.ResetCounters();
    figures.bareRate = BareLoop(c, path, port, bareRate, bareSeconds, &figures.bareCpuUs);
    counters = sim.GetCounters();
    if (c.paced && counters.requests) {
        figures.bareHostUs = counters.hostNs / 1000.0 / counters.requests;
        // Its own requests: the loop asks with the echo off.
        figures.bareLimit = Limit(counters, bareRate);
        std::vector<uint32_t> bare;
        for (const ElmSimHostTime& t : sim.GetHostTimes())
            if (RequestedPid(t.command) >= 0)
                bare.push_back(t.hostUs);
        figures.bareHost = SpreadOf(bare);
    }

    // The same loop again while the program draws its dashboards in demo
    // mode (as busy a display as while it scanned, no adapter): what the
    // machine leaves any client while the program's display is drawn.
    std::string demoHome = MakeBenchHome();
    {
        E2eProgram demo(screen, demoHome);
        if (demo.Start({"-startindashboards", "-demomode"}) && demo.WaitForMainWindow(30000)) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            if (!c.tcp) {
                sim.Stop();
                sim.ServePty(pty.get());
            }
            double unusedCpuUs = 0;
            sim.ResetCounters();
            const double demoBefore = ReadProcessCpu(demo.GetPid()).total;
            auto besideStart = Clock::now();
            figures.besideRate = BareLoop(c, path, port, bareRate, bareSeconds, &unusedCpuUs);
            const double besideElapsed = std::chrono::duration<double>(Clock::now() - besideStart).count();
            if (besideElapsed > 0)
                figures.demoCore = 100.0 * (ReadProcessCpu(demo.GetPid()).total - demoBefore) / besideElapsed;
            counters = sim.GetCounters();
            if (c.paced && counters.requests) {
                figures.besideHostUs = counters.hostNs / 1000.0 / counters.requests;
                // Its own requests, not the program's: the loop asks with
                // the echo off, so its exchanges differ on the line.
                figures.besideLimit = Limit(counters, sim.GetLineRate());
            }
        } else {
            std::fprintf(stderr, "%s: the demo program did not start; no figures beside it\n", c.name);
        }
        demo.Kill();
    }
    std::filesystem::remove_all(demoHome, error);
    sim.Stop();
    std::filesystem::remove_all(home, error);
    return figures;
}

#ifdef DRIVALTO_E2E_ADAPTERS
struct DriverFigures {
    double programRate = 0;
    double bareRate = 0;
    uint64_t requests = 0;
    SimLineCounters line;  // over the same time as the requests
    std::string failure;
};

// One PID asked of the fake pass-thru library and its reply read, again and
// again, on an ISO 15765 channel as the driver opens it; requests per
// second.
double J2534BareLoop(int seconds)
{
    PSharedLibrary library;
    if (library.Load(E2eWide(DRIVALTO_FAKE_PASSTHRU_LIBRARY)) != 0)
        return 0;
    uint32_t error = 0;
    auto open = library.ResolveFunction<PassThruOpenFunction>("PassThruOpen", error);
    auto closeDevice = library.ResolveFunction<PassThruCloseFunction>("PassThruClose", error);
    auto connect = library.ResolveFunction<PassThruConnect0404Function>("PassThruConnect", error);
    auto disconnect = library.ResolveFunction<PassThruDisconnectFunction>("PassThruDisconnect", error);
    auto filter = library.ResolveFunction<PassThruStartMsgFilterFunction>("PassThruStartMsgFilter", error);
    auto writeMsgs = library.ResolveFunction<PassThruWriteMsgsFunction>("PassThruWriteMsgs", error);
    auto readMsgs = library.ResolveFunction<PassThruReadMsgsFunction>("PassThruReadMsgs", error);
    double rate = 0;
    unsigned long device = 0, channel = 0, filterId = 0;
    if (open && closeDevice && connect && disconnect && filter && writeMsgs && readMsgs &&
        open(nullptr, &device) == 0 && connect(device, ISO15765, 0, 500000, &channel) == 0) {
        auto message = [](std::initializer_list<uint8_t> bytes) {
            std::unique_ptr<PASSTHRU_MSG> m(new PASSTHRU_MSG{});
            m->ProtocolID = ISO15765;
            m->TxFlags = ISO15765_FRAME_PAD;
            for (uint8_t b : bytes)
                m->Data[m->DataSize++] = b;
            return m;
        };
        auto mask = message({0xFF, 0xFF, 0xFF, 0xFF}), pattern = message({0, 0, 0x07, 0xE8}),
             flow = message({0, 0, 0x07, 0xE0}), request = message({0, 0, 0x07, 0xE0, 0x01, 0x0C});
        std::unique_ptr<PASSTHRU_MSG> reply(new PASSTHRU_MSG{});
        if (filter(channel, FLOW_CONTROL_FILTER, mask.get(), pattern.get(), flow.get(), &filterId) == 0) {
            uint64_t count = 0;
            const auto start = Clock::now(), end = start + std::chrono::seconds(seconds);
            while (Clock::now() < end) {
                unsigned long n = 1;
                if (writeMsgs(channel, request.get(), &n, 100) != 0)
                    break;
                bool answered = false;
                for (int tries = 0; tries < 10 && !answered; ++tries) {
                    n = 1;
                    answered = readMsgs(channel, reply.get(), &n, 100) == 0 && n == 1 &&
                               !(reply->RxStatus & (TX_MSG_TYPE | START_OF_MESSAGE)) && reply->DataSize > 4;
                }
                if (!answered)
                    break;
                ++count;
            }
            rate = count / std::chrono::duration<double>(Clock::now() - start).count();
        }
        disconnect(channel);
        closeDevice(device);
    }
    return rate;
}

// The wait a driver keeps by its own rule on every request, whatever the
// adapter does. The others end a reply on its own bytes and then read only
// what has come already: T16 on a whole frame, AVT on the packet's length,
// Autotap on the frame's lengths, goLINK on the frame's closing 7F,
// Innovate on the adapter's end byte FF.
struct DriverWait {
    const char* name;
    uint32_t perRequestMs;
    const char* source;
};
const DriverWait kDriverWaits[] = {
    {"ozen", ObdiiInterfaceOzen::kResponseSilenceMs,
     "the silence that ends a response (ObdiiInterfaceOzen::kResponseSilenceMs)"},
};

const DriverWait* FindDriverWait(const std::string& name)
{
    for (const DriverWait& wait : kDriverWaits)
        if (name == wait.name)
            return &wait;
    return nullptr;
}

// Requests per second the time allows: the device time the simulator
// modelled and the driver's own waits (the simulators send their bytes at
// once), and with atRate the line's bytes as if paced at the rate the port
// ran at. 0 when nothing bounds it.
double DriverLimit(const SimLineCounters& line, uint64_t requests, uint32_t waitMs, bool atRate)
{
    const bool lineCounts = atRate && line.lineRate > 0;
    const double seconds = (lineCounts ? (line.hostBytes + line.deviceBytes) * 10.0 / line.lineRate : 0.0) +
                           line.modelledNs * 1e-9 + requests * (waitMs / 1000.0);
    return requests && seconds > 0 ? requests / seconds : 0;
}

DriverFigures MeasureDriver(const std::string& name, int seconds)
{
    DriverFigures figures;
    std::unique_ptr<E2eAdapter> adapter = E2eMakeAdapter(name);
    const std::string home = MakeBenchHome([](AppSettings& settings) { settings.SetAutoReconnect(30000); });
    if (!adapter || home.empty()) {
        figures.failure = "no adapter";
        return figures;
    }
    const std::string folder = home + "/ports";
    std::filesystem::create_directories(folder);
    const std::string port = adapter->Serve(folder);
    if (port.empty()) {
        figures.failure = "the simulator did not start";
        return figures;
    }
    {
        AppSettings settings;
        settings.Load();
        settings.SetInterfaceType(E2eWide(adapter->GetInterfaceType()));
        settings.SetString(u"OBDII", u"DataPort", E2eWide(port));
        if (name == "j2534")
            settings.SetJ2534Driver(E2eWide(DRIVALTO_FAKE_PASSTHRU_LIBRARY));
        settings.Save();
    }
    adapter->SetEngine(E2eRampAt(10));
    {
        E2eScreen screen;
        E2eProgram program(screen, home);
        if (!program.Start({"-startindashboards"})) {
            figures.failure = "the program did not start";
        } else {
            // Connected and scanning: requests keep coming.
            if (!E2eWaitFor([&] { return adapter->GetRequests().size() >= 50; }, 60000))
                figures.failure = "no scan";
            std::this_thread::sleep_for(std::chrono::seconds(2));
            adapter->ClearRequests();
            adapter->ResetLineCounters();
            const auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            figures.line = adapter->GetLineCounters();
            figures.requests = adapter->GetRequests().size();
            figures.programRate = figures.requests / std::chrono::duration<double>(Clock::now() - start).count();
            program.Kill();
        }
    }
    if (name == "j2534" && figures.failure.empty())
        figures.bareRate = J2534BareLoop(std::max(5, seconds / 4));
    adapter->Stop();
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return figures;
}
#endif

}  // namespace

// An argument runs only the transports and drivers whose names hold it
// ("unpaced", "t16").
int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const int seconds = RunSeconds();
    const Case cases[] = {{"pseudo-terminal 38400", false, 38400, true},
                          {"pseudo-terminal 115200", false, 115200, true},
                          {"TCP", true, 0, true},
                          {"pseudo-terminal unpaced", false, 115200, false},
                          {"TCP unpaced", true, 0, false}};
    const bool busy = KeepCoresBusy();
    double loadBefore[3] = {0, 0, 0}, loadAfter[3] = {0, 0, 0};
    getloadavg(loadBefore, 3);
    std::printf("Scan rate of the program against the ELM simulator, %d s each%s\n", seconds,
                busy ? ", every core kept busy beside it" : "");
    std::fflush(stdout);
    std::printf("  %-24s %10s %10s %10s %8s %10s %10s %10s %10s %10s %10s %7s %10s %11s %8s %11s %7s %9s\n",
                "transport", "program/s", "limit/s", "bare/s", "ratio", "line rate", "cpu us/PID", "worker us",
                "bare us", "host us", "bare host", "turn x", "beside/s", "beside lim", "beside", "beside host",
                "core %", "demo core");
    double elmRatio = -1;  // the lowest paced ratio, when a paced case ran
    std::vector<std::pair<const Case*, Figures>> paced;
    for (const Case& c : cases) {
        if (argc > 1 && !std::strstr(c.name, argv[1]))
            continue;
        std::unique_ptr<BusyCores> spinners(busy ? new BusyCores : nullptr);
        Figures f = Measure(c, seconds);
        spinners.reset();
        // Paced: against the simulator's limit; unpaced: against the bare loop.
        double ceiling = c.paced ? f.limit : f.bareRate;
        if (c.paced && f.limit > 0)
            elmRatio = std::min(elmRatio < 0 ? 1e9 : elmRatio, 100.0 * f.programRate / f.limit);
        // The bare loop beside the dashboards: paced, against the limit for
        // its own requests; unpaced, against the same ceiling.
        const double besideCeiling = c.paced ? f.besideLimit : ceiling;
        double beside = besideCeiling > 0 ? 100.0 * f.besideRate / besideCeiling : 0.0;
        // Paced: the program's turnaround against the bare loop's on the same
        // line (both from the prompt to the next command).
        char turn[16] = "-";
        if (c.paced && f.bareHostUs > 0)
            std::snprintf(turn, sizeof turn, "%.2f", f.hostUs / f.bareHostUs);
        std::printf("  %-24s %10.1f %10.1f %10.1f %7.1f%% %10u %10.1f %10.1f %10.1f %10.1f %10.1f %7s %10.1f %11.1f "
                    "%7.1f%% %11.1f %7.1f %9.1f\n",
                    c.name, f.programRate, f.limit, f.bareRate, ceiling > 0 ? 100.0 * f.programRate / ceiling : 0.0,
                    f.lineRate, f.programCpuUs, f.workerCpuUs, f.bareCpuUs, f.hostUs, f.bareHostUs, turn,
                    f.besideRate, besideCeiling, beside, f.besideHostUs, f.programCore, f.demoCore);
        std::fflush(stdout);
        if (c.paced)
            paced.emplace_back(&c, f);
    }
    if (!paced.empty()) {
        std::printf("Host time per request, paced (us, median / mean / requests): all; within a frame; at a frame's\n"
                    "  start (after the frame before ended and its calculated parameters ran); the bare loop's\n");
        for (const auto& p : paced) {
            const Figures& f = p.second;
            std::printf("  %-24s all %6.0f / %6.0f   in frame %6.0f / %6.0f / %6zu   frame start %6.0f / %6.0f / %6zu   "
                        "bare %6.0f / %6.0f / %6zu   medians x %.2f\n",
                        p.first->name, f.hostAll.median, f.hostAll.mean, f.hostInFrame.median, f.hostInFrame.mean,
                        f.hostInFrame.count, f.hostFrameStart.median, f.hostFrameStart.mean, f.hostFrameStart.count,
                        f.bareHost.median, f.bareHost.mean, f.bareHost.count,
                        f.bareHost.median > 0 ? f.hostAll.median / f.bareHost.median : 0.0);
        }
    }
    if (!paced.empty()) {
        std::printf("Paced against the bare loop on the same line: each against the limit for its own requests;\n"
                    "  the turnaround is the median host time per request (the mean's ratio in brackets)\n");
        for (const auto& p : paced) {
            const Figures& f = p.second;
            const double program = f.limit > 0 ? 100.0 * f.programRate / f.limit : 0.0;
            const double bare = f.bareLimit > 0 ? 100.0 * f.bareRate / f.bareLimit : 0.0;
            const double turn = f.bareHost.median > 0 ? f.hostAll.median / f.bareHost.median : 0.0;
            const double meanTurn = f.bareHostUs > 0 ? f.hostUs / f.bareHostUs : 0.0;
            const bool rateMet = f.limit > 0 && f.bareLimit > 0 && program >= bare - 2.0;
            const bool turnMet = f.bareHost.median > 0 && turn <= 1.5;
            std::printf("  %-24s program %5.1f %% of its limit, bare loop %5.1f %%: %+5.1f points %s;  turnaround "
                        "%6.0f us against %6.0f us: %.2fx (%.2fx) %s\n",
                        p.first->name, program, bare, program - bare, rateMet ? "met" : "NOT met", f.hostAll.median,
                        f.bareHost.median, turn, meanTurn, turnMet ? "met" : "NOT met");
        }
    }
    std::printf("Targets: paced, the program's share of its limit within 2 points of the bare loop's share of\n"
                "  its own, and a turnaround at most 1.5 times the bare loop's; unpaced, 70 %% of the bare loop\n"
                "  or more (turn x: the mean host us against the bare loop's bare host)\n"
                "  (beside: the bare loop again while the program draws its demo dashboards, against its\n"
                "  ceiling (beside lim): paced, the limit for the loop's own requests; unpaced, the bare loop's\n"
                "  rate with the display idle: what this machine leaves any client while that display is drawn;\n"
                "  core %%: the program's CPU while it scanned and the demo program's beside the loop, per cent\n"
                "  of one core)\n");
#ifdef DRIVALTO_E2E_ADAPTERS
    std::printf("\nScan rate of the program through each driver on its simulator (unpaced), %d s each\n", seconds);
    std::printf("  %-12s %12s %14s %10s %8s %10s %12s  %s\n", "driver", "program/s", "bare loop/s", "limit/s", "ratio",
                "ELM ratio", "paced line/s", "limit made of");
    std::fflush(stdout);
    for (const char* name :
         {"innovate", "t16", "gopoint", "golink", "avt838", "avt841", "ozen", "autotap", "j2534"}) {
        if (argc > 1 && !std::strstr(name, argv[1]))
            continue;
        DriverFigures f = MeasureDriver(name, seconds);
        if (!f.failure.empty()) {
            std::printf("  %-12s not measured: %s\n", name, f.failure.c_str());
        } else if (f.bareRate > 0) {
            std::printf("  %-12s %12.1f %14.1f %10s %7.1f%%\n", name, f.programRate, f.bareRate, "",
                        100.0 * f.programRate / f.bareRate);
        } else {
            const DriverWait* wait = FindDriverWait(name);
            const uint32_t waitMs = wait ? wait->perRequestMs : 0;
            const double limit = DriverLimit(f.line, f.requests, waitMs, false);
            const double pacedLine = DriverLimit(f.line, f.requests, waitMs, true);
            char elm[16] = "-", limitText[16] = "none", ratio[16] = "-", paced[16] = "-";
            if (elmRatio >= 0)
                std::snprintf(elm, sizeof elm, "%.1f%%", elmRatio);
            if (limit > 0) {
                std::snprintf(limitText, sizeof limitText, "%.1f", limit);
                std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * f.programRate / limit);
            }
            if (pacedLine > 0 && f.line.lineRate > 0)
                std::snprintf(paced, sizeof paced, "%.1f", pacedLine);
            // What the limit is made of, per request.
            std::string parts;
            if (f.line.modelledNs > 0 && f.requests > 0) {
                char text[64];
                std::snprintf(text, sizeof text, "%.1f ms device time; ", f.line.modelledNs * 1e-6 / f.requests);
                parts += text;
            }
            if (wait)
                parts += std::to_string(waitMs) + " ms " + wait->source + "; ";
            parts = parts.empty() ? "nothing: the simulator answers at once, unpaced, and the driver keeps no wait"
                                  : "per request " + parts.substr(0, parts.size() - 2);
            std::printf("  %-12s %12.1f %14s %10s %8s %10s %12s  %s\n", name, f.programRate, "", limitText, ratio,
                        elm, paced, parts.c_str());
        }
        std::fflush(stdout);
    }
    if (argc == 1 || std::strstr("superchips", argv[1]))
        std::printf("  %-12s not a scan: the dongle streams its samples at its own rate, unasked\n", "superchips");
    std::printf("Target (serial drivers): 95 %% of the limit or more and not below the ELM ratio (paced, the lowest\n"
                "  of its transports run); a driver without a limit has none to reach\n");
    std::printf("Target (J2534): 90 %% of the bare loop or more\n");
#endif
    getloadavg(loadAfter, 3);
    std::printf("Load averages (1, 5, 15 min): %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end\n",
                loadBefore[0], loadBefore[1], loadBefore[2], loadAfter[0], loadAfter[1], loadAfter[2]);
    return 0;
}
