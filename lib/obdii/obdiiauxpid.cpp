/*
 * Turns the readings held by an aux device's driver into scaled parameter values. A channel looks
 * its driver up by type on each call and keeps no pointer to it between calls. The pre-scan
 * compares the reading's sample time offset with the remembered one; the scaling then converts the
 * reading, stores it and remembers its offset, which lets the next pre-scan refuse the same
 * reading. The offset, presence and conversion hooks have neutral defaults here for device classes
 * to override.
 */
#include "obdii/obdiiauxpid.h"

#include "logfile/pidvaluerecord.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiistatuscode.h"

const PChar kObdiiUnitsDegreesF[] = u"\u00B0F";
const PChar kObdiiUnitsDegreesC[] = u"\u00B0C";
const PChar kObdiiUnitsDegrees[] = u"\u00B0";

// Rows are matched by their index field and not by position, so a table may have gaps or stand in
// any order. The first match ends the search; a second row with the same index would not be
// reached.
void ObdiiAuxPidDescribe(ObdiiPid* pid, const PChar* manufacturer, const ObdiiAuxPidText* rows, size_t count,
                         uint32_t index)
{
    pid->SetManufacturer(manufacturer);
    pid->SetPriority(1);
    for (size_t i = 0; i < count; ++i) {
        const ObdiiAuxPidText& row = rows[i];
        if (row.index != index)
            continue;
        pid->SetUniqueId(row.uniqueId);
        pid->SetName(ObdiiTranslate(row.name));
        pid->SetCategory(row.category);
        pid->SetMetricPrecision(row.metricPrecision);
        pid->SetEnglishPrecision(row.englishPrecision);
        pid->SetEnglishUnits(row.englishUnits);
        pid->SetMetricUnits(row.metricUnits);
        return;
    }
}

uint32_t ObdiiAuxInputTypeOfPidType(int32_t pidType)
{
    struct Row {
        int32_t pidType;
        uint32_t auxInputType;
    };
    static const Row kRows[] = {
        {10001, kObdiiAuxInputInnovateMts}, {10003, kObdiiAuxInputAem},       {10004, kObdiiAuxInputTechEdge},
        {10005, kObdiiAuxInputPlx},         {10006, kObdiiAuxInputZeitronix}, {10007, kObdiiAuxInputProceiver},
    };
    for (const Row& row : kRows) {
        if (row.pidType == pidType)
            return row.auxInputType;
    }
    // The 0 is a marker that FindAuxInput tests for: 10002, for example, has no row, so a
    // parameter of that type finds no driver.
    return 0;
}

//------------------------------------------------------------------------------
// The aux channel pattern

ObdiiAuxInput* ObdiiPidAux::FindAuxInput() const
{
    const uint32_t type = ObdiiAuxInputTypeOfPidType(GetPidType());
    // A missing instance and a type without an aux input both come out as null, so callers have a
    // single case to test.
    return m_Instance && type != 0 ? m_Instance->FindAuxInputByType(type) : nullptr;
}

ObdiiStatusCode ObdiiPidAux::CheckForNewReading(uint32_t sampleTimeOffset) const
{
    // Offsets are compared for equality, not order. After a reading at 500, another 500 is
    // refused, while 501 and 499 both count as new. A 0 on either side switches the test off.
    if (m_LastSampleTimeOffset != 0 && sampleTimeOffset != 0 && sampleTimeOffset == m_LastSampleTimeOffset)
        return kObdiiStatusAuxInputDataNotReady;
    return kObdiiStatusSuccess;
}

void ObdiiPidAux::StoreReading(double englishValue, double metricValue, uint32_t sampleTimeOffset)
{
    PidValueRecord value;
    value.UniqueId = GetUniqueId();
    value.PidValueType = 1;
    value.EnglishValue = englishValue;
    value.MetricValue = metricValue;
    value.TimeStamp = sampleTimeOffset;
    SetScaledValue(value, false);
    // Remembered only here, together with the value, so a reading that was never stored still
    // counts as new.
    m_LastSampleTimeOffset = sampleTimeOffset;
}

uint32_t ObdiiPidAux::GetSampleTimeOffset(ObdiiAuxInput*)
{
    // With 0 the repeat test in CheckForNewReading cannot match, so a class that keeps this
    // default converts on every scan.
    return 0;
}

bool ObdiiPidAux::HasReading(ObdiiAuxInput*)
{
    return true;
}

ObdiiStatusCode ObdiiPidAux::ConvertReading(ObdiiAuxInput*, double&, double&)
{
    return kObdiiStatusNotImplemented;
}

bool ObdiiPidAux::IsSupported() const
{
    return FindAuxInput() != nullptr;
}

ObdiiStatusCode ObdiiPidAux::DefaultPreScan(uint32_t)
{
    ObdiiAuxInput* auxInput = FindAuxInput();
    // Must come before the hooks, which are handed the driver pointer.
    if (!auxInput)
        return kObdiiStatusAuxInputNotConnected;
    // A silent device's last reading would be stored again as new once the
    // scan restarts (its offset then reads 0).
    if (!HasReading(auxInput) || auxInput->IsSilent())
        return kObdiiStatusAuxInputDataNotReady;
    return CheckForNewReading(GetSampleTimeOffset(auxInput));
}

ObdiiStatusCode ObdiiPidAux::DefaultPostScan(uint32_t)
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidAux::DefaultPrimaryValidate()
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidAux::DefaultScaleValue()
{
    // The driver may have gone since the pre-scan; a null result is passed on and ScaleReadingOf
    // answers for it.
    return ScaleReadingOf(FindAuxInput());
}

ObdiiStatusCode ObdiiPidAux::ScaleReadingOf(ObdiiAuxInput* auxInput)
{
    if (!auxInput)
        return kObdiiStatusAuxInputNotConnected;
    double englishValue = 0.0;
    double metricValue = 0.0;
    const ObdiiStatusCode status = ConvertReading(auxInput, englishValue, metricValue);
    // A failed conversion stores nothing and leaves the remembered offset alone, so the next
    // pre-scan does not refuse the same reading as a repeat.
    if (status == kObdiiStatusSuccess)
        StoreReading(englishValue, metricValue, GetSampleTimeOffset(auxInput));
    return status;
}

ObdiiStatusCode ObdiiPidAux::ReadValue(bool freezeFrame, uint32_t frameNumber)
{
    // Aux devices keep no freeze frames.
    if (freezeFrame)
        return kObdiiStatusAuxInputNoFreezeFrame;
    return ObdiiPid::ReadValue(false, frameNumber);
}
