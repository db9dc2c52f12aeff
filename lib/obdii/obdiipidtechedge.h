#pragma once
// The channels of a TechEdge wideband controller, read by the aux input of
// type 3: indexes 1 to 5.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidTechEdge : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidTechEdge(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;
};
