/*
 * Reads and clears trouble codes through the connected adapter and turns the replies into entries
 * of the caller's list. A service first gets its adapter from EnterService, then builds a request,
 * either the emission one or one addressed to a single system, and sends it. Most readers collect
 * replies through Exchange until the response time-out; the GMLAN reader runs its own timed loop,
 * and the manufacturer clears take one answer. A reader returns a failure only when no usable
 * reply came, so a failed read has added nothing to the list.
 */
#include "obdii/obdiidtchelper.h"

#include <initializer_list>

#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

const uint8_t kServiceClearCodes = 0x04;

// The three emission reads; $0A only exists on ISO 15765.
struct EmissionsRead {
    const PChar* name;
    uint8_t service;
    // Stored with each code found; it follows from the service asked, not from anything in the
    // reply.
    uint32_t status;
    // When set, ScanEmissions refuses other protocols before anything is sent.
    bool iso15765Only;
};

const EmissionsRead kStoredRead = {u"ScanCurrentEmissionsDtcs", 0x03, kObdiiDtcStatusStored, false};
const EmissionsRead kPendingRead = {u"ScanPendingEmissionsDtcs", 0x07, kObdiiDtcStatusPending, false};
const EmissionsRead kPermanentRead = {u"ScanPermanentEmissionsDtcs", 0x0A, kObdiiDtcStatusPermanent, true};

// GMLAN: the first report must come this soon after the request, the whole
// read may last the longer limit.
const uint64_t kGmlanFirstReportMs = 500;
// Counted from the same start as the first limit, not from the first report: with a first report
// at 300 ms the read still ends 5000 ms after the request.
const uint64_t kGmlanAllReportsMs = 5000;
const uint8_t kGmlanReportId = 0x81;
// Both bits set: the code is confirmed, not just pending.
const uint8_t kGmlanConfirmedBits = 0x12;

// An ISO 14229 reply holds its records from byte 3, four bytes each.
const uint32_t kIso14229RecordsStart = 3;
const uint32_t kIso14229RecordBytes = 4;
// The three leading bytes plus one whole record, 3 + 4 = 7.
const uint32_t kIso14229ShortestReply = 7;

// The two overloads let EnterService take an instance or a system alike, and a null owner simply
// yields no adapter.
ObdiiInterface* AdapterOf(ObdiiInstance* instance) { return instance ? instance->GetInterface() : nullptr; }

ObdiiInterface* AdapterOf(const ObdiiDiagnosticSystem* system)
{
    return system ? AdapterOf(system->GetInstance()) : nullptr;
}

// Every service names itself on entry; null when there is no adapter.
template <class Owner>
ObdiiInterface* EnterService(const PChar* name, Owner* owner)
{
    // Logged before the adapter is looked up, so a call that fails for want of an adapter still
    // leaves a trace.
    ObdiiLogPrint(kObdiiLogInfo, u"%s()\n", name);
    return AdapterOf(owner);
}

bool OnIso15765(ObdiiInterface* adapter)
{
    // Dereferences the adapter, so callers must have dealt with a null one first.
    return ObdiiIsIso15765Family(ObdiiProtocolFamilyOf(adapter->GetProtocol()));
}

uint16_t CodeAt(const ObdiiMessage& message, uint32_t position)
{
    // High byte first: the bytes 0x01 and 0x23 make 0x0123.
    return static_cast<uint16_t>((message.GetDataByte(position) << 8) | message.GetDataByte(position + 1));
}

// A manufacturer request: physical, to the system's target, on its
// protocols.
void BuildSystemRequest(const ObdiiDiagnosticSystem& system, std::initializer_list<uint8_t> data,
                        ObdiiMessage& request)
{
    // The data bytes are appended below, so the request must come in newly constructed; the
    // service byte is the first of the list.
    request.SetAddressingType(ObdiiMessage::kAddressingPhysical);
    request.SetEcuAddress(system.GetTargetAddress());
    request.SetValidProtocols(system.GetProtocolList());
    for (uint8_t byte : data)
        request.AppendDataByte(byte);
}

