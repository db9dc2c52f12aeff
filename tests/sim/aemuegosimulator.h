#pragma once
// A simulated AEM UEGO wideband controller: at 9600 baud it sends its
// reading as a line of text, "14.7" CR LF, an air/fuel ratio with one
// decimal or, set up for lambda, lambda with two decimals.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/auxstreamsimulator.h"

enum class AemSimFault {
    // The reading's line carries a blank: "14.7 " CR LF.
    BadCharacter,
    // The line goes out in two halves: the first with this message, the
    // rest at the start of the next one.
    SplitLine,
    // An empty line (CR LF) comes before the reading.
    EmptyLine,
};

class AemUegoSimulator final : public AuxStreamSimulator {
public:
    AemUegoSimulator();
    ~AemUegoSimulator() override;

    void SetAfr(double afr);
    void SetLambda(double lambda);
    // The next count messages carry the fault.
    void InjectFault(AemSimFault fault, int count = 1);

    // The line of a reading as the controller writes it.
    static std::string FormatLine(double value, bool lambda);

protected:
    std::vector<uint8_t> NextMessage() override;

private:
    bool m_Lambda = false;
    double m_Value = 14.7;
    int m_Faults[3] = {0, 0, 0};
    std::vector<uint8_t> m_Rest;  // the second half of a split line
};
