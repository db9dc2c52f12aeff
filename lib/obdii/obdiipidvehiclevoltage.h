#pragma once
// The built-in vehicle-voltage parameter: the voltage the adapter measures
// at the diagnostic connector, read once per scan.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiipid.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

class ObdiiPidVehicleVoltage : public ObdiiPid {
public:
    explicit ObdiiPidVehicleVoltage(ObdiiInstance* instance);

    int32_t GetPidType() const override;
    // When an adapter is connected and can read the voltage.
    bool IsSupported() const override;
    bool HasPidInfo() const override;
    // Nothing is kept per vehicle.
    void ResetPidInfo() override;
    void SavePidInfo(TiXmlNode* element) override;
    void LoadPidInfo(TiXmlNode* element) override;
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    // The adapter's voltage read and its status; 107 without an adapter.
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPrimaryValidate() override;
    // The voltage as a number in both unit systems.
    ObdiiStatusCode DefaultScaleValue() override;
    // No reading outside a scan: 13.
    ObdiiStatusCode ReadValue(bool freezeFrame, uint32_t frameNumber) override;

    double GetVoltage() const { return m_Voltage; }
    uint32_t GetTimeStamp() const { return m_TimeStamp; }

private:
    double m_Voltage;
    uint32_t m_TimeStamp;
};
