#pragma once
// The built-in vehicle-voltage parameter: the voltage the adapter measures
// at the diagnostic connector, read once per scan.

#include "obdii/obdiipidbuiltin.h"

class ObdiiPidVehicleVoltage : public ObdiiPidBuiltIn {
public:
    explicit ObdiiPidVehicleVoltage(ObdiiInstance* instance);

    // When an adapter is connected and can read the voltage.
    bool IsSupported() const override;
    // The adapter's voltage read and its status; 107 without an adapter.
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    // The voltage as a number in both unit systems.
    ObdiiStatusCode DefaultScaleValue() override;

    double GetVoltage() const { return m_Voltage; }

private:
    double m_Voltage;
};
