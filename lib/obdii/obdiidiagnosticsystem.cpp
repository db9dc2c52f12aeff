/*
 * Acts for one diagnostic system of a vehicle, turning its configuration texts into addresses,
 * protocol lists, adapter filters and requests. Address, protocol and filter texts are parsed when
 * a method needs them, so a bad one shows up only in use. The trouble-code calls share one
 * dispatcher, which looks up each configured keyword and runs its service through the instance's
 * helper, passing the instance's own code list. Instance and adapter are fetched through the
 * database on each call. Keep-alives are sent only while the session is marked active, which
 * StartDiagnosticSession does on success.
 */
#include "obdii/obdiidiagnosticsystem.h"

#include "foundation/pnumber.h"
#include "foundation/ptime.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsession.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiidtchelper.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiikeyword.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiipid.h"

namespace {

// AddressPartOf and IsExtendedAddressing both test for this prefix and so agree on which texts are
// extended.
const PChar kExtendedPrefix[] = u"EXTENDED";

// The address part of "EXTENDED(address,...)", or the whole text.
PString AddressPartOf(const PString& text)
{
    // "EXTENDED($6F1,$12)" gives "$6F1", while a plain "$7E0" comes back whole.
    if (!text.StartsWith(kExtendedPrefix))
        return text;
    return text.TextAfter(u"EXTENDED(").TextBeforeChar(u',');
}

// Used for the log: "A" and "B" give "A,B", and an empty list gives an empty text.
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

// The whole word is compared with case ignored, so "pass" matches PASS but "PASS_MIXEDMODE" does
// not. Whitespace must be gone already, which ApplyMessageFilters sees to.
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
    // Even when this is set, AddressRequest adds the extended address only for a system that has
    // one.
    bool carriesExtendedAddress;
    // How many bytes of data are sent. Zeros can be real payload, as in 22 00 00, so the length
    // cannot be told from the array itself.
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

// The trouble-code services a mode keyword stands for.
enum class DtcService {
    ScanCurrent,
    ScanPending,
    ScanPermanent,
    ClearEmissions,
    Mode13Ford,
    Mode18Ford,
    Mode18Chrysler,
    Gmlan,
    Mode19Gm,
    Mode19Iso14229,
    ClearMode04,
    ClearMode14,
    ClearGroup2Bytes,
    ClearGroup3Bytes,
};

// Ties one configuration keyword to a service and the argument it runs with, so the same service
// can serve several lists.
struct DtcMode {
    const PChar* name;
    DtcService service;
    // The status mask, the pending flag or the group, by service.
    uint32_t argument;
};

// The read and pending lists share services and differ in the argument: MODE$18_CHRYSLER runs with
// mask 0x80 here and 0x40 for pending codes, MODE$19_GM with false here and true there.
const DtcMode kReadModes[] = {
    {u"OBDII", DtcService::ScanCurrent, 0},
    {u"MODE$13_FORD", DtcService::Mode13Ford, 0},
    {u"MODE$18_FORD", DtcService::Mode18Ford, 0},
    {u"MODE$18_CHRYSLER", DtcService::Mode18Chrysler, 0x80},
    {u"MODE$A9_GMLAN", DtcService::Gmlan, 0x12},
    {u"MODE$19_GM", DtcService::Mode19Gm, false},
    {u"MODE$19_ISO14229", DtcService::Mode19Iso14229, false},
};

// The two Ford keywords have no row here, so naming one among a system's pending modes ends in the
// unknown-mode error.
const DtcMode kPendingModes[] = {
    {u"OBDII", DtcService::ScanPending, 0},
    {u"MODE$18_CHRYSLER", DtcService::Mode18Chrysler, 0x40},
    {u"MODE$A9_GMLAN", DtcService::Gmlan, 0x40},
    {u"MODE$19_GM", DtcService::Mode19Gm, true},
    {u"MODE$19_ISO14229", DtcService::Mode19Iso14229, true},
};

const DtcMode kPermanentModes[] = {
    {u"OBDII", DtcService::ScanPermanent, 0},
};

// The group modes carry their group in the argument. 0xFFFFFF needs 24 bits, so the field must
// stay wider than the 8-bit masks of the read modes.
const DtcMode kClearModes[] = {
    {u"OBDII", DtcService::ClearEmissions, 0},
    {u"MODE$04", DtcService::ClearMode04, 0},
    {u"MODE$14", DtcService::ClearMode14, 0},
    {u"MODE$14_FF00", DtcService::ClearGroup2Bytes, 0xFF00},
    {u"MODE$14_FFFFFF", DtcService::ClearGroup3Bytes, 0xFFFFFF},
};

// One list of modes: what the dispatcher says, which keywords it knows, the
// error for any other, and whether it clears.
struct DtcDispatch {
    // A format text that takes one argument, the system's name. The unknown-mode line takes two,
    // the name and then the keyword; a changed text must keep that number and order.
    const PChar* line;
    const DtcMode* modes;
    size_t modeCount;
    const PChar* unknownLine;
    bool clears;
};

// The row count is deduced from the array, so a row added to a mode table is picked up without a
// second edit.
template <size_t N>
constexpr DtcDispatch MakeDispatch(const PChar* line, const DtcMode (&modes)[N], const PChar* unknownLine, bool clears)
{
    return DtcDispatch{line, modes, N, unknownLine, clears};
}

const DtcDispatch kReadDispatch = MakeDispatch(
    u"DIAGSYS: Reading trouble codes on diagnostic system '%s'.", kReadModes,
    u"ERROR: Diagnostic system '%s' contains unknown read DTC mode '%s'. PLEASE NOTIFY TECH SUPPORT!", false);
const DtcDispatch kPendingDispatch = MakeDispatch(
    u"DIAGSYS: Reading pending codes on diagnostic system '%s'.", kPendingModes,
    u"ERROR: Diagnostic system '%s' contains unknown read pending DTC mode '%s'. PLEASE NOTIFY TECH SUPPORT!",
    false);
const DtcDispatch kPermanentDispatch = MakeDispatch(
    u"DIAGSYS: Reading permanent codes on diagnostic system '%s'.", kPermanentModes,
    u"ERROR: Diagnostic system '%s' contains unknown read permanent DTC mode '%s'. PLEASE NOTIFY TECH SUPPORT!",
    false);
const DtcDispatch kClearDispatch = MakeDispatch(
    u"DIAGSYS: Clearing trouble codes on diagnostic system '%s'.", kClearModes,
    u"ERROR: Diagnostic system '%s' contains unknown clear DTC mode '%s'. PLEASE NOTIFY TECH SUPPORT!", true);

ObdiiStatusCode RunDtcService(const DtcMode& mode, ObdiiDiagnosticSystem& system, const ObdiiDtcHelper& helper,
                              ObdiiDtcList& list)
{
    ObdiiInstance* instance = system.GetInstance();
    // The one argument is read in different ways by service. As a mask only its low 8 bits remain,
    // which would turn the group 0xFF00 into 0; the group services therefore take mode.argument
    // itself.
    const uint8_t mask = static_cast<uint8_t>(mode.argument);
    const bool pending = mode.argument != 0;
    switch (mode.service) {
    case DtcService::ScanCurrent:
        return helper.ScanCurrentEmissionsDtcs(instance, list);
    case DtcService::ScanPending:
        return helper.ScanPendingEmissionsDtcs(instance, list);
    case DtcService::ScanPermanent:
        return helper.ScanPermanentEmissionsDtcs(instance, list);
    case DtcService::ClearEmissions:
        return helper.ClearEmissionsDtcs(instance);
    case DtcService::Mode13Ford:
        return helper.ReadTroubleCodesMode13Ford(&system, list);
    case DtcService::Mode18Ford:
        return helper.ReadTroubleCodesMode18Ford(&system, list);
    case DtcService::Mode18Chrysler:
        return helper.ReadTroubleCodesMode18Chrysler(&system, list, mask);
    case DtcService::Gmlan:
        return helper.ReadTroubleCodesGMLAN(&system, list, mask);
    case DtcService::Mode19Gm:
        return helper.ReadTroubleCodesMode19GM(&system, list, pending);
    case DtcService::Mode19Iso14229:
        return helper.ReadTroubleCodesMode19ISO14229(&system, list, pending);
    case DtcService::ClearMode04:
        return helper.ClearTroubleCodesMode04(&system);
    case DtcService::ClearMode14:
        return helper.ClearTroubleCodesMode14(&system);
    case DtcService::ClearGroup2Bytes:
        return helper.ClearTroubleCodesByGroupMode14_2ByteGroup(&system, static_cast<uint16_t>(mode.argument));
    case DtcService::ClearGroup3Bytes:
        return helper.ClearTroubleCodesByGroupMode14_3ByteGroup(&system, mode.argument);
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enumeration.
    return kObdiiStatusInvalidDiagnosticSystem;
}

// Whether a service's result means the vehicle took part. A read that does
// not exist on the bus (207, 110) is no failure of the vehicle; a clear
// counts only when an ECU confirmed it.
bool ServiceWorked(ObdiiStatusCode status, bool clears)
{
    if (status == kObdiiStatusSuccess)
        return true;
    return !clears && (status == kObdiiStatusWrongProtocolType || status == kObdiiStatusInvalidProtocol);
}

// Runs the keywords in list order and goes on after a failed service, since one that worked is
// enough for success. Results of 201 then 0 give 0, and 201 then 203 give 201, the first failure.
// An empty list gives 0, because nothing failed.
ObdiiStatusCode DispatchDtcModes(ObdiiDiagnosticSystem& system, const PArrayString& modes, const DtcDispatch& dispatch)
{
    if (!system.IsAvailable())
        return kObdiiStatusInvalidDiagnosticSystem;
    ObdiiLogPrint(kObdiiLogInfo, dispatch.line, system.GetName().GetText());
    ObdiiInstance* instance = system.GetInstance();
    const ObdiiDtcHelper& helper = *instance->GetDtcHelper();
    // The list belongs to the instance and is not emptied here, so the services of successive
    // keywords all work on the same one.
    ObdiiDtcList& list = *instance->GetDtcList();

    bool worked = false;
    ObdiiStatusCode firstFailure = kObdiiStatusSuccess;
    for (uint32_t i = 0; i < modes.GetCount(); ++i) {
        const PString& keyword = modes.GetAt(i);
        const DtcMode* mode = ObdiiFindKeyword(dispatch.modes, dispatch.modeCount, keyword);
        if (!mode) {
            ObdiiLogPrint(kObdiiLogError, dispatch.unknownLine, system.GetName().GetText(), keyword.GetText());
            // An unknown keyword ends the run at once, even when an earlier service worked. The
            // keywords after it are not tried, and what the earlier services did is not undone.
            return kObdiiStatusInvalidDiagnosticSystem;
        }
        const ObdiiStatusCode status = RunDtcService(*mode, system, helper, list);
        if (ServiceWorked(status, dispatch.clears))
            worked = true;
        else if (firstFailure == kObdiiStatusSuccess)
            firstFailure = status;
    }
    return worked ? kObdiiStatusSuccess : firstFailure;
}

}  // namespace

// With a last keep-alive time of 0, the first keep-alive is due as soon as the clock reads at
// least one interval.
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
    // Without a database there is no instance and hence no adapter, and both getters then answer
    // null.
    return m_Database ? m_Database->GetInstance() : nullptr;
}

