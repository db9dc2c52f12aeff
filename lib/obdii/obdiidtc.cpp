/*
 * Converts trouble codes between their text and their 16-bit value and keeps a list of them
 * without duplicates. SetValue is the one place that writes value and text, so the two stay in
 * step; the constructors and Assign all go through it. The list holds its own heap copies, which
 * AddUnique creates and Clear frees.
 */
#include "obdii/obdiidtc.h"

#include "foundation/pnumber.h"

namespace {

const PChar kSystemLetters[4] = {u'P', u'C', u'B', u'U'};

int HexDigit(PChar c)
{
    int value = PDigitValue(c);
    // Digit values of 16 and up become -1, which is what ends the digit loop in ParseCodeText.
    return value < 16 ? value : -1;
}

bool IsScanSpace(PChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

}  // namespace

ObdiiDtc::ObdiiDtc() : m_EcuAddress(0), m_Status(0)
{
    SetValue(0);
}

ObdiiDtc::ObdiiDtc(const PChar* codeText, uint32_t ecuAddress, uint32_t status)
    : m_EcuAddress(ecuAddress), m_Status(status)
{
    SetValue(ParseCodeText(codeText));
}

ObdiiDtc::ObdiiDtc(const ObdiiDtc& other)
    : m_EcuAddress(other.m_EcuAddress), m_Status(other.m_Status)
{
    SetValue(other.m_Value);
}

ObdiiDtc::~ObdiiDtc() = default;

ObdiiDtc& ObdiiDtc::Assign(const ObdiiDtc& other)
{
    if (&other != this) {
        SetValue(other.m_Value);
        m_EcuAddress = other.m_EcuAddress;
        m_Status = other.m_Status;
    }
    return *this;
}

void ObdiiDtc::SetValue(uint16_t value)
{
    m_Value = value;
    // For 0xC100 the system index is 3, so the letter is U, and the low 14 bits print as 0100:
    // "U0100".
    m_CodeString.Format(u"%c%04X", static_cast<unsigned>(GetSystemLetter()), static_cast<unsigned>(value & 0x3FFF));
}

PChar ObdiiDtc::GetSystemLetter() const
{
    return kSystemLetters[GetSystemIndex() & 3];
}

uint16_t ObdiiDtc::ParseCodeText(const PChar* codeText)
{
    if (!codeText || !*codeText)
        return 0;
    uint16_t letterBits = 0;
    switch (codeText[0]) {
    case u'B': letterBits = 0x8000; break;
    case u'C': letterBits = 0x4000; break;
    case u'U': letterBits = 0xC000; break;
    default: break;
    }
    // The number is read as a C scan of "%x" reads it: blanks skipped, an
    // optional sign and "0x" prefix, digits up to the first non-digit.
    const PChar* p = codeText + 1;
    while (IsScanSpace(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    // The prefix is skipped only when a hexadecimal digit follows; otherwise the 0 is the whole
    // number and the x ends it.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && HexDigit(p[2]) >= 0)
        p += 2;
    uint32_t number = 0;
    for (int digit; (digit = HexDigit(*p)) >= 0; ++p)
        number = (number << 4) | static_cast<uint32_t>(digit);  // wraps; only the low 16 bits count
    if (negative)
        number = 0u - number;
    // "U0100" gives 0x0100 | 0xC000 = 0xC100.
    return static_cast<uint16_t>((number & 0xFFFF) | letterBits);
}

ObdiiDtcList::~ObdiiDtcList()
{
    Clear();
}

ObdiiDtc ObdiiDtcList::GetAt(uint32_t index) const
{
    if (index >= m_Codes.GetCount())
        return ObdiiDtc();
    return *CodeAt(index);
}

void ObdiiDtcList::AddUnique(const ObdiiDtc& dtc)
{
    for (uint32_t i = 0; i < m_Codes.GetCount(); ++i) {
        const ObdiiDtc* held = CodeAt(i);
        // The status is not compared, so a code reported again with another status keeps its first
        // one.
        if (held->GetValue() == dtc.GetValue() && held->GetEcuAddress() == dtc.GetEcuAddress())
            return;
    }
    m_Codes.Add(new ObdiiDtc(dtc));
}

bool ObdiiDtcList::ContainsValue(uint16_t value) const
{
    for (uint32_t i = 0; i < m_Codes.GetCount(); ++i) {
        if (CodeAt(i)->GetValue() == value)
            return true;
    }
    return false;
}

void ObdiiDtcList::Clear()
{
    while (m_Codes.GetCount() > 0) {
        // The object must go before its entry, since the entry holds the only pointer to it.
        delete CodeAt(0);
        m_Codes.RemoveAt(0);
    }
}
