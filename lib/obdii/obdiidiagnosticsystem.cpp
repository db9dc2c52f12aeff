#include "obdii/obdiidiagnosticsystem.h"

#include "foundation/pnumber.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiipid.h"

namespace {

const PChar kExtendedPrefix[] = u"EXTENDED";

// The address part of "EXTENDED(address,...)", or the whole text.
PString AddressPartOf(const PString& text)
{
    if (!text.StartsWith(kExtendedPrefix))
        return text;
    return text.TextAfter(u"EXTENDED(").TextBeforeChar(u',');
}

PString JoinList(const PArrayString& list)
{
    PString joined;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        if (i)
            joined.Append(u',');
        joined.Append(list.GetAt(i));
    }
    return joined;
}

enum class FilterKind { Pass, PassMixedMode, Flow, FlowExtended, Unknown };

FilterKind FilterKindOf(const PString& type)
{
    if (type.CompareNoCase(u"PASS") == 0)
        return FilterKind::Pass;
    if (type.CompareNoCase(u"PASS_MIXEDMODE") == 0)
        return FilterKind::PassMixedMode;
    if (type.CompareNoCase(u"FLOW") == 0)
        return FilterKind::Flow;
    if (type.CompareNoCase(u"FLOW_EXTENDEDADDR") == 0)
        return FilterKind::FlowExtended;
    return FilterKind::Unknown;
}

// How one ping mode asks the ECU.
struct PingMode {
    const PChar* name;
    bool functional;
    bool carriesExtendedAddress;
    uint8_t length;
    uint8_t data[5];
};

const PingMode kPingModes[] = {
    {u"OBDII", true, false, 2, {0x01, 0x00}},
    {u"01_00", false, true, 2, {0x01, 0x00}},
    {u"22_00_00", false, true, 3, {0x22, 0x00, 0x00}},
    {u"SSM_PING", false, false, 5, {0xA8, 0x00, 0x00, 0x00, 0x0E}},
    {u"BMW_IDENT", false, true, 2, {0x1A, 0x80}},
};

const PingMode* FindPingMode(const PString& name)
{
    for (const PingMode& mode : kPingModes) {
        if (name.CompareNoCase(mode.name) == 0)
            return &mode;
    }
    return nullptr;
}

}  // namespace

ObdiiDiagnosticSystem::ObdiiDiagnosticSystem(ObdiiDatabase* database)
    : m_Database(database),
      m_Priority(0),
      m_KeepAliveIntervalMs(0),
      m_LastKeepAliveTime(0),
      m_SessionActive(false)
{
}

ObdiiDiagnosticSystem::~ObdiiDiagnosticSystem() = default;

ObdiiInstance* ObdiiDiagnosticSystem::GetInstance() const
{
    return m_Database ? m_Database->GetInstance() : nullptr;
}

ObdiiInterface* ObdiiDiagnosticSystem::GetInterface() const
{
    ObdiiInstance* instance = GetInstance();
    return instance ? instance->GetInterface() : nullptr;
}

//------------------------------------------------------------------------------
// Configuration

void ObdiiDiagnosticSystem::SetDiagnosticSession(const PString& text)
{
    if (!text.StartsWithChar(u'(') || !text.EndsWithChar(u')'))
        return;
    const int open = text.FindChar(u'(');
    const int close = text.FindLastChar(u')');
    PString rest = ObdiiRemoveWhitespace(text.Mid(open + 1, close - open - 1));
    m_SessionInitCommand = rest.TextBeforeChar(u',');
    rest = rest.TextAfterChar(u',');
    m_SessionKeepAliveCommand = rest.TextBeforeChar(u',');
    rest = rest.TextAfterChar(u',');
    m_KeepAliveIntervalMs = rest.ToUnsigned(10);
}

