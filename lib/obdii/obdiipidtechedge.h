#pragma once
// The channels of a TechEdge wideband controller, read by the aux input of
// type 3 (ObdiiAuxInputTechEdge): index 1 the air/fuel ratio, 2 lambda, 3 to
// 5 the user input voltages; the same value in both unit systems.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidTechEdge : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none and reads 0.
    ObdiiPidTechEdge(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

protected:
    uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput) override;
    bool HasReading(ObdiiAuxInput* auxInput) override;
    ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue) override;
};
