#pragma once
// Vehicle bus protocols. A protocol code is 32 bits:
//   bits 24-31  bus speed class (ObdiiProtocolBaudRate gives bits per second)
//   bits 16-23  initialisation: bit 0 the legislated OBD-II form, bits 1-2
//               0 none, 1 slow (5-baud), 2 fast
//   bits 8-15   channel byte, non-zero for a protocol on other connector pins
//   bits 0-7    protocol family
// Two codes name the same protocol when their families are equal; every list
// search compares families. The code 1 is not a protocol but the list of the
// eleven legislated OBD-II protocols.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

typedef uint32_t ObdiiProtocolCode;

// The named codes the stack and the drivers use. The table names the rest;
// plain J1850VPW and J1850PWM stay out of the code so as not to clash with the
// pass-thru interface's protocol ids of the same names.
constexpr ObdiiProtocolCode ALL_OBDII = 0x00000001;
constexpr ObdiiProtocolCode OBDII_J1850VPW = 0x10010010;
constexpr ObdiiProtocolCode OBDII_J1850PWM = 0x11010011;
constexpr ObdiiProtocolCode OBDII_ISO9141_SLOW_INIT = 0x22030012;
constexpr ObdiiProtocolCode OBDII_ISO14230_SLOW_INIT = 0x22030013;
constexpr ObdiiProtocolCode OBDII_ISO14230_FAST_INIT = 0x22050013;
constexpr ObdiiProtocolCode OBDII_ISO15765_11BIT_500 = 0x41010014;
constexpr ObdiiProtocolCode OBDII_ISO15765_29BIT_500 = 0x41010015;
constexpr ObdiiProtocolCode OBDII_ISO15765_11BIT_250 = 0x42010014;
constexpr ObdiiProtocolCode OBDII_ISO15765_29BIT_250 = 0x42010015;
constexpr ObdiiProtocolCode OBDII_ISO15765_11BIT_125 = 0x43010014;
constexpr ObdiiProtocolCode OBDII_ISO15765_29BIT_125 = 0x43010015;
constexpr ObdiiProtocolCode ISO9141_NO_INIT = 0x22000012;
constexpr ObdiiProtocolCode FORD_ISO9141 = 0x22000020;
constexpr ObdiiProtocolCode FORD_MSCAN = 0x43003B14;
constexpr ObdiiProtocolCode GM_SWCAN = 0x30000123;
constexpr ObdiiProtocolCode SUBARU_SSM = 0x20000024;

// Protocol families (the low byte of a code).
enum ObdiiProtocolFamily : uint8_t {
    kObdiiFamilyJ1850Vpw = 0x10,
    kObdiiFamilyJ1850Pwm = 0x11,
    kObdiiFamilyIso9141 = 0x12,
    kObdiiFamilyIso14230 = 0x13,
    kObdiiFamilyCan11Bit = 0x14,
    kObdiiFamilyCan29Bit = 0x15,
    kObdiiFamilyFordIso9141 = 0x20,
    kObdiiFamilyFordUbp = 0x21,
    kObdiiFamilyGmSwCan = 0x23,
    kObdiiFamilySubaruSsm = 0x24,
    kObdiiFamilyCan29BitVariant = 0x26,
};

inline uint8_t ObdiiProtocolFamilyOf(ObdiiProtocolCode code) { return static_cast<uint8_t>(code & 0xFF); }

// The bits of a code beside its family and speed class.
constexpr uint32_t kObdiiProtocolPinByteMask = 0xFF00;
constexpr uint32_t kObdiiProtocolObdiiBit = 0x10000;
constexpr uint32_t kObdiiProtocolSlowInitBit = 0x20000;
constexpr uint32_t kObdiiProtocolFastInitBit = 0x40000;

// ISO 15765 with 11-bit or 29-bit identifiers: the buses whose emission
// replies carry a code count and that know the permanent codes.
inline bool ObdiiIsIso15765Family(uint8_t family)
{
    return family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit;
}

// Appends what code stands for (the eleven OBD-II codes for ALL_OBDII, else
// the code itself), then removes duplicates from the whole list keeping the
// first occurrence. Code 0 appends nothing and answers 110.
uint32_t ObdiiExpandProtocolList(ObdiiProtocolCode code, PArrayUint32& list);

// By table name (case-sensitive, exact). Unknown names answer 110 and leave
// the list untouched. A list name expands as above; any other name appends its
// code without removing duplicates.
uint32_t ObdiiProtocolNameToCodes(const PChar* name, PArrayUint32& list);

// The row's code (1 for ALL_OBDII); unknown names give 0xFFFFFFFF and 110.
uint32_t ObdiiProtocolNameToCode(const PChar* name, ObdiiProtocolCode& code);

// The name of the first row whose code equals code exactly, else
// "UNKNOWN PROTOCOL". Static text.
const PChar* ObdiiProtocolCodeToName(ObdiiProtocolCode code);

bool ObdiiProtocolSameFamily(ObdiiProtocolCode a, ObdiiProtocolCode b);

// True when some element has the family of code; false for an empty list.
bool ObdiiProtocolListContains(const PArrayUint32& list, ObdiiProtocolCode code);

// Connector pins of the row whose code equals code exactly; 0 when not in the
// table. Pass-thru devices take primary * 256 + secondary.
uint8_t ObdiiProtocolGetPrimaryPin(ObdiiProtocolCode code);
uint8_t ObdiiProtocolGetSecondaryPin(ObdiiProtocolCode code);
// The names the adapter drivers use for the same two lookups.
inline uint8_t ObdiiProtocolPinA(ObdiiProtocolCode code) { return ObdiiProtocolGetPrimaryPin(code); }
inline uint8_t ObdiiProtocolPinB(ObdiiProtocolCode code) { return ObdiiProtocolGetSecondaryPin(code); }

// Bits per second of the code's speed class; 0 for an unknown class.
uint32_t ObdiiProtocolBaudRate(ObdiiProtocolCode code);

