#include "obdii/obdiipidaem.h"

#include "obdii/obdiiauxpid.h"

namespace {

// index, unique id, name, category, metric and English precision, English
// and metric units
const ObdiiAuxPidText kChannels[] = {
    {1, u"AUX.AEM.AFR", u"AEM Wide Band O2 Sensor Air/Fuel Ratio", u"O2", 1, 1, u"AFR", u"AFR"},
    {2, u"AUX.AEM.LAMBDA", u"AEM Wide Band O2 Sensor Lambda", u"O2", 3, 3, u"Lambda", u"Lambda"},
};

}  // namespace

ObdiiPidAEM::ObdiiPidAEM(ObdiiInstance* instance, uint32_t index)
    : ObdiiPid(instance), m_Index(index), m_LastSampleTimeOffset(0)
{
    ObdiiAuxPidDescribe(this, u"AEM", kChannels, index);
}

int32_t ObdiiPidAEM::GetPidType() const
{
    return 10003;
}
