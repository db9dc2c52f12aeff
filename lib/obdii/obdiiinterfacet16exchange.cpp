// The T16 driver's message exchange: one command frame per request, one
// message per response frame.

#include "obdii/obdiiinterfacet16.h"

#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

// The reply command a bus answers with and the error code that means the
// vehicle stayed silent; false for a bus the adapter does not carry.
bool GetExpectedResponse(uint8_t family, uint8_t& command, uint8_t& noResponse)
{
    // Both values are needed to read a reply: the two J1850 buses share a no-response code, and
    // the two ISO buses share a reply command, so neither value alone tells the bus. For a bus
    // outside the four, both out-arguments stay as the caller set them.
    switch (family) {
    case kObdiiFamilyJ1850Vpw:
        command = ObdiiInterfaceT16::kT16RspJ1850Vpw;
        noResponse = ObdiiInterfaceT16::kT16ErrNoJ1850Response;
        return true;
    case kObdiiFamilyJ1850Pwm:
        command = ObdiiInterfaceT16::kT16RspJ1850Pwm;
        noResponse = ObdiiInterfaceT16::kT16ErrNoJ1850Response;
        return true;
    case kObdiiFamilyIso9141:
        command = ObdiiInterfaceT16::kT16RspIso;
        noResponse = ObdiiInterfaceT16::kT16ErrNoIsoResponse;
        return true;
    case kObdiiFamilyIso14230:
        command = ObdiiInterfaceT16::kT16RspIso;
        noResponse = ObdiiInterfaceT16::kT16ErrNoKwpResponse;
        return true;
    default:
        return false;
    }
}

}  // namespace

bool ObdiiInterfaceT16::RealSendObdiiMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16SendMessage()\n");
    const uint32_t count = message.GetHeaderLength() + message.GetDataLength();
    // Cutting the request would send the vehicle a different one.
    if (count > kT16PayloadBytes) {
        ObdiiLogPrint(kObdiiLogDriver, u"T16SendMessage(): %u header and data bytes do not fit into a frame!\n",
                      count);
        return false;
    }
    uint8_t payload[kT16PayloadBytes];
    uint32_t at = 0;
    // Header and data go in without a gap: 3 header bytes and 2 data bytes fill payload[0] to
    // payload[4], and count is 5. The length check above is what keeps both loops inside the
    // array.
    for (uint32_t i = 0; i < message.GetHeaderLength(); ++i)
        payload[at++] = message.GetHeaderByte(i);
    for (uint32_t i = 0; i < message.GetDataLength(); ++i)
        payload[at++] = message.GetDataByte(i);

    // Exactly one expected reply picks the First commands; any other count picks the bus's general
    // command. On ISO 14230 the First command is the one ISO 9141 uses.
    const bool firstOnly = GetExpectedResponseCount() == 1;
    uint8_t command;
    switch (ObdiiProtocolFamilyOf(m_CurrentProtocol)) {
    case kObdiiFamilyJ1850Vpw: command = firstOnly ? kT16CmdJ1850VpwFirst : kT16CmdJ1850VpwFiltered; break;
    case kObdiiFamilyJ1850Pwm: command = firstOnly ? kT16CmdJ1850PwmFirst : kT16CmdJ1850Pwm; break;
    case kObdiiFamilyIso9141: command = firstOnly ? kT16CmdIso9141First : kT16CmdIso9141NoInit; break;
    case kObdiiFamilyIso14230: command = firstOnly ? kT16CmdIso9141First : kT16CmdKwpNoInit; break;
    default:
        ObdiiLogPrint(kObdiiLogDriver, u"Unknown protocol type.\n");
        return false;
    }
    return T16SendRequestMessage(command, static_cast<uint8_t>(count), payload, true);
}

bool ObdiiInterfaceT16::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"T16ReceiveMessage()\n");
    const uint8_t family = ObdiiProtocolFamilyOf(m_CurrentProtocol);
    uint8_t expected = 0;
    uint8_t noResponse = 0;
    if (!GetExpectedResponse(family, expected, noResponse)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Unknown protocol type.\n");
        return false;
    }
    // The callback answers false when no frame came or the adapter reported silence, and true
    // after a frame it delivered or skipped. Only a delivered frame raises queued.
    return ObdiiReceiveRepliesWithin(timeoutMs, m_WaitClock, [&](uint32_t waitMs, uint32_t& queued) {
        uint8_t command = 0;
        uint8_t data[kT16ResponseFrameLength];
        if (!T16ReceiveResponseMessage(&command, data, waitMs))
            return false;
        // The silence report counts only before the first message. Once one is queued, or when
        // data[0] holds another error code, the error frame falls through to the command check
        // below.
        if (command == kT16RspError && queued == 0 && data[0] == noResponse) {
            ObdiiLogPrint(kObdiiLogDriver, u"T16 says there was no response from the vehicle.\n");
            return false;
        }
        // ISO 14230 alone also accepts reply command 0x01 as a message.
        if (command != expected && !(family == kObdiiFamilyIso14230 && command == 0x01)) {
            ObdiiLogPrint(kObdiiLogDriver, u"T16 gave the wrong response command.\n");
            return true;
        }
        ObdiiMessage message;
        // The split is fixed: data[0] to data[2] are the header and data[3] to data[10] the data,
        // so the frame buffer must hold at least 11 bytes.
        message.SetHeaderBytes(3, data);
        message.SetData(8, data + 3);
        DeliverReceivedMessage(message, family);
        ++queued;
        return true;
    });
}
