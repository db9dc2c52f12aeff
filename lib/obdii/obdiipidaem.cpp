#include "obdii/obdiipidaem.h"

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
