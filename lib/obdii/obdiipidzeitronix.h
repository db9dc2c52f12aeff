#pragma once
// The channels of a Zeitronix wideband controller, read by the aux input of
// type 5 (ObdiiAuxInputZeitronix): indexes 1 to 5, 11 to 20 (engine speed
// for 1 to 10 cylinders) and 21.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidZeitronix : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none and reads 0.
    ObdiiPidZeitronix(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

    // The channel's values in both unit systems from its raw field (and,
    // for the second user input, the format byte whose low four bits choose
    // the divisor); an unknown index gives the raw value itself.
    static void ConvertValue(uint32_t index, uint32_t raw, uint8_t user2Format, double& englishValue,
                             double& metricValue);

protected:
    uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput) override;
    bool HasReading(ObdiiAuxInput* auxInput) override;
    ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue) override;
};