ObdiiInterface* ObdiiDiagnosticSystem::GetInterface() const
{
    ObdiiInstance* instance = GetInstance();
    return instance ? instance->GetInterface() : nullptr;
}

uint64_t ObdiiDiagnosticSystem::GetCurrentTimeMs() const
{
    // The adapter's clock comes first, and local wall time stands in when there is no adapter.
    // Keep-alive times are measured with this clock.
    ObdiiInterface* adapter = GetInterface();
    return adapter ? adapter->GetCurrentTimeMs() : PTimeGetLocalMs();
}

//------------------------------------------------------------------------------
// Configuration

void ObdiiDiagnosticSystem::SetDiagnosticSession(const PString& text)
{
    // Text not enclosed in parentheses leaves the session settings as they were. Past this test
    // the closing parenthesis lies after the opening one, so the length taken below cannot be
    // negative.
    if (!text.StartsWithChar(u'(') || !text.EndsWithChar(u')'))
        return;
    const int open = text.FindChar(u'(');
    const int close = text.FindLastChar(u')');
    // "(10_92, $3E, 2000)" becomes "10_92,$3E,2000" and is then cut at the commas: init command
    // 10_92, keep-alive command $3E, interval 2000 ms.
    PString rest = ObdiiRemoveWhitespace(text.Mid(open + 1, close - open - 1));
    m_SessionInitCommand = rest.TextBeforeChar(u',');
    rest = rest.TextAfterChar(u',');
    m_SessionKeepAliveCommand = rest.TextBeforeChar(u',');
    rest = rest.TextAfterChar(u',');
    // Unlike addresses and filters, the interval takes no "$" form; it is read as decimal.
    m_KeepAliveIntervalMs = rest.ToUnsigned(10);
}

