/*
 * Turns status codes into display text and passes user-visible text through an optional
 * translation hook. A code is looked up in a constant sorted table, and the text found, or a
 * fallback, goes to the hook before it is returned. The hook pointer is the one piece of state
 * that changes; it is atomic, so texts can be asked for on one thread while another installs or
 * removes the hook. Before a hook is set, texts come back untranslated.
 */
#include "obdii/obdiistatuscode.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace {

// One row of the lookup table. The rows are constant data and own nothing: text points at a string
// literal that lives as long as the program.
struct StatusText {
    // The search key. A new row goes in at its sorted place with a code that no other row has,
    // since the lookup stops at the first match and a second row would never be reached.
    ObdiiStatusCode code;
    // The English wording is also what the translation hook receives, without the code, so
    // rewording a row can make a hook that looks texts up by their wording miss it.
    const PChar* text;
};

// Ascending by code: looked up by binary search.
const StatusText kStatusTexts[] = {
    {kObdiiStatusSuccess, u"Success."},
    {kObdiiStatusMoreProcessingRequired, u"More processing required."},
    {kObdiiStatusError, u"Error."},
    {kObdiiStatusOutOfMemory, u"Out of memory."},
    {kObdiiStatusTimeout, u"Timeout."},
    {kObdiiStatusNotImplemented, u"Not implemented."},
    {kObdiiStatusCancelled, u"Cancelled."},
    {kObdiiStatusRecursiveCall, u"Recursive call."},
    {kObdiiStatusScriptEngineInitFailed, u"Failed to initialize script engine."},
    {kObdiiStatusNotInitialized, u"Not initialized."},
    {kObdiiStatusAlreadyInitialized, u"Already initialized."},
    {kObdiiStatusNotFound, u"Not found."},
    {kObdiiStatusIndexOutOfRange, u"Index out of range."},
    {kObdiiStatusInvalidState, u"Invalid state."},
    {kObdiiStatusReadError, u"Error reading data."},
    {kObdiiStatusWriteError, u"Error writing data."},
    {kObdiiStatusNotCreated, u"Not created."},
    {kObdiiStatusNoVehicleSelected, u"No vehicle selected."},
    {kObdiiStatusInvalidVehicle, u"Invalid vehicle."},
    {kObdiiStatusVehicleMustBeStopped, u"Error - the vehicle must NOT be moving or running to use this feature."},
    {kObdiiStatusInvalidDiagnosticSystem, u"Invalid diagnostic system."},
    {kObdiiStatusDataPortOpenFailed, u"Failed to open data port."},
    {kObdiiStatusInterfaceCommFailure, u"Interface communication failure."},
    {kObdiiStatusUnknownDataPortType, u"Unknown data port type."},
    {kObdiiStatusInvalidDataPortType, u"Invalid data port type."},
    {kObdiiStatusProtocolDetectFailed, u"Error detecting OBD-II protocol."},
    {kObdiiStatusCommPortConfigFailed, u"Error configuring COMM port."},
    {kObdiiStatusInterfaceNotSupported, u"OBD-II interface is not supported."},
    {kObdiiStatusInterfaceNotConnected, u"OBD-II interface is not connected."},
    {kObdiiStatusInvalidMessageType, u"Invalid message type."},
    {kObdiiStatusInterfaceNotFound, u"OBD-II interface not found."},
    {kObdiiStatusInvalidProtocol, u"Invalid protocol."},
    {kObdiiStatusInvalidMessageFilter, u"Invalid message filter."},
    {kObdiiStatusInvalidInterfaceType, u"Invalid OBD-II interface type."},
    {kObdiiStatusProtocolNotSupported, u"The specified diagnostic protocol is not supported."},
    {kObdiiStatusInvalidSessionType, u"Invalid diagnostic session type."},
    {kObdiiStatusSessionInitFailed, u"Error initializing diagnostic session."},
    {kObdiiStatusEstablishingConnection, u"Establishing OBD-II connection."},
    {kObdiiStatusReestablishingConnection, u"Re-establishing OBD-II connection."},
    {kObdiiStatusCommError, u"OBD-II communication error."},
    {kObdiiStatusNoResponse, u"No OBD-II response. Try increasing the OBD-II response timeout."},
    {kObdiiStatusUnrecognizedResponse, u"Unrecognized OBD-II response."},
    {kObdiiStatusGeneralResponse, u"General response message received."},
    {kObdiiStatusIsoKwpInitFailed, u"Error initializing ISO/KWP bus."},
    {kObdiiStatusVehicleCommFailed, u"Error establishing vehicle communications."},
    {kObdiiStatusMessageTooShort, u"OBD-II message is too short."},
    {kObdiiStatusWrongProtocolType, u"Wrong OBD-II protocol type."},
    {kObdiiStatusConfigLoadFailed, u"Error loading config file."},
    {kObdiiStatusConfigParseFailed, u"Error parsing config file."},
    {kObdiiStatusPidConfigLoadFailed, u"Error loading PID config file."},
    {kObdiiStatusSlotConfigLoadFailed, u"Error loading SLOT config file."},
    {kObdiiStatusUnitConfigLoadFailed, u"Error loading UNIT config file."},
    {kObdiiStatusModuleConfigLoadFailed, u"Error loading module config file."},
    {kObdiiStatusDtcDatabaseLoadFailed, u"Error loading trouble code database."},
    {kObdiiStatusDatabaseCreateFailed, u"Error instanciating database."},
    {kObdiiStatusDatabaseOpenFailed, u"Error opening database."},
    {kObdiiStatusDatabaseQueryException, u"Database query exception."},
    {kObdiiStatusDiagnosticSystemsLoadFailed, u"Error loading diagnostic systems."},
    {kObdiiStatusParameterSetLoadFailed, u"Error loading parameter set."},
    {kObdiiStatusVehicleSettingsLoadFailed, u"Error loading vehicle settings."},
    {kObdiiStatusPidNotFound, u"Parameter not found."},
    {kObdiiStatusPidIndexOutOfRange, u"Parameter index out of range."},
    {kObdiiStatusPidNotSupported, u"Parameter is not supported."},
    {kObdiiStatusPidScriptCompileFailed, u"Error compiling PID script."},
    {kObdiiStatusPidNotObdii, u"Parameter is not an OBD-II parameter."},
    {kObdiiStatusPidScriptEmpty, u"Parameter script is empty."},
    {kObdiiStatusPidNoFreezeFrame, u"This parameter does not support freeze frame data."},
    {kObdiiStatusScriptExecuteFailed, u"Error executing script."},
    {kObdiiStatusEnglishValueNotSet, u"English value not set."},
    {kObdiiStatusMetricValueNotSet, u"Metric value not set."},
    {kObdiiStatusInvalidPidType, u"Invalid parameter type."},
    {kObdiiStatusUnknownEnvironmentVariable, u"Unknown environment variable."},
    {kObdiiStatusEnvironmentNotString, u"Error: environment variable type is not string."},
    {kObdiiStatusEnvironmentNotNumber, u"Error: environment variable type is not number."},
    {kObdiiStatusUnsupportedLoggingMode, u"Unsupported logging mode."},
    {kObdiiStatusUnsupportedScanMode, u"Unsupported scan mode."},
    {kObdiiStatusNoValuesScanned, u"Error: no parameter values scanned."},
    {kObdiiStatusPidListEmpty, u"Error: parameter list is empty."},
    {kObdiiStatusUnsupportedValidationMode, u"Unsupported validation mode."},
    {kObdiiStatusLoggingNotStopped, u"Logging is not stopped."},
    {kObdiiStatusLoggingAlreadyStopped, u"Logging is already stopped."},
    {kObdiiStatusLoggingAlreadyPaused, u"Logging is already paused."},
    {kObdiiStatusLoggingNotPaused, u"Logging is not paused."},
    {kObdiiStatusLoggingNotStarted, u"Logging is not started."},
    {kObdiiStatusLoggingAlreadyStarted, u"Logging is already started."},
    {kObdiiStatusUnknownAuxInputType, u"Unknown aux input type."},
    {kObdiiStatusAuxInputNotConnected, u"Aux input not connected."},
    {kObdiiStatusAuxInputNoFreezeFrame, u"No aux input freeze frame value."},
    {kObdiiStatusAuxInputDataNotValid, u"Aux input data not valid."},
    {kObdiiStatusAuxInputDataNotReady, u"Aux input data not ready."},
    {kObdiiStatusModuleNotFound, u"Module not found."},
    {kObdiiStatusModuleInfoValueNotFound, u"Module info value not found."},
    {kObdiiStatusModuleInfoTypeNotFound, u"Module info data type not found."},
    {kObdiiStatusPluginLoadFailed, u"Failed to load plugin file."},
    {kObdiiStatusPluginVersionFailed, u"Failed to get plugin API version."},
    {kObdiiStatusPluginVersionUnsupported, u"Unsupported plugin API version."},
    {kObdiiStatusPluginFunctionsFailed, u"Failed to get plugin function pointers."},
    {kObdiiStatusPluginInitFailed, u"Error initializing plugin."},
    {kObdiiStatusPluginPidInfoFailed, u"Error getting plugin PID info."},
    {kObdiiStatusPluginCallFailed, u"Plugin API call failed."},
    {kObdiiStatusPluginNotLoaded, u"Plugin not loaded."},
    {kObdiiStatusPluginAlreadyLoaded, u"Plugin is already loaded."},
    {kObdiiStatusInvalidO2SensorNumber, u"Invalid O2 sensor number."},
    {kObdiiStatusQuorixServerCreateFailed, u"Error creating Quorix server."},
    {kObdiiStatusHostNotFound, u"Host not found."},
    {kObdiiStatusQuorixOpenFailed, u"Failed to open Quorix connection."},
    {kObdiiStatusQuorixNotConnected, u"Quorix not connected."},
    {kObdiiStatusQuorixUnsupportedCommand, u"Unsupported Quorix command."},
    {kObdiiStatusQuorixInvalidParameters, u"Invalid Quorix command parameters."},
    {kObdiiStatusQuorixInvalidReturnValue, u"Invalid Quorix command return value."},
    {kObdiiStatusQuorixGeneralError, u"General Quorix error."},
};

