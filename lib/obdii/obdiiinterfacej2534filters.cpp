// The J2534 driver's message filters: a channel passes no received message
// until a filter lets it through. The standard filters of each protocol are
// set when a channel connects; the diagnostic systems add their own; every
// flow-control and mixed-mode filter is recorded, so that all of them can be
// set again when an ISO 15765 channel switches to CAN mixed format (some
// devices lose their filters at that switch).

#include "obdii/obdiiinterfacej2534.h"

#include <cstring>

#include "obdii/obdiiinterfacej2534common.h"
#include "obdii/obdiij2534registry.h"
#include "obdii/obdiilog.h"

using namespace j2534;

namespace {

// Extended-address flow-control filters compare the identifier and the
// address byte whole.
constexpr uint64_t kFullExtendedMask = 0xFFFFFFFFFFull;
// The tester's address byte in 29-bit identifiers, used by ApplyJ2534MessageFilters as the second
// half of each ECU's pair.
constexpr uint32_t kTesterAddress = 0xF1;
// On 11-bit CAN an ECU answers on its request identifier plus 8.
constexpr uint32_t kCan11BitResponseOffset = 8;

// A pair is new unless both of its values are somewhere in their lists.
template <class Array, class Value>
void AddPair(Array& firsts, Array& seconds, Value first, Value second)
{
    int index = 0;
    if (firsts.Find(first, &index) && seconds.Find(second, &index))
        return;
    firsts.Add(first);
    seconds.Add(second);
}

// The first pair whose first value is this one.
template <class Array, class Value>
bool FindPair(const Array& firsts, const Array& seconds, Value first, Value& second)
{
    // When nothing is found, second keeps the caller's value, so it may be read only after a true
    // result.
    int index = 0;
    if (!firsts.Find(first, &index))
        return false;
    second = seconds[static_cast<uint32_t>(index)];
    return true;
}

}  // namespace

// Gives the raw CAN protocol that goes with an ISO 15765 one, or 0 where there is none. The send
// path and the mixed-mode filters put it in their records, and the receive path recognises raw
// frames by it, which is why that path rules out 0 before comparing.
uint32_t ObdiiInterfaceJ2534::GetJ2534RawCanProtocolId(uint32_t protocolId)
{
    switch (protocolId) {
    case ISO15765: return CAN;
    case ISO15765_PS: return CAN_PS;
    case SW_ISO15765_PS: return SW_CAN_PS;
    default: return 0;
    }
}

bool ObdiiInterfaceJ2534::IsIso15765Channel() const
{
    return IsIso15765ProtocolId(m_J2534Protocol);
}

// The identifier width must be the one the channel was connected with, so it is taken from the
// connect flags. Filters and sent messages share these flags, which keeps the two in step.
unsigned long ObdiiInterfaceJ2534::IsoTxFlags() const
{
    return (m_J2534ConnectFlags & CAN_29BIT_ID) | ISO15765_FRAME_PAD;
}

// Each filter this driver sets goes through here, so this is the one place where a filter is
// recorded. flowControl is null for pass filters, and filterId may be null when the caller does
// not need the identifier.
bool ObdiiInterfaceJ2534::StartJ2534MsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                              PASSTHRU_MSG* flowControl, uint32_t* filterId, bool rawCan,
                                              bool extendedAddress)
{
    ObdiiLogPrint(kObdiiLogDriver, u"StartJ2534MsgFilter()");
    ObdiiLogPrint(kObdiiLogDriver, u"FilterType = %u", filterType);
    ObdiiLogPrint(kObdiiLogDriver, u"Dumping mask msg:");
    DumpPassThruMsg(mask);
    ObdiiLogPrint(kObdiiLogDriver, u"Dumping pattern msg:");
    DumpPassThruMsg(pattern);
    ObdiiLogPrint(kObdiiLogDriver, u"Dumping flow control msg:");
    DumpPassThruMsg(flowControl);
    unsigned long id = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruStartMsgFilter(%u, %u, 0x%08x, 0x%08x, 0x%08x, 0x%08x)",
                  m_J2534ChannelId, filterType, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mask)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pattern)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(flowControl)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&id)));
    long rc = m_EntryPoints.PassThruStartMsgFilter
                  ? m_EntryPoints.PassThruStartMsgFilter(m_J2534ChannelId, filterType, mask, pattern, flowControl, &id)
                  : ERR_NULL_PARAMETER;
    if (rc == STATUS_NOERROR && !FitsId(id)) {
        // A filter this driver could never stop again is not left running.
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruStartMsgFilter() answered a FilterID beyond 32 bits!");
        m_EntryPoints.PassThruStopMsgFilter(m_J2534ChannelId, id);
        // Turning the answer into an error sends it down the failure path below, so the filter is
        // neither reported to the caller nor recorded.
        rc = ERR_INVALID_FILTER_ID;
    }
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruStartMsgFilter() failed!");
        LogJ2534Error(kObdiiLogDriver, rc);
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruStartMsgFilter() successful!");
    if (filterId)
        *filterId = static_cast<uint32_t>(id);
    // Recorded only after the device has accepted the filter, so the send path does not take a
    // refused one for a way to reach an ECU.
    RecordJ2534MsgFilter(filterType, mask, pattern, flowControl, rawCan, extendedAddress);
    return true;
}

