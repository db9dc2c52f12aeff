/*
 * Reads the adapter's battery voltage once per post-scan into m_Voltage, and hands that number on
 * when the value is scaled. Scaling does no adapter traffic of its own.
 */
#include "obdii/obdiipidvehiclevoltage.h"

#include "obdii/obdiiinterface.h"

ObdiiPidVehicleVoltage::ObdiiPidVehicleVoltage(ObdiiInstance* instance)
    : ObdiiPidBuiltIn(instance, u"Voltage", u"Volts", 2), m_Voltage(0.0)
{
    SetUniqueId(u"VEHICLE.VOLTAGE");
    SetName(u"Vehicle Voltage Level (usually the input voltage at the diagnostic connector)");
}

bool ObdiiPidVehicleVoltage::IsSupported() const
{
    // Support is found by trying: this makes a real voltage read through the adapter and drops the
    // value, leaving m_Voltage untouched.
    ObdiiInterface* adapter = GetConnectedInterface();
    double volts = 0.0;
    return adapter && adapter->GetBatteryVoltage(volts) == kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidVehicleVoltage::DefaultPostScan(uint32_t)
{
    ObdiiInterface* adapter = GetConnectedInterface();
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    ObdiiStatusCode status = adapter->GetBatteryVoltage(m_Voltage);
    StampReading();
    return status;
}

ObdiiStatusCode ObdiiPidVehicleVoltage::DefaultScaleValue()
{
    StoreNumber(m_Voltage);
    return kObdiiStatusSuccess;
}