// Each joined list is a temporary that lives until its log call is finished, so the text pointer
// stays valid while it is printed. Keeping that pointer in a variable for a later statement would
// leave it dangling.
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
    // A fixed address depends on the text alone and needs no adapter: "$7E0" gives 0x7E0 and
    // "EXTENDED($6F1,$12)" gives 0x6F1.
    if (!IsFunctional())
        return ObdiiParseDatabaseNumber(AddressPartOf(m_TargetAddressText));

    // A functional system has no address of its own; it follows from the bus the adapter is on.
    // The result can therefore change with the protocol, and it is 0 without an adapter.
    ObdiiInterface* adapter = GetInterface();
    if (!adapter)
        return 0;
    switch (ObdiiProtocolFamilyOf(adapter->GetProtocol())) {
    case kObdiiFamilyCan11Bit:
        // The 11-bit CAN identifier on which all emissions-related ECUs listen for OBD requests.
        return 0x7DF;
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyJ1850Pwm:
    case kObdiiFamilyIso9141:
    case kObdiiFamilyIso14230:
    case kObdiiFamilyCan29Bit:
        // The functional OBD target on the other buses. On 29-bit CAN it is one byte of the
        // identifier, as in 18 DB 33 F1.
        return 0x33;
    default:
        ObdiiLogPrint(kObdiiLogInfo, u"Unsupported protocol type in ObdiiDiagnosticSystem::GetTargetAddress()\n");
        return 0;
    }
}

