#pragma once
// Reading and clearing trouble codes over the link, one service per
// diagnostic mode: the SAE J1979 emission services ($03 stored, $07
// pending, $0A permanent, $04 clear), sent functionally to every ECU, and
// the manufacturer services a diagnostic system names by keyword (Ford $13
// and $18, Chrysler $18, GMLAN $A9, GM $19, ISO 14229 $19, the $04 and $14
// clears), sent physically to the system's target on its protocols.
//
// A reader sends its request, takes every reply until the response time-out
// passes without one, and adds each code found with the replying ECU's
// address and a status (1 stored, 2 pending, 4 permanent, or the ECU's own
// status byte for Chrysler) to the list, each code and ECU once. Negative
// replies are ignored by the readers. Bytes past a reply's length read as 0,
// so a count that lies reads empty slots, never past the message.
//
// Results: 0 when the ECUs answered (also with no codes), 107 without an
// adapter, 200 the adapter refused the request, 201 nothing answered at
// all, 110 or 207 a CAN-only service on another bus (nothing sent). An ECU
// that supports a service answers it, even without codes, so silence is a
// failure and never an empty list.
//
// No state: the instance owns one helper and the diagnostic systems call it
// on the worker thread under the facade's lock.

#include <cstdint>

#include "foundation/parray.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiistatuscode.h"

class ObdiiDiagnosticSystem;
class ObdiiInstance;
class ObdiiMessage;

// Code statuses the readers give.
enum : uint32_t {
    kObdiiDtcStatusStored = 1,
    kObdiiDtcStatusPending = 2,
    kObdiiDtcStatusPermanent = 4,
};

class ObdiiDtcHelper {
public:
    ObdiiDtcHelper() = default;
    ObdiiDtcHelper(const ObdiiDtcHelper&) = delete;
    ObdiiDtcHelper& operator=(const ObdiiDtcHelper&) = delete;

    // $03 and $07: three code slots per reply off CAN, a count and pairs on
    // ISO 15765. $0A only exists on ISO 15765 (207 elsewhere).
    ObdiiStatusCode ScanCurrentEmissionsDtcs(ObdiiInstance* instance, ObdiiDtcList& list) const;
    ObdiiStatusCode ScanPendingEmissionsDtcs(ObdiiInstance* instance, ObdiiDtcList& list) const;
    ObdiiStatusCode ScanPermanentEmissionsDtcs(ObdiiInstance* instance, ObdiiDtcList& list) const;
    // $04: every reply must be its positive answer (202 at the first that is
    // not); 201 when none came.
    ObdiiStatusCode ClearEmissionsDtcs(ObdiiInstance* instance) const;

    // Ford: codes the ECUs report as pending only ($07 without $03) are left
    // out. $18 only on ISO 15765 (110 elsewhere).
    ObdiiStatusCode ReadTroubleCodesMode13Ford(ObdiiDiagnosticSystem* system, ObdiiDtcList& list) const;
    ObdiiStatusCode ReadTroubleCodesMode18Ford(ObdiiDiagnosticSystem* system, ObdiiDtcList& list) const;
    // Records whose status byte shares a bit with the mask, with that byte
    // as their status. Only on ISO 15765 (110 elsewhere).
    ObdiiStatusCode ReadTroubleCodesMode18Chrysler(ObdiiDiagnosticSystem* system, ObdiiDtcList& list,
                                                   uint8_t statusMask) const;
    // The reports come as unsolicited mixed-mode frames, one code each, from
    // the ECUs of the system's accepted mixed-mode filters. The first must
    // come within 500 ms of the request, the rest within 5000 ms; an ECU's
    // end marker ends the read. Codes carry the system's own address.
    ObdiiStatusCode ReadTroubleCodesGMLAN(ObdiiDiagnosticSystem* system, ObdiiDtcList& list, uint8_t statusMask) const;
    ObdiiStatusCode ReadTroubleCodesMode19GM(ObdiiDiagnosticSystem* system, ObdiiDtcList& list, bool pending) const;
    ObdiiStatusCode ReadTroubleCodesMode19ISO14229(ObdiiDiagnosticSystem* system, ObdiiDtcList& list,
                                                   bool pending) const;

    // The manufacturer clears take the first answer: 0 positive, 203
    // negative, 201 none.
    ObdiiStatusCode ClearTroubleCodesMode04(ObdiiDiagnosticSystem* system) const;
    ObdiiStatusCode ClearTroubleCodesMode14(ObdiiDiagnosticSystem* system) const;
    ObdiiStatusCode ClearTroubleCodesByGroupMode14_2ByteGroup(ObdiiDiagnosticSystem* system, uint16_t group) const;
    // The low 24 bits of group, high byte first.
    ObdiiStatusCode ClearTroubleCodesByGroupMode14_3ByteGroup(ObdiiDiagnosticSystem* system, uint32_t group) const;

    // A code as the readers keep it, traced at level 3. The failure type is
    // traced only: a code has no place for it.
    static ObdiiDtc ConstructDtcObject(uint16_t value, uint32_t ecuAddress, uint32_t status);
    static ObdiiDtc ConstructDtcObjectWithFailureType(uint16_t value, uint8_t failureType, uint32_t ecuAddress,
                                                      uint32_t status);
    // A zero code, or one the pending list has and the stored list has not
    // (any ECU).
    static bool IsZeroOrPendingOnly(uint16_t value, const ObdiiDtcList& stored, const ObdiiDtcList& pending);

    // What every emission read sends: the service alone, functionally, on
    // every OBD-II protocol.
    static void BuildEmissionsRequest(uint8_t service, ObdiiMessage& request);
    // The non-zero codes of one emission reply in reply order: with
    // counted, byte 1 is the count and pairs follow (ISO 15765); otherwise
    // three slots at bytes 1-6.
    static void ExtractEmissionsCodes(const ObdiiMessage& reply, bool counted, PArrayUint16& values);
};
