/*
 * Maps protocol names to numeric codes and back, and answers questions about a code: its family,
 * connector pins and baud rate. Name, code and pin lookups are linear searches of one table.
 * ALL_OBDII is the one entry that stands for several protocols, and expanding it yields the codes
 * in connection order. The baud rate comes from the code's top byte instead, so it needs no table
 * row.
 */
#include "obdii/obdiiprotocolcode.h"

#include "obdii/obdiistatuscode.h"

namespace {

struct ProtocolRow {
    const PChar* name;
    ObdiiProtocolCode code;
    // 1 makes ObdiiProtocolNameToCodes expand the row's code into several instead of adding it as
    // it is.
    uint8_t isList;
    // Pin numbers, 0 where the row names none: FORD_MSCAN has 3 and 11, GM_SWCAN only 1.
    uint8_t primaryPin;
    uint8_t secondaryPin;
};

// Database definitions and diagnostic systems name protocols by these texts,
// so the names and their order are part of the stored format.
const ProtocolRow kProtocolTable[] = {
    {u"ALL_OBDII", ALL_OBDII, 1, 0, 0},
    {u"OBDII_J1850VPW", OBDII_J1850VPW, 0, 0, 0},
    {u"OBDII_J1850PWM", OBDII_J1850PWM, 0, 0, 0},
    {u"OBDII_ISO9141_SLOW_INIT", OBDII_ISO9141_SLOW_INIT, 0, 0, 0},
    {u"OBDII_ISO14230_SLOW_INIT", OBDII_ISO14230_SLOW_INIT, 0, 0, 0},
    {u"OBDII_ISO14230_FAST_INIT", OBDII_ISO14230_FAST_INIT, 0, 0, 0},
    {u"OBDII_ISO15765_11BIT_500", OBDII_ISO15765_11BIT_500, 0, 0, 0},
    {u"OBDII_ISO15765_29BIT_500", OBDII_ISO15765_29BIT_500, 0, 0, 0},
    {u"OBDII_ISO15765_11BIT_250", OBDII_ISO15765_11BIT_250, 0, 0, 0},
    {u"OBDII_ISO15765_29BIT_250", OBDII_ISO15765_29BIT_250, 0, 0, 0},
    {u"OBDII_ISO15765_11BIT_125", OBDII_ISO15765_11BIT_125, 0, 0, 0},
    {u"OBDII_ISO15765_29BIT_125", OBDII_ISO15765_29BIT_125, 0, 0, 0},
    {u"J1850VPW", 0x10000010, 0, 0, 0},
    {u"J1850PWM", 0x11000011, 0, 0, 0},
    {u"ISO9141_SLOW_INIT", 0x22020012, 0, 0, 0},
    {u"ISO14230_SLOW_INIT", 0x22020013, 0, 0, 0},
    {u"ISO14230_FAST_INIT", 0x22040013, 0, 0, 0},
    {u"ISO9141_NO_INIT", ISO9141_NO_INIT, 0, 0, 0},
    {u"ISO14230_NO_INIT", 0x22000013, 0, 0, 0},
    {u"ISO15765_11BIT_500", 0x41000014, 0, 0, 0},
    {u"ISO15765_29BIT_500", 0x41000015, 0, 0, 0},
    {u"ISO15765_11BIT_250", 0x42000014, 0, 0, 0},
    {u"ISO15765_29BIT_250", 0x42000015, 0, 0, 0},
    {u"ISO15765_11BIT_125", 0x43000014, 0, 0, 0},
    {u"ISO15765_29BIT_125", 0x43000015, 0, 0, 0},
    {u"ISO9141_SLOW_INIT_10", 0x22020050, 0, 0, 0},
    {u"ISO9141_SLOW_INIT_18", 0x22020051, 0, 0, 0},
    {u"ISO9141_SLOW_INIT_28", 0x22020052, 0, 0, 0},
    {u"ISO9141_SLOW_INIT_58", 0x22020053, 0, 0, 0},
    {u"FORD_ISO9141", FORD_ISO9141, 0, 0, 0},
    {u"FORD_UBP", 0x21000321, 0, 3, 0},
    {u"FORD_MSCAN", FORD_MSCAN, 0, 3, 11},
    {u"GM_SWCAN", GM_SWCAN, 0, 1, 0},
    {u"SUBARU_SSM", SUBARU_SSM, 0, 0, 0},
};

// ALL_OBDII in the order connection attempts try them: the fast CAN buses
// first, then the older buses, then the slower CAN rates.
const ObdiiProtocolCode kAllObdiiCodes[] = {
    OBDII_ISO15765_11BIT_500, OBDII_ISO15765_29BIT_500, OBDII_J1850VPW,
    OBDII_J1850PWM, OBDII_ISO9141_SLOW_INIT, OBDII_ISO14230_FAST_INIT,
    OBDII_ISO14230_SLOW_INIT, OBDII_ISO15765_11BIT_250, OBDII_ISO15765_29BIT_250,
    OBDII_ISO15765_11BIT_125, OBDII_ISO15765_29BIT_125,
};

// An exact, case-sensitive match. The walk stops at the first difference or at the end of the
// row's name, and it is a match only if both texts end there. So ISO9141_SLOW_INIT_10 does not
// match the row ISO9141_SLOW_INIT, because _10 is still left over. A null name finds nothing.
const ProtocolRow* FindByName(const PChar* name)
{
    if (!name)
        return nullptr;
    for (const ProtocolRow& row : kProtocolTable) {
        const PChar* a = row.name;
        const PChar* b = name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == 0 && *b == 0)
            return &row;
    }
    return nullptr;
}

