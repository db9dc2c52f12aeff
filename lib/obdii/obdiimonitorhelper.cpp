/*
 * Reads the readiness monitors with a single request and decodes the reply's bit pairs into one
 * state per monitor. The status record is cleared first and filled only after the reply has passed
 * every check, so a caller sees either all states or none.
 */
#include "obdii/obdiimonitorhelper.h"

#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiimessage.h"

namespace {

const uint8_t kServiceCurrentData = 0x01;
const uint8_t kPidMonitorStatus = 0x01;
// 41 01 A B C D.
const uint32_t kByteB = 3;
const uint32_t kByteC = 4;
const uint32_t kByteD = 5;
const uint32_t kReplyLength = 6;
// Monitors 1-4 keep both bits in byte B.
const uint32_t kByteBMonitors = 4;

// The supported bit decides first; the incomplete bit of a monitor the vehicle lacks is ignored.
uint32_t StateOf(bool supported, bool incomplete)
{
    if (!supported)
        return kObdiiMonitorStateNotAvailable;
    return incomplete ? kObdiiMonitorStateIncomplete : kObdiiMonitorStateComplete;
}

}  // namespace

ObdiiStatusCode ObdiiMonitorHelper::ReadMonitorStatus(ObdiiInstance* instance, ObdiiMonitorStatus& status) const
{
    ObdiiMessageJ1979 request;
    request.SetService(kServiceCurrentData);
    request.SetPid(kPidMonitorStatus);
    request.SetValidProtocols(ALL_OBDII);
    // Cleared ahead of the first return, so no failure leaves states from an earlier read.
    status = ObdiiMonitorStatus();

    ObdiiInterface* adapter = instance ? instance->GetInterface() : nullptr;
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    if (!adapter->SendObdiiMessage(request, true))
        return kObdiiStatusCommError;
    ObdiiMessage reply;
    if (!adapter->ReceivePrimaryEcuResponse(request, reply, -1))
        return kObdiiStatusNoResponse;
    // A refusal or a cut reply would read as "no monitors at all", which the
    // user could not tell from a vehicle without them.
    if (reply.IsNegativeResponse())
        return kObdiiStatusGeneralResponse;
    if (reply.GetDataLength() < kReplyLength)
        return kObdiiStatusMessageTooShort;

    const uint8_t b = reply.GetDataByte(kByteB);
    const uint8_t c = reply.GetDataByte(kByteC);
    const uint8_t d = reply.GetDataByte(kByteD);
    // With B = 0x17, monitor 0 is incomplete (bits 0 and 4), 1 and 2 are complete and 3 is not
    // available.
    for (uint32_t bit = 0; bit < kByteBMonitors; ++bit)
        status.States[bit] = StateOf(b & (1u << bit), b & (1u << (bit + 4)));
    // With C = 0x21 and D = 0x20, States[4] is complete, States[9] incomplete and the rest of 4 to
    // 11 not available.
    for (uint32_t bit = 0; bit < 8; ++bit)
        status.States[kByteBMonitors + bit] = StateOf(c & (1u << bit), d & (1u << bit));
    return kObdiiStatusSuccess;
}
