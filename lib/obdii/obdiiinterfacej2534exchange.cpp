// The J2534 driver's message exchange: OBD-II messages to and from
// PASSTHRU_MSG records, the base's send and receive slots, single and batch
// reads and writes, dropping indications and the record dump.

#include "obdii/obdiiinterfacej2534.h"

#include <cstring>

#include "obdii/obdiiinterfacej2534common.h"
#include "obdii/obdiilog.h"

using namespace j2534;

namespace {

// Messages one receive pass asks the device for at a time.
constexpr uint32_t kReceiveBatchSize = 10;

// Meant for log lines only: the pointer is cut to its low 32 bits to fit the 0x%08x format, so on
// a 64-bit build the printed value is not the whole address.
uint32_t PointerBits(const void* pointer)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

// A record counts as an indication when it carries no data or when at least one of the four status
// bits is set, so an empty record is one even with an RxStatus of 0. Both read methods apply this
// test when the caller does not want indications.
bool ObdiiInterfaceJ2534::IsJ2534Indication(const PASSTHRU_MSG& message)
{
    return message.DataSize == 0 || (message.RxStatus & (TX_MSG_TYPE | START_OF_MESSAGE | RX_BREAK | TX_INDICATION));
}

void ObdiiInterfaceJ2534::DumpPassThruMsg(const PASSTHRU_MSG* message)
{
    // The level is tested first because the reads and writes dump each record they handle: with
    // driver logging off, no hex string is built.
    if (ObdiiGetDebugLevel() < kObdiiLogDriver)
        return;
    ObdiiLogPrint(kObdiiLogDriver, u"DumpPassThruMsg()");
    ObdiiLogPrint(kObdiiLogDriver, u"Dumping PASSTHRU_MSG:");
    // Null is an ordinary argument here: StartJ2534MsgFilter dumps its flow-control message even
    // for a pass filter, which has none.
    if (!message) {
        ObdiiLogPrint(kObdiiLogDriver, u"PASSTHRU_MSG is NULL!");
        return;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"\tProtocolID: %u", static_cast<uint32_t>(message->ProtocolID));
    ObdiiLogPrint(kObdiiLogDriver, u"\tRxStatus: 0x%08X", static_cast<uint32_t>(message->RxStatus));
    ObdiiLogPrint(kObdiiLogDriver, u"\tTxFlags: 0x%08X", static_cast<uint32_t>(message->TxFlags));
    ObdiiLogPrint(kObdiiLogDriver, u"\tTimestamp: 0x%08X", static_cast<uint32_t>(message->Timestamp));
    ObdiiLogPrint(kObdiiLogDriver, u"\tDataSize: 0x%08X", static_cast<uint32_t>(message->DataSize));
    ObdiiLogPrint(kObdiiLogDriver, u"\tExtraDataIndex: 0x%08X", static_cast<uint32_t>(message->ExtraDataIndex));
    // A record claiming more than it can hold shows what it holds.
    const unsigned long size = message->DataSize < PASSTHRU_MSG_DATA_SIZE ? message->DataSize : PASSTHRU_MSG_DATA_SIZE;
    static const PChar kHex[] = u"0123456789ABCDEF";
    PString bytes;
    // Each byte takes five characters, its trailing space included, so a record of 12 bytes
    // reserves 60.
    bytes.Reserve(static_cast<int>(size * 5));
    for (unsigned long i = 0; i < size; ++i) {
        bytes += u"0x";
        bytes += kHex[message->Data[i] >> 4];
        bytes += kHex[message->Data[i] & 0x0F];
        bytes += u' ';
    }
    ObdiiLogPrint(kObdiiLogDriver, u"\tData: %s", bytes.GetText());
}

bool ObdiiInterfaceJ2534::WriteJ2534Msg(PASSTHRU_MSG& message, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"WriteJ2534Msg() Timeout = %u", timeoutMs);
    DumpPassThruMsg(&message);
    // The count goes in as the number of records offered and comes back as the number the driver
    // took, so success needs both STATUS_NOERROR and a count still at 1.
    unsigned long count = 1;
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruWriteMsgs(%u, 0x%08x, 0x%08x, %u)", m_J2534ChannelId,
                  PointerBits(&message), PointerBits(&count), timeoutMs);
    // A null entry point is turned into ERR_NULL_PARAMETER instead of being called, so it takes
    // the same failure path as a refusal by the driver.
    const long rc = m_EntryPoints.PassThruWriteMsgs
                        ? m_EntryPoints.PassThruWriteMsgs(m_J2534ChannelId, &message, &count, timeoutMs)
                        : ERR_NULL_PARAMETER;
    if (rc != STATUS_NOERROR || count != 1) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruWriteMsgs() failed! NumMsgs = %u", static_cast<uint32_t>(count));
        LogJ2534Error(kObdiiLogDriver, rc);
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruWriteMsgs() successful!");
    return true;
}

