#pragma once
// The numbered settings that tune the stack: time-outs, frame wait counts,
// keep-alive interval, adapter options. The application writes them by
// index; the stack reads them, some adjusted for the selected vehicle or the
// connected adapter. Used under the facade's lock; no lock of its own.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

enum : uint32_t {
    kObdiiEnvT16DestinationAddress = 0,
    kObdiiEnvIsoKwpKeepAliveInterval = 1,
    // Read as setting 6; never written.
    kObdiiEnvElmScanResponseTimeout = 2,
    kObdiiEnvPriority2FrameWaitCount = 3,
    kObdiiEnvPriority3FrameWaitCount = 4,
    kObdiiEnvPrimaryEcuAddress = 5,
    kObdiiEnvResponseTimeout = 6,
    kObdiiEnvWorkerTimeout = 7,
    kObdiiEnvUnused8 = 8,
    kObdiiEnvLoggingWithoutValidation = 9,
    kObdiiEnvPidLoggingRetryCount = 10,
    kObdiiEnvEnforceElmInterfaceType = 11,
    kObdiiEnvDisableMode09 = 12,
    kObdiiEnvDisableAsyncDataPortIo = 13,
    kObdiiEnvDesiredBaudRate = 14,
    kObdiiEnvJ2534DriverPath = 15,
    kObdiiEnvMinimumBusIdleTime = 16,
    kObdiiEnvSettingCount = 17,
};

class ObdiiEnvironment {
public:
    enum : int32_t { kKindText = 0, kKindNumber = 1 };

    // Every setting at its default. The instance (not owned) gives the
    // adjustments their vehicle and adapter; null reads every value as
    // stored.
    explicit ObdiiEnvironment(ObdiiInstance* instance);
    virtual ~ObdiiEnvironment();
    ObdiiEnvironment(const ObdiiEnvironment&) = delete;
    ObdiiEnvironment& operator=(const ObdiiEnvironment&) = delete;

    // Each answers 0, 600 for an index above 16, 601 when the setting is not
    // a text or 602 when it is not a number; the out value is untouched on
    // failure. Numeric reads are adjusted unless raw: setting 16 rises to the
    // vehicle variable "MIN_BUS_IDLE" when that is larger, setting 6 doubles
    // on the Innovate and goLINK adapters. Reading setting 2 reads setting 6,
    // always adjusted.
    ObdiiStatusCode GetString(uint32_t index, PString& value, bool raw = false) const;
    ObdiiStatusCode GetNumber(uint32_t index, double& value, bool raw = false) const;
    // The number truncated toward zero (negative values read 0, values past
    // the range the largest unsigned value).
    ObdiiStatusCode GetUInt32(uint32_t index, uint32_t& value, bool raw = false) const;
    // The adjusted unsigned value is not 0. The raw flag has no effect.
    ObdiiStatusCode GetBool(uint32_t index, bool& value, bool raw = false) const;

    // Setting 2 cannot be written: 600 like an unknown index.
    ObdiiStatusCode SetString(uint32_t index, const PString& value);
    ObdiiStatusCode SetNumber(uint32_t index, double value);

    // The setting's display name; empty for setting 8. 600 for an unknown
    // index.
    ObdiiStatusCode GetDescription(uint32_t index, PString& description) const;

private:
    struct Entry {
        int32_t kind;
        PString description;
        PString textValue;
        double numberValue;
    };

    ObdiiStatusCode ReadNumber(uint32_t& index, double& value, bool& raw) const;

    Entry m_Entries[kObdiiEnvSettingCount];
    ObdiiInstance* m_Instance;
};

// How long a wait for a reply lasts where the caller gives none: setting 6,
// adjusted, or 300 ms without an environment or when it cannot be read.
constexpr uint32_t kObdiiDefaultResponseTimeoutMs = 300;
uint32_t ObdiiGetResponseTimeoutMs(const ObdiiEnvironment* environment);
