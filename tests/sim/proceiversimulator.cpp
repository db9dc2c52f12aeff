#include "sim/proceiversimulator.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "sim/loopbackpeer.h"

namespace {

const char kHeartbeat[] = "$HB#";
const char kClose[] = "$CL#";

std::string FormatItem(const std::string& name, uint32_t instance, double value)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s*%u*%g", name.c_str(), instance, value);
    return text;
}

}  // namespace

ProceiverDevice::ProceiverDevice()
{
    m_Items = {{"RPM", 0, 2500}, {"SPD", 0, 55.0}};
}

void ProceiverDevice::SetSensor(const std::string& name, uint32_t instance, double value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (Item& item : m_Items) {
        if (item.name == name && item.instance == instance) {
            item.value = value;
            return;
        }
    }
    m_Items.push_back({name, instance, value});
}

void ProceiverDevice::InjectFault(ProceiverSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.Inject(fault, count);
}

std::string ProceiverDevice::NextFrame()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::string frame = "$";
    if (!m_Faults.Take(ProceiverSimFault::NoVersion))
        frame += m_Faults.Take(ProceiverSimFault::WrongVersion) ? "VER*0*2" : "VER*0*1";
    const bool unknown = m_Faults.Take(ProceiverSimFault::UnknownItem);
    for (size_t i = 0; i < m_Items.size(); ++i) {
        if (frame.size() > 1)
            frame += ",";
        if (unknown && i == m_Items.size() / 2)
            frame += "XYZ*0*1,";
        frame += FormatItem(m_Items[i].name, m_Items[i].instance, m_Items[i].value);
    }
    frame += "#";
    if (m_Faults.Take(ProceiverSimFault::RestartedFrame))
        frame = "$VER*0*1,RPM*0*2" + frame;
    if (m_Faults.Take(ProceiverSimFault::Garbage))
        frame = "\r\n*17#" + frame;
    return frame;
}

//------------------------------------------------------------------------------
// On UDP

ProceiverUdpSimulator::ProceiverUdpSimulator(const char* address)
    : m_Address(address), m_Endpoint(new UdpEndpoint(address))
{
    m_Port = m_Endpoint->GetPort();
    m_Receiver = std::thread([this] { Receive(); });
}

ProceiverUdpSimulator::~ProceiverUdpSimulator()
{
    Vanish();
}

std::string ProceiverUdpSimulator::GetPortName() const
{
    return "udp://" + m_Address + ":" + std::to_string(m_Port);
}

void ProceiverUdpSimulator::Receive()
{
    while (!m_StopReceiving) {
        std::string datagram;
        uint16_t from = 0;
        if (!m_Endpoint->Receive(datagram, 10, &from))
            continue;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (datagram == kHeartbeat) {
            ++m_Heartbeats;
            m_ClientPort = from;
        } else if (datagram == kClose) {
            ++m_Closes;
            if (from == m_ClientPort)
                m_ClientPort = 0;
        } else {
            ++m_Others;
        }
        m_Changed.notify_all();
    }
}

uint16_t ProceiverUdpSimulator::GetClientPort()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ClientPort;
}

int ProceiverUdpSimulator::GetHeartbeatCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Heartbeats;
}

int ProceiverUdpSimulator::GetCloseCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Closes;
}

int ProceiverUdpSimulator::GetOtherCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Others;
}

bool ProceiverUdpSimulator::WaitForHeartbeats(int count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Heartbeats >= count; });
}

bool ProceiverUdpSimulator::WaitForClose(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Closes > 0; });
}

bool ProceiverUdpSimulator::SendLocked(const std::string& text)
{
    if (!m_Endpoint || m_Silent || m_ClientPort == 0)
        return false;
    return m_Endpoint->SendTo(m_ClientPort, text);
}

bool ProceiverUdpSimulator::SendFrame()
{
    const std::string frame = m_Device.NextFrame();
    std::lock_guard<std::mutex> lock(m_Mutex);
    return SendLocked(frame);
}

bool ProceiverUdpSimulator::SendText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return SendLocked(text);
}

void ProceiverUdpSimulator::Stream(uint32_t periodMs)
{
    StopStreaming();
    m_StopStream = false;
    m_Streamer = std::thread([this, periodMs] {
        auto due = std::chrono::steady_clock::now();
        while (!m_StopStream) {
            std::this_thread::sleep_until(due);
            due += std::chrono::milliseconds(periodMs);
            SendFrame();
        }
    });
}

void ProceiverUdpSimulator::StopStreaming()
{
    m_StopStream = true;
    if (m_Streamer.joinable())
        m_Streamer.join();
}

void ProceiverUdpSimulator::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Silent = silent;
}

void ProceiverUdpSimulator::Vanish()
{
    StopStreaming();
    m_StopReceiving = true;
    if (m_Receiver.joinable())
        m_Receiver.join();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Endpoint.reset();
}

//------------------------------------------------------------------------------
// On a serial line

ProceiverPtySimulator::ProceiverPtySimulator() : AuxStreamSimulator(0) {}

ProceiverPtySimulator::~ProceiverPtySimulator()
{
    StopStreaming();
}

std::vector<uint8_t> ProceiverPtySimulator::NextMessage()
{
    const std::string frame = m_Device.NextFrame();
    return std::vector<uint8_t>(frame.begin(), frame.end());
}

void ProceiverSetDemoReadings(ProceiverDevice& device, double seconds)
{
    const double wave = std::sin(seconds * 2 * M_PI / 10);
    device.SetSensor("RPM", 0, std::round(3000 + 2000 * wave));
    device.SetSensor("SPD", 0, std::round(60 + 30 * wave));
    device.SetSensor("BST", 0, std::round(100 + 100 * wave) / 10);
    device.SetSensor("IAT", 0, std::round(90 + 20 * wave));
    device.SetSensor("AFR", 0, std::round(125 + 20 * wave) / 10);
}