uint8_t ObdiiDiagnosticSystem::GetExtendedAddress() const
{
    // 0 can also be a configured value, so callers ask IsExtendedAddressing first and do not test
    // the result for 0.
    if (!IsExtendedAddressing())
        return 0;
    // "EXTENDED($6F1,$12)" leaves "$12)" after the comma and "$12" before the parenthesis, giving
    // 0x12. Only the low 8 bits of a larger number are kept.
    const PString extended = m_TargetAddressText.TextAfterChar(u',').TextBeforeChar(u')');
    return static_cast<uint8_t>(ObdiiParseDatabaseNumber(extended));
}

uint32_t ObdiiDiagnosticSystem::GetResponseAddress() const
{
    // The response text may have the EXTENDED form too, and only its first part counts. "FUNC" has
    // no special meaning here: it holds no digits and reads as 0.
    return ObdiiParseDatabaseNumber(AddressPartOf(m_ResponseAddressText));
}

bool ObdiiDiagnosticSystem::IsFunctional() const
{
    return m_TargetAddressText.CompareNoCase(u"FUNC") == 0;
}

bool ObdiiDiagnosticSystem::IsExtendedAddressing() const
{
    // The target text alone decides this; an EXTENDED response address does not make the system an
    // extended one.
    return m_TargetAddressText.StartsWith(kExtendedPrefix);
}