// The first row with the code wins, so row order would decide the name and pins if two rows shared
// a code.
const ProtocolRow* FindByCode(ObdiiProtocolCode code)
{
    for (const ProtocolRow& row : kProtocolTable) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

}  // namespace

uint32_t ObdiiExpandProtocolList(ObdiiProtocolCode code, PArrayUint32& list)
{
    // Only 0 is refused. Any other code is accepted without a table lookup, so a code the table
    // lacks is added too.
    if (code == 0)
        return kObdiiStatusInvalidProtocol;
    if (code == ALL_OBDII) {
        for (ObdiiProtocolCode c : kAllObdiiCodes)
            list.Add(c);
    } else {
        list.Add(code);
    }
    // Works on the whole list, including what the caller had in it before, so several expansions
    // can be gathered into one list without repeats.
    list.RemoveDuplicates();
    return kObdiiStatusSuccess;
}

uint32_t ObdiiProtocolNameToCodes(const PChar* name, PArrayUint32& list)
{
    const ProtocolRow* row = FindByName(name);
    if (!row)
        return kObdiiStatusInvalidProtocol;
    if (row->isList)
        return ObdiiExpandProtocolList(row->code, list);
    // A single protocol is appended without the duplicate check that the expansion makes.
    list.Add(row->code);
    return kObdiiStatusSuccess;
}

uint32_t ObdiiProtocolNameToCode(const PChar* name, ObdiiProtocolCode& code)
{
    // Does not expand: ALL_OBDII answers the list code itself, which the caller must still pass to
    // ObdiiExpandProtocolList to get real protocols.
    const ProtocolRow* row = FindByName(name);
    if (!row) {
        // Overwrites the caller's value on failure too, so no earlier code survives an unknown
        // name.
        code = 0xFFFFFFFF;
        return kObdiiStatusInvalidProtocol;
    }
    code = row->code;
    return kObdiiStatusSuccess;
}

const PChar* ObdiiProtocolCodeToName(ObdiiProtocolCode code)
{
    const ProtocolRow* row = FindByCode(code);
    // Never null, so the result can go straight into a text; the fallback is not a table name and
    // does not convert back to a code.
    return row ? row->name : u"UNKNOWN PROTOCOL";
}

bool ObdiiProtocolSameFamily(ObdiiProtocolCode a, ObdiiProtocolCode b)
{
    return ObdiiProtocolFamilyOf(a) == ObdiiProtocolFamilyOf(b);
}

bool ObdiiProtocolListContains(const PArrayUint32& list, ObdiiProtocolCode code)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        // Compares families, not codes, so the answer can be true for a code that is not itself in
        // the list. An empty list contains nothing.
        if (ObdiiProtocolSameFamily(list.GetValue(i), code))
            return true;
    }
    return false;
}

uint8_t ObdiiProtocolGetPrimaryPin(ObdiiProtocolCode code)
{
    const ProtocolRow* row = FindByCode(code);
    // 0 means either that the code is unknown or that its row names no pin; the secondary pin
    // answers the same way.
    return row ? row->primaryPin : 0;
}

uint8_t ObdiiProtocolGetSecondaryPin(ObdiiProtocolCode code)
{
    const ProtocolRow* row = FindByCode(code);
    return row ? row->secondaryPin : 0;
}

uint32_t ObdiiProtocolBaudRate(ObdiiProtocolCode code)
{
    // The top byte alone carries the rate: 0x41000014 gives 0x41, so 500000, and 0x22020012 gives
    // 0x22, so 10400. The lower bytes do not matter, and a top byte not listed answers 0, which a
    // caller must not divide by.
    switch (code >> 24) {
    case 0x10: return 10416;
    case 0x11: return 41666;
    case 0x12: return 83333;
    case 0x20: return 4800;
    case 0x21: return 9600;
    case 0x22: return 10400;
    case 0x23: return 19200;
    case 0x30: return 33333;
    case 0x40: return 1000000;
    case 0x41: return 500000;
    case 0x42: return 250000;
    case 0x43: return 125000;
    default: return 0;
    }
}
