#include "obdii/obdiiauxpid.h"

#include "obdii/obdiipid.h"
#include "obdii/obdiistatuscode.h"

const PChar kObdiiUnitsDegreesF[] = u"\u00B0F";
const PChar kObdiiUnitsDegreesC[] = u"\u00B0C";
const PChar kObdiiUnitsDegrees[] = u"\u00B0";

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