void ObdiiDiagnosticSystem::LogDescription() const
{
    ObdiiLogPrint(kObdiiLogInfo, u"Loaded diagnostic system: %s", m_Name.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t System Id: %s", m_Name.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Comment: %s", m_Comment.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t System Name: %s", m_DisplayName.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Manufacturer Name: %s", m_ManufacturerName.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t System Priority: %u", m_Priority);
    ObdiiLogPrint(kObdiiLogInfo, u"\t Target Address: %s", m_TargetAddressText.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Response Address: %s", m_ResponseAddressText.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Protocol: %s", m_ProtocolName.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Filters: %s", JoinList(m_Filters).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Module Name Tables: %s", JoinList(m_ModuleNameTables).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Scan Modes: %s", JoinList(m_ScanModes).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Parameter Tables: %s", JoinList(m_ParameterTables).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Trouble Code Tables: %s", JoinList(m_TroubleCodeTables).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Read DTC Modes: %s", JoinList(m_ReadDtcModes).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Pending DTC Modes: %s", JoinList(m_PendingDtcModes).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Permanent DTC Modes: %s", JoinList(m_PermanentDtcModes).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Clear DTC Modes: %s", JoinList(m_ClearDtcModes).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t ECU Info Modes: %s", JoinList(m_EcuInfoModes).GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t ECU Ping Mode: %s", m_EcuPingMode.GetText());
    ObdiiLogPrint(kObdiiLogInfo, u"\t Diagnostic Session: Init: %s KeepAlive: %s Interval: %u",
                  m_SessionInitCommand.GetText(), m_SessionKeepAliveCommand.GetText(), m_KeepAliveIntervalMs);
}

//------------------------------------------------------------------------------
// Addressing

uint32_t ObdiiDiagnosticSystem::GetTargetAddress() const
{
    if (!IsFunctional())
        return ObdiiParseDatabaseNumber(AddressPartOf(m_TargetAddressText));

    ObdiiInterface* adapter = GetInterface();
    if (!adapter)
        return 0;
    switch (ObdiiProtocolFamilyOf(adapter->GetProtocol())) {
    case kObdiiFamilyCan11Bit:
        return 0x7DF;
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyJ1850Pwm:
    case kObdiiFamilyIso9141:
    case kObdiiFamilyIso14230:
    case kObdiiFamilyCan29Bit:
        return 0x33;
    default:
        ObdiiLogPrint(kObdiiLogInfo, u"Unsupported protocol type in ObdiiDiagnosticSystem::GetTargetAddress()\n");
        return 0;
    }
}

uint8_t ObdiiDiagnosticSystem::GetExtendedAddress() const
{
    if (!IsExtendedAddressing())
        return 0;
    const PString extended = m_TargetAddressText.TextAfterChar(u',').TextBeforeChar(u')');
    return static_cast<uint8_t>(ObdiiParseDatabaseNumber(extended));
}

uint32_t ObdiiDiagnosticSystem::GetResponseAddress() const
{
    return ObdiiParseDatabaseNumber(AddressPartOf(m_ResponseAddressText));
}

bool ObdiiDiagnosticSystem::IsFunctional() const
{
    return m_TargetAddressText.CompareNoCase(u"FUNC") == 0;
}

bool ObdiiDiagnosticSystem::IsExtendedAddressing() const
{
    return m_TargetAddressText.StartsWith(kExtendedPrefix);
}

//------------------------------------------------------------------------------
// Protocols

PArrayUint32 ObdiiDiagnosticSystem::GetProtocolList() const
{
    PArrayUint32 codes;
    ObdiiProtocolNameToCodes(m_ProtocolName.GetText(), codes);
    return codes;
}

ObdiiProtocolCode ObdiiDiagnosticSystem::GetProtocolCode() const
{
    ObdiiProtocolCode code = 0xFFFFFFFF;
    ObdiiProtocolNameToCode(m_ProtocolName.GetText(), code);
    return code;
}

bool ObdiiDiagnosticSystem::IsProtocolSupported() const
{
    ObdiiInterface* adapter = GetInterface();
    return adapter && ObdiiProtocolListContains(GetProtocolList(), adapter->GetProtocol());
}

//------------------------------------------------------------------------------
// Services

ObdiiStatusCode ObdiiDiagnosticSystem::ApplyMessageFilters()
{
    ObdiiLogPrint(kObdiiLogInfo, u"Applying message filters for diagnostic system '%s'.", m_Name.GetText());
    if (!IsProtocolSupported()) {
        ObdiiLogPrint(kObdiiLogInfo, u"Invalid protocol!");
        return kObdiiStatusInvalidProtocol;
    }
    ObdiiInterface* adapter = GetInterface();

    for (uint32_t i = 0; i < m_Filters.GetCount(); ++i) {
        const PString& filter = m_Filters.GetAt(i);
        const PString type = ObdiiRemoveWhitespace(filter.TextBeforeChar(u'('));
        PString rest = filter.TextAfterChar(u'(');
        const uint64_t first = ObdiiParseDatabaseNumber64(ObdiiRemoveWhitespace(rest.TextBeforeChar(u',')));
        rest = rest.TextAfterChar(u',');
        const uint64_t second = ObdiiParseDatabaseNumber64(ObdiiRemoveWhitespace(rest.TextBeforeChar(u')')));
        const uint32_t first32 = static_cast<uint32_t>(first);
        const uint32_t second32 = static_cast<uint32_t>(second);

        ObdiiStatusCode status = kObdiiStatusSuccess;
        switch (FilterKindOf(type)) {
        case FilterKind::Pass:
            ObdiiLogPrint(kObdiiLogInfo, u"Applying filter: PASS($%02X, $%02X)", first32, second32);
            status = adapter->AddPassFilter(first32, second32);
            break;
        case FilterKind::PassMixedMode:
            ObdiiLogPrint(kObdiiLogInfo, u"Applying filter: PASS_MIXEDMODE($%02X, $%02X)", first32, second32);
            if (adapter->AddMixedModePassFilter(first32, second32) == kObdiiStatusSuccess)
                m_MixedModeEcuAddresses.Add(first32);
            else
                ObdiiLogPrint(kObdiiLogError,
                              u"ERROR: Failed to set mixed-mode CAN filter! Some functionality (DTCs) may not work. "
                              u"Please verify that your OBD-II interface supports this feature.");
            break;
        case FilterKind::Flow:
            ObdiiLogPrint(kObdiiLogInfo, u"Applying filter: FLOW($%02X, $%02X)", first32, second32);
            status = adapter->AddFlowControlFilter(first32, second32);
            break;
        case FilterKind::FlowExtended:
            ObdiiLogPrint(kObdiiLogInfo, u"Applying filter: FLOW_EXTENDEDADDR($%s, $%s)",
                          UInt64ToWString(first, 16).GetText(), UInt64ToWString(second, 16).GetText());
            status = adapter->AddFlowControlExtendedAddressFilter(first, second);
            break;
        case FilterKind::Unknown:
            ObdiiLogPrint(kObdiiLogError,
                          u"ERROR: Diagnostic system '%s' contains unknown filter type '%s'. PLEASE NOTIFY TECH SUPPORT!",
                          m_Name.GetText(), type.GetText());
            status = kObdiiStatusInvalidDiagnosticSystem;
            break;
        }
        if (status != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogInfo, u"Failed to apply message filter!");
            return status;
        }
    }
    ObdiiLogPrint(kObdiiLogInfo, u"Successfully applied message filters for diagnostic system '%s'.", m_Name.GetText());
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiDiagnosticSystem::PingEcu()
{
    ObdiiLogPrint(kObdiiLogProtocol, u"DIAGSYS: Pinging ECU for diagnostic system '%s'.", m_Name.GetText());
    const PingMode* mode = FindPingMode(m_EcuPingMode);
    if (!mode) {
        ObdiiLogPrint(kObdiiLogError,
                      u"ERROR: Diagnostic system '%s' contains unknown ping ECU mode '%s'. PLEASE NOTIFY TECH SUPPORT!",
                      m_Name.GetText(), m_EcuPingMode.GetText());
        return kObdiiStatusInvalidDiagnosticSystem;
    }
    ObdiiInterface* adapter = GetInterface();
    if (!adapter) {
        ObdiiLogPrint(kObdiiLogInfo, u"DIAGSYS: Ping failed!");
        return kObdiiStatusInterfaceNotConnected;
    }

    ObdiiMessage request;
    request.SetAddressingType(mode->functional ? ObdiiMessage::kAddressingFunctional
                                               : ObdiiMessage::kAddressingPhysical);
    request.SetData(mode->length, mode->data);
    request.SetValidProtocols(GetProtocolList());
    request.SetEcuAddress(GetTargetAddress());
    if (mode->carriesExtendedAddress && IsExtendedAddressing())
        request.SetExtendedAddress(GetExtendedAddress());

    if (!adapter->SendObdiiMessage(request, true)) {
        ObdiiLogPrint(kObdiiLogInfo, u"DIAGSYS: Ping failed!");
        return kObdiiStatusCommError;
    }
    ObdiiMessage reply;
    if (!adapter->ReceiveResponseMessage(request, reply, -1)) {
        ObdiiLogPrint(kObdiiLogInfo, u"DIAGSYS: Ping failed!");
        return kObdiiStatusNoResponse;
    }
    ObdiiLogPrint(kObdiiLogProtocol, u"DIAGSYS: Ping successful!");
    return kObdiiStatusSuccess;
}

bool ObdiiDiagnosticSystem::GetModuleName(uint32_t ecuAddress, PString& name) const
{
    const bool ownAddress = ecuAddress == GetTargetAddress() || ecuAddress == GetResponseAddress() ||
                            (IsExtendedAddressing() && ecuAddress == GetExtendedAddress());
    if (ownAddress && m_ModuleNameTables.GetCount() == 1 && m_ModuleNameTables.GetAt(0).StartsWithChar(u'@')) {
        name = m_ModuleNameTables.GetAt(0).Mid(1, m_ModuleNameTables.GetAt(0).GetLength() - 1);
        return true;
    }
    if (m_Database && m_Database->SearchModuleNameTables(ecuAddress, name, m_ModuleNameTables))
        return true;
    name = ObdiiTranslate(u"Unknown Module");
    return false;
}

bool ObdiiDiagnosticSystem::GetTroubleCodeDescription(const PString& code, PString& description,
                                                      PString& manufacturer) const
{
    if (!m_Database)
        return false;
    for (uint32_t i = 0; i < m_TroubleCodeTables.GetCount(); ++i) {
        if (m_Database->GetTroubleCodeDescription(code, m_TroubleCodeTables.GetAt(i), description, manufacturer))
            return true;
    }
    return false;
}
