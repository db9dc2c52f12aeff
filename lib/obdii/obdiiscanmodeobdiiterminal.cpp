/*
 * Flattens each message the adapter hands over, header bytes then data bytes, into a local buffer
 * and passes it to the client's terminal callback, until a receive comes back empty.
 */
#include "obdii/obdiiscanmodeobdiiterminal.h"

#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

// The client takes an 8-bit count.
const uint32_t kMaxTerminalBytes = 255;

}  // namespace

ObdiiScanModeObdiiTerminal::ObdiiScanModeObdiiTerminal(ObdiiInstance* instance) : ObdiiScanMode(instance) {}

ObdiiScanModeObdiiTerminal::~ObdiiScanModeObdiiTerminal() = default;

uint32_t ObdiiScanModeObdiiTerminal::GetScanModeType()
{
    return kObdiiScanModeObdiiTerminal;
}

ObdiiStatusCode ObdiiScanModeObdiiTerminal::StateNextPidOrFrame()
{
    ObdiiScriptPrint(u"ObdiiScanModeObdiiTerminal::StateNextPidOrFrame()");
    ObdiiInterface* adapter = GetInterface();
    ObdiiCallbacks* callbacks = GetInstance() ? GetInstance()->GetCallbacks() : nullptr;
    ObdiiMessage message;
    // Without callbacks the loop still receives, so messages are taken from the adapter and
    // dropped instead of waiting there.
    while (adapter && adapter->ReceiveObdiiMessage(message, -1)) {
        // A message longer than the count can say is cut, not wrapped round
        // to a handful of bytes.
        uint8_t bytes[kMaxTerminalBytes];
        uint32_t count = 0;
        for (uint32_t i = 0; i < message.GetHeaderLength() && count < kMaxTerminalBytes; ++i)
            bytes[count++] = message.GetHeaderByte(i);
        // Carries on at the count the header loop reached, so both parts share the one limit: a
        // 3-byte header leaves room for 252 data bytes.
        for (uint32_t i = 0; i < message.GetDataLength() && count < kMaxTerminalBytes; ++i)
            bytes[count++] = message.GetDataByte(i);
        if (callbacks)
            callbacks->TerminalOutput(static_cast<uint8_t>(count), bytes);
    }
    return kObdiiStatusSuccess;
}
