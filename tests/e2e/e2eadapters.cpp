/*
 * Puts one simulated car behind interchangeable OBD-II adapters, so that a scenario can run the
 * program against whichever it names. E2eMakeAdapter builds the adapter, Serve opens its port and
 * returns what the program connects to, and SetEngine changes the RPM and speed answers while the
 * simulator runs. GetRequests reduces each simulator's own transcript to plain strings such as
 * 010C, which CountRequests and WaitForRequest then compare. The J2534 adapter has no simulator
 * object here: Serve writes its car, with a ready-made ramp, into files and points to them through
 * an environment variable.
 */
#include "e2e/e2eadapters.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "sim/autotapsimulator.h"
#include "sim/avtsimulator.h"
#include "sim/elmsimulator.h"
#include "sim/golinksimulator.h"
#include "sim/innovatesimulator.h"
#include "sim/ozensimulator.h"
#include "sim/ptypair.h"
#include "sim/superchipssimulator.h"
#include "sim/t16simulator.h"

// The header declares these constants extern, which gives them external linkage; a const at
// namespace scope would otherwise be private to this source file.
const char kE2eVin[] = "1G1JC5444R7252367";
// A type K thermocouple's 4.095 mV: the reading is 6125 + mV x 393.9.
const double kE2eTempDaqCelsius = 99.98;
// The J2534 configuration carries this voltage in thousandths, as 12600.
const double kE2eEepodVolts = 12.6;

// Starts from the simulator's typical car and overrides the first ECU's codes, clear answer and
// VIN; the rest stays as Typical made it. Codes are keyed by the service that reads them and
// written as the two bytes on the bus, so 0x0420 is P0420. The clear answer 44 is the request 04
// plus 40. at(0) throws should Typical come without an ECU.
ElmSimVehicle E2eVehicle(int protocol)
{
    ElmSimVehicle vehicle = ElmSimVehicle::Typical();
    vehicle.protocol = protocol;
    ElmSimEcu& engine = vehicle.ecus.at(0);
    engine.dtcs[0x03] = {0x0420, 0x0301};
    engine.dtcs[0x07] = {0x0171};
    engine.dtcs[0x0A] = {0x0420};
    engine.SetAnswer({0x04}, {{0x44}});
    engine.vin = kE2eVin;
    return vehicle;
}

// Fetches the request list anew on each call and counts exact matches, so request must be spelled
// as GetRequests spells it: 010C matches, 01 0C and 010c do not.
int E2eAdapter::CountRequests(const std::string& request)
{
    int count = 0;
    for (const std::string& seen : GetRequests())
        count += seen == request;
    return count;
}

// To wait for a new occurrence of a request that was sent before, call ClearRequests first;
// otherwise the old one already makes the count positive.
bool E2eAdapter::WaitForRequest(const std::string& request, int timeoutMs)
{
    return E2eWaitFor([&] { return CountRequests(request) > 0; }, timeoutMs);
}