// Sends the request and hands each reply (negative ones too) to onReply
// until the response time-out passes without one, or until onReply answers
// non-zero, which is then the result. 200 not sent, 201 nothing came.
template <class OnReply>
ObdiiStatusCode Exchange(ObdiiInterface* adapter, ObdiiMessage& request, OnReply onReply)
{
    if (!adapter->SendObdiiMessage(request, true))
        return kObdiiStatusCommError;
    ObdiiMessage reply;
    bool answered = false;
    // A reply does not end the wait, because several ECUs may answer one request. The normal way
    // out is a receive that brings nothing.
    while (adapter->ReceiveResponseMessage(request, reply, -1)) {
        answered = true;
        const ObdiiStatusCode status = onReply(reply);
        // Leaves at once, so later replies to this request are not fetched here.
        if (status != kObdiiStatusSuccess)
            return status;
    }
    return answered ? kObdiiStatusSuccess : kObdiiStatusNoResponse;
}

// Exchange for the readers, which skip negative replies.
template <class OnCodes>
ObdiiStatusCode ReadPositiveReplies(ObdiiInterface* adapter, ObdiiMessage& request, OnCodes onCodes)
{
    return Exchange(adapter, request, [&onCodes](const ObdiiMessage& reply) {
        // A refusal is skipped but still counts as an answer in Exchange: when the only reply is
        // negative, the read succeeds with no codes.
        if (!reply.IsNegativeResponse())
            onCodes(reply);
        return kObdiiStatusSuccess;
    });
}

ObdiiStatusCode ScanEmissions(ObdiiInstance* instance, const EmissionsRead& read, ObdiiDtcList& list)
{
    ObdiiInterface* adapter = EnterService(read.name, instance);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    // The protocol decides the reply layout as well as whether the permanent read is possible, so
    // it is settled once before the request goes out.
    const bool counted = OnIso15765(adapter);
    if (read.iso15765Only && !counted)
        return kObdiiStatusWrongProtocolType;

    ObdiiMessage request;
    ObdiiDtcHelper::BuildEmissionsRequest(read.service, request);
    PArrayUint16 values;
    return ReadPositiveReplies(adapter, request, [&](const ObdiiMessage& reply) {
        // The array is shared by all replies of this read. Without emptying it, the codes of one
        // ECU would be added again under the address of the next.
        values.RemoveAll();
        ObdiiDtcHelper::ExtractEmissionsCodes(reply, counted, values);
        for (uint32_t i = 0; i < values.GetCount(); ++i) {
            // The list drops a value already held for the same ECU, so a list filled by a stored
            // read and then a pending read keeps the stored status.
            list.AddUnique(
                ObdiiDtcHelper::ConstructDtcObject(values.GetValue(i), reply.GetEcuAddress(), read.status));
        }
    });
}

// What the Ford readers leave out: the codes every ECU reports stored and
// pending right now.
struct StoredAndPending {
    ObdiiDtcList stored;
    ObdiiDtcList pending;

    StoredAndPending(const ObdiiDtcHelper& helper, ObdiiInstance* instance)
    {
        // Both scans run until their time-outs here, before the caller sends its own request, so
        // their replies are not mixed with the manufacturer's. Their status codes are not kept; a
        // scan that gets no answer leaves its list empty.
        helper.ScanCurrentEmissionsDtcs(instance, stored);
        helper.ScanPendingEmissionsDtcs(instance, pending);
    }
    void AddUnlessPendingOnly(uint16_t value, uint32_t ecuAddress, ObdiiDtcList& list) const
    {
        // The comparison goes by value alone, across all ECUs, while the code added carries the
        // address of the ECU that sent the manufacturer reply. What passes is marked stored.
        if (!ObdiiDtcHelper::IsZeroOrPendingOnly(value, stored, pending))
            list.AddUnique(ObdiiDtcHelper::ConstructDtcObject(value, ecuAddress, kObdiiDtcStatusStored));
    }
};

// A $18 reply: byte 1 the record count, then code high, code low and status
// per record.
template <class OnRecord>
void ForEachMode18Record(const ObdiiMessage& reply, OnRecord onRecord)
{
    const uint32_t count = reply.GetDataByte(1);
    for (uint32_t i = 0; i < count; ++i) {
        // With a count of 2 the records start at bytes 2 and 5, and their status bytes are 4 and
        // 7.
        const uint32_t at = 2 + 3 * i;
        onRecord(CodeAt(reply, at), reply.GetDataByte(at + 2));
    }
}

