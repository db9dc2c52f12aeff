/*
 * Converts the raw fields of a Zeitronix frame into English and metric values. ConvertReading
 * picks the raw field that belongs to the parameter's index and passes it to ConvertValue, which
 * does the arithmetic and touches no object state. The ten engine speed rows share one raw field
 * and differ only in the cylinder count taken from the index. An index therefore has to agree in
 * three places: the row table, the field choice and the conversion.
 */
#include "obdii/obdiipidzeitronix.h"

#include <cmath>

#include "obdii/obdiiauxinputzeitronix.h"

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

const double kKpaPerPsi = 6.894757293168361;
const uint32_t kMagnitude = 0x7FFF;
const uint32_t kSignBit = 0x8000;
// The engine speed rows: index 10 + the number of cylinders.
const uint32_t kRpmFirstIndex = 11;
const uint32_t kRpmLastIndex = 20;

}  // namespace

ObdiiPidZeitronix::ObdiiPidZeitronix(ObdiiInstance* instance, uint32_t index)
    : ObdiiPidAux(instance, index, u"Zeitronix", kChannels)
{
}

int32_t ObdiiPidZeitronix::GetPidType() const
{
    return 10006;
}

void ObdiiPidZeitronix::ConvertValue(uint32_t index, uint32_t raw, uint8_t user2Format, double& englishValue,
                                     double& metricValue)
{
    const double r = raw;
    // Both values start as the raw number, so a case below need only set what differs; throttle
    // position needs no case at all.
    englishValue = metricValue = r;
    if (index >= kRpmFirstIndex && index <= kRpmLastIndex) {
        // The raw value is the spark pulse period; 0 when there are none.
        const double cylinders = index - 10;
        // The zero test keeps the division from yielding infinity. Half the cylinder count is the
        // divisor, and the result is rounded down: raw 700 at index 14 (4 cylinders) gives 1428.57
        // * 4.59 / 2 = 3278.57, so 3278 rpm.
        englishValue = metricValue = raw == 0 ? 0.0 : std::floor((1000000 / r * 4.59) / (cylinders * 0.5));
        return;
    }
    switch (index) {
    case 1:  // air/fuel ratio
        englishValue = metricValue = r * 0.1;
        break;
    case 2:  // EGT
        // The raw field is already in degrees Celsius, so the metric value stays as set above: raw
        // 500 gives 932 F and 500 C.
        englishValue = r * 1.8 + 32;
        break;
    case 3: {  // boost in psi, or with the sign bit vacuum in inHg
        // The low 15 bits count tenths. With the sign bit, the factor turns inHg into negative
        // psi: 0x80C8 is 20.0 inHg, giving -9.824 psi and about -67.7 kPa. The metric value must
        // be worked out last, from the finished psi value.
        englishValue = (raw & kMagnitude) * 0.1;
        if (raw & kSignBit)
            englishValue *= -0.4912;
        metricValue = englishValue * kKpaPerPsi;
        break;
    }
    case 5:  // 0-255 for 0-5 V
        englishValue = metricValue = r * (1 / 51.0);
        break;
    case 21: {
        const uint8_t format = user2Format & 0x0F;
        // Formats 0 and 1 divide by 1, 2 by 10, 3 by 100 and the rest by 1000. Raw 0x84D2 holds
        // the sign bit and 1234, so format 2 gives -123.4.
        const double divisor = format <= 1 ? 1 : format == 2 ? 10 : format == 3 ? 100 : 1000;
        englishValue = (raw & kMagnitude) / divisor;
        if (raw & kSignBit)
            englishValue = -englishValue;
        metricValue = englishValue;
        break;
    }
    default:  // throttle position, unknown indexes
        break;
    }
}

uint32_t ObdiiPidZeitronix::GetSampleTimeOffset(ObdiiAuxInput* auxInput)
{
    // An unchecked cast: the input passed to this and the next two overrides must be a Zeitronix
    // one.
    return static_cast<ObdiiAuxInputZeitronix*>(auxInput)->GetSampleTimeOffset();
}

bool ObdiiPidZeitronix::HasReading(ObdiiAuxInput* auxInput)
{
    return static_cast<ObdiiAuxInputZeitronix*>(auxInput)->GetFrameTime() != 0;
}

ObdiiStatusCode ObdiiPidZeitronix::ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue)
{
    const ObdiiAuxInputZeitronix* zeitronix = static_cast<ObdiiAuxInputZeitronix*>(auxInput);
    // The raw field of each index; 0 for an index without one.
    const uint32_t fields[] = {0,
                               zeitronix->GetAfr(),
                               zeitronix->GetEgt(),
                               zeitronix->GetMap(),
                               zeitronix->GetTps(),
                               zeitronix->GetUser1()};
    uint32_t raw = 0;
    // The array covers indexes 0 to 5. The gap from 6 to 10 and anything above 21 match no branch
    // and keep raw at 0.
    if (m_Index < sizeof(fields) / sizeof(fields[0]))
        raw = fields[m_Index];
    else if (m_Index >= kRpmFirstIndex && m_Index <= kRpmLastIndex)
        raw = zeitronix->GetRpm();
    else if (m_Index == 21)
        raw = zeitronix->GetUser2();
    ConvertValue(m_Index, raw, zeitronix->GetUser2Format(), englishValue, metricValue);
    return kObdiiStatusSuccess;
}
