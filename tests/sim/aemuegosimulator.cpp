/*
 * Turns the latest reading set by SetAfr or SetLambda into text, one message per NextMessage call.
 * The setters and InjectFault change the shared state under m_Mutex. Fault counts are used up as
 * messages are built, and a split line's tail waits in m_Rest until the next call puts it ahead of
 * its own line.
 */
#include "sim/aemuegosimulator.h"

#include <cstdio>

namespace {

bool TakeFault(int* faults, AemSimFault fault)
{
    int& left = faults[static_cast<int>(fault)];
    if (left == 0)
        return false;
    --left;
    return true;
}

}  // namespace

AemUegoSimulator::AemUegoSimulator() : AuxStreamSimulator(9600) {}

AemUegoSimulator::~AemUegoSimulator()
{
    StopStreaming();
}

void AemUegoSimulator::SetAfr(double afr)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lambda = false;
    m_Value = afr;
}

void AemUegoSimulator::SetLambda(double lambda)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lambda = true;
    m_Value = lambda;
}

void AemUegoSimulator::InjectFault(AemSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults[static_cast<int>(fault)] += count;
}

std::string AemUegoSimulator::FormatLine(double value, bool lambda)
{
    char text[32];
    std::snprintf(text, sizeof text, lambda ? "%.2f\r\n" : "%.1f\r\n", value);
    return text;
}

std::vector<uint8_t> AemUegoSimulator::NextMessage()
{
    std::string line = FormatLine(m_Value, m_Lambda);
    if (TakeFault(m_Faults, AemSimFault::BadCharacter))
        line.insert(line.size() - 2, " ");
    // Goes in before the split below, so with both faults the halves are those of the longer text.
    if (TakeFault(m_Faults, AemSimFault::EmptyLine))
        line.insert(0, "\r\n");
    std::vector<uint8_t> message(m_Rest);
    m_Rest.clear();
    message.insert(message.end(), line.begin(), line.end());
    if (TakeFault(m_Faults, AemSimFault::SplitLine)) {
        // Counted from the end, so an earlier tail goes out whole: 3 held bytes plus a 6-byte line
        // send 9 - 3 = 6.
        const size_t half = message.size() - line.size() / 2;
        m_Rest.assign(message.begin() + long(half), message.end());
        message.resize(half);
    }
    return message;
}
