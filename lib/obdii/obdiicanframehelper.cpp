/*
 * Joins CAN frames into whole messages and hands them to the interface. A single frame is
 * delivered at once. Any other frame is queued twice over: in one list of all senders in order of
 * arrival, and in a chain of its own sender, keyed by the header bytes. After each addition the
 * caps are enforced and that sender's chain alone is searched for a complete message. List, chain
 * and count must change together, which is why frames are added and removed only through the few
 * helpers here.
 */
#include "obdii/obdiicanframehelper.h"

#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

const uint8_t kSingleFrame = 0x00;
// Only a first frame of a message under 256 bytes can be finished: a
// message holds 256 data bytes.
const uint8_t kShortFirstFrame = 0x10;
const uint8_t kFirstConsecutiveFrame = 0x21;

// Wider than kShortFirstFrame: 0x10 to 0x1F all count as a first frame and discard the sender's
// earlier frames, but AssembleMessage can only start from 0x10.
bool IsFirstFrame(uint8_t pci)
{
    return (pci & 0xF0) == 0x10;
}

// 0x21 ... 0x2F, then 0x20 again.
uint8_t NextConsecutiveFrame(uint8_t pci)
{
    return pci == 0x2F ? 0x20 : static_cast<uint8_t>(pci + 1);
}

PString BytesText(const PArrayUint8& bytes)
{
    PString text;
    for (uint32_t i = 0; i < bytes.GetCount(); ++i)
        text.Append(PString::FromFormat(u"$%02X ", bytes.GetValue(i)));
    return text;
}

void DumpFrame(const OBDII_CAN_FRAME& frame)
{
    ObdiiLogPrint(kObdiiLogDriver, u"\tDumping OBDII_CAN_FRAME:\n");
    ObdiiLogPrint(kObdiiLogDriver, u"\t\tHeader Bytes: %s\n", BytesText(frame.HeaderBytes).GetText());
    ObdiiLogPrint(kObdiiLogDriver, u"\t\tPCI Byte: $%02X\n", frame.PciByte);
    ObdiiLogPrint(kObdiiLogDriver, u"\t\tLength Byte: $%02X\n", frame.Length);
    ObdiiLogPrint(kObdiiLogDriver, u"\t\tData Bytes: %s\n", BytesText(frame.DataBytes).GetText());
}

// Built with an explicit length, so zero bytes within the header stay part of the key. Frames
// without a header share the empty key and are treated as one sender.
std::string SenderKey(const PArrayUint8& header)
{
    if (header.IsEmpty())
        return std::string();
    return std::string(reinterpret_cast<const char*>(header.GetStorage()), header.GetCount());
}

}  // namespace

// One queued frame, owned by the helper. The node lets it be unlinked from the common list without
// a search, and the sender pointer leads from the oldest frame of all back to the chain it heads.
struct ObdiiCanFrameHelper::PendingFrame {
    explicit PendingFrame(const OBDII_CAN_FRAME& received) : frame(received) {}

    OBDII_CAN_FRAME frame;
    PLinkedListNode* node = nullptr;
    SenderEntry* sender = nullptr;
    PendingFrame* nextOfSender = nullptr;
};

ObdiiCanFrameHelper::~ObdiiCanFrameHelper()
{
    ClearPendingFrames();
}

void ObdiiCanFrameHelper::ClearPendingFrames()
{
    // The list holds plain pointers, so the frames are deleted before the nodes are dropped. The
    // senders go too, since their chains now point at deleted frames.
    for (PLinkedListNode* node = m_PendingFrames.GetHead(); node; node = node->GetNext())
        delete static_cast<PendingFrame*>(node->GetData());
    m_PendingFrames.RemoveAll();
    m_Senders.clear();
}

ObdiiCanFrameHelper::SenderEntry& ObdiiCanFrameHelper::AddPendingFrame(const OBDII_CAN_FRAME& frame,
                                                                        const std::string& key)
{
    SenderEntry& sender = *m_Senders.try_emplace(key).first;
    PendingFrame* pending = new PendingFrame(frame);
    pending->node = m_PendingFrames.Append(pending);
    // The pointer is kept as long as the frame, so the map must not move its entries when others
    // are added or erased.
    pending->sender = &sender;
    // A null newest means the chain is empty, and the frame then becomes its head as well as its
    // tail.
    if (sender.second.newest)
        sender.second.newest->nextOfSender = pending;
    else
        sender.second.oldest = pending;
    sender.second.newest = pending;
    ++sender.second.count;
    return sender;
}

// The sender must have at least one frame. Taking the last one erases the entry too, after which
// the caller's reference is no longer valid.
void ObdiiCanFrameHelper::RemoveOldestFrame(SenderEntry& sender)
{
    PendingFrame* oldest = sender.second.oldest;
    sender.second.oldest = oldest->nextOfSender;
    // Without this the next AddPendingFrame would link its frame to the deleted one.
    if (!sender.second.oldest)
        sender.second.newest = nullptr;
    m_PendingFrames.Remove(oldest->node);
    delete oldest;
    if (--sender.second.count == 0)
        m_Senders.erase(m_Senders.find(sender.first));
}

