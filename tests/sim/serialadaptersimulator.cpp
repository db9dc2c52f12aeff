#include "sim/serialadaptersimulator.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

const int64_t kNsPerMs = 1000000;
// Noise on the line: none of the bytes is an Autotap start byte, an Ozen
// acknowledgement or a command echo the drivers wait for.
const std::vector<uint8_t> kGarbage = {0xFF, 0x55, 0xAA, 0x3C};

}  // namespace

SerialAdapterSimulator::SerialAdapterSimulator(uint32_t deviceRate) : m_DeviceRate(deviceRate) {}

SerialAdapterSimulator::~SerialAdapterSimulator() { m_Server.Stop(); }

bool SerialAdapterSimulator::ServePty(PtyPair* pty) { return m_Server.ServePty(pty); }

void SerialAdapterSimulator::Stop() { m_Server.Stop(); }

void SerialAdapterSimulator::Vanish() { m_Server.Vanish(); }

uint32_t SerialAdapterSimulator::GetDeviceRate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DeviceRate;
}

uint32_t SerialAdapterSimulator::GetHostRate()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_HostRate;
}

void SerialAdapterSimulator::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Silent = silent;
}

void SerialAdapterSimulator::InjectFault(SerialSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.Inject(fault, count);
}

void SerialAdapterSimulator::OverrideNextReply(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Overrides.push_back(bytes);
}

void SerialAdapterSimulator::SendUnsolicited(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Queue(bytes, SimPortServer::NowNs(), 0, 0);
}

void SerialAdapterSimulator::KeepSending(const std::vector<uint8_t>& bytes, uint32_t everyMs, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Repeat.bytes = bytes;
    m_Repeat.everyNs = int64_t(everyMs) * kNsPerMs;
    m_Repeat.nextNs = SimPortServer::NowNs();
    m_Repeat.left = count;
}

int SerialAdapterSimulator::GetKeepSendingLeft()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Repeat.left;
}

void SerialAdapterSimulator::ConfigureVehicle(const std::function<void(ElmSimVehicle&)>& change)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    change(m_Vehicle);
}

std::vector<std::string> SerialAdapterSimulator::GetTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Transcript;
}

void SerialAdapterSimulator::ClearTranscript()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Transcript.clear();
}

bool SerialAdapterSimulator::WaitForTranscript(size_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Transcript.size() >= count; });
}

uint64_t SerialAdapterSimulator::GetMisheardByteCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Misheard;
}

void SerialAdapterSimulator::Record(const std::vector<uint8_t>& command)
{
    m_Transcript.push_back(SimHexText(command));
}

void SerialAdapterSimulator::Reply(std::vector<uint8_t> bytes, int64_t nowNs, uint32_t delayMs, uint32_t rateAfter)
{
    if (!m_Overrides.empty()) {
        bytes = m_Overrides.front();
        m_Overrides.pop_front();
    }
    Queue(std::move(bytes), nowNs, delayMs, rateAfter);
}

void SerialAdapterSimulator::Queue(std::vector<uint8_t> bytes, int64_t nowNs, uint32_t delayMs, uint32_t rateAfter)
{
    if (m_Faults.Take(SerialSimFault::kSilence))
        bytes.clear();
    if (m_Faults.Take(SerialSimFault::kCut))
        bytes.resize(bytes.size() / 2);
    if (m_Faults.Take(SerialSimFault::kGarbage))
        bytes.insert(bytes.begin(), kGarbage.begin(), kGarbage.end());
    m_Server.AddModelledNs(int64_t(delayMs) * kNsPerMs);
    m_Pending.push_back(Pending{nowNs + int64_t(delayMs) * kNsPerMs, std::move(bytes), rateAfter});
}

std::vector<ElmSimFrame> SerialAdapterSimulator::VehicleAnswer(const std::vector<uint8_t>& request,
                                                               const std::function<bool(const ElmSimEcu&)>& addressed)
{
    std::vector<ElmSimFrame> frames;
    if (m_Vehicle.protocol == 0)
        return frames;
    const bool can = ElmSimIsCan(m_Vehicle.protocol);
    for (ElmSimEcu& ecu : m_Vehicle.ecus) {
        if (addressed && !addressed(ecu))
            continue;
        for (const auto& data : ecu.Answer(request, can, SimPortServer::NowNs())) {
            std::vector<ElmSimFrame> framed = ElmSimFrameMessage(m_Vehicle.protocol, ecu, data);
            frames.insert(frames.end(), framed.begin(), framed.end());
        }
    }
    return frames;
}

void SerialAdapterSimulator::Device::Receive(const uint8_t* bytes, size_t count, uint32_t hostRate, int64_t nowNs)
{
    m_Owner.m_HostRate = hostRate;
    if (m_Owner.m_Silent || hostRate != m_Owner.m_DeviceRate) {
        m_Owner.m_Misheard += count;
        return;
    }
    m_Owner.OnBytes(bytes, count, nowNs);
}

