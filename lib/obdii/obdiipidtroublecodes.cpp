#include "obdii/obdiipidtroublecodes.h"

#include "obdii/obdiidtc.h"
#include "obdii/obdiiinstance.h"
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
    : ObdiiPid(instance), m_CodeKind(codeKind), m_TimeStamp(0)
{
    if (const TroubleCodeKind* kind = KindOf(codeKind)) {
        SetUniqueId(kind->uniqueId);
        SetName(kind->name);
    }
    SetCategory(u"DTCs");
    SetManufacturer(u"Built-in");
    SetEnglishPrecision(0);
    SetMetricPrecision(0);
}

int32_t ObdiiPidTroubleCodes::GetPidType() const
{
    return 100;
}

bool ObdiiPidTroubleCodes::IsSupported() const
{
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
    if (!adapter)
        return false;
    uint8_t family = ObdiiProtocolFamilyOf(adapter->GetProtocol());
    return family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit;
}

bool ObdiiPidTroubleCodes::HasPidInfo() const
{
    return false;
}

void ObdiiPidTroubleCodes::ResetPidInfo() {}
void ObdiiPidTroubleCodes::SavePidInfo(TiXmlNode*) {}
void ObdiiPidTroubleCodes::LoadPidInfo(TiXmlNode*) {}

ObdiiStatusCode ObdiiPidTroubleCodes::DefaultPreScan(uint32_t)
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidTroubleCodes::DefaultPostScan(uint32_t)
{
    const TroubleCodeKind* kind = KindOf(m_CodeKind);
    if (!kind)
        return kObdiiStatusInvalidPidType;
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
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
    m_TimeStamp = GetScanTimeStamp();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidTroubleCodes::DefaultPrimaryValidate()
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidTroubleCodes::DefaultScaleValue()
{
    PidValueRecord value;
    value.UniqueId = m_UniqueId;
    value.PidValueType = 2;
    value.EnglishValueString = m_CodesText;
    value.MetricValueString = m_CodesText;
    value.TimeStamp = m_TimeStamp;
    SetScaledValue(value, false);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidTroubleCodes::ReadValue(bool, uint32_t)
{
    return kObdiiStatusNotImplemented;
}