void ObdiiInterfaceJ2534::RecordJ2534MsgFilter(uint32_t filterType, const PASSTHRU_MSG* mask,
                                               const PASSTHRU_MSG* pattern, const PASSTHRU_MSG* flowControl,
                                               bool rawCan, bool extendedAddress)
{
    // Pass filters that are not raw CAN fall through both branches unrecorded: they come from
    // fixed tables or constants, and ReapplyJ2534MessageFilters builds them afresh.
    if (filterType == FLOW_CONTROL_FILTER && pattern && flowControl) {
        if (extendedAddress) {
            AddPair(m_ExtendedFilterPatterns, m_ExtendedFilterFlows, GetBigEndian(*pattern, 0, 5),
                    GetBigEndian(*flowControl, 0, 5));
        } else if (IsCan29BitChannel()) {
            // Only the two address bytes of the flow-control identifier are kept, ECU first and
            // tester second. 18 DA 10 F1 is stored as 0x10 and 0xF1, which is the argument order
            // SetFlowControlFilter needs to build the same filter again.
            AddPair(m_FlowFilterFirst, m_FlowFilterSecond, uint32_t(flowControl->Data[2]),
                    uint32_t(flowControl->Data[3]));
        } else {
            // On 11-bit CAN the pair is the whole identifiers, reply first and request second:
            // pattern 00 00 07 E8 with flow 00 00 07 E0 is stored as 0x7E8 and 0x7E0.
            AddPair(m_FlowFilterFirst, m_FlowFilterSecond, static_cast<uint32_t>(GetBigEndian(*pattern, 0, 4)),
                    static_cast<uint32_t>(GetBigEndian(*flowControl, 0, 4)));
        }
    } else if (filterType == PASS_FILTER && rawCan && pattern && mask) {
        AddPair(m_RawPassFilterIds, m_RawPassFilterMasks, static_cast<uint32_t>(GetBigEndian(*pattern, 0, 4)),
                static_cast<uint32_t>(GetBigEndian(*mask, 0, 4)));
    }
}

// Stops the filter on the device only. The recorded pairs stay as they are; ForgetJ2534Filters is
// what empties them.
bool ObdiiInterfaceJ2534::StopJ2534MsgFilter(uint32_t filterId)
{
    ObdiiLogPrint(kObdiiLogDriver, u"StopJ2534MsgFilter() FilterID = %u", filterId);
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruStopMsgFilter(%u, %u)", m_J2534ChannelId, filterId);
    const long rc = m_EntryPoints.PassThruStopMsgFilter
                        ? m_EntryPoints.PassThruStopMsgFilter(m_J2534ChannelId, filterId)
                        : ERR_NULL_PARAMETER;
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruStopMsgFilter() failed!");
        LogJ2534Error(kObdiiLogDriver, rc);
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruStopMsgFilter() successful!");
    return true;
}

// Clears the driver's own memory and makes no device call. The two lists of a pair are matched by
// index, so they have to be emptied together.
void ObdiiInterfaceJ2534::ForgetJ2534Filters()
{
    m_J2534CanMixedFormat = 0;
    m_FlowFilterFirst.RemoveAll();
    m_FlowFilterSecond.RemoveAll();
    m_ExtendedFilterPatterns.RemoveAll();
    m_ExtendedFilterFlows.RemoveAll();
    m_RawPassFilterIds.RemoveAll();
    m_RawPassFilterMasks.RemoveAll();
}

