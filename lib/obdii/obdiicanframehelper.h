#pragma once
// ISO 15765-2 reassembly for one adapter driver, which owns the helper and
// hands it every CAN frame it receives. A single frame becomes a message at
// once; a first frame and its consecutive frames (0x21 ... 0x2F, 0x20, 0x21
// ...) from the same sender, told apart by the header bytes, become one
// message when the frame bringing its last byte arrives. Every finished
// message gets the time and the driver's protocol family and goes to the
// driver's OnMessageReceived. Frames of different senders may interleave;
// a new first frame restarts its sender's message. Flow control is the
// driver's business: the helper sends nothing.
//
// Frames that belong to no finished message stay pending until their
// sender's next first frame, ClearPendingFrames (drivers call it on open and
// close) or the caps below: a noisy bus must not grow memory or the work per
// frame without end, so past 64 pending frames of one sender, or 512 in
// all, the oldest go first. 64 frames hold more than the longest message
// (256 bytes in 37 frames).
//
// Runs on the driver's receive path, on the thread that calls the session;
// no lock of its own.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/plinkedlist.h"

class ObdiiInterface;
class ObdiiMessage;
struct OBDII_CAN_FRAME;

class ObdiiCanFrameHelper {
public:
    enum : uint32_t { kMaxPendingFramesPerSender = 64, kMaxPendingFrames = 512 };

    ObdiiCanFrameHelper() = default;
    virtual ~ObdiiCanFrameHelper();
    ObdiiCanFrameHelper(const ObdiiCanFrameHelper&) = delete;
    ObdiiCanFrameHelper& operator=(const ObdiiCanFrameHelper&) = delete;

    // Takes one received frame; the number of messages it finished and
    // delivered to adapter.
    uint32_t ProcessCanFrame(const OBDII_CAN_FRAME& frame, ObdiiInterface* adapter);
    // Drops every pending frame: unfinished messages are forgotten.
    void ClearPendingFrames();
    uint32_t GetPendingFrameCount() const { return m_PendingFrames.GetCount(); }

private:
    struct PendingFrame;
    // One sender's pending frames, oldest first, chained through the
    // frames themselves.
    struct Sender {
        PendingFrame* oldest = nullptr;
        PendingFrame* newest = nullptr;
        uint32_t count = 0;
    };
    // Keyed by the header bytes.
    typedef std::unordered_map<std::string, Sender> SenderMap;
    typedef SenderMap::value_type SenderEntry;

    SenderEntry& AddPendingFrame(const OBDII_CAN_FRAME& frame, const std::string& key);
    void RemoveOldestFrame(SenderEntry& sender);
    void RemoveSender(SenderEntry& sender);
    void EnforceCaps(SenderEntry& sender);
    // True with the finished message when the sender's pending frames hold
    // a whole one.
    bool AssembleMessage(const SenderEntry& sender, ObdiiMessage& message) const;
    void DeliverMessage(ObdiiMessage& message, ObdiiInterface* adapter) const;

    // Every pending frame in arrival order (owned).
    PLinkedList m_PendingFrames;
    SenderMap m_Senders;
};
