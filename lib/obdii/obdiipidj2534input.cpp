#include "obdii/obdiipidj2534input.h"

#include "obdii/obdiiauxpid.h"
#include "obdii/obdiistatuscode.h"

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

const InputKind kKinds[] = {
    {kObdiiJ2534InputTempDaqVoltage, u"AUX.TEMPDAQ.CH%d_V", u"TempDAQ Channel %d Voltage", u"Drew Technologies",
     u"Temperature", 3, 3, u"V", u"V"},
    {kObdiiJ2534InputTempDaqTemperature, u"AUX.TEMPDAQ.CH%d_TEMP", u"TempDAQ Channel %d Temperature",
     u"Drew Technologies", u"Temperature", 1, 1, kObdiiUnitsDegreesF, kObdiiUnitsDegreesC},
    {kObdiiJ2534InputEepodVoltage, u"AUX.EEPOD.CH%d_V", u"Channel %d Voltage", u"EEPod", u"Voltage", 3, 3, u"V",
     u"V"},
};

}  // namespace

ObdiiPidJ2534Input::ObdiiPidJ2534Input(ObdiiInstance* instance, uint32_t channel, uint32_t kind)
    : ObdiiPid(instance), m_Channel(channel), m_Kind(kind), m_LastReading(0.0), m_LastReadingTime(0)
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
        SetUniqueId(PString::FromFormat(row.uniqueId, int(channel)));
        PString name = ObdiiTranslate(row.name);
        SetName(PString::FromFormat(name.GetText(), int(channel)));
        return;
    }
}

int32_t ObdiiPidJ2534Input::GetPidType() const
{
    return 10002;
}
