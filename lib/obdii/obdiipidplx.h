#pragma once
// The readings of PLX sensor modules on an iMFD bus, read by the aux input of
// type 4: one index per sensor kind and module instance (100, 101, 200,
// 201, 300-303, 1000-1027).
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiPidPLX : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidPLX(ObdiiInstance* instance, uint32_t index, bool dedicated);

    int32_t GetPidType() const override;

    bool IsDedicated() const { return m_Dedicated != 0; }

private:
    // Reads the instance's dedicated aux input instead of the first PLX
    // input of the list.
    uint8_t m_Dedicated;
};
