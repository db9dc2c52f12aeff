/*
 * Hands the readings of the LM1 aux input to the scan as parameter values. Each pre-scan looks up
 * the input, has it take in a packet when its data comes through the OBD-II device, and goes on to
 * the check for a new reading once a packet is there and the input is not silent. The remaining
 * overrides give the base class the sample's time offset, tell whether a packet has arrived and
 * pick the value by index. Nothing is cached here: all measured data stays in the aux input.
 */
#include "obdii/obdiipidlm1.h"

#include "obdii/obdiiauxinputlm1.h"

namespace {

// index, unique id, name, category, metric and English precision, English
// and metric units
const ObdiiAuxPidText kChannels[] = {
    {1, u"AUX.MTS.AFR", u"Innovate Wide Band O2 Sensor Air/Fuel Ratio", u"O2", 1, 1, u"AFR", u"AFR"},
    {2, u"AUX.MTS.LAMBDA", u"Innovate Wide Band O2 Sensor Lambda", u"O2", 3, 3, u"Lambda", u"Lambda"},
    {3, u"AUX.MTS.BATT_V", u"Innovate Wide Band O2 Sensor Battery Voltage", u"General", 1, 1, u"V", u"V"},
    {4, u"AUX.MTS.AUX1", u"Innovate Wide Band O2 Sensor Aux Input 1", u"General", 3, 3, u"V", u"V"},
    {5, u"AUX.MTS.AUX2", u"Innovate Wide Band O2 Sensor Aux Input 2", u"General", 3, 3, u"V", u"V"},
    {6, u"AUX.MTS.AUX3", u"Innovate Wide Band O2 Sensor Aux Input 3", u"General", 3, 3, u"V", u"V"},
    {7, u"AUX.MTS.AUX4", u"Innovate Wide Band O2 Sensor Aux Input 4", u"General", 3, 3, u"V", u"V"},
    {8, u"AUX.MTS.AUX5", u"Innovate Wide Band O2 Sensor Aux Input 5", u"General", 3, 3, u"V", u"V"},
};

}  // namespace

ObdiiPidLM1::ObdiiPidLM1(ObdiiInstance* instance, uint32_t index)
    : ObdiiPidAux(instance, index, u"Innovate Motorsports", kChannels)
{
}

int32_t ObdiiPidLM1::GetPidType() const
{
    return 10001;
}

ObdiiStatusCode ObdiiPidLM1::DefaultPreScan(uint32_t)
{
    ObdiiAuxInput* auxInput = FindAuxInput();
    if (!auxInput)
        return kObdiiStatusAuxInputNotConnected;
    // The cast is unchecked: what FindAuxInput yields for this parameter must be an
    // ObdiiAuxInputLM1.
    ObdiiAuxInputLM1* lm1 = static_cast<ObdiiAuxInputLM1*>(auxInput);
    // Comes before the reading test, because the packet fetched here may be the first one and
    // would otherwise count as missing for this pass.
    if (lm1->IsReadFromObdiiDevice())
        lm1->ReadMtsDataFromObdiiDevice();
    if (!HasReading(lm1) || lm1->IsSilent())
        return kObdiiStatusAuxInputDataNotReady;
    return CheckForNewReading(lm1->GetSampleTimeOffset());
}

uint32_t ObdiiPidLM1::GetSampleTimeOffset(ObdiiAuxInput* auxInput)
{
    return static_cast<ObdiiAuxInputLM1*>(auxInput)->GetSampleTimeOffset();
}

bool ObdiiPidLM1::HasReading(ObdiiAuxInput* auxInput)
{
    // A packet time of 0 stands for "no packet so far".
    return static_cast<ObdiiAuxInputLM1*>(auxInput)->GetPacketTime() != 0;
}

ObdiiStatusCode ObdiiPidLM1::ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue)
{
    const ObdiiAuxInputLM1* lm1 = static_cast<ObdiiAuxInputLM1*>(auxInput);
    // Stays 0.0 for an index outside 1 to 8; the call still reports success then.
    double value = 0.0;
    switch (m_Index) {
    case 1:
        value = lm1->GetAfr();
        break;
    case 2:
        value = lm1->GetLambda();
        break;
    case 3:
        value = lm1->GetBatteryVoltage();
        break;
    case 4:
        value = lm1->GetAux1Voltage();
        break;
    case 5:
        value = lm1->GetAux2Voltage();
        break;
    case 6:
        value = lm1->GetAux3Voltage();
        break;
    case 7:
        value = lm1->GetAux4Voltage();
        break;
    case 8:
        value = lm1->GetAux5Voltage();
        break;
    default:
        break;  // not a channel of the chain
    }
    englishValue = value;
    metricValue = value;
    return kObdiiStatusSuccess;
}
