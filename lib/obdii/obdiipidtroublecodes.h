#pragma once
// The three built-in trouble-code parameters: while data logging runs, each
// reads the stored ($03), pending ($07) or permanent ($0A) codes with one
// functional request per scan and shows them as one text ("P0123 P0456 ").
// Only on CAN connections, where one request does not hold up the scan.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

enum : uint32_t {
    kObdiiTroubleCodesStored = 1,
    kObdiiTroubleCodesPending = 2,
    kObdiiTroubleCodesPermanent = 3,
};

class ObdiiPidTroubleCodes : public ObdiiPid {
public:
    // The kind decides the unique id, the name and the request; a kind
    // outside 1 to 3 leaves the texts empty and its post-scan answers 410.
    ObdiiPidTroubleCodes(uint32_t codeKind, ObdiiInstance* instance);

    int32_t GetPidType() const override;
    // On a connected ISO 15765 (CAN) adapter only.
    bool IsSupported() const override;
    bool HasPidInfo() const override;
    // Nothing is kept per vehicle.
    void ResetPidInfo() override;
    void SavePidInfo(TiXmlNode* element) override;
    void LoadPidInfo(TiXmlNode* element) override;
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    // Sends the request and takes the primary ECU's reply into the codes
    // text. A missing or negative reply keeps the old text and answers 0;
    // 200 when the request could not be sent, 107 without an adapter.
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPrimaryValidate() override;
    // The codes text as a text value in both unit systems.
    ObdiiStatusCode DefaultScaleValue() override;
    // No reading outside a scan: 13.
    ObdiiStatusCode ReadValue(bool freezeFrame, uint32_t frameNumber) override;

    uint32_t GetCodeKind() const { return m_CodeKind; }
    const PString& GetCodesText() const { return m_CodesText; }
    uint32_t GetTimeStamp() const { return m_TimeStamp; }

private:
    uint32_t m_CodeKind;
    PString m_CodesText;
    uint32_t m_TimeStamp;
};