// The manufacturer clears wait for the first answer only.
ObdiiStatusCode ClearBySystemRequest(const PChar* name, ObdiiDiagnosticSystem* system,
                                     std::initializer_list<uint8_t> data)
{
    ObdiiInterface* adapter = EnterService(name, system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    ObdiiMessage request;
    // The system is dereferenced without a check of its own; a null one has already left above,
    // because it has no adapter.
    BuildSystemRequest(*system, data, request);
    ObdiiMessage reply;
    return adapter->RequestResponse(request, reply);
}

}  // namespace

//------------------------------------------------------------------------------
// Building blocks

ObdiiDtc ObdiiDtcHelper::ConstructDtcObject(uint16_t value, uint32_t ecuAddress, uint32_t status)
{
    ObdiiDtc dtc;
    dtc.SetValue(value);
    dtc.SetEcuAddress(ecuAddress);
    dtc.SetStatus(status);
    ObdiiLogPrint(kObdiiLogInfo,
                  u"ConstructDtcObject() Found DTC: %s    DtcValue = 0x%04X EcuAddress = $%X Status = 0x%02x",
                  dtc.GetCodeString().GetText(), value, ecuAddress, status);
    return dtc;
}

ObdiiDtc ObdiiDtcHelper::ConstructDtcObjectWithFailureType(uint16_t value, uint8_t failureType, uint32_t ecuAddress,
                                                           uint32_t status)
{
    // The failure type goes to the log only, as ObdiiDtc has no place for it. Two records that
    // differ just in failure type therefore become one entry once AddUnique has seen them.
    ObdiiDtc dtc;
    dtc.SetValue(value);
    dtc.SetEcuAddress(ecuAddress);
    dtc.SetStatus(status);
    ObdiiLogPrint(kObdiiLogInfo,
                  u"ConstructDtcObjectWithFailureType() Found DTC: %s    DtcValue = 0x%04X FailureType = 0x%02X "
                  u"EcuAddress = $%X Status = 0x%02x",
                  dtc.GetCodeString().GetText(), value, failureType, ecuAddress, status);
    return dtc;
}

bool ObdiiDtcHelper::IsZeroOrPendingOnly(uint16_t value, const ObdiiDtcList& stored, const ObdiiDtcList& pending)
{
    // A value in the pending list alone is left out. One that is in both lists, or in neither,
    // passes, so a code known only to the manufacturer service is kept.
    return value == 0 || (pending.ContainsValue(value) && !stored.ContainsValue(value));
}

void ObdiiDtcHelper::BuildEmissionsRequest(uint8_t service, ObdiiMessage& request)
{
    // Built as a J1979 message and then assigned over the caller's plain one, so the callers can
    // go on with the same type as for manufacturer requests.
    ObdiiMessageJ1979 j1979;
    j1979.SetService(service);
    j1979.SetValidProtocols(ALL_OBDII);
    request = j1979;
}

void ObdiiDtcHelper::ExtractEmissionsCodes(const ObdiiMessage& reply, bool counted, PArrayUint16& values)
{
    // A counted reply gives the number of codes in byte 1 and the codes from byte 2: 43 01 01 23
    // yields 0x0123. Otherwise there are three fixed places from byte 1, unused ones zero: 43 01
    // 23 00 00 00 00 yields 0x0123 as well.
    const uint32_t count = counted ? reply.GetDataByte(1) : 3;
    const uint32_t first = counted ? 2 : 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t value = CodeAt(reply, first + 2 * i);
        // Zero marks an empty place, not a code. Values are appended, so a caller that reuses the
        // array has to empty it between replies.
        if (value != 0)
            values.Add(value);
    }
}

//------------------------------------------------------------------------------
// Emission services

ObdiiStatusCode ObdiiDtcHelper::ScanCurrentEmissionsDtcs(ObdiiInstance* instance, ObdiiDtcList& list) const
{
    return ScanEmissions(instance, kStoredRead, list);
}