// Use message only after a true result: on false it may still hold an indication that was read and
// passed over.
bool ObdiiInterfaceJ2534::ReadJ2534Msg(PASSTHRU_MSG& message, uint32_t timeoutMs, bool returnIndications)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ReadJ2534Msg() Timeout = %u ReturnIndications = %d", timeoutMs,
                  returnIndications ? 1 : 0);
    PStopwatch watch(m_WaitClock);
    watch.Start();
    // The elapsed time is looked at after a read, so a timeout of 0 still makes one attempt.
    do {
        unsigned long count = 1;
        ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruReadMsgs(%u, 0x%08x, 0x%08x, %u)", m_J2534ChannelId,
                      PointerBits(&message), PointerBits(&count), timeoutMs);
        long rc = m_EntryPoints.PassThruReadMsgs
                      ? m_EntryPoints.PassThruReadMsgs(m_J2534ChannelId, &message, &count, timeoutMs)
                      : ERR_NULL_PARAMETER;
        if (rc == STATUS_NOERROR && count == 1) {
            ObdiiLogPrint(kObdiiLogDriver, u"PassThruReadMsgs() successful!");
            DumpPassThruMsg(&message);
            if (returnIndications || !IsJ2534Indication(message))
                return true;
            ObdiiLogPrint(kObdiiLogDriver,
                          u"It's an indication and we're not returning indications. Trying to read another...");
        }
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruReadMsgs() failed! NumMsgs = %u", static_cast<uint32_t>(count));
        LogJ2534Error(kObdiiLogDriver, rc);
    } while (watch.GetElapsedMs() < timeoutMs);
    return false;
}

// On entry count is the room in messages, on return the number of records kept. The result is true
// only if at least one record is left after filtering, so a batch made up of indications alone
// gives false and a count of 0.
bool ObdiiInterfaceJ2534::ReadMultipleJ2534Msgs(PASSTHRU_MSG* messages, uint32_t& count, uint32_t timeoutMs,
                                                bool returnIndications)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ReadMultipleJ2534Msgs() pMessageCount = %u Timeout = %u ReturnIndications = %d",
                  count, timeoutMs, returnIndications ? 1 : 0);
    unsigned long read = count;
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruReadMsgs(%u, 0x%08x, 0x%08x, %u)", m_J2534ChannelId,
                  PointerBits(messages), PointerBits(&read), timeoutMs);
    long rc = m_EntryPoints.PassThruReadMsgs
                  ? m_EntryPoints.PassThruReadMsgs(m_J2534ChannelId, messages, &read, timeoutMs)
                  : ERR_NULL_PARAMETER;
    if (read > count) {
        // More than there was room for: nothing in the array can be trusted.
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruReadMsgs() answered more messages than asked for!");
        read = 0;
        rc = ERR_BUFFER_OVERFLOW;
    }
    // The check above has left read no larger than the 32-bit count, so this cast loses nothing.
    count = static_cast<uint32_t>(read);
    // The number of records decides here, not rc: a driver can report a timeout together with the
    // records it did get, and those are kept.
    if (count > 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruReadMsgs() successful!");
        for (uint32_t i = 0; i < count; ++i)
            DumpPassThruMsg(&messages[i]);
        if (!returnIndications) {
            // Walking down from the end means a removal shifts only records that were already
            // tested. With four records and indications at 1 and 2, index 2 moves one record and
            // leaves three, then index 1 moves one and leaves two, still in their order of
            // arrival.
            for (uint32_t i = count; i-- > 0;) {
                if (!IsJ2534Indication(messages[i]))
                    continue;
                std::memmove(&messages[i], &messages[i + 1], (count - i - 1) * sizeof(PASSTHRU_MSG));
                --count;
                ObdiiLogPrint(kObdiiLogDriver,
                              u"Found an indication at index %u and we're not returning indications. Filtering out...", i);
            }
        }
    }
    if (count > 0)
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruReadMsgs() failed! *pMessageCount = %u", count);
    LogJ2534Error(kObdiiLogDriver, rc);
    return false;
}