bool ObdiiInterfaceJ2534::IoctlJ2534SetConfigCanMixedFormat(uint32_t value)
{
    // The switch only chooses the log text: an unknown value is still passed on, and the device
    // decides whether to take it.
    switch (value) {
    case CAN_MIXED_FORMAT_OFF:
        ObdiiLogPrint(kObdiiLogDriver, u"Setting CAN_MIXED_FORMAT to CAN_MIXED_FORMAT_OFF...");
        break;
    case CAN_MIXED_FORMAT_ON:
        ObdiiLogPrint(kObdiiLogDriver, u"Setting CAN_MIXED_FORMAT to CAN_MIXED_FORMAT_ON...");
        break;
    case CAN_MIXED_FORMAT_ALL_FRAMES:
        ObdiiLogPrint(kObdiiLogDriver, u"Setting CAN_MIXED_FORMAT to CAN_MIXED_FORMAT_ALL_FRAMES...");
        break;
    default: ObdiiLogPrint(kObdiiLogDriver, u"Setting CAN_MIXED_FORMAT to UNKNOWN..."); break;
    }
    if (!SetConfig(CAN_MIXED_FORMAT, value)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to set CAN_MIXED_FORMAT value to %u!", value);
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Successfully set CAN_MIXED_FORMAT value to %u.", value);
    // Stored only once the device has accepted the value, because the send and receive paths read
    // this field to decide whether raw CAN messages can occur.
    m_J2534CanMixedFormat = value;
    return true;
}

// Two answers in one call: the return value tells whether the protocol has a standard set at all,
// and result whether that set was accepted. When the return value is false, result is left
// untouched.
bool ObdiiInterfaceJ2534::SetStandardPassFilters(uint32_t protocolId, bool& result)
{
    // Mask and pattern of each pass filter, one byte per header byte.
    struct PassFilter {
        uint8_t size;
        uint8_t mask[3];
        uint8_t pattern[3];
    };
    // A header byte passes when its masked value equals the pattern. In the first filter mask 0xFE
    // with 0x6A lets 0x6A and 0x6B through as the second byte; the other two want 0xF1 as the
    // second or the third byte. A message needs to match only one of the three.
    static const PassFilter kJ1850AndIso9141[] = {
        {3, {0x00, 0xFE, 0x00}, {0x00, 0x6A, 0x00}},
        {3, {0x00, 0xFF, 0x00}, {0x00, 0xF1, 0x00}},
        {3, {0x00, 0x00, 0xFF}, {0x00, 0x00, 0xF1}},
    };
    // The first filter compares a single byte and looks only at its top bit, so 0x80 to 0xFF pass
    // and 0x7F does not.
    static const PassFilter kIso14230[] = {
        {1, {0x80}, {0x80}},
        {3, {0x00, 0xFF, 0x00}, {0x00, 0xF1, 0x00}},
        {3, {0x00, 0x00, 0xFF}, {0x00, 0x00, 0xF1}},
    };
    const PassFilter* filters = nullptr;
    switch (protocolId) {
    case J1850VPW:
    case J1850PWM:
    case ISO9141: filters = kJ1850AndIso9141; break;
    case ISO14230: filters = kIso14230; break;
    default: return false;
    }
    result = true;
    // The bound of 3 is the length of both tables, so a table with another number of rows needs
    // this changed too. The first refusal ends the loop, and filters set before it stay on the
    // device.
    for (uint32_t i = 0; i < 3 && result; ++i) {
        PASSTHRU_MSG mask;
        PASSTHRU_MSG pattern;
        SetMessage(mask, protocolId, 0, {});
        SetMessage(pattern, protocolId, 0, {});
        mask.DataSize = pattern.DataSize = filters[i].size;
        std::memcpy(mask.Data, filters[i].mask, filters[i].size);
        std::memcpy(pattern.Data, filters[i].pattern, filters[i].size);
        result = StartJ2534MsgFilter(PASS_FILTER, &mask, &pattern, nullptr, nullptr, false, false);
    }
    return true;
}

bool ObdiiInterfaceJ2534::SetIso15765PassFilter0202()
{
    // An 02.02 device passes ISO 15765 replies by a pass filter as well.
    PASSTHRU_MSG mask;
    PASSTHRU_MSG pattern;
    if (IsCan29BitChannel()) {
        // Mask 0xFE on the second byte ignores its lowest bit, so identifiers starting 18 DA and
        // 18 DB both pass, whatever their two address bytes are.
        SetMessage(mask, ISO15765, 0, {0xFF, 0xFE, 0x00, 0x00});
        SetMessage(pattern, ISO15765, 0, {0x18, 0xDA, 0x00, 0x00});
    } else {
        // Only bits 6 to 10 of the identifier are compared and all must be set, so 0x7C0 to 0x7FF
        // pass. That takes in 0x7E8, while 0x7BF is held back.
        SetMessage(mask, ISO15765, 0, {0x00, 0x00, 0x07, 0xC0});
        SetMessage(pattern, ISO15765, 0, {0x00, 0x00, 0x07, 0xC0});
    }
    return StartJ2534MsgFilter(PASS_FILTER, &mask, &pattern, nullptr, nullptr, false, false);
}

// The meaning of the pair depends on the channel. With 29-bit identifiers, first and second are
// the one-byte addresses of ECU and tester; with 11-bit ones they are the whole reply and request
// identifiers.
bool ObdiiInterfaceJ2534::SetFlowControlFilter(uint32_t protocolId, uint32_t first, uint32_t second)
{
    PASSTHRU_MSG mask;
    PASSTHRU_MSG pattern;
    PASSTHRU_MSG flow;
    const unsigned long txFlags = IsoTxFlags();
    SetMessage(mask, protocolId, txFlags, {0xFF, 0xFF, 0xFF, 0xFF});
    if (IsCan29BitChannel()) {
        // first the ECU, second the tester.
        SetMessage(pattern, protocolId, txFlags, {0x18, 0xDA, uint8_t(second), uint8_t(first)});
        // The pattern is what the ECU sends and the flow message what the tester sends, so the
        // address bytes trade places. ECU 0x10 and tester 0xF1 give pattern 18 DA F1 10 and flow
        // 18 DA 10 F1.
        SetMessage(flow, protocolId, txFlags, {0x18, 0xDA, uint8_t(first), uint8_t(second)});
    } else {
        SetMessage(pattern, protocolId, txFlags, {});
        SetMessage(flow, protocolId, txFlags, {});
        PutBigEndian(pattern, 0, first, 4);
        PutBigEndian(flow, 0, second, 4);
        // The records were set up without data bytes, so the size has to be given here to cover
        // the four identifier bytes just written.
        pattern.DataSize = 4;
        flow.DataSize = 4;
    }
    return StartJ2534MsgFilter(FLOW_CONTROL_FILTER, &mask, &pattern, &flow, nullptr, false, false);
}

// Both values are 40 bits wide, the four identifier bytes above the address byte. The mask
// compares all of them, so a reply with the right identifier but another address byte does not
// match.
bool ObdiiInterfaceJ2534::SetExtendedFlowControlFilter(uint32_t protocolId, uint64_t patternValue, uint64_t flowValue)
{
    PASSTHRU_MSG mask;
    PASSTHRU_MSG pattern;
    PASSTHRU_MSG flow;
    const unsigned long txFlags = IsoTxFlags() | ISO15765_ADDR_TYPE;
    SetMessage(mask, protocolId, txFlags, {});
    SetMessage(pattern, protocolId, txFlags, {});
    SetMessage(flow, protocolId, txFlags, {});
    PutBigEndian(mask, 0, kFullExtendedMask, 5);
    PutBigEndian(pattern, 0, patternValue, 5);
    PutBigEndian(flow, 0, flowValue, 5);
    mask.DataSize = pattern.DataSize = flow.DataSize = 5;
    return StartJ2534MsgFilter(FLOW_CONTROL_FILTER, &mask, &pattern, &flow, nullptr, false, true);
}

// The rawCan argument set in the last call is what makes the recorder keep this identifier and
// mask for a later replay.
bool ObdiiInterfaceJ2534::SetRawPassFilter(uint32_t protocolId, uint32_t id, uint32_t maskValue)
{
    PASSTHRU_MSG mask;
    PASSTHRU_MSG pattern;
    SetMessage(mask, protocolId, IsoTxFlags(), {});
    SetMessage(pattern, protocolId, IsoTxFlags(), {});
    PutBigEndian(mask, 0, maskValue, 4);
    PutBigEndian(pattern, 0, id, 4);
    mask.DataSize = pattern.DataSize = 4;
    return StartJ2534MsgFilter(PASS_FILTER, &mask, &pattern, nullptr, nullptr, true, false);
}

bool ObdiiInterfaceJ2534::ApplyJ2534MessageFilters(uint32_t protocolId)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ApplyJ2534MessageFilters() ProtocolID = %u", protocolId);
    bool result = false;
    if (SetStandardPassFilters(protocolId, result)) {
        // Set above.
    } else if (protocolId == ISO15765) {
        // No filter call at all is success: a manufacturer's protocol that
        // found no OBD-II ECU leaves the filters to its diagnostic system.
        result = true;
        if (m_J2534ApiVersion == kJ2534ApiVersion0202)
            result = SetIso15765PassFilter0202();
        // Each ECU in the table gets its own flow-control filter, and the first refusal ends the
        // loop. On 11-bit CAN an entry is the reply identifier, so 0x7E8 is paired with the
        // request identifier 0x7E0; on 29-bit CAN it is the address byte, paired with 0xF1.
        for (uint32_t i = 0; result && i < m_CanObdiiEcuTable.GetCount(); ++i) {
            const uint32_t ecu = m_CanObdiiEcuTable[i];
            result = IsCan29BitChannel() ? SetFlowControlFilter(protocolId, ecu, kTesterAddress)
                                         : SetFlowControlFilter(protocolId, ecu, ecu - kCan11BitResponseOffset);
        }
    } else if (IsPinSwitchedProtocolId(protocolId)) {
        ObdiiLogPrint(kObdiiLogDriver, u"ApplyJ2534MessageFilters() doesn't have any pre-defined filters for "
                                       u"pin-switched protocols! Hopefully the diagnostic system has filters set.");
        result = true;
    } else {
        // result is still false here, so an unknown protocol is reported as a failure.
        ObdiiLogTranslated(kObdiiLogError, u"ApplyJ2534MessageFilters() is unimplemented for this protocol!");
    }
    ObdiiLogPrint(kObdiiLogDriver, result ? u"Successfully applied SAE-J2534 message filters!"
                                          : u"Failed to apply SAE-J2534 message filters!");
    return result;
}

