/*
 * Converts the latest sample of a Proceiver sensor into a parameter value and tells new samples
 * from used ones by their time. Pre-scan and scaling share one lookup, which fails when the input
 * is absent, silent or without a sample. Scaling records the time of the sample it stored and the
 * next pre-scan compares against it, so a sample counts as used only once it has been stored.
 */
#include "obdii/obdiipidproceiver.h"

#include "obdii/obdiiauxinputproceiver.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiscanmode.h"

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

const double kKpaPerPsi = 6.894757293168361;
const double kKmPerMile = 1.609344;

}  // namespace

// A last sample time of 0 means that nothing has been converted yet, which lets the first pre-scan
// accept whatever sample there is.
ObdiiPidProceiver::ObdiiPidProceiver(ObdiiInstance* instance, uint32_t index)
    : ObdiiPidAux(instance, index, u"Proceiver", kChannels), m_SensorInstance(0), m_LastSampleTime(0)
{
}

int32_t ObdiiPidProceiver::GetPidType() const
{
    return 10007;
}

// Both results are set to r before the index is judged, so they hold r even when the return value
// is false.
bool ObdiiPidProceiver::ConvertValue(uint32_t index, double r, double& englishValue, double& metricValue)
{
    englishValue = metricValue = r;
    switch (index) {
    case kProceiverSpeed:
        metricValue = r * kKmPerMile;
        return true;
    case kProceiverBoost:
    case kProceiverManifoldPressure:
        metricValue = r * kKpaPerPsi;
        return true;
    // 212 degrees F gives 100 degrees C.
    case kProceiverInletAirTemperature:
        metricValue = (r - 32) * 0.5555555555555556;
        return true;
    // The one channel that arrives in metric units, so here the English value is computed: 100
    // cc/min gives about 3.38 oz/min.
    case kProceiverMethanolFlow:
        englishValue = r * 0.0338140227;
        return true;
    // The remaining known indexes need no conversion. The range test accepts 1 to 14, so 0 or 15
    // is refused.
    default:
        return index >= kProceiverRpm && index <= kProceiverMethanolFlow;
    }
}

// Status is set on every path; the sample may be used only when the result is true.
bool ObdiiPidProceiver::FindSample(ProceiverSample& sample, ObdiiStatusCode& status) const
{
    ObdiiAuxInput* auxInput = FindAuxInput();
    if (!auxInput) {
        status = kObdiiStatusAuxInputNotConnected;
        return false;
    }
    // A silent receiver's samples are no longer current.
    if (auxInput->IsSilent() ||
        !static_cast<ObdiiAuxInputProceiver*>(auxInput)->GetSensorSample(int32_t(m_Index), m_SensorInstance, sample)) {
        status = kObdiiStatusAuxInputDataNotReady;
        return false;
    }
    status = kObdiiStatusSuccess;
    return true;
}

ObdiiStatusCode ObdiiPidProceiver::DefaultPreScan(uint32_t)
{
    ProceiverSample sample;
    ObdiiStatusCode status;
    if (!FindSample(sample, status))
        return status;
    // Times are compared for equality, not order, so a sample with an earlier time also counts as
    // new. A time of 0 cannot identify a sample, so such a sample is accepted each time.
    if (m_LastSampleTime == 0 || sample.time == 0 || sample.time != m_LastSampleTime)
        return kObdiiStatusSuccess;
    return kObdiiStatusAuxInputDataNotReady;
}

ObdiiStatusCode ObdiiPidProceiver::DefaultScaleValue()
{
    // The sample is fetched again and may be newer than the one the pre-scan saw. Value and time
    // both come from this copy, so they belong together.
    ProceiverSample sample;
    ObdiiStatusCode status;
    if (!FindSample(sample, status))
        return status;
    double englishValue = 0.0;
    double metricValue = 0.0;
    // An unknown index leaves before anything is stored, so the previous value and sample time
    // stay as they were.
    if (!ConvertValue(m_Index, sample.value, englishValue, metricValue))
        return kObdiiStatusPidNotSupported;
    // After the running scan's time; a sample from before it is stamped 0
    // rather than with a difference that wrapped round.
    uint32_t timeStamp = uint32_t(sample.time);
    const ObdiiScanMode* scan = m_Instance ? m_Instance->GetScanMode() : nullptr;
    // Without a scan whose time is running, the stamp is the low 32 bits of the sample's own time.
    if (scan && scan->GetCurrentTime() != 0)
        timeStamp = ObdiiAuxSampleTimeOffset(m_Instance, sample.time);
    StoreReading(englishValue, metricValue, timeStamp);
    m_LastSampleTime = sample.time;
    return kObdiiStatusSuccess;
}
