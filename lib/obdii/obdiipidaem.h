#pragma once
// The channels of an AEM UEGO wideband controller, read by the aux input of
// type 2 (ObdiiAuxInputAEM): index 1 the air/fuel ratio, 2 lambda; the same
// value in both unit systems.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidAEM : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none and reads 0.
    ObdiiPidAEM(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

protected:
    uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput) override;
    bool HasReading(ObdiiAuxInput* auxInput) override;
    ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue) override;
};
