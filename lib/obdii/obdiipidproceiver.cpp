#include "obdii/obdiipidproceiver.h"

#include "obdii/obdiiauxpid.h"

namespace {

// index, unique id, name, category, metric and English precision, English
// and metric units
const ObdiiAuxPidText kChannels[] = {
    {1, u"AUX.PROCEIVER.RPM", u"Engine RPM", u"Speed", 0, 0, u"rpm", u"rpm"},
    {2, u"AUX.PROCEIVER.SPD", u"Road Speed", u"Speed", 0, 0, u"mph", u"km/h"},
    {3, u"AUX.PROCEIVER.FUE", u"Fuel Correction", u"Fuel", 1, 1, u"%", u"%"},
    {4, u"AUX.PROCEIVER.IGN", u"Ignition Correction", u"Spark", 1, 1, u"%", u"%"},
    {5, u"AUX.PROCEIVER.BST", u"Boost", u"Airflow", 0, 1, u"psi", u"kPa"},
    {6, u"AUX.PROCEIVER.TTL", u"Throttle", u"General", 1, 1, u"%", u"%"},
    {7, u"AUX.PROCEIVER.MAP", u"Manifold Pressure", u"Airflow", 0, 1, u"psi", u"kPa"},
    {8, u"AUX.PROCEIVER.EGL", u"Engine Load", u"General", 1, 1, u"%", u"%"},
    {9, u"AUX.PROCEIVER.BDC", u"Boost Control Duty Cycle", u"Airflow", 1, 1, u"%", u"%"},
    {10, u"AUX.PROCEIVER.MPS", u"Current Map Selection", u"General", 0, 0, u"", u""},
    {11, u"AUX.PROCEIVER.AFR", u"Air/Fuel Ratio", u"Fuel", 1, 1, u":1", u":1"},
    {12, u"AUX.PROCEIVER.IAT", u"Inlet Air Temp", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {13, u"AUX.PROCEIVER.AGR", u"Tune Aggression Value", u"General", 0, 0, u"", u""},
    {14, u"AUX.PROCEIVER.MTH", u"Methanol Flow", u"Fuel", 1, 1, u"oz/min", u"cc/min"},
};

}  // namespace

ObdiiPidProceiver::ObdiiPidProceiver(ObdiiInstance* instance, uint32_t index)
    : ObdiiPid(instance), m_Index(index), m_SensorInstance(0), m_LastSampleTime(0)
{
    ObdiiAuxPidDescribe(this, u"Proceiver", kChannels, index);
}

int32_t ObdiiPidProceiver::GetPidType() const
{
    return 10007;
}
