// The fake pass-thru library's exported functions: the PassThru entry
// points of the API version it is built for (FAKE_PASSTHRU_API_VERSION,
// 0x0404 or 0x0202; FAKE_PASSTHRU_NO_PERIODIC leaves PassThruStartPeriodicMsg
// out) and the control functions of fakepassthrucontrol.h. Everything else
// stays hidden, so that the library exports what a vendor's would.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "sim/passthru/fakepassthrucontrol.h"
#include "sim/passthru/fakepassthrudevice.h"

#ifndef FAKE_PASSTHRU_API_VERSION
#error "FAKE_PASSTHRU_API_VERSION must be 0x0404 or 0x0202"
#endif

// The C linkage keeps the names unmangled, so that a loader can look them up as plain text such as
// PassThruConnect. The default visibility makes them exported even when the build hides symbols by
// default.
#define FAKE_PASSTHRU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A car to connect to when nobody configures the library: an 11-bit CAN
// engine ECU on the OBD-II bus with a handful of live values and its VIN,
// taking the time a real bus takes.
const char kPlausibleCar[] = R"(realtime on
ecu can11 7E8
reply 7E8 01 00 : 41 00 88 18 80 00
reply 7E8 01 01 : 41 01 00 07 65 00
reply 7E8 01 05 : 41 05 7B
reply 7E8 01 0C : 41 0C 1A F8
reply 7E8 01 0D : 41 0D 32
reply 7E8 01 11 : 41 11 33
reply 7E8 09 00 : 49 00 40 00 00 00
reply 7E8 09 02 : 49 02 01 31 46 41 4B 45 30 30 4A 32 35 33 34 43 41 52 30 31
)";

// Read once, when the first exported function is called. Setting the variable after that has no
// effect on a library already in use.
const char kConfigVariable[] = "DRIVALTO_FAKE_PASSTHRU_CONFIG";

// Answers the one device that the exported functions share. It is created and configured on first
// use, whichever entry point comes first, so even FakePassThruConfigure finds the starting
// configuration already applied.
FakePassThruDevice& Device()
{
    static FakePassThruDevice device(FAKE_PASSTHRU_API_VERSION);
    // The initializer of a static local runs once, and other threads entering meanwhile wait for
    // it, so no call can reach a half-configured device. The lambda needs no capture because
    // device is static too.
    static const bool configured = [] {
        std::string commands = kPlausibleCar;
        // The file replaces the built-in car instead of adding to it. A file without "realtime on"
        // therefore gets a device that does not really wait, which is the state the constructor
        // leaves.
        if (const char* path = std::getenv(kConfigVariable)) {
            std::ifstream file(path);
            std::stringstream text;
            text << file.rdbuf();
            // A file that cannot be opened leaves text empty. The device then has no ECUs, and the
            // built-in car does not come back in its place.
            if (!file)
                std::fprintf(stderr, "fake pass-thru library: cannot read %s\n", path);
            commands = text.str();
        }
        // Configure answers 0 or the number of the line it stopped at. The lines before it stay
        // applied and the library goes on working, so this message is the sign that the rest was
        // skipped.
        if (const int line = device.Configure(commands))
            std::fprintf(stderr, "fake pass-thru library: configuration line %d not understood\n", line);
        return true;
    }();
    (void)configured;
    return device;
}

}  // namespace

#if FAKE_PASSTHRU_API_VERSION == 0x0404

// Opening and closing exist in the 04.04 build alone. The 02.02 functions below take no device ID,
// and the device skips its check for an open device in that version.
FAKE_PASSTHRU_EXPORT long PassThruOpen(void* name, unsigned long* deviceId)
{
    return Device().Open(name, deviceId);
}

FAKE_PASSTHRU_EXPORT long PassThruClose(unsigned long deviceId)
{
    return Device().Close(deviceId);
}

