/*
 * Pairs requests with replies through the adapter's message buffer. Pre-scan notes the parameter
 * in the tracked list, searches the buffer and sends a request only when no match is there;
 * post-scan searches again and processes the match or asks to be called later. At the frame's end,
 * or earlier when a request goes out ahead, the tracked list drives the clean-up, which builds
 * each request anew and removes what answers it. The search and the clean-up both overwrite the
 * one scratch request, so its content holds only within a single call.
 */
#include "obdii/obdiiscanmodesinglepid.h"

#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidobdii.h"

namespace {

// One buffered message as the script output shows it.
PString MessageText(const ObdiiMessage& message)
{
    PString text;
    text.Format(u"Timestamp: %I64u Data:", message.GetTimeStamp());
    PString byte;
    for (uint32_t i = 0; i < message.GetHeaderLength(); ++i)
        text.Append(byte.Format(u" $%02X", message.GetHeaderByte(i)));
    for (uint32_t i = 0; i < message.GetDataLength(); ++i)
        text.Append(byte.Format(u" $%02X", message.GetDataByte(i)));
    text.Append(u"\n");
    return text;
}

// False for a parameter that lists no ECU, which switches the primary ECU filter off and lets a
// reply from another ECU count.
bool KnowsEcu(const ObdiiPid* pid, uint32_t address)
{
    for (uint32_t i = 0; i < pid->GetValidEcuCount(); ++i) {
        if (pid->GetValidEcu(i) == address)
            return true;
    }
    return false;
}
}  // namespace

ObdiiScanModeSinglePid::ObdiiScanModeSinglePid(ObdiiInstance* instance) : ObdiiScanMode(instance) {}

ObdiiScanModeSinglePid::~ObdiiScanModeSinglePid() = default;

uint32_t ObdiiScanModeSinglePid::GetScanModeType()
{
    return kObdiiScanModeSinglePid;
}

ObdiiStatusCode ObdiiScanModeSinglePid::StateStarting()
{
    ObdiiScriptPrint(u"ObdiiScanModeSinglePid::StateStarting()");
    if (ObdiiInterface* adapter = GetInterface())
        adapter->GetBufferedMessages().Clear();
    // A flag left set by a run that stopped in mid-frame would make the first frame's end skip its
    // clean-up.
    m_FrameRepliesReleased = false;
    return ObdiiScanMode::StateStarting();
}

int32_t ObdiiScanModeSinglePid::OnFrameStart(uint32_t frameKind)
{
    return ObdiiScanMode::OnFrameStart(frameKind);
}

int32_t ObdiiScanModeSinglePid::OnFrameEnd(uint32_t frameKind)
{
    ObdiiScriptPrint(u"ObdiiScanModeSinglePid::OnFrameEnd()");
    const int32_t result = ObdiiScanMode::OnFrameEnd(frameKind);
    // After an early release the buffer may already hold the reply to the request sent ahead, and
    // the tracked list its parameter. Both belong to the next frame, so a second release here
    // would lose them.
    if (!m_FrameRepliesReleased)
        ReleaseFrameReplies();
    m_FrameRepliesReleased = false;
    return result;
}

bool ObdiiScanModeSinglePid::AllowsRequestsAhead() const
{
    return true;
}

void ObdiiScanModeSinglePid::ReleaseFrameReplies()
{
    // OnFrameEnd resets this right after its own call, so the flag stays set only when the release
    // came before the frame's end.
    m_FrameRepliesReleased = true;
    // Comes before the adapter check, so the tracked list is emptied even when there is no
    // adapter.
    CleanUpTrackingInfo();
    ObdiiInterface* adapter = GetInterface();
    if (!adapter)
        return;
    ObdiiMessageList& buffer = adapter->GetBufferedMessages();
    if (ObdiiIsScriptPrintEnabled()) {
        ObdiiScriptPrint(u"Dumping OBD-II message buffer:");
        for (uint32_t i = 0; i < buffer.GetCount(); ++i)
            ObdiiScriptPrint(u"Message %u: %s", i, MessageText(buffer.GetAt(i)).GetText());
    }
    // What is left answers no request of the frame (negative replies,
    // traffic nobody asked for): kept, it would pile up for the whole scan.
    buffer.Clear();
}

int32_t ObdiiScanModeSinglePid::FindBufferedResponse(ObdiiPidObdii* pid, uint32_t waitMs)
{
    // Uses the scratch request, so the parameter's own request message stays as it is. A failure
    // to build it looks like "no reply" here; pre-scan then builds the request again and returns
    // that status.
    if (pid->GenerateRequestMessage(m_Request) != kObdiiStatusSuccess)
        return -1;
    ObdiiInterface* adapter = GetInterface();
    if (!adapter)
        return -1;
    // Must come before the search, so that a reply arriving within the wait is found in this call.
    adapter->CollectAllResponses(ObdiiTimeoutFromBudget(waitMs));
    uint32_t primary = 0;
    ObdiiEnvironment* environment = GetInstance()->GetEnvironment();
    if (!environment || environment->GetUInt32(kObdiiEnvPrimaryEcuAddress, primary) != kObdiiStatusSuccess)
        primary = 0;
    // An address of 0 stands for "no primary ECU known", and then a matching reply from any ECU is
    // taken.
    const bool fromPrimary = primary != 0 && KnowsEcu(pid, primary);
    const ObdiiMessageList& buffer = adapter->GetBufferedMessages();
    // Walks from the newest entry down: with matches at 2 and 5 the answer is 5. The test runs
    // before the decrement, so the unsigned index ends cleanly at 0 and an empty buffer gives no
    // pass.
    for (uint32_t i = buffer.GetCount(); i-- > 0;) {
        const ObdiiMessage message = buffer.GetAt(i);
        if (message.IsResponseToRequest(m_Request) && (!fromPrimary || message.GetEcuAddress() == primary))
            return static_cast<int32_t>(i);
    }
    return -1;
}

