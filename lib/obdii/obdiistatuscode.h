/*
 * Defines the status codes that the stack's functions return and the functions that turn them into
 * text for the user. The codes are plain 32-bit numbers in groups with gaps between them, and
 * their wording sits in a table in the source file. Code that fails hands its number up unchanged,
 * and the text is made where it is shown or logged.
 */
#pragma once
// The result of every OBD-II operation and its display text. 0 is success,
// 1 asks the caller to come back later, anything else is a failure. The texts
// are shown to the user as they stand, so they must not change.

#include <cstdint>

#include "foundation/pstring.h"

// A plain integer, so the compiler accepts any number here, including one without a name below;
// such a value is displayed as "Unknown error."
typedef uint32_t ObdiiStatusCode;

// Unscoped with a fixed underlying type, so the names convert to ObdiiStatusCode without a cast. A
// new code also needs a row in the text table, at its sorted place; without one it still compiles
// but shows the fallback text.
enum : ObdiiStatusCode {
    kObdiiStatusSuccess = 0,
    // Not zero, so a test against kObdiiStatusSuccess takes it for a failure; a caller that can
    // receive it has to check for it separately.
    kObdiiStatusMoreProcessingRequired = 1,

    kObdiiStatusError = 10,
    kObdiiStatusOutOfMemory = 11,
    kObdiiStatusTimeout = 12,
    kObdiiStatusNotImplemented = 13,
    kObdiiStatusCancelled = 14,
    kObdiiStatusRecursiveCall = 15,

    kObdiiStatusScriptEngineInitFailed = 50,
    kObdiiStatusNotInitialized = 51,
    kObdiiStatusAlreadyInitialized = 52,
    kObdiiStatusNotFound = 53,
    kObdiiStatusIndexOutOfRange = 54,
    kObdiiStatusInvalidState = 55,
    kObdiiStatusReadError = 56,
    kObdiiStatusWriteError = 57,
    kObdiiStatusNotCreated = 58,

    kObdiiStatusNoVehicleSelected = 70,
    kObdiiStatusInvalidVehicle = 71,
    kObdiiStatusVehicleMustBeStopped = 72,
    kObdiiStatusInvalidDiagnosticSystem = 80,

    kObdiiStatusDataPortOpenFailed = 100,
    // Also the result of opening a serial-only driver when its detect callback finds no adapter on
    // the port.
    kObdiiStatusInterfaceCommFailure = 101,
    kObdiiStatusUnknownDataPortType = 102,
    kObdiiStatusInvalidDataPortType = 103,
    kObdiiStatusProtocolDetectFailed = 104,
    kObdiiStatusCommPortConfigFailed = 105,
    kObdiiStatusInterfaceNotSupported = 106,
    // The VIN methods return this when the system leads to no adapter object, before anything is
    // sent.
    kObdiiStatusInterfaceNotConnected = 107,
    kObdiiStatusInvalidMessageType = 108,
    // The outcome of a port search, unlike 107, which the VIN methods give without having
    // searched.
    kObdiiStatusInterfaceNotFound = 109,
    kObdiiStatusInvalidProtocol = 110,
    kObdiiStatusInvalidMessageFilter = 111,
    kObdiiStatusInvalidInterfaceType = 112,
    kObdiiStatusProtocolNotSupported = 113,
    kObdiiStatusInvalidSessionType = 114,
    kObdiiStatusSessionInitFailed = 115,
    kObdiiStatusEstablishingConnection = 116,
    kObdiiStatusReestablishingConnection = 117,

    kObdiiStatusCommError = 200,
    // The GM VIN reads over J2190 pass this and 200 on as they are, but turn other failed requests
    // into 202, so a silent bus stays distinct from a refusal.
    kObdiiStatusNoResponse = 201,
    kObdiiStatusUnrecognizedResponse = 202,
    kObdiiStatusGeneralResponse = 203,
    kObdiiStatusIsoKwpInitFailed = 204,
    kObdiiStatusVehicleCommFailed = 205,
    kObdiiStatusMessageTooShort = 206,
    // Tells that a method does not apply to the bus in use: the GM VIN methods return it off J1850
    // VPW and the Ford ones off J1850 PWM.
    kObdiiStatusWrongProtocolType = 207,

