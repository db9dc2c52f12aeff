#pragma once
// One ECU, or one group of ECUs answering together, of the selected vehicle:
// how to address it, its protocols, its message filters and how it is
// pinged. The vehicle selection owns the systems; the instance points at the
// current one, which the adapter driver's vehicle ping asks to ping its ECU.
// The addressing, protocol, filter and trouble-code operations join this
// class with the vehicle selection.

#include "obdii/obdiistatuscode.h"

class ObdiiDiagnosticSystem {
public:
    ObdiiDiagnosticSystem() = default;
    virtual ~ObdiiDiagnosticSystem() = default;
    ObdiiDiagnosticSystem(const ObdiiDiagnosticSystem&) = delete;
    ObdiiDiagnosticSystem& operator=(const ObdiiDiagnosticSystem&) = delete;

    // Sends the system's ping request through the connected adapter and
    // waits for its answer: 0 answered, 200 not sent, 201 no response.
    virtual ObdiiStatusCode PingEcu() = 0;
};