// Builds one record as header, optional extended address and data, in that order. A message the
// channel is not set up for is refused before the device is called.
bool ObdiiInterfaceJ2534::RealSendObdiiMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceJ2534::RealSendObdiiMessage()");
    if (message.IsMixedModeCan() && m_J2534CanMixedFormat == CAN_MIXED_FORMAT_OFF) {
        ObdiiLogPrint(kObdiiLogDriver, u"This message requires mixed-mode CAN, but we don't have it enabled!");
        return false;
    }
    const bool iso15765 = IsIso15765Channel();
    const uint32_t headerLength = message.GetHeaderLength();
    if (iso15765 && message.GetAddressingType() != ObdiiMessage::kAddressingFunctional && !message.IsMixedModeCan()) {
        // The device answers a physical request's ECU only through a
        // flow-control filter: without one the reply would never pass.
        int index = 0;
        bool covered = false;
        // The key is the four header bytes followed by the address byte, the same 40-bit value
        // that RecordJ2534MsgFilter stores for the flow-control message. Header 00 00 07 E0 with
        // address 0x10 gives 0x7E010.
        if (message.HasExtendedAddress()) {
            uint64_t value = 0;
            for (uint32_t i = 0; i < 4; ++i)
                value = (value << 8) | message.GetHeaderByte(i);
            value = (value << 8) | message.GetExtendedAddress();
            covered = m_ExtendedFilterFlows.Find(value, &index);
        } else if (IsCan29BitChannel()) {
            covered = m_FlowFilterFirst.Find(message.GetEcuAddress(), &index);
        } else {
            // On 11-bit CAN the second list holds the flow-control identifiers, which are the ones
            // requests go out on. With the pair 0x7E8 and 0x7E0 recorded, a request to 0x7E0 is
            // found here, while the first list would only know 0x7E8.
            covered = m_FlowFilterSecond.Find(message.GetEcuAddress(), &index);
        }
        if (!covered) {
            ObdiiLogPrint(kObdiiLogDriver, u"We don't have any filters set up to talk to the target ECU in this message!");
            return false;
        }
    }

    PASSTHRU_MSG out;
    SetMessage(out, message.IsMixedModeCan() ? GetJ2534RawCanProtocolId(m_J2534Protocol) : m_J2534Protocol, 0, {});
    // Plain CAN takes over just the identifier width from the connect flags, ISO 15765 channels
    // add frame padding, and the other protocols keep flags of 0.
    if (m_J2534Protocol == CAN)
        out.TxFlags = m_J2534ConnectFlags & CAN_29BIT_ID;
    else if (iso15765)
        out.TxFlags = IsoTxFlags();
    std::memcpy(out.Data, message.GetHeaderBytes(), headerLength);
    out.DataSize = headerLength;
    if (message.HasExtendedAddress()) {
        // Flag and byte belong together: the flag marks the byte after the header as an address,
        // and the receive path relies on the same flag to split it off again.
        out.TxFlags |= ISO15765_ADDR_TYPE;
        out.Data[out.DataSize++] = message.GetExtendedAddress();
    }
    std::memcpy(out.Data + out.DataSize, message.GetData(), message.GetDataLength());
    out.DataSize += message.GetDataLength();
    return WriteJ2534Msg(out, 0);
}