    kObdiiStatusConfigLoadFailed = 300,
    kObdiiStatusConfigParseFailed = 301,
    kObdiiStatusPidConfigLoadFailed = 302,
    kObdiiStatusSlotConfigLoadFailed = 303,
    kObdiiStatusUnitConfigLoadFailed = 304,
    kObdiiStatusModuleConfigLoadFailed = 305,
    kObdiiStatusDtcDatabaseLoadFailed = 306,
    kObdiiStatusDatabaseCreateFailed = 307,
    kObdiiStatusDatabaseOpenFailed = 308,
    kObdiiStatusDatabaseQueryException = 309,
    kObdiiStatusDiagnosticSystemsLoadFailed = 310,
    kObdiiStatusParameterSetLoadFailed = 311,
    kObdiiStatusVehicleSettingsLoadFailed = 312,

    kObdiiStatusPidNotFound = 400,
    kObdiiStatusPidIndexOutOfRange = 401,
    kObdiiStatusPidNotSupported = 402,
    kObdiiStatusPidScriptCompileFailed = 403,
    kObdiiStatusPidNotObdii = 404,
    kObdiiStatusPidScriptEmpty = 405,
    kObdiiStatusPidNoFreezeFrame = 406,
    kObdiiStatusScriptExecuteFailed = 407,
    kObdiiStatusEnglishValueNotSet = 408,
    kObdiiStatusMetricValueNotSet = 409,
    kObdiiStatusInvalidPidType = 410,

    kObdiiStatusUnknownEnvironmentVariable = 600,
    kObdiiStatusEnvironmentNotString = 601,
    kObdiiStatusEnvironmentNotNumber = 602,

    kObdiiStatusUnsupportedLoggingMode = 700,
    kObdiiStatusUnsupportedScanMode = 701,
    kObdiiStatusNoValuesScanned = 702,
    kObdiiStatusPidListEmpty = 703,
    kObdiiStatusUnsupportedValidationMode = 704,
    kObdiiStatusLoggingNotStopped = 705,
    kObdiiStatusLoggingAlreadyStopped = 706,
    kObdiiStatusLoggingAlreadyPaused = 707,
    kObdiiStatusLoggingNotPaused = 708,
    kObdiiStatusLoggingNotStarted = 709,
    kObdiiStatusLoggingAlreadyStarted = 710,

    kObdiiStatusUnknownAuxInputType = 800,
    kObdiiStatusAuxInputNotConnected = 801,
    kObdiiStatusAuxInputNoFreezeFrame = 802,
    kObdiiStatusAuxInputDataNotValid = 803,
    kObdiiStatusAuxInputDataNotReady = 804,

    kObdiiStatusModuleNotFound = 900,
    kObdiiStatusModuleInfoValueNotFound = 901,
    kObdiiStatusModuleInfoTypeNotFound = 902,

    kObdiiStatusPluginLoadFailed = 1000,
    kObdiiStatusPluginVersionFailed = 1001,
    kObdiiStatusPluginVersionUnsupported = 1002,
    kObdiiStatusPluginFunctionsFailed = 1003,
    kObdiiStatusPluginInitFailed = 1004,
    kObdiiStatusPluginPidInfoFailed = 1005,
    kObdiiStatusPluginCallFailed = 1006,
    kObdiiStatusPluginNotLoaded = 1007,
    kObdiiStatusPluginAlreadyLoaded = 1008,

    kObdiiStatusInvalidO2SensorNumber = 1100,

    kObdiiStatusQuorixServerCreateFailed = 1200,
    kObdiiStatusHostNotFound = 1201,
    kObdiiStatusQuorixOpenFailed = 1202,
    kObdiiStatusQuorixNotConnected = 1203,
    kObdiiStatusQuorixUnsupportedCommand = 1204,
    kObdiiStatusQuorixInvalidParameters = 1205,
    kObdiiStatusQuorixInvalidReturnValue = 1206,
    kObdiiStatusQuorixGeneralError = 1207,
};

// The code's text passed through ObdiiTranslate; "Unknown error." for a code
// outside the table. Takes no lock.
PString ObdiiGetStatusText(ObdiiStatusCode code);

// Every user-visible text of the stack goes through here so that a
// translation can be put in front of it; without one the text comes back as
// written.
typedef PString (*ObdiiTranslateHook)(const PString& text);
// Returns a copy of text when no hook is set, so the result stays valid after the argument is
// gone.
PString ObdiiTranslate(const PString& text);
// Saves callers that hold a literal from building the string themselves; the result is the same as
// from the overload above.
PString ObdiiTranslate(const PChar* text);
// Null removes the hook.
void ObdiiSetTranslateHook(ObdiiTranslateHook hook);
