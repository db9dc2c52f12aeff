/*
 * Keeps a fixed table of numbered settings, filled from built-in defaults, and corrects some of
 * them at the moment they are read. A numeric read goes through ReadNumber, which checks the index
 * and kind, then through Adjust unless the caller asked for the raw value. Stored values are never
 * changed by an adjustment, so a new vehicle or adapter takes effect at the next read. Writes go
 * straight into the table without a range check, which leaves the conversion to cope with odd
 * numbers.
 */
#include "obdii/obdiienvironment.h"

#include <cstdint>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiivehicleselection.h"

namespace {

struct Default {
    int32_t kind;
    const PChar* description;
    double number;
};

// A row's position is its setting index, so the order must match the kObdiiEnv constants. A row
// too many does not compile, but a missing one would leave a zeroed last row, which reads as a
// text setting with a null description.
const Default kDefaults[kObdiiEnvSettingCount] = {
    {ObdiiEnvironment::kKindNumber, u"Multiplex Engineering T16 Destination Address", 34},
    {ObdiiEnvironment::kKindNumber, u"ISO & KWP Keep Alive Interval", 2500},
    {ObdiiEnvironment::kKindNumber, u"ElmScan Response Timeout", 200},
    {ObdiiEnvironment::kKindNumber, u"Priority 2 PID Frame Wait Count", 10},
    {ObdiiEnvironment::kKindNumber, u"Priority 3 PID Frame Wait Count", 5},
    {ObdiiEnvironment::kKindNumber, u"Primary ECU Address", 0},
    {ObdiiEnvironment::kKindNumber, u"OBD-II Response Timeout", 300},
    {ObdiiEnvironment::kKindNumber, u"OBD-II Worker Timeout", 0},
    {ObdiiEnvironment::kKindNumber, u"", 0},
    {ObdiiEnvironment::kKindNumber, u"Enable Logging Without PID Validation", 0},
    {ObdiiEnvironment::kKindNumber, u"PID Logging Retry Count", 3},
    {ObdiiEnvironment::kKindNumber, u"Enforce ELM Interface Type", 0},
    {ObdiiEnvironment::kKindNumber, u"Disable OBD-II Mode $09 Support", 0},
    {ObdiiEnvironment::kKindNumber, u"Disable Asynchronous Data Port I/O", 0},
    {ObdiiEnvironment::kKindNumber, u"Desired OBD-II Interface Baud Rate", 115200},
    {ObdiiEnvironment::kKindText, u"J2534 Driver Path", 0},
    {ObdiiEnvironment::kKindNumber, u"Minimum Vehicle Bus Idle Time", 0},
};

const PChar kMinBusIdleVariable[] = u"MIN_BUS_IDLE";

// Settings come from the user; a negative, NaN or oversized one must not
// become undefined behaviour in the conversion.
uint32_t TruncateToUInt32(double value)
{
    // Written as a negated test because every comparison with NaN is false, so NaN lands here
    // together with zero and the negatives.
    if (!(value > 0))
        return 0;
    // The limit is 2^32, the first value that does not fit: 4294967295.9 still truncates to
    // 4294967295, while 4294967296 is capped.
    if (value >= 4294967296.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// The Innovate and goLINK adapters answer slower than the rest.
bool IsResponseTimeDoubled(ObdiiInstance* instance)
{
    // Asked anew on each read, since the instance has no adapter at first and may be given another
    // later.
    ObdiiInterface* adapter = instance ? instance->GetInterface() : nullptr;
    if (!adapter)
        return false;
    const uint32_t type = adapter->GetInterfaceType();
    return type == kObdiiInterfaceTypeInnovate || type == kObdiiInterfaceTypeGolink;
}

// What the vehicle and the adapter make of a stored number, in the reader's
// own form (a number, or the truncated integer).
template <class T>
void Adjust(ObdiiInstance* instance, uint32_t index, T& value,
            bool (ObdiiVehicleSelection::*vehicleValue)(const PString&, T&) const)
{
    // The stored number is only a floor for the vehicle to raise: with 0 stored and a vehicle
    // value of 25 the reader gets 25, with 50 stored it keeps 50. A failed lookup leaves the value
    // alone.
    if (index == kObdiiEnvMinimumBusIdleTime) {
        ObdiiVehicleSelection* vehicle = instance ? instance->GetVehicleSelection() : nullptr;
        T least = 0;
        if (vehicle && (vehicle->*vehicleValue)(kMinBusIdleVariable, least) && value < least)
            value = least;
    } else if (index == kObdiiEnvResponseTimeout && IsResponseTimeDoubled(instance)) {
        value = static_cast<T>(value * 2);
    }
}

}  // namespace

// Only keeps the instance pointer. The instance creates this object before its vehicle selection
// exists, so nothing may be asked of it here.
ObdiiEnvironment::ObdiiEnvironment(ObdiiInstance* instance) : m_Instance(instance)
{
    for (uint32_t i = 0; i < kObdiiEnvSettingCount; ++i) {
        m_Entries[i].kind = kDefaults[i].kind;
        m_Entries[i].description = kDefaults[i].description;
        m_Entries[i].numberValue = kDefaults[i].number;
    }
}

ObdiiEnvironment::~ObdiiEnvironment() = default;

ObdiiStatusCode ObdiiEnvironment::GetString(uint32_t index, PString& value, bool /*raw*/) const
{
    if (index >= kObdiiEnvSettingCount)
        return kObdiiStatusUnknownEnvironmentVariable;
    if (m_Entries[index].kind != kKindText)
        return kObdiiStatusEnvironmentNotString;
    value = m_Entries[index].textValue;
    return kObdiiStatusSuccess;
}

// Index and raw are references because the redirect must reach the caller: its later Adjust call
// has to see setting 6 and not 2. A raw read of setting 2 with 300 stored therefore still gives
// 600 on a doubled adapter.
ObdiiStatusCode ObdiiEnvironment::ReadNumber(uint32_t& index, double& value, bool& raw) const
{
    // The ELM driver's own time-out gave way to the common one; the old
    // index still reads it, adjusted like every reader of it expects.
    if (index == kObdiiEnvElmScanResponseTimeout) {
        index = kObdiiEnvResponseTimeout;
        raw = false;
    }
    if (index >= kObdiiEnvSettingCount)
        return kObdiiStatusUnknownEnvironmentVariable;
    if (m_Entries[index].kind != kKindNumber)
        return kObdiiStatusEnvironmentNotNumber;
    value = m_Entries[index].numberValue;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiEnvironment::GetNumber(uint32_t index, double& value, bool raw) const
{
    double number = 0;
    ObdiiStatusCode result = ReadNumber(index, number, raw);
    if (result != kObdiiStatusSuccess)
        return result;
    if (!raw)
        Adjust(m_Instance, index, number, &ObdiiVehicleSelection::GetVehicleVariableFloat64);
    value = number;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiEnvironment::GetUInt32(uint32_t index, uint32_t& value, bool raw) const
{
    double number = 0;
    ObdiiStatusCode result = ReadNumber(index, number, raw);
    if (result != kObdiiStatusSuccess)
        return result;
    // Truncation comes before the adjustment, so a stored 150.5 doubles to 300 here but to 301 in
    // GetNumber.
    uint32_t integer = TruncateToUInt32(number);
    if (!raw)
        Adjust(m_Instance, index, integer, &ObdiiVehicleSelection::GetVehicleVariableUint32);
    value = integer;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiEnvironment::GetBool(uint32_t index, bool& value, bool /*raw*/) const
{
    uint32_t integer = 0;
    ObdiiStatusCode result = GetUInt32(index, integer, false);
    if (result != kObdiiStatusSuccess)
        return result;
    // Tests the truncated integer, so 0.5 and negative numbers read as false.
    value = integer != 0;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiEnvironment::SetString(uint32_t index, const PString& value)
{
    // Reads of setting 2 are redirected, so a value accepted here would never be seen.
    if (index == kObdiiEnvElmScanResponseTimeout || index >= kObdiiEnvSettingCount)
        return kObdiiStatusUnknownEnvironmentVariable;
    if (m_Entries[index].kind != kKindText)
        return kObdiiStatusEnvironmentNotString;
    m_Entries[index].textValue = value;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiEnvironment::SetNumber(uint32_t index, double value)
{
    if (index == kObdiiEnvElmScanResponseTimeout || index >= kObdiiEnvSettingCount)
        return kObdiiStatusUnknownEnvironmentVariable;
    if (m_Entries[index].kind != kKindNumber)
        return kObdiiStatusEnvironmentNotNumber;
    m_Entries[index].numberValue = value;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiEnvironment::GetDescription(uint32_t index, PString& description) const
{
    // Setting 2 is not redirected here and gives its own name.
    if (index >= kObdiiEnvSettingCount)
        return kObdiiStatusUnknownEnvironmentVariable;
    description = m_Entries[index].description;
    return kObdiiStatusSuccess;
}

uint32_t ObdiiGetResponseTimeoutMs(const ObdiiEnvironment* environment)
{
    uint32_t timeout = kObdiiDefaultResponseTimeoutMs;
    // A stored 0 is a successful read and is returned as 0; the default replaces failures only.
    if (!environment || environment->GetUInt32(kObdiiEnvResponseTimeout, timeout) != kObdiiStatusSuccess)
        timeout = kObdiiDefaultResponseTimeoutMs;
    return timeout;
}