namespace {

// Encodes a reading as the data bytes of a mode 01 answer. PID 0C is RPM in quarter turns, high
// byte first: 3000 x 4 = 12000 = 0x2EE0, giving 2E E0. Any other pid gets the speed in one byte,
// so callers pass 0C or 0D. The casts keep the low bits only: RPM from 16384 and speed from 256
// wrap round to small values.
std::vector<uint8_t> EngineValue(uint8_t pid, const E2eRampStep& step)
{
    if (pid == 0x0C)
        return {static_cast<uint8_t>((step.rpm * 4) >> 8), static_cast<uint8_t>(step.rpm * 4)};
    return {static_cast<uint8_t>(step.speed)};
}

// Stored, pending and, on ISO 15765 only, permanent codes.
std::vector<std::string> ObdCodeReads(bool can)
{
    std::vector<std::string> reads = {"03", "07"};
    if (can)
        reads.push_back("0A");
    return reads;
}

// Keeps hex digits, in upper case, and drops everything else, so 01 0c becomes 010C. Letters A to
// F inside other words survive as well: ATZ becomes A, which is why ElmAdapter also compares
// lengths. The casts to unsigned char matter because the cctype functions are undefined for
// negative characters.
std::string Compact(const std::string& hex)
{
    std::string out;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A serial adapter on a pseudo-terminal whose link sits in the test's
// folder: the data port is the link's path.
class PtyAdapter : public E2eAdapter {
protected:
    // Returns an empty string when the pair could not be made. m_Pty is set either way, so the
    // derived Serve checks the path before it hands the pair to its simulator.
    std::string OpenPty(const std::string& folder, const char* name)
    {
        m_Pty.reset(new PtyPair(name, folder));
        return m_Pty->IsValid() ? m_Pty->GetDirectory() + "/" + m_Pty->GetPortName() : std::string();
    }
    // Held in the base so that it outlives the simulator, which is a member of the derived class
    // and is destroyed first. The simulator is given a raw pointer to it.
    std::unique_ptr<PtyPair> m_Pty;
};

// Runs the ELM simulator on either kind of port, chosen in the constructor; over TCP m_Pty stays
// null.
class ElmAdapter : public E2eAdapter {
public:
    explicit ElmAdapter(bool tcp, bool stnClone = false) : m_Tcp(tcp)
    {
        if (stnClone)
            m_Sim.SetIdentity(ElmSimIdentity::StnClone());
        m_Sim.ConfigureVehicle([](ElmSimVehicle& v) { v = E2eVehicle(kElmSimCan11At500); });
        m_Sim.SetPaced(true);
    }
    std::string GetInterfaceType() const override { return "ELM"; }
    std::vector<std::string> GetCodeReads() const override { return ObdCodeReads(true); }
    std::string Serve(const std::string& folder) override
    {
        // folder plays no part over TCP; the name is asked for only after ServeTcp has succeeded.
        if (m_Tcp)
            return m_Sim.ServeTcp() ? m_Sim.GetTcpName() : std::string();
        m_Pty.reset(new PtyPair("ttyELM0", folder));
        // The && keeps an invalid pair from reaching ServePty, and the path is handed out only
        // when both steps worked.
        return m_Pty->IsValid() && m_Sim.ServePty(m_Pty.get()) ? m_Pty->GetDirectory() + "/" + m_Pty->GetPortName()
                                                                 : std::string();
    }
    void Stop() override { m_Sim.Stop(); }
    void SetEngine(const E2eRampStep& step) override
    {
        // Replaces just the answers to PIDs 0C and 0D; codes, VIN and the other PIDs stay. The
        // lambda holds step by reference, so it has to run before SetEngine returns.
        m_Sim.ConfigureVehicle([&](ElmSimVehicle& v) {
            v.ecus.at(0).SetPid(0x0C, EngineValue(0x0C, step));
            v.ecus.at(0).SetPid(0x0D, EngineValue(0x0D, step));
        });
    }
    std::vector<std::string> GetRequests() override
    {
        std::vector<std::string> requests;
        for (const std::string& line : m_Sim.GetTranscript()) {
            // A line is a request when it holds nothing but hex digits and blanks, that is, when
            // Compact removed only the blanks. 01 0C has 5 characters less 1 blank, equal to the 4
            // of 010C, and is kept; ATZ shrinks to A, 1 against 3, and is dropped. Blank lines
            // would match as 0 against 0, hence the check for empty.
            const std::string command = Compact(line);
            // Adapter commands (AT, ST) are no requests of the car.
            if (!command.empty() && command.size() == line.size() - std::count(line.begin(), line.end(), ' '))
                requests.push_back(command);
        }
        return requests;
    }
    void ClearRequests() override { m_Sim.ClearTranscript(); }

private:
    bool m_Tcp;
    ElmSimulator m_Sim;
    std::unique_ptr<PtyPair> m_Pty;
};

// The adapters built on DeviceLinkSimulator: its vehicle is an
// ElmSimVehicle and its transcript one entry per frame received; request
// picks the car's request out of a frame (empty for the adapter's own).
template <class Simulator>
class DeviceLinkAdapter : public PtyAdapter {
public:
    // protocol sets both the car's bus and, through m_Protocol, the code reads to expect, so the
    // two agree. ptyName is kept as a pointer and must outlive the adapter; E2eMakeAdapter passes
    // string literals.
    DeviceLinkAdapter(const char* type, int protocol, const char* ptyName,
                      std::function<std::string(const std::vector<uint8_t>&)> request)
        : m_Type(type), m_Protocol(protocol), m_PtyName(ptyName), m_Request(std::move(request))
    {
        m_Sim.ConfigureVehicle([protocol](ElmSimVehicle& v) { v = E2eVehicle(protocol); });
    }
    // Stops the simulator while it and the pair in the base class both still exist.
    ~DeviceLinkAdapter() override { m_Sim.Stop(); }
    std::string GetInterfaceType() const override { return m_Type; }
    std::vector<std::string> GetCodeReads() const override { return ObdCodeReads(ElmSimIsCan(m_Protocol)); }
    std::string Serve(const std::string& folder) override
    {
        const std::string port = OpenPty(folder, m_PtyName);
        return !port.empty() && m_Sim.ServePty(m_Pty.get()) ? port : std::string();
    }
    void Stop() override { m_Sim.Stop(); }
    void SetEngine(const E2eRampStep& step) override
    {
        m_Sim.ConfigureVehicle([&](ElmSimVehicle& v) {
            v.ecus.at(0).SetPid(0x0C, EngineValue(0x0C, step));
            v.ecus.at(0).SetPid(0x0D, EngineValue(0x0D, step));
        });
    }
    std::vector<std::string> GetRequests() override
    {
        std::vector<std::string> requests;
        for (const std::string& entry : m_Sim.GetTranscript()) {
            // The transcript is hex text, so it is turned back into bytes for the picker. An empty
            // result drops the frame; the others keep their order.
            const std::string request = m_Request(SimHexBytes(entry));
            if (!request.empty())
                requests.push_back(request);
        }
        return requests;
    }
    void ClearRequests() override { m_Sim.ClearTranscript(); }
    SimLineCounters GetLineCounters() override { return m_Sim.GetLineCounters(); }
    void ResetLineCounters() override { m_Sim.ResetLineCounters(); }

private:
    std::string m_Type;
    int m_Protocol;
    const char* m_PtyName;
    std::function<std::string(const std::vector<uint8_t>&)> m_Request;
    Simulator m_Sim;
};

// Declared ahead of its definition because the pickers below call it first. end is one past the
// last byte wanted.
std::string HexOf(std::vector<uint8_t>::const_iterator begin, std::vector<uint8_t>::const_iterator end);

// The serial adapters built on SerialAdapterSimulator: the same car as an
// ElmSimVehicle, a transcript of the commands heard; request picks the
// car's request out of a command (empty for the adapter's own).
template <class Simulator>
class SerialAdapter : public PtyAdapter {
public:
    // Takes a finished simulator because AvtSimulator needs a model number, which a
    // default-constructed member could not be given. The body must use m_Sim, as sim is null once
    // moved from, and the caller must not pass null.
    SerialAdapter(const char* type, int protocol, const char* ptyName, std::unique_ptr<Simulator> sim,
                  std::function<std::string(const std::vector<uint8_t>&)> request)
        : m_Type(type), m_Protocol(protocol), m_PtyName(ptyName), m_Request(std::move(request)), m_Sim(std::move(sim))
    {
        m_Sim->ConfigureVehicle([protocol](ElmSimVehicle& v) { v = E2eVehicle(protocol); });
    }
    ~SerialAdapter() override { m_Sim->Stop(); }
    std::string GetInterfaceType() const override { return m_Type; }
    std::vector<std::string> GetCodeReads() const override { return ObdCodeReads(ElmSimIsCan(m_Protocol)); }
    std::string Serve(const std::string& folder) override
    {
        const std::string port = OpenPty(folder, m_PtyName);
        return !port.empty() && m_Sim->ServePty(m_Pty.get()) ? port : std::string();
    }
    void Stop() override { m_Sim->Stop(); }
    void SetEngine(const E2eRampStep& step) override
    {
        m_Sim->ConfigureVehicle([&](ElmSimVehicle& v) {
            v.ecus.at(0).SetPid(0x0C, EngineValue(0x0C, step));
            v.ecus.at(0).SetPid(0x0D, EngineValue(0x0D, step));
        });
    }
    std::vector<std::string> GetRequests() override
    {
        std::vector<std::string> requests;
        for (const std::string& entry : m_Sim->GetTranscript()) {
            const std::string request = m_Request(SimHexBytes(entry));
            if (!request.empty())
                requests.push_back(request);
        }
        return requests;
    }
    void ClearRequests() override { m_Sim->ClearTranscript(); }
    SimLineCounters GetLineCounters() override { return m_Sim->GetLineCounters(); }
    void ResetLineCounters() override { m_Sim->ResetLineCounters(); }

private:
    std::string m_Type;
    int m_Protocol;
    const char* m_PtyName;
    std::function<std::string(const std::vector<uint8_t>&)> m_Request;
    std::unique_ptr<Simulator> m_Sim;
};

// An AVT vehicle message packet: 0n, then the message's three header bytes
// and its data.
std::string AvtRequest(const std::vector<uint8_t>& packet)
{
    // The shortest packet accepted is the first byte, three header bytes and one data byte. Only
    // the high half of the first byte is tested; the low half is not compared with the length. 05
    // 68 6A F1 01 0C gives 010C.
    if (packet.size() < 5 || (packet[0] & 0xF0) != 0x00)
        return std::string();
    return HexOf(packet.begin() + 4, packet.end());
}

// An Ozen vehicle request as its simulator keeps it: 02, then the data.
std::string OzenRequest(const std::vector<uint8_t>& command)
{
    // A lone 02 carries no data and is dropped; 02 01 0C gives 010C.
    if (command.size() < 2 || command[0] != 0x02)
        return std::string();
    return HexOf(command.begin() + 1, command.end());
}

// An Autotap frame 01 L1 field1 L2 field2 sum whose field 1 is 40 (a
// functional request: on 11-bit CAN field 2 is the identifier's two bytes,
// the length and the data).
std::string AutotapRequest(const std::vector<uint8_t>& frame)
{
    // Six bytes are enough to read the indexes used here and the second length at 3; the test
    // after it covers the rest.
    if (frame.size() < 6 || frame[1] != 1 || frame[2] != 0x40)
        return std::string();
    const size_t length2 = frame[3];
    // Field 2 needs at least the identifier's two bytes, the length and one data byte. The 5
    // counts the four bytes before field 2 and the sum after it, so a truncated frame is refused
    // before frame[6] is read.
    if (length2 < 4 || frame.size() < 5 + length2)
        return std::string();
    // The length byte is capped by what field 2 really holds, so the range cannot run into the sum
    // or past the frame. In 01 01 40 05 07 DF 02 01 0C and a sum, length2 is 5, the data length is
    // min(2, 5 - 3) = 2, and the result is 010C.
    const size_t dataLength = std::min<size_t>(frame[6], length2 - 3);
    return HexOf(frame.begin() + 7, frame.begin() + 7 + static_cast<std::ptrdiff_t>(dataLength));
}

// Passing the text through Compact gives the same form as the ELM adapter's requests, whatever
// separators SimHexText writes.
std::string HexOf(std::vector<uint8_t>::const_iterator begin, std::vector<uint8_t>::const_iterator end)
{
    return Compact(SimHexText(std::vector<uint8_t>(begin, end)));
}

// A T16 request frame: destination, command, count, the message's three
// header bytes and its data (count - 3 bytes), zero fill, sum check.
std::string T16Request(const std::vector<uint8_t>& frame)
{
    // A count below 4 would leave no data after the three header bytes. The upper bound of 11 puts
    // the end of the data at 3 + 11 = 14 at most, inside the 15 bytes required.
    if (frame.size() < 15 || frame[1] == 0x83 || frame[2] < 4 || frame[2] > 11)
        return std::string();
    // The count starts at byte 3 and includes the header, so with a count of 5 the data is bytes 6
    // and 7, two bytes such as 01 0C.
    return HexOf(frame.begin() + 6, frame.begin() + 3 + frame[2]);
}

// A goLINK payload carrying an OBD-II request: 07 DF n data.
std::string GolinkRequest(const std::vector<uint8_t>& payload)
{
    // The count must equal the bytes that follow it exactly: 07 DF 02 01 0C has 5 - 3 = 2 and
    // gives 010C, while a padded or cut payload is dropped.
    if (payload.size() < 4 || payload[0] != 0x07 || payload[1] != 0xDF || payload[2] != payload.size() - 3)
        return std::string();
    return HexOf(payload.begin() + 3, payload.end());
}

// The Innovate adapter speaks its own commands; its car is told each
// answer by request, made here from the same ECU the others carry.
class InnovateAdapter : public E2eAdapter {
public:
    InnovateAdapter()
    {
        // Must be filled before the car is configured, since EcuOf builds the replies from it.
        m_Engine = E2eVehicle(kElmSimCan11At500).ecus.at(0);
        m_Sim.ConfigureVehicle([this](InnovateSimVehicle& v) {
            v = InnovateSimVehicle();
            v.bus = InnovateSimBus::kCan11;
            v.ecus.push_back(EcuOf(m_Engine));
        });
    }
    ~InnovateAdapter() override { m_Sim.Stop(); }
    std::string GetInterfaceType() const override { return "Innovate"; }
    std::vector<std::string> GetCodeReads() const override { return ObdCodeReads(true); }
    // The OT-2's Wi-Fi endpoint.
    std::string Serve(const std::string&) override { return m_Sim.ServeTcp() ? m_Sim.GetTcpName() : std::string(); }
    void Stop() override { m_Sim.Stop(); }
    void SetEngine(const E2eRampStep& step) override
    {
        m_Sim.ConfigureVehicle([&](InnovateSimVehicle& v) {
            // Overwrites the whole stored reply, so the service and PID bytes have to be put in
            // front again: 3000 RPM becomes 41 0C 2E E0.
            for (uint8_t pid : {0x0C, 0x0D}) {
                std::vector<uint8_t> reply = {0x41, pid};
                const std::vector<uint8_t> value = EngineValue(pid, step);
                reply.insert(reply.end(), value.begin(), value.end());
                v.ecus.at(0).replies[{0x01, pid}] = reply;
            }
        });
    }
    // An output command in the CAN expert mode: 'O', ..., the frame's PCI
    // byte at 9 and the request after it.
    std::vector<std::string> GetRequests() override
    {
        std::vector<std::string> requests;
        for (const std::string& entry : m_Sim.GetTranscript()) {
            const std::vector<uint8_t> command = SimHexBytes(entry);
            // A PCI byte of 1 to 7 marks a single frame and is also its data length. The longest
            // request ends at 10 + 7 = 17, the size demanded, so the range stays inside the
            // command.
            if (command.size() == 17 && command[0] == 'O' && command[9] >= 1 && command[9] <= 7)
                requests.push_back(HexOf(command.begin() + 10, command.begin() + 10 + command[9]));
        }
        return requests;
    }
    void ClearRequests() override { m_Sim.ClearTranscript(); }
    SimLineCounters GetLineCounters() override { return m_Sim.GetLineCounters(); }
    void ResetLineCounters() override { m_Sim.ResetLineCounters(); }

private:
    // The ECU's answers to every request the program may send it.
    static InnovateSimEcu EcuOf(const ElmSimEcu& engine)
    {
        InnovateSimEcu ecu;
        ecu.id = engine.canId;
        std::vector<std::vector<uint8_t>> requests = {{0x03}, {0x07}, {0x0A}, {0x04}, {0x09, 0x00}, {0x09, 0x02}};
        // Steps through 00, 20, up to E0, the PIDs that ask which others are supported. pid is an
        // int because a uint8_t would wrap from E0 to 00 and the loop would not end.
        for (int pid = 0; pid < 0x100; pid += 0x20)
            requests.push_back({0x01, static_cast<uint8_t>(pid)});
        for (const auto& value : engine.mode01)
            requests.push_back({0x01, value.first});
        for (const auto& request : requests) {
            // Each request is put to a fresh copy of the ECU, so no answer depends on an earlier
            // one, such as the clear. Requests without an answer get no entry, and of several
            // messages only the first is kept.
            const auto messages = ElmSimEcu(engine).Answer(request, true, 0);  // the ramps at their start
            if (!messages.empty())
                ecu.replies[request] = messages.front();
        }
        return ecu;
    }

    ElmSimEcu m_Engine;
    InnovateSimulator m_Sim;
};

// The Superchips dongle over its local TCP service: no OBD-II messages, its
// own services for the VIN and the codes (it reads them; it has no clear),
// and a data stream of the values it samples.
class SuperchipsAdapter : public E2eAdapter {
public:
    SuperchipsAdapter()
    {
        m_Sim.ConfigureVehicle([](SuperchipsSimVehicle& v) {
            v.vin = kE2eVin;
            v.dtcs = {{"P0420", "P0301"}};
        });
    }
    ~SuperchipsAdapter() override { m_Sim.Stop(); }
    std::string GetInterfaceType() const override { return "Superchips"; }
    std::string Serve(const std::string&) override { return m_Sim.ServeTcp() ? m_Sim.GetTcpName() : std::string(); }
    void Stop() override { m_Sim.Stop(); }
    void SetEngine(const E2eRampStep& step) override
    {
        // These are the bare value bytes, keyed by PID, without the 41 and PID that an OBD-II
        // reply carries.
        m_Sim.ConfigureVehicle([&](SuperchipsSimVehicle& v) {
            v.values[0x0C] = EngineValue(0x0C, step);
            v.values[0x0D] = EngineValue(0x0D, step);
        });
    }
    // Function requests as "F 000C/0007" (function 12, read the codes).
    std::vector<std::string> GetRequests() override
    {
        std::vector<std::string> requests;
        // The cut at 11 characters is the length of F 000C/0007; anything after it is dropped so
        // that entries can equal those of GetCodeReads.
        for (const SuperchipsSimMessage& message : m_Sim.GetHostMessages())
            if (message.type == 'F')
                requests.push_back(message.Text().substr(0, 11));
        return requests;
    }
    void ClearRequests() override { m_Sim.ClearHostMessages(); }
    std::vector<std::string> GetCodeReads() const override { return {"F 000C/0007"}; }
    std::string GetCodeClear() const override { return std::string(); }

private:
    SuperchipsSimulator m_Sim;
};

// The fake pass-thru library, loaded by the program itself: registered as
// the user's only J2534 04.04 device, its car described in a configuration
// file, the requests it was written read back from a file it appends to.
class J2534Adapter : public E2eAdapter {
public:
    // Takes the variable out of the test process again, so that programs started later do not
    // inherit this adapter's configuration.
    ~J2534Adapter() override { unsetenv(kConfigVariable); }
    std::string GetInterfaceType() const override { return "J2534"; }
    std::vector<std::string> GetCodeReads() const override { return ObdCodeReads(true); }
    std::string Serve(const std::string& folder) override
    {
        // The key store is looked for under this directory; without the variable there is nowhere
        // to register the device, and the empty result reports that.
        const char* config = getenv("XDG_CONFIG_HOME");
        if (!config)
            return std::string();
        const std::string device = std::string(config) + "/drivalto/Software/PassThruSupport.04.04/FakeBox";
        std::error_code error;
        std::filesystem::create_directories(device, error);
        // The order is relied on below: 0 is the device's registration, 1 the car's configuration,
        // 2 the log of calls. Until Serve has filled the list, GetRequests and ClearRequests throw
        // from at(2).
        m_Files = {device + "/values.ini", folder + "/fakepassthru.cfg", folder + "/passthru-calls.txt"};
        std::ofstream(m_Files[0]) << "FunctionLibrary=" << DRIVALTO_FAKE_PASSTHRU_LIBRARY
                                  << "\nName=Fake Box\nVendor=Test Tools\n";
        std::ofstream(m_Files[1]) << Configuration(m_Files[2]);
        std::ofstream(m_Files[2]).close();
        // A process copies its environment when it starts, so Serve has to run before the program
        // is launched.
        setenv(kConfigVariable, m_Files[1].c_str(), 1);
        // The device is found through the key store; the data port is not
        // used.
        return "AUTO";
    }
    void Stop() override {}
    // The car ramps by itself: the configuration's replies in turn.
    void SetEngine(const E2eRampStep&) override {}
    // "PassThruWriteMsgs(<channel>, <timeout>) <protocol> 0x<flags> <CAN
    // id, 4 bytes> <request>"
    std::vector<std::string> GetRequests() override
    {
        // Reads from the offset ClearRequests noted, so earlier calls are passed over without
        // touching the log.
        std::ifstream file(m_Files.at(2));
        file.seekg(m_Skip);
        std::vector<std::string> requests;
        for (std::string line; std::getline(file, line);) {
            // Splits what follows the argument list into words. Without a closing bracket find
            // returns npos, npos + 1 is 0, and the whole line is split.
            std::istringstream words(line.substr(line.find(')') + 1));
            std::string word;
            std::vector<std::string> bytes;
            while (words >> word)
                bytes.push_back(word);
            // The first six words are the protocol, the flags and four identifier bytes. From 6
            // 0x40 00 00 07 DF 01 0C the words at 6 and 7 are joined to 010C; a line with no more
            // than six holds no request.
            if (bytes.size() > 6) {
                std::string request;
                for (size_t i = 6; i < bytes.size(); ++i)
                    request += bytes[i];
                requests.push_back(request);
            }
        }
        return requests;
    }
    void ClearRequests() override
    {
        std::error_code error;
        // Notes the log's present end instead of emptying the file, which the library in the
        // program's process appends to.
        m_Skip = std::filesystem::file_size(m_Files.at(2), error);
    }
    std::vector<std::string> GetFiles() const override { return m_Files; }

private:
    static constexpr const char* kConfigVariable = "DRIVALTO_FAKE_PASSTHRU_CONFIG";

    static std::string Bytes(const std::vector<uint8_t>& bytes) { return SimHexText(bytes); }

    static std::string Configuration(const std::string& calls)
    {
        // The same engine ECU as the other adapters carry, written out as text. The identifier 7E8
        // is spelled out in the lines below rather than taken from the ECU, so the two have to be
        // kept in step.
        const ElmSimEcu engine = E2eVehicle(kElmSimCan11At500).ecus.at(0);
        std::string text = "realtime on\necu can11 7E8\n";
        std::vector<std::vector<uint8_t>> requests = {{0x03}, {0x07}, {0x0A}, {0x04}, {0x09, 0x02}};
        for (int pid = 0; pid < 0x100; pid += 0x20)
            requests.push_back({0x01, static_cast<uint8_t>(pid)});
        for (const auto& value : engine.mode01)
            requests.push_back({0x01, value.first});
        for (const auto& request : requests) {
            const auto messages = ElmSimEcu(engine).Answer(request, true, 0);  // the ramps at their start
            if (!messages.empty())
                text += "reply 7E8 " + Bytes(request) + " : " + Bytes(messages.front()) + "\n";
        }
        // Writes one line per PID with 40 replies separated by bars, one for each ramp step, as in
        // cycle 7E8 01 0C : 41 0C ... | 41 0C ...
        for (uint8_t pid : {0x0C, 0x0D}) {
            text += "cycle 7E8 01 " + Bytes({pid}) + " :";
            for (int step = 0; step < 40; ++step) {
                std::vector<uint8_t> reply = {0x41, pid};
                const std::vector<uint8_t> value = EngineValue(pid, E2eRampAt(step));
                reply.insert(reply.end(), value.begin(), value.end());
                text += (step ? " | " : " ") + Bytes(reply);
            }
            text += "\n";
        }
        // These must match the constants at the top: 6125 + 4.095 x 393.9 is 7738 when rounded,
        // and 12.6 V is 12600 thousandths.
        text += "tempdaq 1 7738\neepod 1 12600\n";
        // Names the file that GetRequests reads and the one call to be logged there.
        text += "logfile " + calls + " PassThruWriteMsgs\n";
        return text;
    }

    std::vector<std::string> m_Files;
    std::streamoff m_Skip = 0;
};

}  // namespace

// Names are compared exactly, case included. The picker given to an adapter must fit its
// simulator's transcript, and the protocol decides whether permanent codes are expected: the T16
// and AVT cars are on J1850 VPW and have none.
std::unique_ptr<E2eAdapter> E2eMakeAdapter(const std::string& name)
{
    if (name == "elm-tcp" || name == "elm-pty" || name == "elm-stn-clone")
        return std::unique_ptr<E2eAdapter>(new ElmAdapter(name == "elm-tcp", name == "elm-stn-clone"));
    if (name == "innovate")
        return std::unique_ptr<E2eAdapter>(new InnovateAdapter());
    if (name == "t16")
        return std::unique_ptr<E2eAdapter>(
            new DeviceLinkAdapter<T16Simulator>("T16", kElmSimJ1850Vpw, "ttyT16", T16Request));
    if (name == "gopoint" || name == "golink")
        return std::unique_ptr<E2eAdapter>(new DeviceLinkAdapter<GolinkSimulator>(
            name == "gopoint" ? "GoPoint" : "goLINK", kElmSimCan11At500, "ttyGOLINK", GolinkRequest));
    if (name == "superchips")
        return std::unique_ptr<E2eAdapter>(new SuperchipsAdapter());
    if (name == "avt838" || name == "avt841") {
        // One class serves both AVT models; the number reaches the simulator and picks the
        // interface type.
        const uint32_t model = name == "avt838" ? 838 : 841;
        return std::unique_ptr<E2eAdapter>(new SerialAdapter<AvtSimulator>(
            model == 838 ? "AVT838" : "AVT841", kElmSimJ1850Vpw, "ttyAVT",
            std::unique_ptr<AvtSimulator>(new AvtSimulator(model)), AvtRequest));
    }
    if (name == "ozen")
        return std::unique_ptr<E2eAdapter>(new SerialAdapter<OzenSimulator>(
            "Ozen", kElmSimCan11At500, "ttyOZEN", std::unique_ptr<OzenSimulator>(new OzenSimulator()), OzenRequest));
    if (name == "autotap")
        return std::unique_ptr<E2eAdapter>(new SerialAdapter<AutotapSimulator>(
            "Autotap", kElmSimCan11At500, "ttyLDV", std::unique_ptr<AutotapSimulator>(new AutotapSimulator()),
            AutotapRequest));
    if (name == "j2534")
        return std::unique_ptr<E2eAdapter>(new J2534Adapter());
    return nullptr;
}