// Sets the filters again from what was recorded, not from the ECU table, so pairs added later by a
// diagnostic system come back as well. It does not clear the device first; AddMixedModePassFilter
// does that before calling.
bool ObdiiInterfaceJ2534::ReapplyJ2534MessageFilters(uint32_t protocolId)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ReapplyJ2534MessageFilters() ProtocolID = %u", protocolId);
    const PChar kFailed[] = u"Failed to re-apply SAE-J2534 message filters!";
    bool standard = false;
    if (SetStandardPassFilters(protocolId, standard)) {
        if (!standard)
            ObdiiLogPrint(kObdiiLogDriver, kFailed);
        return standard;
    }
    if (protocolId == ISO15765) {
        if (m_J2534ApiVersion == kJ2534ApiVersion0202 && !SetIso15765PassFilter0202()) {
            ObdiiLogPrint(kObdiiLogDriver, kFailed);
            return false;
        }
    } else if (IsPinSwitchedProtocolId(protocolId)) {
        ObdiiLogPrint(kObdiiLogDriver, u"ReapplyJ2534MessageFilters() doesn't have any pre-defined filters for "
                                       u"pin-switched protocols! Hopefully the diagnostic system has filters set.");
    } else {
        ObdiiLogTranslated(kObdiiLogError, u"ReapplyJ2534MessageFilters() is unimplemented for this protocol!");
        return false;
    }
    // Pin-switched protocols arrive here too. Those of the ISO 15765 family go on to the recorded
    // filters, and the others are done.
    if (!IsIso15765ProtocolId(protocolId))
        return true;

    // The records do not grow here: each pair is already recorded.
    bool result = true;
    for (uint32_t i = 0; result && i < m_FlowFilterFirst.GetCount(); ++i)
        result = SetFlowControlFilter(protocolId, m_FlowFilterFirst[i], m_FlowFilterSecond[i]);
    // Tracked apart from result so that the extended filters are still tried when an ordinary one
    // was refused. The two are joined only after both loops.
    bool extended = true;
    for (uint32_t i = 0; extended && i < m_ExtendedFilterPatterns.GetCount(); ++i)
        extended = SetExtendedFlowControlFilter(protocolId, m_ExtendedFilterPatterns[i], m_ExtendedFilterFlows[i]);
    result = result && extended;
    // Recorded raw filters need the mixed format, so it is switched on before they are set. A
    // refusal makes the final result false but does not stop the loop below.
    if (m_J2534CanMixedFormat == CAN_MIXED_FORMAT_OFF && m_RawPassFilterIds.GetCount() != 0 &&
        !IoctlJ2534SetConfigCanMixedFormat(CAN_MIXED_FORMAT_ON))
        result = false;
    for (uint32_t i = 0; i < m_RawPassFilterIds.GetCount(); ++i) {
        if (!SetRawPassFilter(protocolId, m_RawPassFilterIds[i], m_RawPassFilterMasks[i])) {
            ObdiiLogPrint(kObdiiLogDriver, kFailed);
            return false;
        }
    }
    ObdiiLogPrint(kObdiiLogDriver, result ? u"Successfully re-applied SAE-J2534 message filters!" : kFailed);
    return result;
}

