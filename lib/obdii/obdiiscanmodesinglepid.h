#pragma once
// The scan mode of data logging. It supplies what a standard parameter's
// default pre-scan and post-scan do while it runs: one request per
// parameter and frame, the reply taken from the adapter's buffer of
// received messages. A reply already buffered in the frame, for example
// the answer to another parameter's equal request, is reused instead of
// asking the bus again; the buffer is cleared of each frame's replies when
// the frame ends.

#include <cstdint>

#include "foundation/parray.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiiscanmode.h"

class ObdiiScanModeSinglePid : public ObdiiScanMode {
public:
    explicit ObdiiScanModeSinglePid(ObdiiInstance* instance);
    ~ObdiiScanModeSinglePid() override;

    uint32_t GetScanModeType() override;
    // Starts on an empty reply buffer.
    ObdiiStatusCode StateStarting() override;
    int32_t OnFrameStart(uint32_t frameKind) override;
    // Also drops the frame's replies from the buffer, unless a request sent
    // ahead into the next frame did that already.
    int32_t OnFrameEnd(uint32_t frameKind) override;
    bool AllowsRequestsAhead() const override;
    void ReleaseFrameReplies() override;
    // Sends the request unless a reply to it is buffered already; 0 at once
    // for an adapter that reads the vehicle itself.
    ObdiiStatusCode DefaultObdiiPidPreScan(ObdiiPidObdii* pid, uint32_t timeLeftMs) override;
    // Takes the newest buffered reply into the parameter's raw value; 1
    // while none has come.
    ObdiiStatusCode DefaultObdiiPidPostScan(ObdiiPidObdii* pid, uint32_t timeLeftMs) override;

private:
    // Collects what arrives within the wait, then the index of the newest
    // buffered reply to the parameter's request (from the primary ECU of
    // setting 5 when the parameter knows that ECU), or -1.
    int32_t FindBufferedResponse(ObdiiPidObdii* pid, uint32_t waitMs);
    ObdiiStatusCode GetBufferedResponseMessage(ObdiiPidObdii* pid, ObdiiMessage& reply, uint32_t waitMs);
    // Drops the buffered replies to the requests of the parameters asked for
    // since the last clean-up, and forgets them.
    void CleanUpTrackingInfo();
    void CleanUpTrackingInfoForPid(ObdiiPidObdii* pid);

    // ObdiiPidObdii* requested in this frame, not owned.
    PArrayPointer m_TrackedPids;
    // Scratch request for matching buffered replies.
    ObdiiMessage m_Request;
    // The frame's replies were dropped before its end.
    bool m_FrameRepliesReleased = false;
};