// The functional flag changes only the addressing type; the address comes from GetTargetAddress
// either way. The extended address needs both the caller's wish and a system that has one.
void ObdiiDiagnosticSystem::AddressRequest(ObdiiMessage& request, bool functional, bool withExtendedAddress) const
{
    request.SetAddressingType(functional ? ObdiiMessage::kAddressingFunctional : ObdiiMessage::kAddressingPhysical);
    request.SetEcuAddress(GetTargetAddress());
    request.SetValidProtocols(GetProtocolList());
    if (withExtendedAddress && IsExtendedAddressing())
        request.SetExtendedAddress(GetExtendedAddress());
}

//------------------------------------------------------------------------------
// Protocols

PArrayUint32 ObdiiDiagnosticSystem::GetProtocolList() const
{
    // One protocol name may stand for several codes. The list is built anew on each call, so it
    // follows a changed name.
    PArrayUint32 codes;
    ObdiiProtocolNameToCodes(m_ProtocolName.GetText(), codes);
    return codes;
}

ObdiiProtocolCode ObdiiDiagnosticSystem::GetProtocolCode() const
{
    // This value is what the caller gets when the lookup writes no code for the name.
    ObdiiProtocolCode code = 0xFFFFFFFF;
    ObdiiProtocolNameToCode(m_ProtocolName.GetText(), code);
    return code;
}

