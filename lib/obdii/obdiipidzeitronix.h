#pragma once
// The channels of a Zeitronix wideband controller, read by the aux input of
// type 5: indexes 1 to 5, 11 to 20 (engine speed for 1 to 10 cylinders) and
// 21.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidZeitronix : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidZeitronix(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;
};
