/*
 * Runs request and reply exchanges for OBD-II parameters and finds out which ECUs support them. A
 * scan builds a request from the parameter's type and id, sends it, matches a reply against the
 * stored request and extracts the raw value; the instance's scan mode takes over both halves when
 * there is one. Validation fills the list of valid ECUs, from support bitmaps, an ECU-init reply
 * or a trial exchange, and that list decides support, is what gets saved per vehicle and sets how
 * many replies the adapter is told to expect. Bitmap and init replies sit in two buffers of the
 * instance, so parameters share them instead of asking again. Sending must precede receiving, as
 * the reply is checked against the request message kept in the object.
 */
#include "obdii/obdiipidobdii.h"

#include <strings.h>
#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/pstopwatch.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiscanmode.h"

namespace {

// Counts all attempts, the first included, so at most two are repeats.
const int kSupportedPidTries = 3;
// Mode $01 support bitmaps come in groups of 32 PIDs, $00 to $E0.
const uint32_t kSupportedPidGroupStep = 0x20;
// The last group is included in the walk, which makes eight groups at most. The loop counter has
// to be wider than a byte: $E0 plus $20 would wrap to 0 and the loop would start over.
const uint32_t kLastSupportedPidGroup = 0xE0;
const uint8_t kSupportedPidService = 0x01;
const uint8_t kSubaruEcuInitService = 0xBF;
// A positive reply's service byte is the request's plus this.
const uint8_t kPositiveReplyOffset = 0x40;
}  // namespace

ObdiiPidObdii::ObdiiPidObdii(ObdiiInstance* instance) : ObdiiPid(instance) {}

ObdiiPidObdii::~ObdiiPidObdii() = default;

ObdiiInterface* ObdiiPidObdii::GetInterface() const
{
    return m_Instance ? m_Instance->GetInterface() : nullptr;
}

//------------------------------------------------------------------------------
// Support and per-vehicle information

bool ObdiiPidObdii::IsSupported() const
{
    // Support is not stored on its own; it follows from the valid ECU list, so clearing that list
    // makes the parameter unsupported.
    return GetValidEcuCount() > 0;
}

bool ObdiiPidObdii::HasPidInfo() const
{
    return IsSupported();
}

void ObdiiPidObdii::ResetPidInfo()
{
    ObdiiPid::ResetPidInfo();
}

void ObdiiPidObdii::SavePidInfo(TiXmlNode* element)
{
    if (!element)
        return;
    // Old children go first, so saving twice does not pile up entries. The next sibling is fetched
    // before the removal because RemoveChild deletes the node.
    TiXmlElement* child = element->FirstChildElement();
    while (child) {
        TiXmlElement* next = child->NextSiblingElement();
        element->RemoveChild(child);
        child = next;
    }
    for (uint32_t i = 0; i < GetValidEcuCount(); ++i) {
        char address[16];
        // Hexadecimal without a prefix, as LoadPidInfo parses it: address 0x7E8 becomes "7e8".
        // Eight digits and the terminator fit well within the buffer.
        std::snprintf(address, sizeof address, "%x", GetValidEcu(i));
        TiXmlElement ecu("ecu");
        ecu.SetAttribute("addr", address);
        // TinyXML inserts a copy, so the local element may go out of scope.
        element->InsertEndChild(ecu);
    }
}

void ObdiiPidObdii::LoadPidInfo(TiXmlNode* element)
{
    // Done before the null test, so a null element also resets the information.
    ResetPidInfo();
    if (!element)
        return;
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (strcasecmp(child->Value(), "ecu") != 0)
            continue;
        const char* text = child->Attribute("addr");
        // A missing attribute and text without leading hex digits both give 0, which is skipped
        // below; address 0 therefore cannot be restored.
        const uint32_t address = text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 16)) : 0;
        if (address != 0)
            AddValidEcu(address);
    }
}

//------------------------------------------------------------------------------
// The slots the scan engine and the validation pass call

