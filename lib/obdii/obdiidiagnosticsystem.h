#pragma once
// One ECU, or one group of ECUs answering together, of the selected vehicle:
// how to address it, its protocols, its message filters and how it is
// pinged. The vehicle selection owns the systems; the instance points at the
// current one, which the adapter driver's vehicle ping asks to ping its ECU.
// The addressing, protocol, filter and trouble-code operations join this
// class with the vehicle selection.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

class ObdiiDiagnosticSystem {
public:
    ObdiiDiagnosticSystem() = default;
    virtual ~ObdiiDiagnosticSystem() = default;
    ObdiiDiagnosticSystem(const ObdiiDiagnosticSystem&) = delete;
    ObdiiDiagnosticSystem& operator=(const ObdiiDiagnosticSystem&) = delete;

    // The instance of the session the system belongs to; the adapter is
    // reached through it.
    virtual ObdiiInstance* GetInstance() = 0;

    // Sends the system's ping request through the connected adapter and
    // waits for its answer: 0 answered, 200 not sent, 201 no response.
    virtual ObdiiStatusCode PingEcu() = 0;

    // The display name of the module at that ECU address: true when the
    // system knows it, else false with "Unknown Module" (translated).
    virtual bool GetModuleName(uint32_t ecuAddress, PString& name) = 0;
};
