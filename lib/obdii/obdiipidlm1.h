#pragma once
// The channels of an Innovate LM-1 / LC-1 wideband controller (or a chain of
// them) on the MTS serial protocol, read by the aux input of type 1
// (ObdiiAuxInputLM1): indexes 1 to 8, air/fuel ratio, lambda, battery and
// the five aux voltages, the same value in both unit systems. Where the
// chain rides on the Innovate adapter's link, each pre-scan fetches the
// adapter's latest packet first.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidLM1 : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidLM1(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;

protected:
    uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput) override;
    bool HasReading(ObdiiAuxInput* auxInput) override;
    ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue) override;
};
