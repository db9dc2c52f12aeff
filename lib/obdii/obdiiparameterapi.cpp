/*
 * Fills the instance's parameter list, either with whole sets (auxiliary device, calculated,
 * built-in) or with one scripted parameter. The three set loaders share one precondition check and
 * return its status unchanged before touching the list. A scripted parameter must compile before
 * it is added, and its definition is traced to the script log first.
 */
#include "obdii/obdiiparameterapi.h"

#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiipidtroublecodes.h"
#include "obdii/obdiipidvehiclevoltage.h"
#include "obdii/obdiivehicleselection.h"

// The order of the tests decides which status is reported when several conditions fail: a missing
// vehicle comes before a running scan, and that before a running validation. The instance and its
// vehicle selection must be non-null, as neither is tested.
ObdiiStatusCode ObdiiParameterLoadCheck(ObdiiInstance* instance)
{
    if (!instance->GetVehicleSelection()->IsVehicleSelected())
        return kObdiiStatusNoVehicleSelected;
    if (instance->GetScanMode())
        return kObdiiStatusLoggingNotStopped;
    if (instance->IsValidationRunning())
        return kObdiiStatusRecursiveCall;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiParameterLoadAuxDevicePids(ObdiiInstance* instance, const PString& typeName)
{
    ObdiiStatusCode status = ObdiiParameterLoadCheck(instance);
    if (status != kObdiiStatusSuccess)
        return status;
    return instance->GetPidList()->LoadAuxDevicePids(instance, typeName) ? kObdiiStatusSuccess
                                                                         : kObdiiStatusUnknownAuxInputType;
}

ObdiiStatusCode ObdiiParameterLoadCalcPids(ObdiiInstance* instance, const PString& manufacturer)
{
    ObdiiStatusCode status = ObdiiParameterLoadCheck(instance);
    if (status != kObdiiStatusSuccess)
        return status;
    return instance->GetPidList()->LoadBuiltInCalcPids(instance, manufacturer) ? kObdiiStatusSuccess
                                                                               : kObdiiStatusParameterSetLoadFailed;
}

ObdiiStatusCode ObdiiParameterLoadBuiltInPids(ObdiiInstance* instance)
{
    ObdiiStatusCode status = ObdiiParameterLoadCheck(instance);
    if (status != kObdiiStatusSuccess)
        return status;
    ObdiiPidList* list = instance->GetPidList();
    // Created only after the check has passed, so a refused call allocates nothing. No pointer is
    // kept here; the list holds the new objects from now on.
    list->Add(new ObdiiPidTroubleCodes(kObdiiTroubleCodesStored, instance));
    list->Add(new ObdiiPidTroubleCodes(kObdiiTroubleCodesPending, instance));
    list->Add(new ObdiiPidTroubleCodes(kObdiiTroubleCodesPermanent, instance));
    list->Add(new ObdiiPidVehicleVoltage(instance));
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiParameterAddPidScript(ObdiiInstance* instance, const PidScriptListItem& item)
{
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiInternalAPI::ParameterAddPidScript() UniqueId = %s", item.UniqueId.GetText());
    ObdiiPrintPidScriptItem(item);
    // This function owns the object until Add. A script that fails to compile is deleted here and
    // its status returned, so the list never receives it.
    ObdiiPidScript* pid = new ObdiiPidScript(instance, item, false);
    PString error;
    ObdiiStatusCode status = pid->CompileScript(error);
    if (status != kObdiiStatusSuccess) {
        delete pid;
        return status;
    }
    instance->GetPidList()->Add(pid);
    return kObdiiStatusSuccess;
}

void ObdiiPrintPidScriptItem(const PidScriptListItem& item)
{
    // Leaves early so that no script text is copied and reformatted when the trace is off.
    if (!ObdiiIsScriptPrintEnabled())
        return;
    PString script = item.Script;
    // The order of these edits matters. Carriage returns go first, so that a CR LF pair counts as
    // one line break; each break then gets two tabs after it, and the first line, which has no
    // break before it, gets its own. Tabs are expanded last, which covers both this indent and
    // tabs inside the script. For example, "a", CR LF, "b" prints as two lines, each indented by
    // 16 spaces.
    script.ReplaceAll(u"\r", u"");
    script.ReplaceAll(u"\n", u"\n\t\t");
    script.Prepend(u"\t\t");
    script.ReplaceAll(u"\t", u"        ");
    ObdiiScriptPrint(u"    UniqueId = %s", item.UniqueId.GetText());
    ObdiiScriptPrint(u"    Name = %s", item.Name.GetText());
    ObdiiScriptPrint(u"    Category = %s", item.Category.GetText());
    ObdiiScriptPrint(u"    Manufacturer = %s", item.Manufacturer.GetText());
    ObdiiScriptPrint(u"    EnglishUnits = %s", item.EnglishUnits.GetText());
    ObdiiScriptPrint(u"    MetricUnits = %s", item.MetricUnits.GetText());
    ObdiiScriptPrint(u"    Priority = %u", item.Priority);
    ObdiiScriptPrint(u"    EnglishPrecision = %u", item.EnglishPrecision);
    ObdiiScriptPrint(u"    MetricPrecision = %u", item.MetricPrecision);
    ObdiiScriptPrint(u"    PidScript:\n%s", script.GetText());
}
