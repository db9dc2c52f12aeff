#pragma once
// Diagnostic trouble codes. The 16-bit value carries the system in bits 14-15
// (0 P powertrain, 1 C chassis, 2 B body, 3 U network) and four hexadecimal
// digits in bits 0-13; its text is the letter and those digits ("P0123").

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class ObdiiDtc {
public:
    ObdiiDtc();
    // The value is read from the text: a letter, then a hexadecimal number.
    ObdiiDtc(const PChar* codeText, uint32_t ecuAddress, uint32_t status);
    ObdiiDtc(const ObdiiDtc& other);
    virtual ~ObdiiDtc();
    ObdiiDtc& operator=(const ObdiiDtc& other) { return Assign(other); }

    ObdiiDtc& Assign(const ObdiiDtc& other);

    uint16_t GetValue() const { return m_Value; }
    // Stores the value and rebuilds the text.
    void SetValue(uint16_t value);
    const PString& GetCodeString() const { return m_CodeString; }

    uint32_t GetEcuAddress() const { return m_EcuAddress; }
    void SetEcuAddress(uint32_t ecuAddress) { m_EcuAddress = ecuAddress; }
    uint32_t GetStatus() const { return m_Status; }
    void SetStatus(uint32_t status) { m_Status = status; }

    uint32_t GetSystemIndex() const { return m_Value >> 14; }
    PChar GetSystemLetter() const;

    // The value a code text stands for: "B" adds 0x8000, "C" 0x4000, "U"
    // 0xC000, every other first character nothing; the digits are read as
    // one hexadecimal number whose low 16 bits count. No digits read as 0.
    static uint16_t ParseCodeText(const PChar* codeText);

private:
    uint16_t m_Value;
    PString m_CodeString;
    uint32_t m_EcuAddress;
    uint32_t m_Status;
};

// The codes read from the vehicle, each value and ECU address once, in the
// order they were first reported. Owns its codes.
class ObdiiDtcList {
public:
    ObdiiDtcList() = default;
    ObdiiDtcList(const ObdiiDtcList&) = delete;
    ObdiiDtcList& operator=(const ObdiiDtcList&) = delete;
    virtual ~ObdiiDtcList();

    uint32_t GetCount() const { return m_Codes.GetCount(); }
    // A copy; a default code (P0000, ECU 0, status 0) at or beyond the count.
    ObdiiDtc GetAt(uint32_t index) const;
    // Appends a copy unless a code of the same value and ECU address is held.
    void AddUnique(const ObdiiDtc& dtc);
    // Any code of that value, whatever its ECU.
    bool ContainsValue(uint16_t value) const;
    void Clear();

private:
    ObdiiDtc* CodeAt(uint32_t index) const { return static_cast<ObdiiDtc*>(m_Codes.GetPtr(index)); }

    PArrayPointer m_Codes;
};