ObdiiStatusCode ObdiiPidObdii::DefaultPreScan(uint32_t budgetMs)
{
    // The scan mode gets the first say and may organise the exchange its own way; without one, the
    // parameter does a plain send here and a plain receive in DefaultPostScan.
    ObdiiScanMode* scan = m_Instance ? m_Instance->GetScanMode() : nullptr;
    if (scan)
        return scan->DefaultObdiiPidPreScan(this, budgetMs);
    return SendRequest(budgetMs);
}

ObdiiStatusCode ObdiiPidObdii::DefaultPostScan(uint32_t budgetMs)
{
    ObdiiScanMode* scan = m_Instance ? m_Instance->GetScanMode() : nullptr;
    if (scan)
        return scan->DefaultObdiiPidPostScan(this, budgetMs);
    return ReceiveReply(budgetMs);
}

bool ObdiiPidObdii::CanRequestAhead() const
{
    // A pre-scan script replaces a known request with its own steps, so a parameter that has one
    // does not qualify.
    return GetScript(kObdiiPidScriptPreScan).IsEmpty();
}

ObdiiStatusCode ObdiiPidObdii::DefaultPrimaryValidate()
{
    switch (m_ValidationMode) {
    case kObdiiValidationNormal:
        return NormalValidation();
    case kObdiiValidationAggressive:
        // No bitmaps are consulted in this mode, so the number of ECUs to wait for is unknown and
        // a functional request listens until the time limit.
        return AggressiveValidation(false);
    default:
        return kObdiiStatusUnsupportedValidationMode;
    }
}

ObdiiStatusCode ObdiiPidObdii::DefaultScaleValue()
{
    return ObdiiPid::DefaultScaleValue();
}

ObdiiStatusCode ObdiiPidObdii::SendRequest(uint32_t budgetMs)
{
    (void)budgetMs;
    // The request is built into the member, not a local, because ReceiveReply later matches the
    // incoming message against it.
    ObdiiStatusCode status = GenerateRequestMessage(m_RequestMessage);
    if (status != kObdiiStatusSuccess)
        return status;
    return SendRequestMessage(m_RequestMessage, false);
}

ObdiiStatusCode ObdiiPidObdii::ReceiveReply(uint32_t budgetMs)
{
    ObdiiStatusCode status = ReceiveReplyMessage(m_RequestMessage, m_ReplyMessage, budgetMs, false);
    // Silence within the budget is reported as unfinished rather than failed. A negative reply is
    // a different status and passes through unchanged.
    if (status == kObdiiStatusNoResponse)
        return kObdiiStatusMoreProcessingRequired;
    if (status != kObdiiStatusSuccess)
        return status;
    return ProcessReplyMessage(m_ReplyMessage);
}

//------------------------------------------------------------------------------
// One exchange

void ObdiiPidObdii::SetRequestProtocols(ObdiiMessage& message)
{
    message.SetValidProtocols(m_ValidProtocols);
    ObdiiInterface* adapter = GetInterface();
    // The family of the adapter's current protocol is preferred when the parameter allows it.
    // Otherwise the first allowed protocol is taken, or 0 when the list is empty.
    const uint8_t family = adapter ? ObdiiProtocolFamilyOf(adapter->GetProtocol()) : 0;
    if (adapter && ObdiiProtocolListContains(m_ValidProtocols, family))
        message.SetProtocol(family);
    else
        message.SetProtocol(m_ValidProtocols.IsEmpty() ? 0 : m_ValidProtocols.GetValue(0));
}

// The offset is the number of reply bytes ahead of the value. Mode $01 answers with service and
// PID, hence 2; mode $22 with service and a two-byte id, hence 3; the types with 1 have a single
// leading byte. Types without a case here cannot be processed.
bool ObdiiPidObdii::GetReplyOffset(uint32_t& offset) const
{
    switch (m_ObdiiType) {
    case kObdiiRequestTypeMode01:
    case kObdiiRequestTypeMode2A:
    case kObdiiRequestTypeMode2APadded:
        offset = 2;
        return true;
    case kObdiiRequestTypeMode22:
    case kObdiiRequestTypeMode22Sub01:
        offset = 3;
        return true;
    case kObdiiRequestTypeSubaruSsm:
    case kObdiiRequestTypeGmlan:
        offset = 1;
        return true;
    default:
        return false;
    }
}

