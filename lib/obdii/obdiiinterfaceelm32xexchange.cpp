// OBD-II messages through the ELM driver. Not built yet: nothing is sent or
// received, so no request can leave a prompt outstanding.

#include "obdii/obdiiinterfaceelm32x.h"

bool ObdiiInterfaceElm32x::RealSendObdiiMessage(const ObdiiMessage&)
{
    return false;
}

bool ObdiiInterfaceElm32x::RealReceivePendingObdiiMessages(uint32_t)
{
    return false;
}

void ObdiiInterfaceElm32x::DoWaitForPrompt()
{
    if (!m_AwaitingPrompt)
        return;
}