void ObdiiCanFrameHelper::RemoveSender(SenderEntry& sender)
{
    for (PendingFrame* pending = sender.second.oldest; pending;) {
        // Read before the delete, because the link is stored in the frame itself.
        PendingFrame* next = pending->nextOfSender;
        m_PendingFrames.Remove(pending->node);
        delete pending;
        pending = next;
    }
    // Erased last, as the key used for the search lies in the entry itself. The reference passed
    // in is invalid from here on.
    m_Senders.erase(m_Senders.find(sender.first));
}

// Dropping a first frame makes the frames behind it useless, as a message can only start at a 0x10
// frame. They stay queued until the sender's next first frame or the caps remove them.
void ObdiiCanFrameHelper::EnforceCaps(SenderEntry& sender)
{
    // The frame just added is the newest of all, so neither loop reaches it.
    while (sender.second.count > kMaxPendingFramesPerSender) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiCanFrameHelper: more than %u pending frames from one sender, dropping the oldest.\n",
                      uint32_t(kMaxPendingFramesPerSender));
        RemoveOldestFrame(sender);
    }
    while (m_PendingFrames.GetCount() > kMaxPendingFrames) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiCanFrameHelper: more than %u pending frames, dropping the oldest.\n",
                      uint32_t(kMaxPendingFrames));
        // The oldest of all is the oldest of its sender.
        RemoveOldestFrame(*static_cast<PendingFrame*>(m_PendingFrames.GetHead()->GetData())->sender);
    }
}

// Starts again from the chain's first frame on every call and removes nothing. On false the
// message may be partly filled and must not be used. For a length of 18 with 6 bytes in the first
// frame, 0x21 brings the count to 13, and 0x22 adds 5 of its 7 bytes; the other 2 are filler.
bool ObdiiCanFrameHelper::AssembleMessage(const SenderEntry& sender, ObdiiMessage& message) const
{
    const PendingFrame* current = sender.second.oldest;
    while (current && current->frame.PciByte != kShortFirstFrame)
        current = current->nextOfSender;
    if (!current)
        return false;

    message.Reset();
    message.SetHeaderBytes(current->frame.HeaderBytes.GetCount(), current->frame.HeaderBytes.GetStorage());
    const uint32_t total = current->frame.Length;
    uint32_t count = 0;
    uint8_t expected = kFirstConsecutiveFrame;
    for (;;) {
        const PArrayUint8& data = current->frame.DataBytes;
        for (uint32_t i = 0; i < data.GetCount() && count < total; ++i, ++count)
            message.AppendDataByte(data.GetValue(i));
        // Tested before looking for a next frame, so a first frame that already covers the length
        // completes the message alone.
        if (count >= total)
            return true;
        // A sender's frames arrive in order: the next piece lies after the
        // one just taken. A frame out of sequence is passed over.
        do
            current = current->nextOfSender;
        while (current && current->frame.PciByte != expected);
        if (!current)
            return false;
        // Moves on only after a match, so a repeated 0x21 is skipped while 0x22 is awaited. A 0x22
        // that arrived before 0x21 is not gone back to; another must follow.
        expected = NextConsecutiveFrame(expected);
    }
}

void ObdiiCanFrameHelper::DeliverMessage(ObdiiMessage& message, ObdiiInterface* adapter) const
{
    // Read once, so the message's own time stamp and the time given to the interface are the same.
    const uint64_t now = adapter->GetCurrentTimeMs();
    message.SetTimeStamp(now);
    message.SetProtocol(ObdiiProtocolFamilyOf(adapter->GetProtocol()));
    adapter->OnMessageReceived(message, now);
}

// Returns the number of messages delivered, 0 or 1. Without an adapter the frame is logged but not
// queued.
uint32_t ObdiiCanFrameHelper::ProcessCanFrame(const OBDII_CAN_FRAME& frame, ObdiiInterface* adapter)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiCanFrameHelper::ProcessCanFrame()\n");
    if (ObdiiGetDebugLevel() > 6)
        DumpFrame(frame);
    if (!adapter)
        return 0;

    ObdiiMessage message;
    if (frame.PciByte == kSingleFrame) {
        // Bytes past the length are filler.
        uint32_t length = frame.Length;
        // The length byte comes from the bus and may claim more than arrived: 9 with 7 data bytes
        // present gives 7.
        if (length > frame.DataBytes.GetCount())
            length = frame.DataBytes.GetCount();
        message.SetHeaderBytes(frame.HeaderBytes.GetCount(), frame.HeaderBytes.GetStorage());
        message.SetData(length, frame.DataBytes.GetStorage());
        DeliverMessage(message, adapter);
        return 1;
    }

    const std::string key = SenderKey(frame.HeaderBytes);
    if (IsFirstFrame(frame.PciByte)) {
        // Left in place, an older first frame would be found first by AssembleMessage and joined
        // with the new message's frames. Clearing the chain also means that a first frame, when
        // there is one, is at its head.
        SenderMap::iterator restarted = m_Senders.find(key);
        if (restarted != m_Senders.end())
            RemoveSender(*restarted);
    }
    // Any remaining PCI byte is queued, even one such as 0x30 that no sequence expects; the caps
    // keep such frames from piling up.
    SenderEntry& sender = AddPendingFrame(frame, key);
    EnforceCaps(sender);
    // Only this sender's frames changed, so no other sender's message can
    // have become whole.
    if (!AssembleMessage(sender, message))
        return 0;
    // Frees the frames before the interface is called, so nothing of this message is still queued
    // when OnMessageReceived runs. The sender reference must not be used after this.
    RemoveSender(sender);
    DeliverMessage(message, adapter);
    return 1;
}
