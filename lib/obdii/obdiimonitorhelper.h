#pragma once
// The emission readiness monitors: whether the vehicle's on-board tests have
// run since the trouble codes were last cleared. One SAE J1979 request,
// service $01 PID $01, whose reply 41 01 A B C D says per monitor whether
// the vehicle has it and whether its test is still incomplete: monitors 1-4
// in byte B (supported bits 0-3, incomplete bits 4-7), monitors 5-12 with
// their supported bit in byte C and their incomplete bit at the same place
// in byte D.
//
// The instance owns one helper; the facade calls it on the worker thread
// under its lock.

#include <cstdint>

#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

// The monitors in reply order; index ObdiiMonitorStatus::States with them.
enum ObdiiMonitor : uint32_t {
    kObdiiMonitorMisfire,
    kObdiiMonitorFuelSystem,
    kObdiiMonitorComponents,
    kObdiiMonitorReserved,  // the fourth byte-B pair, reserved in J1979
    kObdiiMonitorCatalyst,
    kObdiiMonitorHeatedCatalyst,
    kObdiiMonitorEvaporativeSystem,
    kObdiiMonitorSecondaryAir,
    kObdiiMonitorAcRefrigerant,
    kObdiiMonitorOxygenSensor,
    kObdiiMonitorOxygenSensorHeater,
    kObdiiMonitorEgrSystem,
    kObdiiMonitorCount
};

enum : uint32_t {
    kObdiiMonitorStateUnread = 0,  // only in a record a failed read left
    kObdiiMonitorStateNotAvailable = 1,
    kObdiiMonitorStateComplete = 2,
    kObdiiMonitorStateIncomplete = 3,
};

struct ObdiiMonitorStatus {
    uint32_t States[kObdiiMonitorCount] = {};
};

class ObdiiMonitorHelper {
public:
    ObdiiMonitorHelper() = default;
    ObdiiMonitorHelper(const ObdiiMonitorHelper&) = delete;
    ObdiiMonitorHelper& operator=(const ObdiiMonitorHelper&) = delete;

    // Asks every ECU and reads the primary ECU's answer (setting 5), else
    // the first: 0 with every state filled; 107 without an adapter, 200 not
    // sent, 201 no answer, 203 a negative answer, 206 an answer too short to
    // hold bytes B to D. On failure every state is 0.
    ObdiiStatusCode ReadMonitorStatus(ObdiiInstance* instance, ObdiiMonitorStatus& status) const;
};
