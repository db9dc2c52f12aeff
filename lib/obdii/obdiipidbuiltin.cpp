/*
 * Supplies the fixed answers and the value storing for parameters that a derived class fills after
 * a scan. The derived class stamps the reading first and then stores a number or a text; both
 * store methods copy the stamp into the record they pass to SetScaledValue.
 */
#include "obdii/obdiipidbuiltin.h"

#include "obdii/obdiiinstance.h"

ObdiiPidBuiltIn::ObdiiPidBuiltIn(ObdiiInstance* instance, const PChar* category, const PChar* units,
                                 int32_t precision)
    : ObdiiPid(instance), m_TimeStamp(0)
{
    SetCategory(category);
    SetManufacturer(u"Built-in");
    // One units text serves both systems, so the store methods can write the same value to both.
    SetEnglishUnits(units);
    SetMetricUnits(units);
    SetEnglishPrecision(precision);
    SetMetricPrecision(precision);
}

int32_t ObdiiPidBuiltIn::GetPidType() const
{
    return 100;
}

bool ObdiiPidBuiltIn::HasPidInfo() const
{
    // False makes ObdiiPidList::SavePidInfo drop a child element stored under this id and add
    // none.
    return false;
}

void ObdiiPidBuiltIn::ResetPidInfo() {}
void ObdiiPidBuiltIn::SavePidInfo(TiXmlNode*) {}
void ObdiiPidBuiltIn::LoadPidInfo(TiXmlNode*) {}

ObdiiStatusCode ObdiiPidBuiltIn::DefaultPreScan(uint32_t)
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidBuiltIn::DefaultPrimaryValidate()
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidBuiltIn::ReadValue(bool, uint32_t)
{
    return kObdiiStatusNotImplemented;
}

ObdiiInterface* ObdiiPidBuiltIn::GetConnectedInterface() const
{
    return m_Instance ? m_Instance->GetInterface() : nullptr;
}

void ObdiiPidBuiltIn::StoreNumber(double number)
{
    // Without a StampReading before it, the record carries the previous stamp, 0 at first.
    PidValueRecord value;
    value.UniqueId = m_UniqueId;
    value.PidValueType = 1;
    value.EnglishValue = number;
    value.MetricValue = number;
    value.TimeStamp = m_TimeStamp;
    SetScaledValue(value, false);
}

void ObdiiPidBuiltIn::StoreText(const PString& text)
{
    PidValueRecord value;
    value.UniqueId = m_UniqueId;
    value.PidValueType = 2;
    value.EnglishValueString = text;
    value.MetricValueString = text;
    value.TimeStamp = m_TimeStamp;
    SetScaledValue(value, false);
}
