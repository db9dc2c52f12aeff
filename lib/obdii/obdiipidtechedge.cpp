#include "obdii/obdiipidtechedge.h"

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
