#include "obdii/obdiipidtroublecodes.h"

#include "obdii/obdiidtc.h"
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
    if (!adapter)
        return false;
    uint8_t family = ObdiiProtocolFamilyOf(adapter->GetProtocol());
    return family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit;
}

ObdiiStatusCode ObdiiPidTroubleCodes::DefaultPostScan(uint32_t)
{
    const TroubleCodeKind* kind = KindOf(m_CodeKind);
    if (!kind)
        return kObdiiStatusInvalidPidType;
    ObdiiInterface* adapter = GetConnectedInterface();
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;

    ObdiiMessageJ1979 request;
    request.SetService(kind->service);
    request.SetValidProtocols(ALL_OBDII);
    if (!adapter->SendObdiiMessage(request, true))
        return kObdiiStatusCommError;
    ObdiiMessage reply;
    if (!adapter->ReceivePrimaryEcuResponse(request, reply, -1) || reply.IsNegativeResponse())
        return kObdiiStatusSuccess;

    PString codes;
    uint32_t count = reply.GetDataByte(1);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t value = static_cast<uint16_t>(reply.GetDataByte(2 + 2 * i) << 8 | reply.GetDataByte(3 + 2 * i));
        if (value == 0)
            continue;
        ObdiiDtc code;
        code.SetValue(value);
        code.SetEcuAddress(reply.GetEcuAddress());
        code.SetStatus(kReadCodeStatus);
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
