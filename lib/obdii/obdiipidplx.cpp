/*
 * Turns raw readings of PLX sensor modules into parameter values in English and metric units. Two
 * tables keyed by the same index drive it: one maps an index to a sensor address and instance, the
 * other supplies the texts and precisions for the base class. The pre-scan may put a shared
 * adapter into iMFD mode and otherwise asks whether a reading is new, the post-scan holds the scan
 * while that mode lasts, and scaling fetches the reading and applies the channel's formula. Each
 * of these steps looks the PLX input up again, so the parameter keeps no pointer to it.
 */
#include "obdii/obdiipidplx.h"

#include "obdii/obdiiauxinputplx.h"
#include "obdii/obdiiinstance.h"

// Indexes 100 and 200 read the same sensor and instance, as do 101 and 201: only ConvertValue
// tells lambda from air/fuel ratio. A new row also needs a row of texts below, a higher count in
// the header and, unless the raw reading is already the value, a case in ConvertValue. A count
// above the number of rows would leave zeroed entries with index 0.
const ObdiiPlxChannel kObdiiPlxChannels[kObdiiPlxChannelCount] = {
    {100, kPlxWidebandO2, 0},
    {101, kPlxWidebandO2, 1},
    {200, kPlxWidebandO2, 0},
    {201, kPlxWidebandO2, 1},
    {300, kPlxExhaustGasTemperature, 0},
    {301, kPlxExhaustGasTemperature, 1},
    {302, kPlxExhaustGasTemperature, 2},
    {303, kPlxExhaustGasTemperature, 3},
    {1000, kPlxFluidTemperature, 0},
    {1001, kPlxFluidTemperature, 1},
    {1002, kPlxFluidTemperature, 2},
    {1003, kPlxFluidTemperature, 3},
    {1004, kPlxVacuum, 0},
    {1005, kPlxVacuum, 1},
    {1006, kPlxBoost, 0},
    {1007, kPlxBoost, 1},
    {1008, kPlxIntakeAirTemperature, 0},
    {1009, kPlxIntakeAirTemperature, 1},
    {1010, kPlxEngineSpeed, 0},
    {1011, kPlxVehicleSpeed, 0},
    {1012, kPlxThrottlePosition, 0},
    {1013, kPlxEngineLoad, 0},
    {1014, kPlxFluidPressure, 0},
    {1015, kPlxFluidPressure, 1},
    {1016, kPlxFluidPressure, 2},
    {1017, kPlxFluidPressure, 3},
    {1018, kPlxEngineTiming, 0},
    {1019, kPlxManifoldPressure, 0},
    {1020, kPlxMassAirFlow, 0},
    {1021, kPlxShortTermFuelTrim, 0},
    {1022, kPlxLongTermFuelTrim, 0},
    {1023, kPlxNarrowbandO2, 0},
    {1024, kPlxFuelLevel, 0},
    {1025, kPlxVoltMeter, 0},
    {1026, kPlxKnock, 0},
    {1027, kPlxDutyCycle, 0},
};