// Adds a filter for raw CAN frames on an ISO 15765 channel. The first one also switches the
// channel to mixed format, which has to happen before the new filter is set, because the switch
// and the clearing after it would remove it.
ObdiiStatusCode ObdiiInterfaceJ2534::AddMixedModePassFilter(uint32_t id, uint32_t mask)
{
    if (!IsIso15765Channel())
        return kObdiiStatusInvalidProtocol;
    uint32_t recordedMask = 0;
    // One identifier can have one mask. Asking again with the same mask succeeds without a device
    // call, while another mask is refused and the first filter stays in force.
    if (FindPair(m_RawPassFilterIds, m_RawPassFilterMasks, id, recordedMask))
        return recordedMask == mask ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
    if (m_J2534CanMixedFormat == CAN_MIXED_FORMAT_OFF) {
        if (!IoctlJ2534SetConfigCanMixedFormat(CAN_MIXED_FORMAT_ON))
            return kObdiiStatusProtocolNotSupported;
        // Some devices drop every filter when the format changes: clear
        // what may be left and set all of them again.
        ObdiiLogPrint(kObdiiLogDriver, u"MIXED-MODE CAN ENABLED: APPLYING FILTER BUG WORKAROUND...");
        // Clearing comes before setting again so that a device which kept its filters does not end
        // up with each of them twice.
        if (!IoctlJ2534ClearMsgFilters()) {
            ObdiiLogPrint(kObdiiLogDriver,
                          u"FAILED TO APPLY MIXED-MODE CAN FILTER BUG WORKAROUND: Failed to clear message filters!");
            return kObdiiStatusProtocolNotSupported;
        }
        if (!ReapplyJ2534MessageFilters(m_J2534Protocol)) {
            ObdiiLogPrint(kObdiiLogDriver,
                          u"FAILED TO APPLY MIXED-MODE CAN FILTER BUG WORKAROUND: Failed to set message filters!");
            return kObdiiStatusProtocolNotSupported;
        }
        ObdiiLogPrint(kObdiiLogDriver, u"MIXED-MODE CAN FILTER BUG WORKAROUND APPLIED SUCCESSFULLY!");
    }
    return SetRawPassFilter(GetJ2534RawCanProtocolId(m_J2534Protocol), id, mask) ? kObdiiStatusSuccess
                                                                                : kObdiiStatusInvalidMessageFilter;
}

