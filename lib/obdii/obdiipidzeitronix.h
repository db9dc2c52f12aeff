#pragma once
// The channels of a Zeitronix wideband controller, read by the aux input of
// type 5: indexes 1 to 5, 11 to 20 (engine speed for 1 to 10 cylinders) and
// 21.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiipid.h"

class ObdiiInstance;

class ObdiiPidZeitronix : public ObdiiPid {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidZeitronix(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

    uint32_t GetIndex() const { return m_Index; }
    uint32_t GetLastSampleTimeOffset() const { return m_LastSampleTimeOffset; }

private:
    uint32_t m_Index;
    uint32_t m_LastSampleTimeOffset;
};