namespace {

// Both factors multiply to reach kPa: 14.7 psi gives about 101.35 kPa.
const double kKpaPerPsi = 6.894757293168361;
const double kKpaPerInHg = 3.386389;

// The channel of the index; null for an index the device does not know.
const ObdiiPlxChannel* FindChannel(uint32_t index)
{
    // The loop variable is a reference, so the address returned is that of the static table row.
    // With a copy it would point at a local that is gone after the return.
    for (const ObdiiPlxChannel& channel : kObdiiPlxChannels) {
        if (channel.index == index)
            return &channel;
    }
    return nullptr;
}

// The PLX input an aux input is, when it is one.
ObdiiAuxInputPLX* AsPlx(ObdiiAuxInput* auxInput)
{
    // Null is accepted, so a lookup result can be passed in without a test of its own.
    if (!auxInput || auxInput->GetType() != kObdiiAuxInputPlx)
        return nullptr;
    // The cast still gives null for an object that reports the PLX type without being of this
    // class.
    return dynamic_cast<ObdiiAuxInputPLX*>(auxInput);
}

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

// The index is not checked against the channel table here. The row is looked up at each
// conversion, so a parameter with an unknown index can be built and then reads 0.
ObdiiPidPLX::ObdiiPidPLX(ObdiiInstance* instance, uint32_t index, bool dedicated)
    : ObdiiPidAux(instance, index, u"PLX", kChannels), m_Dedicated(dedicated ? 1 : 0)
{
}

int32_t ObdiiPidPLX::GetPidType() const
{
    return 10005;
}

// Both results start out as r, so a case writes only what differs from the raw reading. Where the
// metric value is computed from the English one, the English line has to come first.
void ObdiiPidPLX::ConvertValue(uint32_t index, double r, double& englishValue, double& metricValue)
{
    const ObdiiPlxChannel* channel = FindChannel(index);
    englishValue = r;
    metricValue = r;
    if (!channel)
        return;
    switch (channel->address) {
    // A raw reading of 120 gives (32 + 68) * 0.01 = lambda 1.00 for index 100, and (47.06 + 100) *
    // 0.1 = 14.7 for index 200. Both unit systems share the result.
    case kPlxWidebandO2:
        if (index < 200)  // lambda
            englishValue = (r * (1 / 3.75) + 68) * 0.01;
        else  // gasoline air/fuel ratio
            englishValue = (r * (1 / 2.55) + 100) * 0.1;
        metricValue = englishValue;
        break;
    // The sensor reports degrees C, so the metric value stays r; a reading of 100 becomes about
    // 212.2 degrees F.
    case kPlxExhaustGasTemperature:
    case kPlxFluidTemperature:
    case kPlxIntakeAirTemperature:
        englishValue = r * (1 / 0.555) + 32;
        break;
    // The result falls as the reading rises: 0 gives 29.93 inHg, and 113.9 gives 19.93 inHg or
    // about 67.5 kPa.
    case kPlxVacuum:
        englishValue = 29.93 - r * (1 / 11.39);
        metricValue = englishValue * kKpaPerInHg;
        break;
    // A reading of 227.3 gives 10 psi and about 68.9 kPa.
    case kPlxBoost:
        englishValue = r * (1 / 22.73);
        metricValue = englishValue * kKpaPerPsi;
        break;
    case kPlxEngineSpeed:
        englishValue = metricValue = r * 19.55;
        break;
    // Each unit has its own divisor of the raw reading instead of being derived from the other:
    // 397 gives 100 km/h and about 62.1 mph.
    case kPlxVehicleSpeed:
        englishValue = r * (1 / 6.39);
        metricValue = r * (1 / 3.97);
        break;
    case kPlxFluidPressure:
        englishValue = r * (1 / 5.115);
        metricValue = englishValue * kKpaPerPsi;
        break;
    // The reading carries an offset of 64 so that it can express negative angles: 54 means -10
    // degrees.
    case kPlxEngineTiming:
        englishValue = metricValue = r - 64;
        break;
    // The reading is already in kPa, so only the English value is computed: 100 gives about 29.5
    // inHg.
    case kPlxManifoldPressure:
        englishValue = r * (1 / kKpaPerInHg);
        break;
    case kPlxMassAirFlow:
        englishValue = r * (1 / 7.54);
        break;
    // A reading of 100 means no trim; 90 gives -10 %.
    case kPlxShortTermFuelTrim:
    case kPlxLongTermFuelTrim:
        englishValue = metricValue = r - 100;
        break;
    // The two values differ in kind: the English one stays the raw reading shown as a percentage,
    // the metric one is in volts, with 78.43 giving 1 V.
    case kPlxNarrowbandO2:
        metricValue = r * (1 / 78.43);
        break;
    case kPlxVoltMeter:
        englishValue = metricValue = r * (1 / 51.15);
        break;
    case kPlxKnock:
        englishValue = metricValue = r * (1 / 204.6);
        break;
    // The two values are complements, not one value in two units: a reading of 255.75 gives 25 and
    // 75.
    case kPlxDutyCycle:
        englishValue = r * (1 / 10.23);
        metricValue = 100 - englishValue;
        break;
    default:  // throttle, load, fuel level: the reading as it is
        break;
    }
}

ObdiiAuxInputPLX* ObdiiPidPLX::FindPlx() const
{
    return AsPlx(FindAuxInput());
}

uint32_t ObdiiPidPLX::GetSampleTimeOffset(ObdiiAuxInput* auxInput)
{
    // static_cast checks nothing, so the input has to be an ObdiiAuxInputPLX. DefaultScaleValue
    // keeps to this, as AsPlx vets what it passes on.
    return static_cast<ObdiiAuxInputPLX*>(auxInput)->GetSampleTimeOffset();
}

ObdiiStatusCode ObdiiPidPLX::ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue)
{
    // An index without a channel reads as 0.0, which ConvertValue passes through unchanged, so the
    // result is success with both values 0.
    const ObdiiPlxChannel* channel = FindChannel(m_Index);
    const double r =
        channel ? static_cast<ObdiiAuxInputPLX*>(auxInput)->GetSensorValue(channel->address, channel->instance) : 0.0;
    ConvertValue(m_Index, r, englishValue, metricValue);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidPLX::DefaultPreScan(uint32_t)
{
    ObdiiAuxInputPLX* plx = FindPlx();
    if (!plx)
        return kObdiiStatusAuxInputNotConnected;
    // The adapter is switched only when it is not in iMFD mode yet. The mode is asked again
    // afterwards, so a switch that did not take effect goes on to the test for a new reading.
    if (plx->IsSharedPort() && !plx->IsImfdMode())
        plx->EnterImfdMode();
    // A switch to iMFD mode brings a new packet.
    if (plx->IsImfdMode())
        return kObdiiStatusSuccess;
    // On a port of its own, before the chain's first packet there is
    // nothing to give, and once it is silent what it sent last is no longer
    // current.
    if (!plx->IsSharedPort() && (plx->GetLatestPacketTime() == 0 || plx->IsSilent()))
        return kObdiiStatusAuxInputDataNotReady;
    // The time offset identifies the sample, so one this parameter has already converted is not
    // taken again.
    return CheckForNewReading(plx->GetSampleTimeOffset());
}

ObdiiStatusCode ObdiiPidPLX::DefaultPostScan(uint32_t)
{
    ObdiiAuxInputPLX* plx = FindPlx();
    if (!plx)
        return kObdiiStatusAuxInputNotConnected;
    // The worker reads the packet and switches the adapter back.
    if (plx->IsSharedPort() && plx->IsImfdMode())
        return kObdiiStatusMoreProcessingRequired;
    // A port of its own has no mode to wait for, so the post-scan ends at once.
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidPLX::DefaultScaleValue()
{
    // The input may still be null at the call below, when the instance, its dedicated input or a
    // PLX input in the list is absent. ScaleReadingOf gets it untested, and the result is then
    // 801.
    ObdiiAuxInputPLX* plx = nullptr;
    if (IsDedicated())
        plx = AsPlx(m_Instance ? m_Instance->GetDedicatedAuxInput() : nullptr);
    else
        plx = FindPlx();
    return ScaleReadingOf(plx);
}
