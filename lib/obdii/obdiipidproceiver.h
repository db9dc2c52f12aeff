#pragma once
// The sensors of a Proceiver, read by the aux input of type 6: one index per
// sensor id, 1 to 14.
//
// The aux input that delivers the readings completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiipid.h"

class ObdiiInstance;

class ObdiiPidProceiver : public ObdiiPid {
public:
    // The texts of the index's row; an unknown index has none.
    ObdiiPidProceiver(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

    uint32_t GetIndex() const { return m_Index; }
    uint32_t GetSensorInstance() const { return m_SensorInstance; }
    uint64_t GetLastSampleTime() const { return m_LastSampleTime; }

private:
    uint32_t m_Index;  // the sensor id
    uint32_t m_SensorInstance;
    uint64_t m_LastSampleTime;
};
