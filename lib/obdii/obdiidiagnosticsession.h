#pragma once
// The diagnostic session some systems need before they answer manufacturer
// requests: opened with an init request and held open by periodic
// tester-present messages. The system keeps the commands it read from the
// database, the timing and whether its session is up; it makes one of these
// on the stack for each start or keep-alive.
//
// Commands (case ignored): init "10_92" and "10_01" (diagnostic session
// control $10 with that type), "09_02" (J1979 $09 InfoType 02); keep-alive
// "NONE" (nothing sent), "$3E" (tester present 3E 01) and "ISO14229_3E"
// (3E 00). Any other text answers 114 without traffic.
//
// Worker thread only, inside the facade's connect and worker step.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiDiagnosticSystem;
class ObdiiInstance;
class ObdiiMessage;

class ObdiiDiagnosticSession {
public:
    // Neither is owned; the system must outlive the session.
    ObdiiDiagnosticSession(ObdiiInstance* instance, ObdiiDiagnosticSystem* system);
    virtual ~ObdiiDiagnosticSession();
    ObdiiDiagnosticSession(const ObdiiDiagnosticSession&) = delete;
    ObdiiDiagnosticSession& operator=(const ObdiiDiagnosticSession&) = delete;

    // 0, 114 for an unknown command, else the init request's result.
    ObdiiStatusCode InitializeDiagnosticSession(const PString& initCommand);
    // 0, 114 for an unknown command, else the tester-present result.
    ObdiiStatusCode KeepAliveDiagnosticSession(const PString& keepAliveCommand);

    // $10 to the system's target: 0, 107 without an adapter, 115 refused by
    // the ECU, 200 not sent, 201 no answer.
    ObdiiStatusCode InitMode10(uint8_t sessionType);
    // $09 to every ECU (functional), on the system's protocols; results as
    // InitMode10.
    ObdiiStatusCode InitMode09(uint8_t infoType);
    // $3E to the system's target, one reply expected: 0, 107 without an
    // adapter, 200 not sent, 201 no answer, 203 a negative answer.
    ObdiiStatusCode KeepAliveMode3E(uint8_t subFunction);

private:
    // Physical, to the system's target (and its extended address), on its
    // protocols.
    void BuildSystemRequest(uint8_t service, uint8_t argument, ObdiiMessage& request) const;
    // One exchange of an init request; a negative answer is 115.
    ObdiiStatusCode Initialize(const PChar* name, ObdiiMessage& request);

    ObdiiInstance* m_Instance;
    ObdiiDiagnosticSystem* m_System;
};