bool ObdiiDiagnosticSystem::IsProtocolSupported() const
{
    ObdiiInterface* adapter = GetInterface();
    // Also false without an adapter, which ApplyMessageFilters relies on.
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
    // The protocol check passed, so there is an adapter and this pointer is not null.
    ObdiiInterface* adapter = GetInterface();

    for (uint32_t i = 0; i < m_Filters.GetCount(); ++i) {
        const PString& filter = m_Filters.GetAt(i);
        // "FLOW($7E0, $7E8)" splits into the type "FLOW" and the rest "$7E0, $7E8)", which gives
        // 0x7E0 as first and 0x7E8 as second value.
        const PString type = ObdiiRemoveWhitespace(filter.TextBeforeChar(u'('));
        PString rest = filter.TextAfterChar(u'(');
        // Read with 64 bits because the extended flow filter takes its values at that width; 32
        // would lose their upper half.
        const uint64_t first = ObdiiParseDatabaseNumber64(ObdiiRemoveWhitespace(rest.TextBeforeChar(u',')));
        rest = rest.TextAfterChar(u',');
        const uint64_t second = ObdiiParseDatabaseNumber64(ObdiiRemoveWhitespace(rest.TextBeforeChar(u')')));
        // The other filter kinds get the low 32 bits, and anything above is dropped.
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
            // A refused mixed-mode filter is logged but leaves the status at success, so the
            // remaining filters are still applied. The address is remembered only when the adapter
            // took the filter.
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
            // An unknown type fails the whole call like a filter the adapter refused, so the
            // filters after it are not applied.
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

// Sends one short request chosen by the configured mode and reports whether a reply came. A failed
// send and a missing reply give different codes, so the caller can tell a bus problem from a
// silent ECU.
ObdiiStatusCode ObdiiDiagnosticSystem::PingEcu()
{
    ObdiiLogPrint(kObdiiLogProtocol, u"DIAGSYS: Pinging ECU for diagnostic system '%s'.", m_Name.GetText());
    const PingMode* mode = ObdiiFindKeyword(kPingModes, m_EcuPingMode);
    if (!mode) {
        ObdiiLogPrint(kObdiiLogError,
                      u"ERROR: Diagnostic system '%s' contains unknown ping ECU mode '%s'. PLEASE NOTIFY TECH SUPPORT!",
                      m_Name.GetText(), m_EcuPingMode.GetText());
        return kObdiiStatusInvalidDiagnosticSystem;
    }
    // Looked up after the mode, so a wrong keyword is reported even when no adapter is connected.
    ObdiiInterface* adapter = GetInterface();
    if (!adapter) {
        ObdiiLogPrint(kObdiiLogInfo, u"DIAGSYS: Ping failed!");
        return kObdiiStatusInterfaceNotConnected;
    }

    ObdiiMessage request;
    AddressRequest(request, mode->functional, mode->carriesExtendedAddress);
    // The mode's length counts here: BMW_IDENT sends 1A 80 and none of the padding behind it.
    request.SetData(mode->length, mode->data);

    if (!adapter->SendObdiiMessage(request, true)) {
        ObdiiLogPrint(kObdiiLogInfo, u"DIAGSYS: Ping failed!");
        return kObdiiStatusCommError;
    }
    ObdiiMessage reply;
    // The reply's bytes are not examined here; its arrival is enough for success.
    if (!adapter->ReceiveResponseMessage(request, reply, -1)) {
        ObdiiLogPrint(kObdiiLogInfo, u"DIAGSYS: Ping failed!");
        return kObdiiStatusNoResponse;
    }
    ObdiiLogPrint(kObdiiLogProtocol, u"DIAGSYS: Ping successful!");
    return kObdiiStatusSuccess;
}

// This call and the three after it differ only in the keyword list and the table they hand to the
// dispatcher.
ObdiiStatusCode ObdiiDiagnosticSystem::ReadTroubleCodes()
{
    return DispatchDtcModes(*this, m_ReadDtcModes, kReadDispatch);
}

ObdiiStatusCode ObdiiDiagnosticSystem::ReadPendingTroubleCodes()
{
    return DispatchDtcModes(*this, m_PendingDtcModes, kPendingDispatch);
}

ObdiiStatusCode ObdiiDiagnosticSystem::ReadPermanentTroubleCodes()
{
    return DispatchDtcModes(*this, m_PermanentDtcModes, kPermanentDispatch);
}

// A wrong-protocol result counts as success for the reads but as a failure here, because this
// table is marked as clearing.
ObdiiStatusCode ObdiiDiagnosticSystem::ClearTroubleCodes()
{
    return DispatchDtcModes(*this, m_ClearDtcModes, kClearDispatch);
}

ObdiiStatusCode ObdiiDiagnosticSystem::StartDiagnosticSession()
{
    // An empty init command means the system needs no session. That is a success without traffic,
    // and the active flag is left alone.
    if (m_SessionInitCommand.IsEmpty())
        return kObdiiStatusSuccess;
    ObdiiDiagnosticSession session(GetInstance(), this);
    const ObdiiStatusCode status = session.InitializeDiagnosticSession(m_SessionInitCommand);
    // Set on failure as well, so a failed restart also ends a session that was active before.
    // KeepDiagnosticSessionAlive then answers with an error and sends nothing.
    m_SessionActive = status == kObdiiStatusSuccess;
    if (!m_SessionActive) {
        ObdiiLogTranslated(kObdiiLogError,
                           u"WARNING: Failed to initialize diagnostic session for diagnostic system \"%s\"! Error: %u",
                           m_DisplayName.GetText(), status);
        ObdiiLogTranslated(kObdiiLogError, u"WARNING: Diagnostics for this system may be unavailable!");
    }
    return status;
}

// Meant to be called often: it sends only when the interval has run out and otherwise returns
// success at once. The tests go from no session needed, through session not up, to no interval
// set, and only then is the clock read.
ObdiiStatusCode ObdiiDiagnosticSystem::KeepDiagnosticSessionAlive()
{
    if (m_SessionInitCommand.IsEmpty())
        return kObdiiStatusSuccess;
    // A session that never started is not opened here; StartDiagnosticSession has to succeed
    // first.
    if (!m_SessionActive)
        return kObdiiStatusSessionInitFailed;
    // An interval of 0 turns keep-alives off, so the keep-alive command is not even looked up.
    if (m_KeepAliveIntervalMs == 0)
        return kObdiiStatusSuccess;
    // With an interval of 2000 and a last time of 10000, a call at 11500 waits and one at 12000
    // sends. A reading of 9000 sends too, as the clock has gone back.
    const uint64_t now = GetCurrentTimeMs();
    // The local wall clock goes back at the end of daylight saving time;
    // waiting for it to catch up would let the ECU drop the session.
    if (now >= m_LastKeepAliveTime && now - m_LastKeepAliveTime < m_KeepAliveIntervalMs)
        return kObdiiStatusSuccess;

    ObdiiDiagnosticSession session(GetInstance(), this);
    const ObdiiStatusCode status = session.KeepAliveDiagnosticSession(m_SessionKeepAliveCommand);
    if (status == kObdiiStatusSuccess) {
        // Holds the time taken before the exchange, so a slow reply does not stretch the interval.
        // After a failure the old time stays and the next call tries again at once; the session
        // remains marked active.
        m_LastKeepAliveTime = now;
    } else {
        ObdiiLogTranslated(kObdiiLogError,
                           u"WARNING: Failed to send session keep-alive for diagnostic system \"%s\"! Error: %u",
                           m_DisplayName.GetText(), status);
        ObdiiLogTranslated(kObdiiLogError, u"WARNING: Diagnostics for this system may be unavailable!");
    }
    return status;
}

bool ObdiiDiagnosticSystem::GetModuleName(uint32_t ecuAddress, PString& name) const
{
    // The extended address is compared only for an extended system; otherwise its 0 would match an
    // ECU address of 0.
    const bool ownAddress = ecuAddress == GetTargetAddress() || ecuAddress == GetResponseAddress() ||
                            (IsExtendedAddressing() && ecuAddress == GetExtendedAddress());
    // A single entry starting with "@" is the module's name itself and not a table. It holds only
    // for the system's own addresses, since other ECUs are other modules.
    if (ownAddress && m_ModuleNameTables.GetCount() == 1 && m_ModuleNameTables.GetAt(0).StartsWithChar(u'@')) {
        // "@Engine" has 7 characters, so 6 are taken from index 1, giving "Engine".
        name = m_ModuleNameTables.GetAt(0).Mid(1, m_ModuleNameTables.GetAt(0).GetLength() - 1);
        return true;
    }
    // The search writes the name only on a hit, so a miss leaves it to the fallback below.
    if (m_Database && m_Database->SearchModuleNameTables(ecuAddress, name, m_ModuleNameTables))
        return true;
    // The name is filled in even though the result is false, so a caller can show it without
    // testing the result.
    name = ObdiiTranslate(u"Unknown Module");
    return false;
}

bool ObdiiDiagnosticSystem::GetTroubleCodeDescription(const PString& code, PString& description,
                                                      PString& manufacturer) const
{
    if (!m_Database)
        return false;
    // The order of the tables is their priority: the first one with a description for the code
    // wins, and later ones are not asked.
    for (uint32_t i = 0; i < m_TroubleCodeTables.GetCount(); ++i) {
        if (m_Database->GetTroubleCodeDescription(code, m_TroubleCodeTables.GetAt(i), description, manufacturer))
            return true;
    }
    return false;
}
