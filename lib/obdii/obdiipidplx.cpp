#include "obdii/obdiipidplx.h"

namespace {

// index, unique id, name, category, metric and English precision, English
// and metric units
const ObdiiAuxPidText kChannels[] = {
    {100, u"AUX.PLX.LAMBDA_0", u"Wideband O2 Sensor 0 Lambda", u"O2", 3, 3, u"Lambda", u"Lambda"},
    {101, u"AUX.PLX.LAMBDA_1", u"Wideband O2 Sensor 1 Lambda", u"O2", 3, 3, u"Lambda", u"Lambda"},
    {200, u"AUX.PLX.GAS_AFR_0", u"Wideband O2 Sensor 0 (Gasoline) Air/Fuel Ratio", u"O2", 1, 1, u"AFR", u"AFR"},
    {201, u"AUX.PLX.GAS_AFR_1", u"Wideband O2 Sensor 1 (Gasoline) Air/Fuel Ratio", u"O2", 1, 1, u"AFR", u"AFR"},
    {300, u"AUX.PLX.EGT_0", u"Exhaust Gas Temperature Sensor 0", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {301, u"AUX.PLX.EGT_1", u"Exhaust Gas Temperature Sensor 1", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {302, u"AUX.PLX.EGT_2", u"Exhaust Gas Temperature Sensor 2", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {303, u"AUX.PLX.EGT_3", u"Exhaust Gas Temperature Sensor 3", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {1000, u"AUX.PLX.FLUID_TEMP_0", u"Fluid Temperature Sensor 0", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {1001, u"AUX.PLX.FLUID_TEMP_1", u"Fluid Temperature Sensor 1", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {1002, u"AUX.PLX.FLUID_TEMP_2", u"Fluid Temperature Sensor 2", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {1003, u"AUX.PLX.FLUID_TEMP_3", u"Fluid Temperature Sensor 3", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {1004, u"AUX.PLX.VAC_0", u"Vacuum Sensor 0", u"Airflow", 1, 2, u"inHg", u"kPa"},
    {1005, u"AUX.PLX.VAC_1", u"Vacuum Sensor 1", u"Airflow", 1, 2, u"inHg", u"kPa"},
    {1006, u"AUX.PLX.BOOST_0", u"Boost Sensor 0", u"Airflow", 2, 2, u"psi", u"kPa"},
    {1007, u"AUX.PLX.BOOST_1", u"Boost Sensor 1", u"Airflow", 2, 2, u"psi", u"kPa"},
    {1008, u"AUX.PLX.IAT_0", u"Intake Air Temperature Sensor 0", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {1009, u"AUX.PLX.IAT_1", u"Intake Air Temperature Sensor 1", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {1010, u"AUX.PLX.RPM", u"RPM", u"Speed", 0, 0, u"rpm", u"rpm"},
    {1011, u"AUX.PLX.SPEED", u"Speed", u"Speed", 1, 1, u"mph", u"km/h"},
    {1012, u"AUX.PLX.TP", u"Throttle Position", u"General", 0, 0, u"%", u"%"},
    {1013, u"AUX.PLX.LOAD", u"Engine Load", u"General", 0, 0, u"%", u"%"},
    {1014, u"AUX.PLX.FLUID_PRESS_0", u"Fluid Pressure Sensor 0", u"Fuel", 3, 1, u"psi", u"kPa"},
    {1015, u"AUX.PLX.FLUID_PRESS_1", u"Fluid Pressure Sensor 1", u"Fuel", 3, 1, u"psi", u"kPa"},
    {1016, u"AUX.PLX.FLUID_PRESS_2", u"Fluid Pressure Sensor 2", u"Fuel", 3, 1, u"psi", u"kPa"},
    {1017, u"AUX.PLX.FLUID_PRESS_3", u"Fluid Pressure Sensor 3", u"Fuel", 3, 1, u"psi", u"kPa"},
    {1018, u"AUX.PLX.TIMING", u"Engine Timing", u"Spark", 0, 0, kObdiiUnitsDegrees, kObdiiUnitsDegrees},
    {1019, u"AUX.PLX.MAP", u"Manifold Pressure", u"Airflow", 0, 1, u"inHg", u"kPa"},
    {1020, u"AUX.PLX.MAF", u"Mass Air Flow", u"Airflow", 0, 2, u"lb/min", u"g/s"},
    {1021, u"AUX.PLX.SHORT_FT", u"Short Term Fuel Trim", u"Fuel", 0, 0, u"%", u"%"},
    {1022, u"AUX.PLX.LONG_FT", u"Long Term Fuel Trim", u"Fuel", 0, 0, u"%", u"%"},
    {1023, u"AUX.PLX.NB_O2", u"Narrowband O2 Sensor", u"O2", 3, 0, u"%", u"V"},
    {1024, u"AUX.PLX.FL", u"Fuel Level", u"Fuel", 0, 0, u"%", u"%"},
    {1025, u"AUX.PLX.VOLT_METER", u"Volt Meter", u"General", 3, 3, u"V", u"V"},
    {1026, u"AUX.PLX.KNOCK", u"Knock (Volts)", u"Spark", 3, 3, u"V", u"V"},
    {1027, u"AUX.PLX.DC", u"Duty Cycle", u"General", 1, 1, u"%", u"%"},
};

}  // namespace

ObdiiPidPLX::ObdiiPidPLX(ObdiiInstance* instance, uint32_t index, bool dedicated)
    : ObdiiPidAux(instance, index, u"PLX", kChannels), m_Dedicated(dedicated ? 1 : 0)
{
}

int32_t ObdiiPidPLX::GetPidType() const
{
    return 10005;
}
