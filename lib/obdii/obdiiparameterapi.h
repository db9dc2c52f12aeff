#pragma once
// The facade's operations that add built-in, calculated, user-script and
// aux-device parameters to the instance's parameter set. ObdiiInternalAPI
// calls them under its API lock, on the thread that owns the script engines
// (the worker), after its own thread check.

#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
struct PidScriptListItem;

// What every loading operation checks first: 70 without a selected vehicle,
// 705 while logging (a scan mode exists), 15 while the parameters are being
// validated (a load from inside a validation callback), else 0.
ObdiiStatusCode ObdiiParameterLoadCheck(ObdiiInstance* instance);

// The channels of the aux device kind: 0, or 800 for an unknown kind.
ObdiiStatusCode ObdiiParameterLoadAuxDevicePids(ObdiiInstance* instance, const PString& typeName);
// The calculated parameters the program carries, with the caller's text as
// their manufacturer: 0, or 311 when none loaded.
ObdiiStatusCode ObdiiParameterLoadCalcPids(ObdiiInstance* instance, const PString& manufacturer);
// The stored, pending and permanent trouble codes and the vehicle voltage,
// in that order: 0.
ObdiiStatusCode ObdiiParameterLoadBuiltInPids(ObdiiInstance* instance);
// One user script: shown on the script output, compiled, appended. 0, or
// the compile's 405 (empty) or 403 (does not compile), adding nothing.
ObdiiStatusCode ObdiiParameterAddPidScript(ObdiiInstance* instance, const PidScriptListItem& item);

// The item on the script output, one field a line, the script indented.
void ObdiiPrintPidScriptItem(const PidScriptListItem& item);
