#pragma once
// The channels of an Innovate LM-1 / LC-1 wideband controller (or a chain of
// them) on the MTS serial protocol, read by the aux input of type 1: indexes
// 1 to 8.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidLM1 : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidLM1(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;
};