// Starts as null through constant initialization, so static initializers in other files can
// already ask for a text before this file's own have run. Being atomic, it is read whole even
// while another thread replaces it.
std::atomic<ObdiiTranslateHook> g_TranslateHook{nullptr};

}  // namespace

// Works for any 32-bit value, so a caller may pass on a code it has not checked. The result is a
// string of the caller's own, not a pointer into the table.
PString ObdiiGetStatusText(ObdiiStatusCode code)
{
    const StatusText* end = std::end(kStatusTexts);
    // Finds the first row whose code is not below the wanted one. Code 12 lands on its own row,
    // "Timeout."; code 16, which has no row, lands on the next higher one, 50; code 1208 is above
    // the last row, 1207, and gives end.
    const StatusText* row = std::lower_bound(std::begin(kStatusTexts), end, code,
                                             [](const StatusText& r, ObdiiStatusCode c) { return r.code < c; });
    // Both tests are needed, in this order: end must not be dereferenced, and a row that was found
    // may belong to a higher code. Without the second test code 16 would be shown as the script
    // engine failure of code 50.
    if (row != end && row->code == code)
        return ObdiiTranslate(row->text);
    // The fallback is translated like the table texts, so an unknown code also appears in the
    // user's language. The number itself is not part of the text; a caller that needs it must
    // print it separately.
    return ObdiiTranslate(u"Unknown error.");
}

// The hook runs on the calling thread, inside this call, so it must cope with being called from
// several threads if the callers do. Its argument may be a temporary, so it must not keep the
// reference after it returns.
PString ObdiiTranslate(const PString& text)
{
    // Loaded once into a local so that the null test and the call see the same pointer. Reading
    // the global twice would let another thread remove the hook in between, and the call would go
    // through null.
    ObdiiTranslateHook hook = g_TranslateHook.load(std::memory_order_acquire);
    return hook ? hook(text) : text;
}

PString ObdiiTranslate(const PChar* text)
{
    // Building the PString selects the overload that does the work; handing on the bare pointer
    // would call this function again without end. The temporary lives until the hook has returned.
    return ObdiiTranslate(PString(text));
}

// Replaces the hook before it, as hooks are not chained. A call that has already loaded the old
// pointer may still be running it after this returns, so the code and data behind an old hook must
// outlive such calls.
void ObdiiSetTranslateHook(ObdiiTranslateHook hook)
{
    // The release store pairs with the acquire load in ObdiiTranslate: whatever the installing
    // thread wrote before this call, such as a translation table, is visible to a thread that sees
    // the new pointer.
    g_TranslateHook.store(hook, std::memory_order_release);
}
