#pragma once
// The channels of an AEM UEGO wideband controller, read by the aux input of
// type 2: indexes 1 and 2.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidAEM : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidAEM(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;
};
