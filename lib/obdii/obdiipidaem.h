#pragma once
// The channels of an AEM UEGO wideband controller, read by the aux input of
// type 2: indexes 1 and 2.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiipid.h"

class ObdiiInstance;

class ObdiiPidAEM : public ObdiiPid {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidAEM(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

    uint32_t GetIndex() const { return m_Index; }
    uint32_t GetLastSampleTimeOffset() const { return m_LastSampleTimeOffset; }

private:
    uint32_t m_Index;
    uint32_t m_LastSampleTimeOffset;
};