ObdiiStatusCode ObdiiDtcHelper::ScanPendingEmissionsDtcs(ObdiiInstance* instance, ObdiiDtcList& list) const
{
    return ScanEmissions(instance, kPendingRead, list);
}

ObdiiStatusCode ObdiiDtcHelper::ScanPermanentEmissionsDtcs(ObdiiInstance* instance, ObdiiDtcList& list) const
{
    return ScanEmissions(instance, kPermanentRead, list);
}

ObdiiStatusCode ObdiiDtcHelper::ClearEmissionsDtcs(ObdiiInstance* instance) const
{
    ObdiiInterface* adapter = EnterService(u"ClearEmissionsDtcs", instance);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    ObdiiMessage request;
    BuildEmissionsRequest(kServiceClearCodes, request);
    return Exchange(adapter, request, [&request](const ObdiiMessage& reply) {
        // Each reply is checked until the time-out. The first that does not match the request ends
        // the wait, and its status becomes the result even if other ECUs have confirmed before.
        return reply.IsResponseToRequest(request) ? kObdiiStatusSuccess : kObdiiStatusUnrecognizedResponse;
    });
}

//------------------------------------------------------------------------------
// Manufacturer readers

ObdiiStatusCode ObdiiDtcHelper::ReadTroubleCodesMode13Ford(ObdiiDiagnosticSystem* system, ObdiiDtcList& list) const
{
    ObdiiInterface* adapter = EnterService(u"ReadTroubleCodesMode13Ford", system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    // Collected before the request below, since both emission reads use the same adapter. They
    // cover the whole vehicle, not just this system.
    const StoredAndPending emissions(*this, system->GetInstance());

    ObdiiMessage request;
    BuildSystemRequest(*system, {0x13}, request);
    const bool counted = OnIso15765(adapter);
    PArrayUint16 values;
    return ReadPositiveReplies(adapter, request, [&](const ObdiiMessage& reply) {
        values.RemoveAll();
        // The $13 reply is unpacked with the emission layout, so it too carries a count on ISO
        // 15765 and three fixed places elsewhere.
        ExtractEmissionsCodes(reply, counted, values);
        for (uint32_t i = 0; i < values.GetCount(); ++i)
            emissions.AddUnlessPendingOnly(values.GetValue(i), reply.GetEcuAddress(), list);
    });
}

ObdiiStatusCode ObdiiDtcHelper::ReadTroubleCodesMode18Ford(ObdiiDiagnosticSystem* system, ObdiiDtcList& list) const
{
    ObdiiInterface* adapter = EnterService(u"ReadTroubleCodesMode18Ford", system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    // Tested before the emission scans, so on another protocol the call returns without any
    // traffic.
    if (!OnIso15765(adapter))
        return kObdiiStatusInvalidProtocol;
    const StoredAndPending emissions(*this, system->GetInstance());

    ObdiiMessage request;
    BuildSystemRequest(*system, {0x18, 0x00, 0xFF, 0x00}, request);
    return ReadPositiveReplies(adapter, request, [&](const ObdiiMessage& reply) {
        // The record's own status byte is ignored here; the stored and pending lists decide
        // instead.
        ForEachMode18Record(reply, [&](uint16_t value, uint8_t) {
            emissions.AddUnlessPendingOnly(value, reply.GetEcuAddress(), list);
        });
    });
}

ObdiiStatusCode ObdiiDtcHelper::ReadTroubleCodesMode18Chrysler(ObdiiDiagnosticSystem* system, ObdiiDtcList& list,
                                                               uint8_t statusMask) const
{
    ObdiiInterface* adapter = EnterService(u"ReadTroubleCodesMode18Chrysler", system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    if (!OnIso15765(adapter))
        return kObdiiStatusInvalidProtocol;

    ObdiiMessage request;
    BuildSystemRequest(*system, {0x18, 0x00, 0xFF, 0x00}, request);
    return ReadPositiveReplies(adapter, request, [&](const ObdiiMessage& reply) {
        ForEachMode18Record(reply, [&](uint16_t value, uint8_t status) {
            // One shared bit is enough: status 0x60 passes mask 0x20, but not mask 0x01. A mask of
            // 0 passes nothing. Unlike the other readers, this one keeps the ECU's raw status byte
            // in the code.
            if (status & statusMask)
                list.AddUnique(ConstructDtcObject(value, reply.GetEcuAddress(), status));
        });
    });
}

ObdiiStatusCode ObdiiDtcHelper::ReadTroubleCodesGMLAN(ObdiiDiagnosticSystem* system, ObdiiDtcList& list,
                                                      uint8_t statusMask) const
{
    ObdiiInterface* adapter = EnterService(u"ReadTroubleCodesGMLAN", system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;

    ObdiiMessage request;
    BuildSystemRequest(*system, {0x03, 0xA9, kGmlanReportId, statusMask}, request);
    // Must be set before sending, as it is part of how the request goes out on the bus.
    request.SetMixedModeCan(true);
    if (!adapter->SendObdiiMessage(request, true))
        return kObdiiStatusCommError;

    // The reports name the sender in the mixed-mode header; the codes belong
    // to the system as the database addresses it.
    const uint32_t codeAddress = system->IsExtendedAddressing() ? system->GetExtendedAddress()
                                                                : system->GetResponseAddress();
    // Only addresses in this list are accepted as senders. If it is empty, every message is
    // ignored and the read ends after the first window with no response.
    const PArrayUint32& reporters = system->GetMixedModeEcuAddresses();
    // The windows run on the adapter's clock, which tests move by hand.
    uint64_t start = adapter->GetCurrentTimeMs();
    uint64_t limit = kGmlanFirstReportMs;
    bool reported = false;
    ObdiiMessage message;
    for (;;) {
        const uint64_t now = adapter->GetCurrentTimeMs();
        // A wall clock set back would hold the read for as long again.
        if (now < start)
            start = now;
        // The one way out of the loop. It is tested before each receive, so a bus busy with
        // ignored messages cannot keep the read going past its limit.
        if (now - start >= limit)
            break;
        if (!adapter->ReceiveObdiiMessage(message, -1))
            continue;
        // Other traffic can arrive during the window. It neither counts as a report nor extends
        // the limit.
        if (!message.IsMixedModeCan() || message.GetDataByte(0) != kGmlanReportId ||
            !reporters.Find(message.GetEcuAddress(), nullptr)) {
            ObdiiLogPrint(kObdiiLogInfo, u"ReadTroubleCodesGMLAN() Ignoring OBD-II message from ECU $%02X!\n",
                          message.GetEcuAddress());
            continue;
        }
        // Set before the end report is recognized, so an ECU that has no codes and only says it is
        // done still makes the read succeed.
        reported = true;
        limit = kGmlanAllReportsMs;
        const uint16_t value = CodeAt(message, 1);
        const uint8_t failureType = message.GetDataByte(3);
        const uint8_t status = message.GetDataByte(4);
        // All three values together mark the end of the reports; a zero code with another status
        // is not taken for it.
        if (value == 0 && failureType == 0 && status == 0xFF) {
            ObdiiLogPrint(kObdiiLogInfo, u"ReadTroubleCodesGMLAN() ECU $%02X is done reporting DTCs!\n",
                          message.GetEcuAddress());
            // No elapsed time is below 0, so the next pass leaves the loop.
            limit = 0;
            continue;
        }
        // Both bits are required: 0x13 contains 0x12 and is stored, while 0x10 has just one of
        // them and is pending.
        const uint32_t codeStatus =
            (status & kGmlanConfirmedBits) == kGmlanConfirmedBits ? kObdiiDtcStatusStored : kObdiiDtcStatusPending;
        list.AddUnique(ConstructDtcObjectWithFailureType(value, failureType, codeAddress, codeStatus));
    }
    return reported ? kObdiiStatusSuccess : kObdiiStatusNoResponse;
}

ObdiiStatusCode ObdiiDtcHelper::ReadTroubleCodesMode19GM(ObdiiDiagnosticSystem* system, ObdiiDtcList& list,
                                                         bool pending) const
{
    ObdiiInterface* adapter = EnterService(u"ReadTroubleCodesMode19GM", system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;

    ObdiiMessage request;
    BuildSystemRequest(*system, {0x19, static_cast<uint8_t>(pending ? 0x40 : 0x92), 0xFF, 0x00}, request);
    const uint32_t status = pending ? kObdiiDtcStatusPending : kObdiiDtcStatusStored;
    return ReadPositiveReplies(adapter, request, [&](const ObdiiMessage& reply) {
        // One reply gives at most one code, from bytes 1 and 2, so an ECU with several codes is
        // heard through several replies. Zero means it has none to report.
        const uint16_t value = CodeAt(reply, 1);
        if (value != 0)
            list.AddUnique(ConstructDtcObject(value, reply.GetEcuAddress(), status));
    });
}

ObdiiStatusCode ObdiiDtcHelper::ReadTroubleCodesMode19ISO14229(ObdiiDiagnosticSystem* system, ObdiiDtcList& list,
                                                               bool pending) const
{
    ObdiiInterface* adapter = EnterService(u"ReadTroubleCodesMode19ISO14229", system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;

    // Sub-function 02, report by status mask: 0x88 confirmed and warning
    // lamp, 0x04 pending.
    ObdiiMessage request;
    BuildSystemRequest(*system, {0x19, 0x02, static_cast<uint8_t>(pending ? 0x04 : 0x88)}, request);
    const uint32_t status = pending ? kObdiiDtcStatusPending : kObdiiDtcStatusStored;
    return ReadPositiveReplies(adapter, request, [&](const ObdiiMessage& reply) {
        // Too short for a single record, which is how a reply without codes looks. The check also
        // keeps the unsigned subtraction below from wrapping; the reply still counts as an answer.
        if (reply.GetDataLength() < kIso14229ShortestReply)
            return;
        // A reply of 11 bytes holds (11 - 3) / 4 = 2 records, at bytes 3 and 7. The division drops
        // an incomplete record at the end.
        const uint32_t records = (reply.GetDataLength() - kIso14229RecordsStart) / kIso14229RecordBytes;
        for (uint32_t i = 0; i < records; ++i) {
            const uint32_t at = kIso14229RecordsStart + kIso14229RecordBytes * i;
            // The first two bytes of a record are the code and the third the failure type. The
            // fourth is not read, since the mask in the request already selected the kind of code.
            list.AddUnique(ConstructDtcObjectWithFailureType(CodeAt(reply, at), reply.GetDataByte(at + 2),
                                                             reply.GetEcuAddress(), status));
        }
    });
}

//------------------------------------------------------------------------------
// Manufacturer clears

ObdiiStatusCode ObdiiDtcHelper::ClearTroubleCodesMode04(ObdiiDiagnosticSystem* system) const
{
    // The same service as ClearEmissionsDtcs, but sent physically to this system's target and done
    // after one answer.
    return ClearBySystemRequest(u"ClearTroubleCodesMode04", system, {0x04});
}

ObdiiStatusCode ObdiiDtcHelper::ClearTroubleCodesMode14(ObdiiDiagnosticSystem* system) const
{
    return ClearBySystemRequest(u"ClearTroubleCodesMode14", system, {0x14});
}

ObdiiStatusCode ObdiiDtcHelper::ClearTroubleCodesByGroupMode14_2ByteGroup(ObdiiDiagnosticSystem* system,
                                                                         uint16_t group) const
{
    // The group goes out high byte first: 0xFF00 is sent as 14 FF 00.
    return ClearBySystemRequest(u"ClearTroubleCodesByGroupMode14_2ByteGroup", system,
                                {0x14, static_cast<uint8_t>(group >> 8), static_cast<uint8_t>(group)});
}

ObdiiStatusCode ObdiiDtcHelper::ClearTroubleCodesByGroupMode14_3ByteGroup(ObdiiDiagnosticSystem* system,
                                                                         uint32_t group) const
{
    // Only the low 24 bits of the group are sent, high byte first: 0x123456 becomes 14 12 34 56,
    // and bits 24-31 are dropped.
    return ClearBySystemRequest(u"ClearTroubleCodesByGroupMode14_3ByteGroup", system,
                                {0x14, static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                 static_cast<uint8_t>(group)});
}
