#pragma once
// The sensors of a Proceiver, read by the aux input of type 6
// (ObdiiAuxInputProceiver): one index per sensor id, 1 to 14, always of
// sensor instance 0. The device reports speed in mph, pressures in psi,
// temperature in degrees F and methanol flow in cc/min.
//
// Each sample is converted once, known by its time rather than by a sample
// time offset.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"

struct ProceiverSample;

class ObdiiPidProceiver : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none and scales to
    // 402.
    ObdiiPidProceiver(ObdiiInstance* instance, uint32_t index);

    int32_t GetPidType() const override;

    uint32_t GetSensorInstance() const { return m_SensorInstance; }
    uint64_t GetLastSampleTime() const { return m_LastSampleTime; }

    // 801 without a Proceiver input; 804 without a sample of the sensor, or
    // for the sample converted last; else 0.
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    // 801 without a Proceiver input, 804 without a sample, 402 for an
    // unknown index; else the sample converted and stored, stamped with its
    // time after the running scan's.
    ObdiiStatusCode DefaultScaleValue() override;

    // The index's values in both unit systems for a sample value r; false
    // for an unknown index.
    static bool ConvertValue(uint32_t index, double r, double& englishValue, double& metricValue);

private:
    // The sample of the parameter's sensor; false (with the status) without
    // a driver or a sample.
    bool FindSample(ProceiverSample& sample, ObdiiStatusCode& status) const;

    uint32_t m_SensorInstance;
    uint64_t m_LastSampleTime;
};
