#pragma once
// What the aux-device parameter classes share: every reading of an aux
// device (a wideband controller, a sensor network, an adapter's own analog
// inputs) is a parameter of the device's class, one object per channel, and
// each class describes its channels in a table of texts.

#include <cstddef>
#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiipid.h"

class ObdiiInstance;

// Temperature units.
extern const PChar kObdiiUnitsDegreesF[];
extern const PChar kObdiiUnitsDegreesC[];
extern const PChar kObdiiUnitsDegrees[];

// One channel of a device's table.
struct ObdiiAuxPidText {
    uint32_t index;
    const PChar* uniqueId;
    const PChar* name;  // shown through ObdiiTranslate
    const PChar* category;
    int32_t metricPrecision;
    int32_t englishPrecision;
    const PChar* englishUnits;
    const PChar* metricUnits;
};

// The device's manufacturer text and priority 1, then, when the table
// holds the index, the row's texts and precisions. An index the table does
// not know leaves the parameter without id, name or units.
void ObdiiAuxPidDescribe(ObdiiPid* pid, const PChar* manufacturer, const ObdiiAuxPidText* rows, size_t count,
                         uint32_t index);

template <size_t N>
inline void ObdiiAuxPidDescribe(ObdiiPid* pid, const PChar* manufacturer, const ObdiiAuxPidText (&rows)[N],
                                uint32_t index)
{
    ObdiiAuxPidDescribe(pid, manufacturer, rows, N, index);
}

// The common shape of an aux device's channel: which channel of the device
// it is (the index of the device's table) and the sample time offset of the
// reading its last value came from, by which a reading is converted once.
class ObdiiPidAux : public ObdiiPid {
public:
    uint32_t GetIndex() const { return m_Index; }
    uint32_t GetLastSampleTimeOffset() const { return m_LastSampleTimeOffset; }

protected:
    // Described by the table's row of the index.
    template <size_t N>
    ObdiiPidAux(ObdiiInstance* instance, uint32_t index, const PChar* manufacturer, const ObdiiAuxPidText (&rows)[N])
        : ObdiiPid(instance), m_Index(index), m_LastSampleTimeOffset(0)
    {
        ObdiiAuxPidDescribe(this, manufacturer, rows, N, index);
    }

    uint32_t m_Index;
    uint32_t m_LastSampleTimeOffset;
};