ObdiiStatusCode ObdiiScanModeSinglePid::GetBufferedResponseMessage(ObdiiPidObdii* pid, ObdiiMessage& reply,
                                                                  uint32_t waitMs)
{
    ObdiiScriptPrint(u"ObdiiScanModeSinglePid::GetBufferedResponseMessage() PID = %s Id = $%02X",
                     pid->GetUniqueId().GetText(), pid->GetParameterId());
    // Emptied first, so that a miss does not leave the previous reply in the parameter.
    reply.Reset();
    const int32_t index = FindBufferedResponse(pid, waitMs);
    // An index of 0 or more also means that the adapter exists, which is why it is used below
    // without a check.
    if (index < 0)
        return kObdiiStatusNoResponse;
    // The reply stays buffered for other parameters asking the same.
    reply = GetInterface()->GetBufferedMessages().GetAt(static_cast<uint32_t>(index));
    if (ObdiiIsScriptPrintEnabled())
        ObdiiScriptPrint(u"Found message response in buffer (index %u): %s", index, MessageText(reply).GetText());
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanModeSinglePid::DefaultObdiiPidPreScan(ObdiiPidObdii* pid, uint32_t timeLeftMs)
{
    ObdiiScriptPrint(u"ObdiiScanModeSinglePid::DefaultObdiiPidPreScan() PID = %s Id = $%02X Timeout = %u",
                     pid->GetUniqueId().GetText(), pid->GetParameterId(), timeLeftMs);
    ObdiiInterface* adapter = GetInterface();
    if (adapter && !adapter->IsObdiiMessageInterface())
        return kObdiiStatusSuccess;
    // SSM and GMLAN replies carry too little to tell which request they
    // answer, so earlier replies must not be taken for this one.
    const uint32_t type = pid->GetObdiiType();
    if (type == kObdiiRequestTypeSubaruSsm || type == kObdiiRequestTypeGmlan)
        CleanUpTrackingInfo();
    // Has to follow the clean-up above, which empties the list: added earlier, the parameter would
    // be forgotten and its reply not removed by tracking. It is added even when no request goes
    // out, and a repeated entry merely finds nothing left to remove.
    m_TrackedPids.Add(pid);

    // The match is not taken out here; post-scan searches again and finds it.
    if (FindBufferedResponse(pid, timeLeftMs) >= 0) {
        ObdiiScriptPrint(u"We already have data for this PID, don't need to send another request!");
        return kObdiiStatusSuccess;
    }
    ObdiiScriptPrint(u"We don't have data for this PID, we need to send the request message!");
    ObdiiStatusCode status = pid->GenerateRequestMessage(pid->GetRequestMessage());
    if (status != kObdiiStatusSuccess)
        return status;
    return pid->SendRequestMessage(pid->GetRequestMessage(), false);
}

ObdiiStatusCode ObdiiScanModeSinglePid::DefaultObdiiPidPostScan(ObdiiPidObdii* pid, uint32_t timeLeftMs)
{
    ObdiiScriptPrint(u"ObdiiScanModeSinglePid::DefaultObdiiPidPostScan() Timeout = %u", timeLeftMs);
    ObdiiMessage& reply = pid->GetReplyMessage();
    ObdiiStatusCode status = GetBufferedResponseMessage(pid, reply, timeLeftMs);
    // No reply yet is not a failure at this level: this status has the state machine poll again on
    // a later step, and the response time-out is its business.
    if (status == kObdiiStatusNoResponse)
        return kObdiiStatusMoreProcessingRequired;
    if (status != kObdiiStatusSuccess)
        return status;
    return pid->ProcessReplyMessage(reply);
}

void ObdiiScanModeSinglePid::CleanUpTrackingInfo()
{
    ObdiiScriptPrint(u"ObdiiScanModeSinglePid::CleanUpTrackingInfo()");
    for (uint32_t i = 0; i < m_TrackedPids.GetCount(); ++i)
        CleanUpTrackingInfoForPid(static_cast<ObdiiPidObdii*>(m_TrackedPids.GetPtr(i)));
    m_TrackedPids.RemoveAll();
}

void ObdiiScanModeSinglePid::CleanUpTrackingInfoForPid(ObdiiPidObdii* pid)
{
    ObdiiScriptPrint(u"ObdiiScanModeSinglePid::CleanUpTrackingInfoForPid() PID = %s", pid->GetUniqueId().GetText());
    ObdiiInterface* adapter = GetInterface();
    if (!adapter || pid->GenerateRequestMessage(m_Request) != kObdiiStatusSuccess)
        return;
    ObdiiMessageList& buffer = adapter->GetBufferedMessages();
    // Going down, a removal shifts only entries already looked at. Going up with matches at 1 and
    // 2, removing 1 would move the other into its place and the loop would step over it.
    for (uint32_t i = buffer.GetCount(); i-- > 0;) {
        const ObdiiMessage message = buffer.GetAt(i);
        // Unlike the search, this does not look at the primary ECU, so replies of other ECUs to
        // the same request go too.
        if (!message.IsResponseToRequest(m_Request))
            continue;
        if (ObdiiIsScriptPrintEnabled())
            ObdiiScriptPrint(u"Removing message %u: %s", i, MessageText(message).GetText());
        buffer.RemoveAt(i);
    }
}
