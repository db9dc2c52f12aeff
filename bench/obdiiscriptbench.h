#pragma once
// What the script benchmarks share: one instance with its script engines
// for the whole program, and engine speed scaled as the database defines it.

#include "obdii/obdiiinstance.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiirawvalue.h"
#include "obdii/obdiistatuscode.h"

namespace obdiibench {

// The engine starts once per process; the instance shuts it down at exit.
inline ObdiiInstance& TheInstance()
{
    static ObdiiInstance instance;
    static bool ready = instance.InitScriptEngines() == kObdiiStatusSuccess;
    (void)ready;
    return instance;
}

// Engine speed from two big-endian bytes (0x1AF8), with or without its
// formula as a conversion script.
class RpmPid : public ObdiiPid {
public:
    RpmPid(ObdiiInstance* instance, bool scripted) : ObdiiPid(instance)
    {
        SetUniqueId(u"SAE.RPM");
        m_DataType = kObdiiDataTypeUnm;
        if (scripted)
            m_Scripts[kObdiiPidScriptConversion] =
                u"Obdii.PidValue.English = Obdii.PidValue.Metric = (Obdii.RawValue.GetByte(0) * 256 + "
                u"Obdii.RawValue.GetByte(1)) / 4; Obdii.ScriptStatus = Obdii.Status.Success;";
        const uint8_t bytes[] = {0x1A, 0xF8};
        SetRawValue(ObdiiRawValue(2, bytes, 16, ObdiiRawValue::kByteOrderBigEndian));
    }
};

}  // namespace obdiibench
