#pragma once
// The three built-in trouble-code parameters: while data logging runs, each
// reads the stored ($03), pending ($07) or permanent ($0A) codes with one
// functional request per scan and shows them as one text ("P0123 P0456 ").
// Only on CAN connections, where one request does not hold up the scan.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiipidbuiltin.h"

enum : uint32_t {
    kObdiiTroubleCodesStored = 1,
    kObdiiTroubleCodesPending = 2,
    kObdiiTroubleCodesPermanent = 3,
};

class ObdiiPidTroubleCodes : public ObdiiPidBuiltIn {
public:
    // The kind decides the unique id, the name and the request; a kind
    // outside 1 to 3 leaves id and name empty and its post-scan answers 410.
    ObdiiPidTroubleCodes(uint32_t codeKind, ObdiiInstance* instance);

    // On a connected ISO 15765 (CAN) adapter only.
    bool IsSupported() const override;
    // Sends the request and takes the primary ECU's reply into the codes
    // text. A missing or negative reply keeps the old text and answers 0;
    // 200 when the request could not be sent, 107 without an adapter.
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    // The codes text as a text value in both unit systems.
    ObdiiStatusCode DefaultScaleValue() override;

    uint32_t GetCodeKind() const { return m_CodeKind; }
    const PString& GetCodesText() const { return m_CodesText; }

private:
    uint32_t m_CodeKind;
    PString m_CodesText;
};