ObdiiStatusCode ObdiiPidObdii::GenerateRequestMessage(ObdiiMessage& message)
{
    message.Reset();
    // Only the low 16 bits of the id are split here: 0x1234 gives 0x34 and 0x12. Types with a
    // one-byte id send the low byte alone.
    const uint8_t idLow = static_cast<uint8_t>(m_ParameterId);
    const uint8_t idHigh = static_cast<uint8_t>(m_ParameterId >> 8);
    // Physical addressing is the default for the types below; mode $01 overrides it, as its
    // request goes to all ECUs.
    message.SetAddressingType(ObdiiMessage::kAddressingPhysical);
    switch (m_ObdiiType) {
    case kObdiiRequestTypeMode01:
        message.SetAddressingType(ObdiiMessage::kAddressingFunctional);
        message.AppendDataByte(0x01);
        message.AppendDataByte(idLow);
        break;
    case kObdiiRequestTypeMode22:
    case kObdiiRequestTypeMode22Sub01:
        message.AppendDataByte(0x22);
        message.AppendDataByte(idHigh);
        message.AppendDataByte(idLow);
        if (m_ObdiiType == kObdiiRequestTypeMode22Sub01)
            message.AppendDataByte(0x01);
        break;
    case kObdiiRequestTypeMode2A:
    case kObdiiRequestTypeMode2APadded:
        message.AppendDataByte(0x2A);
        message.AppendDataByte(0x01);
        message.AppendDataByte(idLow);
        // The padded form is filled up to eight data bytes, so the three bytes above are followed
        // by five of 0xFF. For the plain form the condition fails at once.
        while (m_ObdiiType == kObdiiRequestTypeMode2APadded && message.GetDataLength() < 8)
            message.AppendDataByte(0xFF);
        break;
    case kObdiiRequestTypeSubaruSsm: {
        message.AppendDataByte(0xA8);
        message.AppendDataByte(0x00);
        // One 20-bit address per byte of the value; the length comes from
        // the database, so the loop also stops when the message is full.
        const uint32_t base = m_ParameterId & 0xFFFFF;
        // The mask above drops the upper 12 bits, which hold the support position and not the
        // address. Id 0x0130000E with length 2 asks for 00 00 0E and 00 00 0F. A run past 0xFFFFF
        // wraps to address 0, since the top byte keeps four bits.
        for (uint32_t k = 0; k < m_PidLength && message.GetDataLength() + 3 <= ObdiiMessage::kMaxDataBytes; ++k) {
            const uint32_t address = base + k;
            message.AppendDataByte(static_cast<uint8_t>((address >> 16) & 0x0F));
            message.AppendDataByte(static_cast<uint8_t>(address >> 8));
            message.AppendDataByte(static_cast<uint8_t>(address));
        }
        break;
    }
    case kObdiiRequestTypeGmlan:
        message.AppendDataByte(0xAA);
        message.AppendDataByte(0x01);
        message.AppendDataByte(idLow);
        break;
    default:
        return kObdiiStatusNotImplemented;
    }

    SetRequestProtocols(message);
    // Mode $01 is addressed functionally and has no single target, so its request gets neither an
    // ECU address nor an extended address.
    if (m_ObdiiType != kObdiiRequestTypeMode01) {
        message.SetEcuAddress(m_TargetAddress);
        if (HasExtendedAddress())
            message.SetExtendedAddress(m_ExtendedAddress);
    }
    // A header that cannot be made shows when the send refuses the message.
    ObdiiInterface* adapter = GetInterface();
    // Comes last, once addressing type, protocol and addresses are set. Without an adapter the
    // protocol family passed is 0.
    message.GenerateHeaderBytes(adapter ? ObdiiProtocolFamilyOf(adapter->GetProtocol()) : 0);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidObdii::SendRequestMessage(ObdiiMessage& message, bool doNotAnnounceReplies)
{
    ObdiiInterface* adapter = GetInterface();
    if (!adapter)
        return kObdiiStatusCommError;
    // The count lets the adapter know how many replies belong to this request. It is skipped while
    // no ECU is known, and AggressiveValidation suppresses it because it is about to rebuild the
    // list.
    if (!doNotAnnounceReplies && GetValidEcuCount() > 0)
        adapter->SetExpectedResponseCount(static_cast<int32_t>(GetValidEcuCount()));
    return adapter->SendObdiiMessage(message, false) ? kObdiiStatusSuccess : kObdiiStatusCommError;
}

ObdiiStatusCode ObdiiPidObdii::ReceiveReplyMessage(const ObdiiMessage& request, ObdiiMessage& reply,
                                                   uint32_t budgetMs, bool anyResponder)
{
    // Emptied first, so a failed receive cannot leave the previous reply to be mistaken for a new
    // one.
    reply.Reset();
    ObdiiInterface* adapter = GetInterface();
    bool received = false;
    switch (m_ObdiiType) {
    case kObdiiRequestTypeMode01:
        // Validation accepts a reply from any ECU and passes -1 instead of the budget; a normal
        // scan wants the primary ECU's reply within the budget. The other types below ignore this
        // flag.
        if (adapter) {
            received = anyResponder ? adapter->ReceiveResponseMessage(request, reply, -1)
                                    : adapter->ReceivePrimaryEcuResponse(request, reply, ObdiiTimeoutFromBudget(budgetMs));
        }
        break;
    case kObdiiRequestTypeMode22:
    case kObdiiRequestTypeMode22Sub01:
    case kObdiiRequestTypeMode2A:
    case kObdiiRequestTypeMode2APadded:
    case kObdiiRequestTypeSubaruSsm:
        received = adapter && adapter->ReceiveResponseMessage(request, reply, ObdiiTimeoutFromBudget(budgetMs));
        break;
    case kObdiiRequestTypeGmlan:
        // GMLAN packets arrive on the mixed-mode channel led by their packet
        // id; whatever else comes instead does not answer this parameter.
        if (!adapter || !adapter->ReceiveObdiiMessage(reply, ObdiiTimeoutFromBudget(budgetMs)))
            return kObdiiStatusNoResponse;
        // Tested before the packet id, so a refusal is reported as such and not as silence.
        if (reply.IsNegativeResponse())
            return kObdiiStatusGeneralResponse;
        if (reply.IsMixedModeCan() && reply.GetDataByte(0) == m_ParameterId)
            return kObdiiStatusSuccess;
        return kObdiiStatusNoResponse;
    default:
        return kObdiiStatusNotImplemented;
    }
    // Also reached when there is no adapter, so a missing adapter looks like a missing reply here.
    if (!received)
        return kObdiiStatusNoResponse;
    return reply.IsNegativeResponse() ? kObdiiStatusGeneralResponse : kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidObdii::ProcessReplyMessage(const ObdiiMessage& reply)
{
    // The database counts the start byte from the first value byte, while extraction counts from
    // the start of the reply. Start byte 1 of a mode $01 parameter thus becomes data byte 3,
    // behind service and PID.
    uint32_t offset = 0;
    if (!GetReplyOffset(offset))
        return kObdiiStatusNotImplemented;
    ObdiiScanMode* scan = m_Instance ? m_Instance->GetScanMode() : nullptr;
    // The raw value is stamped with the scan's clock, or with 0 when no scan mode exists.
    const uint64_t timeBase = scan ? scan->GetCurrentTime() : 0;
    // A start byte from the database near the top of the range must not
    // wrap round to the front of the reply: past the end it reads nothing.
    const uint32_t startByte = m_StartByte > UINT32_MAX - offset ? UINT32_MAX : m_StartByte + offset;
    SetRawValue(reply.ExtractRawValue(startByte, m_StartBit, m_BitLength, timeBase));
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidObdii::DecodeResponse(const ObdiiMessage& message)
{
    if (m_ObdiiType != kObdiiRequestTypeMode01)
        return kObdiiStatusNotImplemented;
    // Two bytes are needed for the service and PID compared next. The length of the value itself
    // is not checked here.
    if (message.GetDataLength() < 2)
        return kObdiiStatusMessageTooShort;
    // For PID $0C the message must begin with $41 $0C. The id is cut to its low byte because that
    // is all the request carried.
    if (message.GetDataByte(0) != kSupportedPidService + kPositiveReplyOffset ||
        message.GetDataByte(1) != static_cast<uint8_t>(m_ParameterId))
        return kObdiiStatusUnrecognizedResponse;
    return ProcessReplyMessage(message);
}

//------------------------------------------------------------------------------
// Support checks

ObdiiStatusCode ObdiiPidObdii::RequestSupportedPids()
{
    // This buffer is shared by the parameters of the instance; both bitmap checks below read it.
    ObdiiMessageList* replies = m_Instance ? m_Instance->GetFirstReplyBuffer() : nullptr;
    if (!replies)
        return kObdiiStatusNotInitialized;
    replies->Clear();
    ObdiiLogPrint(kObdiiLogInfo, u"Requesting supported functional PIDs...\n");

    ObdiiInterface* adapter = GetInterface();
    // Such an adapter does not exchange raw messages, so it runs the support query itself and the
    // group walk is bypassed.
    if (adapter && !adapter->IsObdiiMessageInterface())
        return adapter->RequestSupportedPids();

    for (uint32_t group = 0; group <= kLastSupportedPidGroup; group += kSupportedPidGroupStep) {
        ObdiiMessageJ1979 request;
        request.SetService(kSupportedPidService);
        request.SetPid(static_cast<uint8_t>(group));
        SetRequestProtocols(request);

        // Holds the reason of the latest failed attempt; it is returned only if no attempt for
        // this group gets an answer.
        ObdiiStatusCode failure = kObdiiStatusSuccess;
        bool answered = false;
        bool nextGroup = false;
        for (int attempt = 0; attempt < kSupportedPidTries && !answered; ++attempt) {
            const int retriesLeft = kSupportedPidTries - 1 - attempt;
            ObdiiLogPrint(kObdiiLogInfo, u"Sending Mode $%02X Service $%02X...\n", kSupportedPidService, group);
            // A missing adapter is treated like a failed send and uses up the tries in the same
            // way.
            if (!adapter || !adapter->SendObdiiMessage(request, true)) {
                ObdiiLogPrint(kObdiiLogInfo, u"Error sending OBD-II message, will retry %d more times.\n", retriesLeft);
                failure = kObdiiStatusCommError;
                continue;
            }
            ObdiiMessage reply;
            // Several ECUs may answer one functional request, so replies are collected until none
            // is left. Their layout is $41, the group, then bitmap bytes A to D, which puts D at
            // index 5. One ECU with the bit set is enough to go on to the next group.
            while (adapter->ReceiveResponseMessage(request, reply, -1)) {
                replies->Add(reply);
                answered = true;
                // Bit 0 of data byte D: the ECU also supports the next group.
                if (reply.GetDataByte(5) & 0x01)
                    nextGroup = true;
            }
            if (answered) {
                ObdiiLogPrint(kObdiiLogInfo, u"Got Mode $%02X Service $%02X response...\n", kSupportedPidService, group);
            } else {
                ObdiiLogPrint(kObdiiLogInfo, u"No OBD-II response, will retry %d more times.\n", retriesLeft);
                failure = kObdiiStatusNoResponse;
            }
        }
        // An unanswered group ends the walk with an error, even after earlier groups succeeded;
        // the replies collected until then stay in the buffer.
        if (!answered)
            return failure;
        if (!nextGroup) {
            ObdiiLogPrint(kObdiiLogInfo, u"Data byte D bit 0 is not set, we're done!\n");
            break;
        }
        ObdiiLogPrint(kObdiiLogInfo, u"Data byte D bit 0 is set, so keep going...\n");
    }
    return kObdiiStatusSuccess;
}

void ObdiiPidObdii::GetSupportBit(uint8_t& group, uint32_t& byteIndex, uint8_t& mask) const
{
    // Position of the PID within its group of 32, counted from 0. PID $0C gives position 11, group
    // $00, byte 3 and mask 0x10. PID $20 is the last of group $00 (position 31, byte 5, mask
    // 0x01), while $21 opens group $20 at byte 2 with mask 0x80. The 2 added to the byte index
    // skips service and group.
    const uint32_t position = (m_ParameterId - 1) & 0x1F;
    group = static_cast<uint8_t>(m_ParameterId - position - 1);
    byteIndex = position / 8 + 2;
    mask = static_cast<uint8_t>(0x80 >> ((m_ParameterId - 1) & 7));
}

bool ObdiiPidObdii::MarksThisPid(const ObdiiMessage& reply) const
{
    uint8_t group = 0;
    uint32_t byteIndex = 0;
    uint8_t mask = 0;
    GetSupportBit(group, byteIndex, mask);
    // The group must match too, because the buffer mixes replies of several groups and the same
    // bit means another PID in each.
    return reply.GetDataByte(1) == group && (reply.GetDataByte(byteIndex) & mask) != 0;
}

ObdiiStatusCode ObdiiPidObdii::ReportSupport(const PChar* check, bool supported) const
{
    if (supported) {
        ObdiiLogPrint(kObdiiLogInfo, u"%s PID %s is supported.", check, m_UniqueId.GetText());
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogInfo, u"%s PID %s is not supported.", check, m_UniqueId.GetText());
    return kObdiiStatusPidNotSupported;
}

ObdiiStatusCode ObdiiPidObdii::IsPidSupportedThroughMode01Pid00()
{
    ObdiiMessageList* replies = m_Instance ? m_Instance->GetFirstReplyBuffer() : nullptr;
    if (!replies)
        return kObdiiStatusNotInitialized;
    // The bitmaps are requested only while the buffer is empty; later parameters reuse what the
    // first one fetched.
    if (replies->GetCount() == 0) {
        ObdiiStatusCode status = RequestSupportedPids();
        if (status != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogInfo,
                          u"ObdiiPidObdii::IsPidSupportedThroughMode01Pid00() Failed to request supported functional PID info for PID %s.",
                          m_UniqueId.GetText());
            return status;
        }
    }
    bool marked = false;
    // One ECU that marks the PID is enough, so the search stops at the first hit.
    for (uint32_t i = 0; i < replies->GetCount() && !marked; ++i)
        marked = MarksThisPid(replies->GetAt(i));
    return ReportSupport(u"ObdiiPidObdii::IsPidSupportedThroughMode01Pid00()", marked);
}

PArrayUint32 ObdiiPidObdii::GetEcusSupportingThisPidThroughMode01Pid00()
{
    PArrayUint32 ecus;
    ObdiiMessageList* replies = m_Instance ? m_Instance->GetFirstReplyBuffer() : nullptr;
    if (!replies)
        return ecus;
    // The status is not needed: after a failure the loop below works on whatever replies arrived,
    // and with none the result is an empty list.
    if (replies->GetCount() == 0)
        RequestSupportedPids();
    for (uint32_t i = 0; i < replies->GetCount(); ++i) {
        const ObdiiMessage reply = replies->GetAt(i);
        if (MarksThisPid(reply))
            ecus.Add(reply.GetEcuAddress());
    }
    // An ECU may have answered more than once. AggressiveValidation compares the size of this list
    // with its count of answering ECUs, so a repeated address would keep it waiting for a reply
    // that does not come.
    ecus.RemoveDuplicates();
    ObdiiLogPrint(kObdiiLogInfo,
                  u"ObdiiPidObdii::GetEcusSupportingThisPidThroughMode01Pid00() PID %s is supported by the following ECUs:",
                  m_UniqueId.GetText());
    for (uint32_t i = 0; i < ecus.GetCount(); ++i)
        ObdiiLogPrint(kObdiiLogInfo, u"$%X", ecus.GetValue(i));
    return ecus;
}

ObdiiStatusCode ObdiiPidObdii::IsSubaruSsmPidSupportedFromEcuInit()
{
    ObdiiMessageList* initReplies = m_Instance ? m_Instance->GetSecondReplyBuffer() : nullptr;
    if (!initReplies)
        return kObdiiStatusNotInitialized;
    ObdiiMessage init;
    // One init reply per ECU is kept, so the request goes out only for the first parameter of that
    // target address. Either way, init holds the reply afterwards.
    if (!initReplies->FindByEcuAddress(m_TargetAddress, init)) {
        ObdiiMessagePhysical request(m_TargetAddress);
        request.AppendDataByte(kSubaruEcuInitService);
        SetRequestProtocols(request);
        ObdiiInterface* adapter = GetInterface();
        if (!adapter || !adapter->SendObdiiMessage(request, true)) {
            ObdiiLogPrint(kObdiiLogInfo,
                          u"ObdiiPidObdii::IsSubaruSsmPidSupportedFromEcuInit() Failed to send ECU init request for PID %s.",
                          m_UniqueId.GetText());
            return kObdiiStatusCommError;
        }
        // Neither silence nor a negative reply is stored, so the next parameter of this ECU asks
        // again.
        if (!adapter->ReceiveResponseMessage(request, init, -1) || init.IsNegativeResponse()) {
            ObdiiLogPrint(kObdiiLogInfo,
                          u"ObdiiPidObdii::IsSubaruSsmPidSupportedFromEcuInit() Failed to get ECU init response for PID %s.",
                          m_UniqueId.GetText());
            return kObdiiStatusNoResponse;
        }
        initReplies->Add(init);
    }

    // Reached only with an init reply in hand; the failures above leave the known ECUs untouched.
    // The caller adds the target address again on success.
    ClearValidEcus();
    // The id carries where the support bit lies in the ECU-init reply:
    // bits 24-31 the data byte, bits 20-23 the bit.
    const uint32_t byteIndex = m_ParameterId >> 24;
    const uint32_t bit = (m_ParameterId >> 20) & 0x0F;
    // Id 0x0130000E means data byte 1, bit 3, thus mask 0x08. The four-bit field can hold 8 to 15,
    // which no bit of a byte matches, so those values count as not supported.
    return ReportSupport(u"ObdiiPidObdii::IsSubaruSsmPidSupportedFromEcuInit()",
                         bit < 8 && (init.GetDataByte(byteIndex) & (1u << bit)) != 0);
}

//------------------------------------------------------------------------------
// Validation

ObdiiStatusCode ObdiiPidObdii::NormalValidation()
{
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidObdii::NormalValidation() PID %s.", m_UniqueId.GetText());
    // The support bitmaps cover mode $01 alone; for other types a trial exchange or the init reply
    // has to decide.
    if (m_ObdiiType != kObdiiRequestTypeMode01)
        return AggressiveValidation(false);

    ObdiiStatusCode status = IsPidSupportedThroughMode01Pid00();
    if (status == kObdiiStatusPidNotSupported) {
        // The instance needs no null test: this status is returned only after the buffer was
        // obtained from it.
        ObdiiMessageList* replies = m_Instance->GetFirstReplyBuffer();
        if (replies->GetCount() != 0)
            ClearValidEcus();
        // Not supported is a valid outcome of the check, so it reports success; the emptied ECU
        // list carries the answer.
        return kObdiiStatusSuccess;
    }
    if (status != kObdiiStatusSuccess)
        return status;

    ObdiiInterface* adapter = GetInterface();
    if (adapter && !adapter->IsObdiiMessageInterface()) {
        // The adapter reads the values itself: its bitmaps are all there is
        // to know.
        const PArrayUint32 ecus = GetEcusSupportingThisPidThroughMode01Pid00();
        for (uint32_t i = 0; i < ecus.GetCount(); ++i)
            AddValidEcu(ecus.GetValue(i));
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogInfo, u"PID %s is (supposedly) supported. Trying aggressive validation for this PID.",
                  m_UniqueId.GetText());
    // A bitmap is just the ECU's claim; the trial request shows who really delivers a value.
    // Passing true lets the wait end once all claiming ECUs have answered.
    return AggressiveValidation(true);
}

ObdiiStatusCode ObdiiPidObdii::AggressiveValidation(bool useSupportingEcus)
{
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidObdii::AggressiveValidation() PID %s.", m_UniqueId.GetText());
    const bool countEcus = useSupportingEcus && m_ObdiiType == kObdiiRequestTypeMode01;
    PArrayUint32 expected;
    if (countEcus)
        expected = GetEcusSupportingThisPidThroughMode01Pid00();

    // For this type the init reply alone settles support; no value is read.
    if (m_ObdiiType == kObdiiRequestTypeSubaruSsm) {
        ObdiiStatusCode status = IsSubaruSsmPidSupportedFromEcuInit();
        if (status == kObdiiStatusSuccess)
            AddValidEcu(m_TargetAddress);
        return status;
    }

    // One limit for the whole collection of replies, not for each of them.
    const uint32_t limit = ObdiiGetResponseTimeoutMs(m_Instance ? m_Instance->GetEnvironment() : nullptr);
    ObdiiStatusCode status = GenerateRequestMessage(m_RequestMessage);
    if (status != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidObdii::AggressiveValidation() PID %s: Failed to generate request message.",
                      m_UniqueId.GetText());
        return status;
    }

    // A failed send leaves the ECUs known before as they are.
    if (SendRequestMessage(m_RequestMessage, true) == kObdiiStatusSuccess) {
        ClearValidEcus();
        PStopwatch stopwatch;
        stopwatch.Start();
        // Each pass takes one reply. Silence and negative replies do not end a functional wait,
        // while other errors do. With two expected ECUs, the first value leaves the count at 1 and
        // the loop goes on; the second ends it. Without an expected count, a functional request
        // runs until the limit.
        for (bool done = false; !done;) {
            status = ReceiveReplyMessage(m_RequestMessage, m_ReplyMessage, stopwatch.GetRemainingMs(limit), true);
            if (status == kObdiiStatusSuccess) {
                const ObdiiStatusCode processed = ProcessReplyMessage(m_ReplyMessage);
                ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidObdii::AggressiveValidation() Got a raw value for PID %s.",
                              m_UniqueId.GetText());
                // Stores the ECU together with the value ProcessReplyMessage has just put into
                // m_RawValue, so the order of the two calls matters.
                AddValidEcuWithRawValue(m_ReplyMessage.GetEcuAddress(), m_RawValue);
                if (processed == kObdiiStatusNotImplemented)
                    done = true;
            } else if (status != kObdiiStatusNoResponse && status != kObdiiStatusGeneralResponse) {
                done = true;
            }
            // Physically addressed, one reply is all there is; functionally,
            // every ECU the bitmaps named may still answer.
            if (!m_Functional || (countEcus && GetValidEcuCount() == expected.GetCount()) ||
                stopwatch.GetElapsedMs() >= limit)
                done = true;
        }
    }

    // After a failed send the ECUs known from before still count here, so the result can be
    // success without a new reply. With none known, a failed send ends as no response.
    if (GetValidEcuCount() > 0) {
        ObdiiLogPrint(kObdiiLogInfo,
                      u"ObdiiPidObdii::AggressiveValidation() PID %s is supported so far. Still need to do secondary validation.",
                      m_UniqueId.GetText());
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidObdii::AggressiveValidation() PID %s is not supported.", m_UniqueId.GetText());
    return kObdiiStatusNoResponse;
}
