#pragma once
// What the ELM driver's source files share: the times and rates of the
// command channel and the adapter detection, which the blocking and the
// stepwise search must keep alike, and helpers for log lines and reply
// texts. Not part of the driver's interface.

#include <cstdint>
#include <cstring>

#include "foundation/pstring.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiistatuscode.h"

namespace elm32x {

const uint32_t kCommandTimeoutMs = 500;
// The most a command's reply (or its echo) may hold before its end mark,
// and the identification replies (ATI, STI, AT@1): a reply that does not
// fit is a failed read, in the blocking and the stepwise wait alike, and
// nothing reads on into a babbling port.
const uint32_t kCommandReplyCapacity = 100;
const uint32_t kIdentificationReplyCapacity = 200;
// A query whose reply the vehicle's protocol search made late is given this
// much more for its prompt before it is given up.
const uint32_t kLateReplyMs = 2000;
// A byte that arrives keeps a reply wait open at least this much longer.
const uint32_t kInterCharacterMs = 50;
// How long the port is drained before a command is written again: network
// links deliver late.
const uint32_t kRetryDrainMs = 50;
const uint32_t kRetryDrainNetworkMs = 200;
const uint32_t kWriteAttempts = 3;

// Detection: each rate is given short command time-outs, a network port
// (which has no rate) longer ones.
const uint32_t kSerialDetectionTimeoutMs = 150;
const uint32_t kNetworkDetectionTimeoutMs = 500;
const uint32_t kDetectionRates[] = {9600, 38400, 115200};
const uint32_t kAfterRateChangeMs = 50;
const uint32_t kReadyOrNotReplyMs = 200;
const uint32_t kReadyOrNotReplyBytes = 4;
const uint32_t kReadyOrNotSettleMs = 1400;

const uint32_t kWifiConnectTimeoutMs = 10000;

// Lines the user sees go through the translation hook; nothing is
// translated for a line the level drops.
template <class... Args>
void LogUser(const PChar* format, Args... args)
{
    if (ObdiiGetDebugLevel() >= kObdiiLogError)
        ObdiiLogPrint(kObdiiLogError, ObdiiTranslate(format).GetText(), args...);
}

// A driver-level rule of count characters, a line of its own.
void LogRule(PChar character, int count);

inline bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

inline bool Contains(const char* text, const char* part)
{
    return std::strstr(text, part) != nullptr;
}

}  // namespace elm32x
