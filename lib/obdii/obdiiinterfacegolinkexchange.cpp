// The goLINK driver's message exchange: functional requests out, the
// adapter's frames back into messages.

#include "obdii/obdiiinterfacegolink.h"

#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

const uint32_t kReceiveBufferSize = 200;

// Payload types the receive path leaves alone: the adapter's own messages
// and its replies to requests.
bool IsAdapterPayload(const uint8_t* payload)
{
    return (payload[0] == 0x01 && payload[1] == 0x00) || (payload[0] == 0x07 && payload[1] == 0x08);
}

}  // namespace

bool ObdiiInterfaceGolink::RealSendObdiiMessage(const ObdiiMessage& message)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::RealSendObdiiMessage()");
    if (!(m_ObdiiProtocol & kObdiiProtocolObdiiBit)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Unsupported protocol!");
        return false;
    }
    if (message.GetAddressingType() != ObdiiMessage::kAddressingFunctional) {
        ObdiiLogPrint(kObdiiLogDriver, u"Unsupported message type!");
        return false;
    }
    const uint32_t count = message.GetDataLength();
    if (count > kGolinkMaxRequestBytes) {
        ObdiiLogPrint(kObdiiLogDriver, u"Message length too long!");
        return false;
    }
    // The adapter addresses the request itself: the header stays here.
    uint8_t payload[3 + kGolinkMaxRequestBytes] = {0x07, 0xDF, static_cast<uint8_t>(count)};
    for (uint32_t i = 0; i < count; ++i)
        payload[3 + i] = message.GetDataByte(i);
    if (!WriteGolinkFrame(payload, 3 + count, false)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to send goLINK message!");
        return false;
    }
    return true;
}

bool ObdiiInterfaceGolink::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    const bool can = ObdiiIsIso15765Family(ObdiiProtocolFamilyOf(m_ObdiiProtocol));
    uint8_t frame[kReceiveBufferSize];
    return ObdiiReceiveRepliesWithin(timeoutMs, m_WaitClock, [&](uint32_t waitMs, uint32_t& handed) {
        const uint32_t length = ReadGolinkFrameWithTimeout(frame, sizeof(frame), waitMs);
        if (length != 0)
            handed += can ? ProcessReceivedDataBytesIso15765(frame, length) : ProcessReceivedDataBytes(frame, length);
        // Nothing came: done. A spoiled frame is no frame, and the replies
        // after it are read on.
        return length != 0 || m_FrameStartPending;
    });
}

uint32_t ObdiiInterfaceGolink::ProcessReceivedDataBytes(const uint8_t* payload, uint32_t length)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::ProcessReceivedDataBytes()");
    if (length < 3 || IsAdapterPayload(payload))
        return 0;
    const uint8_t responder = payload[1];
    const uint32_t count = length - 3;
    ObdiiMessage message;
    const uint8_t family = ObdiiProtocolFamilyOf(m_ObdiiProtocol);
    switch (family) {
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyIso9141:
        message.AppendHeaderByte(0x48);
        message.AppendHeaderByte(0x6B);
        message.AppendHeaderByte(responder);
        break;
    case kObdiiFamilyJ1850Pwm:
        message.AppendHeaderByte(0x41);
        message.AppendHeaderByte(0x6B);
        message.AppendHeaderByte(responder);
        break;
    case kObdiiFamilyIso14230:
        message.AppendHeaderByte(static_cast<uint8_t>(0xC0 + count));
        message.AppendHeaderByte(0xF1);
        message.AppendHeaderByte(responder);
        break;
    default:
        break;
    }
    message.SetData(count, payload + 3);
    DeliverReceivedMessage(message, family);
    return 1;
}

uint32_t ObdiiInterfaceGolink::ProcessReceivedDataBytesIso15765(const uint8_t* payload, uint32_t length)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceGolink::ProcessReceivedDataBytesIso15765()");
    if (length < 3 || IsAdapterPayload(payload))
        return 0;
    // The responder's identifier, then the frame from its PCI byte on: byte
    // 2 is the PCI byte of a single frame, or a frame length of 8 or more
    // with the PCI byte after it.
    const bool can29Bit = ObdiiProtocolFamilyOf(m_ObdiiProtocol) == kObdiiFamilyCan29Bit;
    uint8_t bytes[4 + 256] = {0x00, 0x00, 0x07, payload[1]};
    if (can29Bit) {
        bytes[0] = 0x18;
        bytes[1] = 0xDA;
        bytes[2] = 0xF1;
    }
    const uint32_t start = payload[2] < 8 ? 2 : 3;
    uint32_t count = 4;
    for (uint32_t i = start; i < length && count < sizeof(bytes); ++i)
        bytes[count++] = payload[i];
    OBDII_CAN_FRAME frame;
    ObdiiFillCanFrame(bytes, count, 4, frame);
    return m_CanFrameHelper.ProcessCanFrame(frame, this);
}