int64_t SerialAdapterSimulator::Device::NextEventNs()
{
    int64_t next = m_Owner.NextWakeNs();
    for (const Pending& pending : m_Owner.m_Pending)
        next = std::min(next, pending.dueNs);
    if (m_Owner.m_Repeat.left > 0)
        next = std::min(next, m_Owner.m_Repeat.nextNs);
    return next;
}

void SerialAdapterSimulator::Device::TakeDue(int64_t nowNs, uint32_t hostRate, std::vector<uint8_t>& out)
{
    if (m_Owner.NextWakeNs() <= nowNs)
        m_Owner.OnWake(nowNs);
    auto& pending = m_Owner.m_Pending;
    while (!pending.empty() && pending.front().dueNs <= nowNs) {
        Pending reply = std::move(pending.front());
        pending.pop_front();
        m_Owner.m_HostRate = hostRate;
        // Spoken at another rate than the host's, the reply is noise the
        // host's line drops.
        if (!m_Owner.m_Silent && hostRate == m_Owner.m_DeviceRate)
            out.insert(out.end(), reply.bytes.begin(), reply.bytes.end());
        if (reply.rateAfter != 0)
            m_Owner.m_DeviceRate = reply.rateAfter;
    }
    Repeat& repeat = m_Owner.m_Repeat;
    while (repeat.left > 0 && repeat.nextNs <= nowNs) {
        if (!m_Owner.m_Silent && hostRate == m_Owner.m_DeviceRate)
            out.insert(out.end(), repeat.bytes.begin(), repeat.bytes.end());
        --repeat.left;
        repeat.nextNs += repeat.everyNs;
    }
}

const char kSerialSimBusNames[] = "vpw, pwm, iso, kwpslow, kwpfast, can11, can29, can11-250, can29-250, none";

bool ParseSerialSimBus(const std::string& name, int& protocol)
{
    static const struct {
        const char* name;
        int protocol;
    } kBuses[] = {{"vpw", kElmSimJ1850Vpw},         {"pwm", kElmSimJ1850Pwm},
                  {"iso", kElmSimIso9141},          {"kwpslow", kElmSimKwpSlow},
                  {"kwpfast", kElmSimKwpFast},      {"can11", kElmSimCan11At500},
                  {"can29", kElmSimCan29At500},     {"can11-250", kElmSimCan11At250},
                  {"can29-250", kElmSimCan29At250}, {"none", 0}};
    for (const auto& bus : kBuses) {
        if (name == bus.name) {
            protocol = bus.protocol;
            return true;
        }
    }
    return false;
}

bool ParseSerialSimProgramOptions(int argc, char** argv, SerialSimProgramOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto number = arg.size() > 2 ? options.numbers.find(arg.substr(2)) : options.numbers.end();
        if (arg == "--pty" && hasValue) {
            options.ptyName = argv[++i];
        } else if (arg == "--bus" && hasValue) {
            options.bus = argv[++i];
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (number != options.numbers.end() && hasValue) {
            char* end = nullptr;
            number->second = std::strtol(argv[++i], &end, 10);
            if (!end || *end != 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

int RunSerialAdapterSimulatorProgram(SerialAdapterSimulator& sim, const std::string& ptyName, const std::string& title,
                                     bool quiet)
{
    PtyPair pty(ptyName.c_str());
    if (!sim.ServePty(&pty)) {
        std::fprintf(stderr, "%s: cannot open a pseudo-terminal\n", title.c_str());
        return 1;
    }
    const std::string link = pty.GetDirectory() + "/" + pty.GetPortName();
    char device[256] = {0};
    ssize_t length = readlink(link.c_str(), device, sizeof(device) - 1);
    device[length > 0 ? length : 0] = 0;
    std::printf("%s on port %s in %s (link %s), device %s; it answers at %u baud and is silent at any other rate\n",
                title.c_str(), pty.GetPortName().c_str(), pty.GetDirectory().c_str(), link.c_str(), device,
                sim.GetDeviceRate());
    std::fflush(stdout);
    size_t shown = 0;
    RunSimulatorUntilSignalled([&](double, bool report) {
        if (quiet)
            return;
        const std::vector<std::string> transcript = sim.GetTranscript();
        for (; shown < transcript.size(); ++shown)
            std::printf("> %s\n", transcript[shown].c_str());
        if (report && transcript.empty() && sim.GetMisheardByteCount() > 0)
            std::printf("host line at %u baud: %llu bytes heard at a wrong rate\n", sim.GetHostRate(),
                        static_cast<unsigned long long>(sim.GetMisheardByteCount()));
        std::fflush(stdout);
    });
    sim.Stop();
    return 0;
}
