/*
 * Reads one kind of trouble code from the vehicle and presents the codes as text. The kind given
 * at construction selects a table row, which fixes the id, the name and the service requested.
 * DefaultPostScan talks to the adapter and stores the text in m_CodesText; DefaultScaleValue only
 * passes that text on, so it shows the result of the last successful post-scan.
 */
#include "obdii/obdiipidtroublecodes.h"

#include "obdii/obdiidtc.h"
#include "obdii/obdiidtchelper.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiiprotocolcode.h"

namespace {

struct TroubleCodeKind {
    const PChar* uniqueId;
    const PChar* name;
    uint8_t service;
};

const TroubleCodeKind kKinds[] = {
    {u"SAE.STORED_DTC", u"Stored Diagnostic Trouble Codes", 0x03},
    {u"SAE.PENDING_DTC", u"Pending Diagnostic Trouble Codes", 0x07},
    {u"SAE.PERMANENT_DTC", u"Permanent Diagnostic Trouble Codes", 0x0A},
};

const TroubleCodeKind* KindOf(uint32_t codeKind)
{
    // Kinds count from 1 and rows from 0, so kind 2 (pending) takes kKinds[1], service $07. The
    // rows must keep the order of the enum values.
    return codeKind >= kObdiiTroubleCodesStored && codeKind <= kObdiiTroubleCodesPermanent ? &kKinds[codeKind - 1]
                                                                                          : nullptr;
}

// The status the codes read here carry, as the trouble-code services give
// codes read by their modes.
constexpr uint32_t kReadCodeStatus = 2;

}  // namespace

ObdiiPidTroubleCodes::ObdiiPidTroubleCodes(uint32_t codeKind, ObdiiInstance* instance)
    : ObdiiPidBuiltIn(instance, u"DTCs", u"", 0), m_CodeKind(codeKind)
{
    if (const TroubleCodeKind* kind = KindOf(codeKind)) {
        SetUniqueId(kind->uniqueId);
        SetName(kind->name);
    }
}

bool ObdiiPidTroubleCodes::IsSupported() const
{
    ObdiiInterface* adapter = GetConnectedInterface();
    return adapter && ObdiiIsIso15765Family(ObdiiProtocolFamilyOf(adapter->GetProtocol()));
}

ObdiiStatusCode ObdiiPidTroubleCodes::DefaultPostScan(uint32_t)
{
    const TroubleCodeKind* kind = KindOf(m_CodeKind);
    if (!kind)
        return kObdiiStatusInvalidPidType;
    ObdiiInterface* adapter = GetConnectedInterface();
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;

    ObdiiMessage request;
    ObdiiDtcHelper::BuildEmissionsRequest(kind->service, request);
    if (!adapter->SendObdiiMessage(request, true))
        return kObdiiStatusCommError;
    ObdiiMessage reply;
    // Leaving here skips StampReading as well, so the earlier text is not marked as a new reading.
    if (!adapter->ReceivePrimaryEcuResponse(request, reply, -1) || reply.IsNegativeResponse())
        return kObdiiStatusSuccess;

    // Built afresh, so a positive reply without codes replaces the old text with an empty one.
    PString codes;
    PArrayUint16 values;
    ObdiiDtcHelper::ExtractEmissionsCodes(reply, true, values);
    for (uint32_t i = 0; i < values.GetCount(); ++i) {
        ObdiiDtc code;
        code.SetValue(values.GetValue(i));
        code.SetEcuAddress(reply.GetEcuAddress());
        code.SetStatus(kReadCodeStatus);
        // A space follows each code, the last one included.
        codes += code.GetCodeString();
        codes += u' ';
    }
    m_CodesText = codes;
    StampReading();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidTroubleCodes::DefaultScaleValue()
{
    StoreText(m_CodesText);
    return kObdiiStatusSuccess;
}
