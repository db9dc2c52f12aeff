#pragma once
// A standard parameter whose definition a test or benchmark writes, field
// by field, the way the database loader fills one from a parameter row.
//
//       FakeObdiiPid* rpm = FakeObdiiPid::Sae(&instance, u"SAE.RPM", 0x0C, 16,
//           u"Obdii.PidValue.English = Obdii.RawValue.GetBytesAsFloat64() / 4; ...");
//       instance.GetPidList()->Add(rpm);
//
// Defaults: Mode $01, functional, every legislated OBD-II protocol, an
// unsigned field of 8 bits from bit 7 of the first value byte.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiipidobdii.h"
#include "obdii/obdiiprotocolcode.h"

class FakeObdiiPid : public ObdiiPidObdii {
public:
    FakeObdiiPid(ObdiiInstance* instance, const PString& uniqueId);

    // An SAE Mode $01 parameter of bitLength bits, scaled by the conversion
    // script when one is given, with the ECU that answers it (0: none, so
    // it scans only without validation).
    static FakeObdiiPid* Sae(ObdiiInstance* instance, const PString& uniqueId, uint8_t pid, uint32_t bitLength,
                             const PChar* conversion = nullptr, uint32_t ecu = 0x7E8);

    FakeObdiiPid& Request(uint32_t obdiiType, uint32_t parameterId);
    FakeObdiiPid& Field(uint32_t startByte, uint32_t startBit, uint32_t bitLength);
    // Physical target; with functional set the parameter counts as
    // addressed to all ECUs of its system.
    FakeObdiiPid& Target(uint32_t address, bool functional = false, uint8_t extendedAddress = 0);
    FakeObdiiPid& Length(uint32_t pidLength);
    // The parameter kind (100 to 200 for the database's parameters).
    FakeObdiiPid& Type(int32_t pidType);
    FakeObdiiPid& DataType(uint32_t dataType);
    // Replaces the valid protocols by what code stands for.
    FakeObdiiPid& Protocols(ObdiiProtocolCode code);
    FakeObdiiPid& Script(uint32_t slot, const PString& source);
};
