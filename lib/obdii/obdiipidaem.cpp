/*
 * Turns the latest sample of an AEM aux input into the value of one channel, with the index
 * picking both the text row and the quantity. The overrides cast the aux input to ObdiiAuxInputAEM
 * without a check, so they must be handed that type.
 */
#include "obdii/obdiipidaem.h"

#include "obdii/obdiiauxinputaem.h"

namespace {

// index, unique id, name, category, metric and English precision, English
// and metric units
const ObdiiAuxPidText kChannels[] = {
    {1, u"AUX.AEM.AFR", u"AEM Wide Band O2 Sensor Air/Fuel Ratio", u"O2", 1, 1, u"AFR", u"AFR"},
    {2, u"AUX.AEM.LAMBDA", u"AEM Wide Band O2 Sensor Lambda", u"O2", 3, 3, u"Lambda", u"Lambda"},
};

}  // namespace

ObdiiPidAEM::ObdiiPidAEM(ObdiiInstance* instance, uint32_t index)
    : ObdiiPidAux(instance, index, u"AEM", kChannels)
{
}

int32_t ObdiiPidAEM::GetPidType() const
{
    return 10003;
}

uint32_t ObdiiPidAEM::GetSampleTimeOffset(ObdiiAuxInput* auxInput)
{
    return static_cast<ObdiiAuxInputAEM*>(auxInput)->GetSampleTimeOffset();
}

bool ObdiiPidAEM::HasReading(ObdiiAuxInput* auxInput)
{
    // A line time of 0 counts as no reading.
    return static_cast<ObdiiAuxInputAEM*>(auxInput)->GetLineTime() != 0;
}

ObdiiStatusCode ObdiiPidAEM::ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue)
{
    const ObdiiAuxInputAEM* aem = static_cast<ObdiiAuxInputAEM*>(auxInput);
    double value = 0.0;
    // An index other than 1 or 2 keeps 0.0 and still returns success.
    if (m_Index == 1)
        value = aem->GetAfr();
    else if (m_Index == 2)
        value = aem->GetLambda();
    englishValue = value;
    metricValue = value;
    return kObdiiStatusSuccess;
}