FAKE_PASSTHRU_EXPORT long PassThruConnect(unsigned long deviceId, unsigned long protocolId, unsigned long flags,
                                          unsigned long baudRate, unsigned long* channelId)
{
    return Device().Connect(deviceId, protocolId, flags, baudRate, channelId);
}

FAKE_PASSTHRU_EXPORT long PassThruSetProgrammingVoltage(unsigned long deviceId, unsigned long pin,
                                                        unsigned long voltage)
{
    return Device().SetProgrammingVoltage(deviceId, pin, voltage);
}

FAKE_PASSTHRU_EXPORT long PassThruReadVersion(unsigned long deviceId, char* firmware, char* library, char* api)
{
    return Device().ReadVersion(deviceId, firmware, library, api);
}

// These compare the whole function type, return value and parameters, with the pointer type
// declared for callers. A signature that drifts stops the build, where a lookup by name at run
// time would not notice the difference.
static_assert(std::is_same<decltype(&PassThruOpen), PassThruOpenFunction>::value, "PassThruOpen");
static_assert(std::is_same<decltype(&PassThruClose), PassThruCloseFunction>::value, "PassThruClose");
static_assert(std::is_same<decltype(&PassThruConnect), PassThruConnect0404Function>::value, "PassThruConnect");
static_assert(std::is_same<decltype(&PassThruSetProgrammingVoltage), PassThruSetProgrammingVoltage0404Function>::value,
              "PassThruSetProgrammingVoltage");
static_assert(std::is_same<decltype(&PassThruReadVersion), PassThruReadVersion0404Function>::value,
              "PassThruReadVersion");

#elif FAKE_PASSTHRU_API_VERSION == 0x0202

// The two zeros stand for the device ID and the bit rate that this version does not pass. The
// device ignores both for 0x0202: it checks no device ID and picks the rate itself, 500000 for the
// CAN protocols.
FAKE_PASSTHRU_EXPORT long PassThruConnect(unsigned long protocolId, unsigned long flags, unsigned long* channelId)
{
    return Device().Connect(0, protocolId, flags, 0, channelId);
}

FAKE_PASSTHRU_EXPORT long PassThruSetProgrammingVoltage(unsigned long pin, unsigned long voltage)
{
    return Device().SetProgrammingVoltage(0, pin, voltage);
}

FAKE_PASSTHRU_EXPORT long PassThruReadVersion(char* firmware, char* library, char* api)
{
    return Device().ReadVersion(0, firmware, library, api);
}

static_assert(std::is_same<decltype(&PassThruConnect), PassThruConnect0202Function>::value, "PassThruConnect");
static_assert(std::is_same<decltype(&PassThruSetProgrammingVoltage), PassThruSetProgrammingVoltage0202Function>::value,
              "PassThruSetProgrammingVoltage");
static_assert(std::is_same<decltype(&PassThruReadVersion), PassThruReadVersion0202Function>::value,
              "PassThruReadVersion");

#else
#error "FAKE_PASSTHRU_API_VERSION must be 0x0404 or 0x0202"
#endif

FAKE_PASSTHRU_EXPORT long PassThruDisconnect(unsigned long channelId)
{
    return Device().Disconnect(channelId);
}

FAKE_PASSTHRU_EXPORT long PassThruReadMsgs(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count,
                                           unsigned long timeout)
{
    return Device().ReadMsgs(channelId, messages, count, timeout);
}

FAKE_PASSTHRU_EXPORT long PassThruWriteMsgs(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count,
                                            unsigned long timeout)
{
    return Device().WriteMsgs(channelId, messages, count, timeout);
}

#ifndef FAKE_PASSTHRU_NO_PERIODIC
FAKE_PASSTHRU_EXPORT long PassThruStartPeriodicMsg(unsigned long channelId, PASSTHRU_MSG* message,
                                                   unsigned long* messageId, unsigned long interval)
{
    return Device().StartPeriodicMsg(channelId, message, messageId, interval);
}
// The check sits inside the same condition as the function, because the name does not exist when
// the function is left out.
static_assert(std::is_same<decltype(&PassThruStartPeriodicMsg), PassThruStartPeriodicMsgFunction>::value,
              "PassThruStartPeriodicMsg");