ObdiiStatusCode ObdiiInterfaceJ2534::AddFlowControlFilter(uint32_t first, uint32_t second)
{
    if (!IsIso15765Channel())
        return kObdiiStatusInvalidProtocol;
    uint32_t recorded = 0;
    // A first value can lead to only one second value. With 0x7E8 and 0x7E0 recorded, the same
    // pair again is a success without a device call, but 0x7E8 with 0x7E1 is refused.
    if (FindPair(m_FlowFilterFirst, m_FlowFilterSecond, first, recorded))
        return recorded == second ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
    return SetFlowControlFilter(m_J2534Protocol, first, second) ? kObdiiStatusSuccess
                                                                : kObdiiStatusInvalidMessageFilter;
}

ObdiiStatusCode ObdiiInterfaceJ2534::AddFlowControlExtendedAddressFilter(uint64_t pattern, uint64_t flow)
{
    if (!IsIso15765Channel())
        return kObdiiStatusInvalidProtocol;
    // Cut to 40 bits before the search, because the records hold only the five bytes read back
    // from the messages. Without this, 0xAB000007E8F1 would not be found although 0x7E8F1 is
    // recorded for it.
    const uint64_t patternValue = pattern & kFullExtendedMask;
    const uint64_t flowValue = flow & kFullExtendedMask;
    uint64_t recorded = 0;
    if (FindPair(m_ExtendedFilterPatterns, m_ExtendedFilterFlows, patternValue, recorded))
        return recorded == flowValue ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
    return SetExtendedFlowControlFilter(m_J2534Protocol, patternValue, flowValue) ? kObdiiStatusSuccess
                                                                                  : kObdiiStatusInvalidMessageFilter;
}
