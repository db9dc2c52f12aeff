#include "obdii/obdiipidzeitronix.h"

namespace {

// index, unique id, name, category, metric and English precision, English
// and metric units
const ObdiiAuxPidText kChannels[] = {
    {1, u"AUX.ZTX.AFR", u"Wideband O2 Sensor Air/Fuel Ratio", u"O2", 1, 1, u"AFR", u"AFR"},
    {2, u"AUX.ZTX.EGT", u"Exhaust Gas Temperature", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {3, u"AUX.ZTX.MAP", u"Manifold Pressure", u"Airflow", 0, 1, u"psi", u"kPa"},
    {4, u"AUX.ZTX.TPS", u"Throttle Position Sensor", u"General", 0, 0, u"%", u"%"},
    {5, u"AUX.ZTX.USER1", u"User1 (Voltage)", u"General", 3, 3, u"V", u"V"},
    {11, u"AUX.ZTX.RPM_1CYL", u"RPM (1 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {12, u"AUX.ZTX.RPM_2CYL", u"RPM (2 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {13, u"AUX.ZTX.RPM_3CYL", u"RPM (3 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {14, u"AUX.ZTX.RPM_4CYL", u"RPM (4 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {15, u"AUX.ZTX.RPM_5CYL", u"RPM (5 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {16, u"AUX.ZTX.RPM_6CYL", u"RPM (6 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {17, u"AUX.ZTX.RPM_7CYL", u"RPM (7 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {18, u"AUX.ZTX.RPM_8CYL", u"RPM (8 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {19, u"AUX.ZTX.RPM_9CYL", u"RPM (9 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {20, u"AUX.ZTX.RPM_10CYL", u"RPM (10 Cylinder Engine)", u"Speed", 0, 0, u"rpm", u"rpm"},
    {21, u"AUX.ZTX.USER2", u"User2", u"General", 3, 3, u"", u""},
};

}  // namespace

ObdiiPidZeitronix::ObdiiPidZeitronix(ObdiiInstance* instance, uint32_t index)
    : ObdiiPidAux(instance, index, u"Zeitronix", kChannels)
{
}

int32_t ObdiiPidZeitronix::GetPidType() const
{
    return 10006;
}