#endif

// Stays exported even when PassThruStartPeriodicMsg is left out, so such a library lacks exactly
// one entry point.
FAKE_PASSTHRU_EXPORT long PassThruStopPeriodicMsg(unsigned long channelId, unsigned long messageId)
{
    return Device().StopPeriodicMsg(channelId, messageId);
}

FAKE_PASSTHRU_EXPORT long PassThruStartMsgFilter(unsigned long channelId, unsigned long filterType,
                                                 PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl,
                                                 unsigned long* filterId)
{
    return Device().StartMsgFilter(channelId, filterType, mask, pattern, flowControl, filterId);
}

FAKE_PASSTHRU_EXPORT long PassThruStopMsgFilter(unsigned long channelId, unsigned long filterId)
{
    return Device().StopMsgFilter(channelId, filterId);
}

FAKE_PASSTHRU_EXPORT long PassThruGetLastError(char* description)
{
    return Device().GetLastError(description);
}

FAKE_PASSTHRU_EXPORT long PassThruIoctl(unsigned long handle, unsigned long ioctlId, void* input, void* output)
{
    return Device().Ioctl(handle, ioctlId, input, output);
}

static_assert(std::is_same<decltype(&PassThruDisconnect), PassThruDisconnectFunction>::value, "PassThruDisconnect");
static_assert(std::is_same<decltype(&PassThruReadMsgs), PassThruReadMsgsFunction>::value, "PassThruReadMsgs");
static_assert(std::is_same<decltype(&PassThruWriteMsgs), PassThruWriteMsgsFunction>::value, "PassThruWriteMsgs");
static_assert(std::is_same<decltype(&PassThruStopPeriodicMsg), PassThruStopPeriodicMsgFunction>::value,
              "PassThruStopPeriodicMsg");
static_assert(std::is_same<decltype(&PassThruStartMsgFilter), PassThruStartMsgFilterFunction>::value,
              "PassThruStartMsgFilter");
static_assert(std::is_same<decltype(&PassThruStopMsgFilter), PassThruStopMsgFilterFunction>::value,
              "PassThruStopMsgFilter");
static_assert(std::is_same<decltype(&PassThruGetLastError), PassThruGetLastErrorFunction>::value,
              "PassThruGetLastError");
static_assert(std::is_same<decltype(&PassThruIoctl), PassThruIoctlFunction>::value, "PassThruIoctl");

// A null pointer counts as empty text, which changes nothing and answers 0. Commands add to the
// present state, so a caller who wants to start from nothing has to begin with a reset line.
FAKE_PASSTHRU_EXPORT int FakePassThruConfigure(const char* commands)
{
    return Device().Configure(commands ? commands : "");
}

// A caller can pass a null buffer to learn the size, allocate and call again. With a log of 25
// characters and a size of 10, 9 characters and a terminator are written and 26 is answered, so an
// answer above size means the text was cut.
FAKE_PASSTHRU_EXPORT unsigned long FakePassThruReadCallLog(char* buffer, unsigned long size)
{
    const std::string log = Device().CallLog();
    if (buffer && size > 0) {
        // One byte is kept for the terminator. The subtraction cannot wrap, since size is above 0
        // here.
        const size_t count = log.size() < size - 1 ? log.size() : size - 1;
        // std::string::copy writes no terminator, hence the explicit zero on the next line.
        log.copy(buffer, count);
        buffer[count] = 0;
    }
    return static_cast<unsigned long>(log.size() + 1);
}

FAKE_PASSTHRU_EXPORT void FakePassThruClearCallLog()
{
    Device().ClearCallLog();
}

FAKE_PASSTHRU_EXPORT unsigned long long FakePassThruGetTimeMs()
{
    return Device().GetTimeMs();
}