// Polls the device with a read timeout of 0 and hands each usable record to OnMessageReceived. The
// result tells whether at least one was handed on, so a batch of nothing but malformed records
// gives false.
bool ObdiiInterfaceJ2534::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceJ2534::RealReceivePendingObdiiMessages() Timeout = %u", timeoutMs);
    const uint32_t headerLength =
        IsCanProtocolId(m_J2534Protocol) || ObdiiProtocolFamilyOf(m_ObdiiProtocol) == kObdiiFamilySubaruSsm ? 4 : 3;
    const uint32_t rawCanProtocolId = GetJ2534RawCanProtocolId(m_J2534Protocol);
    const ObdiiProtocolCode protocol = GetProtocol();
    // Allocated on the first pass and kept for later ones, since ten records with their full data
    // buffers are large.
    if (!m_ReceiveBatch)
        m_ReceiveBatch.reset(new PASSTHRU_MSG[kReceiveBatchSize]);
    PASSTHRU_MSG* batch = m_ReceiveBatch.get();

    uint32_t delivered = 0;
    bool read = false;
    uint32_t count = 0;
    do {
        count = kReceiveBatchSize;
        read = ReadMultipleJ2534Msgs(batch, count, 0, false);
        if (!read)
            break;
        // One batch arrived by one call: one receipt time serves them all.
        const uint64_t receivedAt = GetCurrentTimeMs();
        for (uint32_t i = 0; i < count; ++i) {
            const PASSTHRU_MSG& in = batch[i];
            const bool extended = (in.RxStatus & ISO15765_ADDR_TYPE) != 0;
            const unsigned long prefix = headerLength + (extended ? 1 : 0);
            // This test must precede the subtraction below: the sizes are unsigned, so 3 bytes
            // with a prefix of 4 would wrap to a huge length. A size equal to the prefix is
            // accepted and gives a message without data.
            if (in.DataSize < prefix) {
                ObdiiLogPrint(kObdiiLogDriver, u"Invalid OBD-II message received from J2534 interface!");
                continue;
            }
            // Cut, a reply would decode as something it never said.
            if (in.DataSize > PASSTHRU_MSG_DATA_SIZE || in.DataSize - prefix > ObdiiMessage::kMaxDataBytes) {
                // DataSize may be wider than the 32 bits the format prints, so it is capped first;
                // a plain cast could show a huge size as a small one.
                ObdiiLogPrint(kObdiiLogDriver, u"Dropped a message from the J2534 interface that is too long (%u bytes)!",
                              static_cast<uint32_t>(in.DataSize > 0xFFFFFFFFul ? 0xFFFFFFFFul : in.DataSize));
                continue;
            }
            // Every field this path ever sets is set again: the rest keep
            // the values of a new message.
            const bool rawCan =
                m_J2534CanMixedFormat != CAN_MIXED_FORMAT_OFF && rawCanProtocolId != 0 && in.ProtocolID == rawCanProtocolId;
            m_ReceivedMessage.SetHeaderBytes(headerLength, in.Data);
            m_ReceivedMessage.SetExtendedAddress(extended ? in.Data[headerLength] : 0);
            // The data starts after the header and the address byte, if there is one. Of 12 bytes
            // on CAN, 8 are data from index 4, or 7 from index 5 with an extended address.
            m_ReceivedMessage.SetData(static_cast<uint32_t>(in.DataSize - prefix), in.Data + prefix);
            m_ReceivedMessage.SetTimeStamp(receivedAt);
            m_ReceivedMessage.SetProtocol(protocol);
            m_ReceivedMessage.SetMixedModeCan(rawCan);
            if (rawCan)
                ObdiiLogPrint(kObdiiLogProtocol, u"Received raw CAN message (mixed-mode CAN)!");
            // The same message object is refilled for the next record, so a reference to it shows
            // this message only until then.
            OnMessageReceived(m_ReceivedMessage, receivedAt);
            ++delivered;
        }
    } while (count == kReceiveBatchSize);
    return delivered > 0;
}
