/*
 * Turns the latest TechEdge reading into parameter values. The row table supplies the ObdiiPidAux
 * base with texts, units and precisions, while the overrides supply the sample's time offset,
 * whether there is a sample, and its value. One index selects both the table row and the field
 * read in ConvertReading, so the two must stay in step.
 */
#include "obdii/obdiipidtechedge.h"

#include "obdii/obdiiauxinputtechedge.h"

namespace {

// index, unique id, name, category, metric and English precision, English
// and metric units
const ObdiiAuxPidText kChannels[] = {
    {1, u"AUX.TECHEDGE.AFR", u"TechEdge Wide Band O2 Sensor Air/Fuel Ratio", u"O2", 1, 1, u"AFR", u"AFR"},
    {2, u"AUX.TECHEDGE.LAMBDA", u"TechEdge Wide Band O2 Sensor Lambda", u"O2", 3, 3, u"Lambda", u"Lambda"},
    {3, u"AUX.TECHEDGE.V1", u"TechEdge Wide Band O2 Sensor User 1 ADC Voltage", u"General", 3, 3, u"V", u"V"},
    {4, u"AUX.TECHEDGE.V2", u"TechEdge Wide Band O2 Sensor User 2 ADC Voltage", u"General", 3, 3, u"V", u"V"},
    {5, u"AUX.TECHEDGE.V3", u"TechEdge Wide Band O2 Sensor User 3 ADC Voltage", u"General", 3, 3, u"V", u"V"},
};

}  // namespace

ObdiiPidTechEdge::ObdiiPidTechEdge(ObdiiInstance* instance, uint32_t index)
    : ObdiiPidAux(instance, index, u"TechEdge", kChannels)
{
}

int32_t ObdiiPidTechEdge::GetPidType() const
{
    return 10004;
}

uint32_t ObdiiPidTechEdge::GetSampleTimeOffset(ObdiiAuxInput* auxInput)
{
    // The cast is unchecked: auxInput must be a TechEdge input, here and in the two overrides
    // below.
    return static_cast<ObdiiAuxInputTechEdge*>(auxInput)->GetSampleTimeOffset();
}

bool ObdiiPidTechEdge::HasReading(ObdiiAuxInput* auxInput)
{
    // A frame time of 0 counts as no reading.
    return static_cast<ObdiiAuxInputTechEdge*>(auxInput)->GetFrameTime() != 0;
}

ObdiiStatusCode ObdiiPidTechEdge::ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue)
{
    const ObdiiAuxInputTechEdge* techEdge = static_cast<ObdiiAuxInputTechEdge*>(auxInput);
    // Stays 0 for an index without a case, which still answers success.
    double value = 0.0;
    switch (m_Index) {
    case 1:
        value = techEdge->GetAfr();
        break;
    case 2:
        value = techEdge->GetLambda();
        break;
    case 3:
        value = techEdge->GetUser1Voltage();
        break;
    case 4:
        value = techEdge->GetUser2Voltage();
        break;
    case 5:
        value = techEdge->GetUser3Voltage();
        break;
    default:
        break;
    }
    englishValue = value;
    metricValue = value;
    return kObdiiStatusSuccess;
}
