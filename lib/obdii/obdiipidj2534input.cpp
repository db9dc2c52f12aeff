/*
 * Reads analog channels through the connected J2534 adapter and converts them to display units.
 * The kind given at construction selects the texts, the Ioctl and the conversion. DefaultPreScan
 * fetches the raw reading and its time into the members, and DefaultScaleValue later converts what
 * they hold, so the pre-scan has to run first for a fresh value.
 */
#include "obdii/obdiipidj2534input.h"

#include <iterator>

#include "obdii/obdiiauxinput.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfacej2534.h"

namespace {

// The channel number fills the %d of the id and of the name.
struct InputKind {
    uint32_t kind;
    const PChar* uniqueId;
    const PChar* name;  // translated before the number goes in
    const PChar* manufacturer;
    const PChar* category;
    int32_t metricPrecision;
    int32_t englishPrecision;
    const PChar* englishUnits;
    const PChar* metricUnits;
};

// The constructor searches by kind, so the order of the rows is free, but a kind needs a row here
// as well as a case in ConvertValue and in ReadInput.
const InputKind kKinds[] = {
    {kObdiiJ2534InputTempDaqVoltage, u"AUX.TEMPDAQ.CH%d_V", u"TempDAQ Channel %d Voltage", u"Drew Technologies",
     u"Temperature", 3, 3, u"V", u"V"},
    {kObdiiJ2534InputTempDaqTemperature, u"AUX.TEMPDAQ.CH%d_TEMP", u"TempDAQ Channel %d Temperature",
     u"Drew Technologies", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {kObdiiJ2534InputEepodVoltage, u"AUX.EEPOD.CH%d_V", u"Channel %d Voltage", u"EEPod", u"Voltage", 3, 3, u"V",
     u"V"},
};

// The vendors' Ioctls: TempDAQ channels 1 to 6 on the device, EEPod
// channels 1 to 4 on handle 0; any other channel asks for Ioctl 0, which
// the adapter refuses.
constexpr uint32_t kTempDaqIoctlBase = 0x1000F;
constexpr uint32_t kTempDaqChannels = 6;
constexpr uint32_t kTempDaqReadings = 32;
constexpr uint32_t kEepodIoctlBase = 0xFFFF;
constexpr uint32_t kEepodChannels = 4;

// A TempDAQ reading is an ADC count: 6125 is 0 mV, 393.9 counts a mV.
constexpr double kTempDaqZeroCount = 6125.0;
constexpr double kTempDaqCountsPerMillivolt = 393.9;
constexpr double kOutsideTypeKRange = -9999.9;

// NIST ITS-90 type K inverse reference functions, d0 first, by range of
// emf in mV.
const double kTypeKBelowZero[] = {0.0,          2.5173462e1,   -1.1662878,   -1.0833638, -8.9773540e-1,
                                  -3.7342377e-1, -8.6632643e-2, -1.0450598e-2, -5.1920577e-4};
const double kTypeKTo500[] = {0.0,          2.508355e1,  7.860106e-2,  -2.503131e-1, 8.315270e-2,
                              -1.228034e-2, 9.804036e-4, -4.413030e-5, 1.057734e-6,  -1.052755e-8};
const double kTypeKTo1372[] = {-1.318058e2, 4.830222e1, -1.646031, 5.464731e-2, -9.650715e-4, 8.802193e-6,
                               -3.110810e-8};
constexpr double kTypeKLowestMv = -5.891;
constexpr double kTypeK500Mv = 20.644;
constexpr double kTypeKHighestMv = 54.886;

// Horner's scheme from the highest coefficient down: {2, 3, 4} at x = 2 runs 4, then 4 * 2 + 3 =
// 11, then 11 * 2 + 2 = 24. N comes from the array itself, so tables of different degree share the
// code.
template <size_t N>
double Polynomial(const double (&coefficients)[N], double x)
{
    double value = 0.0;
    // The test comes before the decrement, so the unsigned index still handles 0 and the loop ends
    // there without wrapping into the body.
    for (size_t i = N; i-- > 0;)
        value = value * x + coefficients[i];
    return value;
}

}  // namespace

double TypeKMillivoltsToCelsius(double millivolts)
{
    // The lower limit belongs to the range, the upper one does not. NaN passes both comparisons as
    // false, so only the comparison with itself catches it.
    if (millivolts < kTypeKLowestMv || millivolts >= kTypeKHighestMv || millivolts != millivolts)
        return kOutsideTypeKRange;
    if (millivolts < 0.0)
        return Polynomial(kTypeKBelowZero, millivolts);
    // 0 mV falls in this range and 20.644 mV in the next one. The tables on both sides of 0 mV
    // start with 0.0, so they meet at exactly 0 degrees.
    if (millivolts < kTypeK500Mv)
        return Polynomial(kTypeKTo500, millivolts);
    return Polynomial(kTypeKTo1372, millivolts);
}

ObdiiPidJ2534Input::ObdiiPidJ2534Input(ObdiiInstance* instance, uint32_t channel, uint32_t kind)
    : ObdiiPidAux(instance, channel), m_Kind(kind), m_LastReading(0.0), m_LastReadingTime(0)
{
    for (const InputKind& row : kKinds) {
        if (row.kind != kind)
            continue;
        SetManufacturer(row.manufacturer);
        SetPriority(1);
        SetCategory(row.category);
        SetMetricPrecision(row.metricPrecision);
        SetEnglishPrecision(row.englishPrecision);
        SetEnglishUnits(row.englishUnits);
        SetMetricUnits(row.metricUnits);
        // Channel 3 of the TempDAQ voltage becomes AUX.TEMPDAQ.CH3_V.
        SetUniqueId(PString::FromFormat(row.uniqueId, int(channel)));
        // The translated text is itself the format string, so a translation must keep the single
        // %d that takes the channel number.
        PString name = ObdiiTranslate(row.name);
        SetName(PString::FromFormat(name.GetText(), int(channel)));
        return;
    }
}

int32_t ObdiiPidJ2534Input::GetPidType() const
{
    return 10002;
}

bool ObdiiPidJ2534Input::IsSupported() const
{
    // Checks the type of the adapter only; whether the channel answers shows in the status of the
    // pre-scan.
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
    return adapter && adapter->GetInterfaceType() == kObdiiInterfaceTypeJ2534;
}

ObdiiStatusCode ObdiiPidJ2534Input::DefaultPreScan(uint32_t)
{
    // A failed read returns its status and leaves the previous reading and time in the members.
    return ReadInput(m_Index, m_LastReading, m_LastReadingTime);
}

ObdiiStatusCode ObdiiPidJ2534Input::DefaultScaleValue()
{
    double englishValue = 0.0;
    double metricValue = 0.0;
    // Null is fine here because both overrides ignore the aux input and work from the members. An
    // unknown kind stores 0 in both systems, as ConvertValue clears them first.
    ConvertReading(nullptr, englishValue, metricValue);
    StoreReading(englishValue, metricValue, GetSampleTimeOffset(nullptr));
    return kObdiiStatusSuccess;
}

uint32_t ObdiiPidJ2534Input::GetSampleTimeOffset(ObdiiAuxInput*)
{
    return ObdiiAuxSampleTimeOffset(m_Instance, m_LastReadingTime);
}

ObdiiStatusCode ObdiiPidJ2534Input::ConvertReading(ObdiiAuxInput*, double& englishValue, double& metricValue)
{
    ConvertValue(m_LastReading, englishValue, metricValue);
    return kObdiiStatusSuccess;
}

bool ObdiiPidJ2534Input::ConvertValue(double reading, double& englishValue, double& metricValue) const
{
    englishValue = 0.0;
    metricValue = 0.0;
    switch (m_Kind) {
    case kObdiiJ2534InputTempDaqVoltage:
        englishValue = metricValue = reading;
        return true;
    case kObdiiJ2534InputTempDaqTemperature:
        // A count of 6125 gives 0 mV, hence 0 degrees C and 32 degrees F. Counts from 3805 to
        // 27744 lie within the type K range; outside it the marker -9999.9 goes through the
        // Fahrenheit formula too and becomes -17967.82.
        metricValue = TypeKMillivoltsToCelsius((reading - kTempDaqZeroCount) * (1.0 / kTempDaqCountsPerMillivolt));
        englishValue = metricValue * 1.8 + 32.0;
        return true;
    case kObdiiJ2534InputEepodVoltage:
        // A reading of 4980 becomes 4.98 V.
        englishValue = metricValue = reading * 0.001;
        return true;
    default: return false;
    }
}

ObdiiStatusCode ObdiiPidJ2534Input::ReadInput(uint32_t channel, double& reading, uint64_t& readingTime)
{
    // The order of the checks decides the status: a missing adapter is reported before a wrong
    // type, and both before an unknown kind.
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
    if (!adapter)
        return kObdiiStatusInterfaceCommFailure;
    if (adapter->GetInterfaceType() != kObdiiInterfaceTypeJ2534)
        return kObdiiStatusInterfaceNotSupported;
    switch (m_Kind) {
    case kObdiiJ2534InputTempDaqVoltage:
    case kObdiiJ2534InputTempDaqTemperature: return ReadTempDaqChannel(channel, reading, readingTime);
    case kObdiiJ2534InputEepodVoltage: return ReadEepodChannel(channel, reading, readingTime);
    default: return kObdiiStatusInvalidPidType;
    }
}

ObdiiStatusCode ObdiiPidJ2534Input::ReadTempDaqChannel(uint32_t channel, double& reading, uint64_t& readingTime)
{
    // Checked again because this method is public and can be called without ReadInput. The cast
    // also yields null when no adapter is connected.
    ObdiiInterfaceJ2534* adapter = m_Instance ? dynamic_cast<ObdiiInterfaceJ2534*>(m_Instance->GetInterface()) : nullptr;
    if (!adapter)
        return kObdiiStatusInterfaceNotSupported;
    // Channel 3 gives 0x10012; channels 0 and 7 give 0.
    const uint32_t ioctlId = channel >= 1 && channel <= kTempDaqChannels ? kTempDaqIoctlBase + channel : 0;
    // Goes in as the room in the array and comes back as the number of readings delivered.
    uint32_t count = kTempDaqReadings;
    uint32_t readings[kTempDaqReadings] = {};
    if (!adapter->IoctlJ2534(adapter->GetJ2534DeviceId(), ioctlId, &count, readings))
        return kObdiiStatusAuxInputDataNotValid;
    // The array holds 32: a device that claims more delivered no more.
    const uint32_t delivered = count < kTempDaqReadings ? count : kTempDaqReadings;
    // With 5 delivered this takes readings[4].
    reading = delivered ? readings[delivered - 1] : 0.0;
    // Taken after the Ioctl has succeeded, so a refused read never moves the time.
    readingTime = adapter->GetCurrentTimeMs();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidJ2534Input::ReadEepodChannel(uint32_t channel, double& reading, uint64_t& readingTime)
{
    ObdiiInterfaceJ2534* adapter = m_Instance ? dynamic_cast<ObdiiInterfaceJ2534*>(m_Instance->GetInterface()) : nullptr;
    if (!adapter)
        return kObdiiStatusInterfaceNotSupported;
    // Channel 2 gives 0x10001; channels 0 and 5 give 0.
    const uint32_t ioctlId = channel >= 1 && channel <= kEepodChannels ? kEepodIoctlBase + channel : 0;
    uint32_t value = 0;
    if (!adapter->IoctlJ2534(0, ioctlId, nullptr, &value))
        return kObdiiStatusAuxInputDataNotValid;
    reading = value;
    readingTime = adapter->GetCurrentTimeMs();
    return kObdiiStatusSuccess;
}
