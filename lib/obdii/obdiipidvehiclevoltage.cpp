#include "obdii/obdiipidvehiclevoltage.h"

#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"

ObdiiPidVehicleVoltage::ObdiiPidVehicleVoltage(ObdiiInstance* instance)
    : ObdiiPid(instance), m_Voltage(0.0), m_TimeStamp(0)
{
    SetUniqueId(u"VEHICLE.VOLTAGE");
    SetName(u"Vehicle Voltage Level (usually the input voltage at the diagnostic connector)");
    SetCategory(u"Voltage");
    SetManufacturer(u"Built-in");
    SetEnglishUnits(u"Volts");
    SetMetricUnits(u"Volts");
    SetEnglishPrecision(2);
    SetMetricPrecision(2);
}

int32_t ObdiiPidVehicleVoltage::GetPidType() const
{
    return 100;
}

bool ObdiiPidVehicleVoltage::IsSupported() const
{
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
    double volts = 0.0;
    return adapter && adapter->GetBatteryVoltage(volts) == kObdiiStatusSuccess;
}

bool ObdiiPidVehicleVoltage::HasPidInfo() const
{
    return false;
}

void ObdiiPidVehicleVoltage::ResetPidInfo() {}
void ObdiiPidVehicleVoltage::SavePidInfo(TiXmlNode*) {}
void ObdiiPidVehicleVoltage::LoadPidInfo(TiXmlNode*) {}

ObdiiStatusCode ObdiiPidVehicleVoltage::DefaultPreScan(uint32_t)
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidVehicleVoltage::DefaultPostScan(uint32_t)
{
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    ObdiiStatusCode status = adapter->GetBatteryVoltage(m_Voltage);
    m_TimeStamp = GetScanTimeStamp();
    return status;
}

ObdiiStatusCode ObdiiPidVehicleVoltage::DefaultPrimaryValidate()
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidVehicleVoltage::DefaultScaleValue()
{
    PidValueRecord value;
    value.UniqueId = m_UniqueId;
    value.PidValueType = 1;
    value.EnglishValue = m_Voltage;
    value.MetricValue = m_Voltage;
    value.TimeStamp = m_TimeStamp;
    SetScaledValue(value, false);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidVehicleVoltage::ReadValue(bool, uint32_t)
{
    return kObdiiStatusNotImplemented;
}
