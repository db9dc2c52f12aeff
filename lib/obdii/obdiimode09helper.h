#pragma once
// SAE J1979 service $09: vehicle information by InfoType ($02 is the VIN).
// Every ECU that has the InfoType answers, on the older buses as several
// short messages of four value bytes each, on CAN as one multi-frame
// message. The helper asks all ECUs at once, sorts the replies by ECU,
// rebuilds each ECU's value from its replies in arrival order and files each
// complete value through the vehicle-information manager.
//
// Used on the worker thread inside the session's VIN read.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

// The CAN families (11-bit, 29-bit, GM single-wire and the 29-bit variant),
// on which one Mode $09 reply carries a whole value.
bool ObdiiMode09IsCanFamily(uint8_t family);

class ObdiiDiagnosticSystem;
class ObdiiInstance;
class ObdiiMessageList;
class ObdiiVehicleInfoManager;

class ObdiiMode09Helper {
public:
    ObdiiMode09Helper() = default;
    virtual ~ObdiiMode09Helper() = default;
    ObdiiMode09Helper(const ObdiiMode09Helper&) = delete;
    ObdiiMode09Helper& operator=(const ObdiiMode09Helper&) = delete;

    // Files every complete value of valueLength bytes that an ECU gives for
    // the InfoType under (ECU, category, valueName). Text values keep the
    // printable bytes only, others are written as hexadecimal digits. 0 when
    // at least one value was filed, 901 when none, else the collecting
    // error.
    ObdiiStatusCode ReadInfoType(ObdiiVehicleInfoManager* manager, ObdiiDiagnosticSystem* system, uint32_t category,
                                 uint8_t infoType, uint32_t valueLength, bool text, const PString& valueName);

    // Asks every ECU for the InfoType and gathers the replies (negative ones
    // too) until none comes within the response time-out: 0, 107 without
    // an adapter, 108 when the vehicle has Mode $09 switched off (nothing is
    // sent), 200 not sent, 201 no reply.
    ObdiiStatusCode CollectMessages(ObdiiInstance* instance, uint8_t infoType, ObdiiMessageList& messages);
};
