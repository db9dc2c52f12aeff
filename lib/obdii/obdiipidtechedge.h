#pragma once
// The channels of a TechEdge wideband controller, read by the aux input of
// type 3: indexes 1 to 5.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiipid.h"

class ObdiiInstance;

class ObdiiPidTechEdge : public ObdiiPid {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidTechEdge(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

    uint32_t GetIndex() const { return m_Index; }
    uint32_t GetLastSampleTimeOffset() const { return m_LastSampleTimeOffset; }

private:
    uint32_t m_Index;
    uint32_t m_LastSampleTimeOffset;
};
