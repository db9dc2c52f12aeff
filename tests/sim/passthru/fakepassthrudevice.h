#pragma once
// The device behind the fake pass-thru library: its channels with their
// receive queues, filters and settings, the ECUs of the simulated vehicle
// on each bus, and the log of every call. One device per loaded library;
// every call takes its lock, so a test may read the log while a driver
// works on another thread.

#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "obdii/obdiij2534api.h"

typedef std::vector<uint8_t> FakeBytes;

class FakePassThruDevice {
public:
    // 0x0202 or 0x0404: which calls exist and what they take.
    explicit FakePassThruDevice(unsigned long apiVersion);

    int Configure(const std::string& commands);
    std::string CallLog();
    void ClearCallLog();
    unsigned long long GetTimeMs();

    long Open(void* name, unsigned long* deviceId);
    long Close(unsigned long deviceId);
    // deviceId and baudRate are ignored by the 02.02 form (pass 0).
    long Connect(unsigned long deviceId, unsigned long protocolId, unsigned long flags, unsigned long baudRate,
                 unsigned long* channelId);
    long Disconnect(unsigned long channelId);
    long ReadMsgs(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count, unsigned long timeout);
    long WriteMsgs(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count, unsigned long timeout);
    long StartPeriodicMsg(unsigned long channelId, PASSTHRU_MSG* message, unsigned long* messageId,
                          unsigned long interval);
    long StopPeriodicMsg(unsigned long channelId, unsigned long messageId);
    long StartMsgFilter(unsigned long channelId, unsigned long filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                        PASSTHRU_MSG* flowControl, unsigned long* filterId);
    long StopMsgFilter(unsigned long channelId, unsigned long filterId);
    long SetProgrammingVoltage(unsigned long deviceId, unsigned long pin, unsigned long voltage);
    long ReadVersion(unsigned long deviceId, char* firmware, char* library, char* api);
    long GetLastError(char* description);
    long Ioctl(unsigned long handle, unsigned long ioctlId, void* input, void* output);

private:
    enum class Bus { kCan11, kCan29, kVpw, kPwm, kIso9141, kKwpFast, kKwpSlow };
    // Replies given in turn, one per request.
    struct Cycle {
        FakeBytes request;
        std::vector<FakeBytes> replies;
        size_t next = 0;
    };
    struct Ecu {
        Bus bus;
        uint32_t address;
        unsigned long baudRate;
        std::vector<std::pair<FakeBytes, FakeBytes>> replies;
        std::vector<Cycle> cycles;
    };
    struct Filter {
        unsigned long id;
        unsigned long type;
        FakeBytes mask;
        FakeBytes pattern;
        FakeBytes flow;
    };
    struct Channel {
        unsigned long id;
        unsigned long protocolId;
        unsigned long flags;
        unsigned long baudRate;
        std::deque<PASSTHRU_MSG> received;
        std::vector<Filter> filters;
        std::map<unsigned long, unsigned long> config;
        // A K-line bus answers only once woken by its init.
        bool woken = false;
    };
    struct Failure {
        long code;
        long times;  // -1: every time
        std::string text;
    };

    void ResetLocked();
    bool ConfigureLine(const std::string& line);
    // Logs the call and answers a failure set for it, else 0.
    long Call(const std::string& line);
    Channel* FindChannel(unsigned long channelId);
    bool IsDeviceOpen() const { return m_ApiVersion == 0x0202 || m_Open; }
    bool EcuOnChannel(const Ecu& ecu, const Channel& channel) const;
    // The ECUs' answers to a request written on the channel.
    void Answer(Channel& channel, const PASSTHRU_MSG& request);
    void Deliver(Channel& channel, const PASSTHRU_MSG& message, bool pastFilters);
    bool Passes(const Channel& channel, const PASSTHRU_MSG& message) const;
    long IoctlChannel(Channel& channel, unsigned long ioctlId, void* input, void* output);
    long SetConfig(Channel& channel, SCONFIG_LIST* list);
    void Wait(unsigned long timeoutMs);

    std::mutex m_Lock;
    const unsigned long m_ApiVersion;

    // Configuration.
    unsigned long m_DeviceId;
    unsigned long m_NextChannelId;
    unsigned long m_NextFilterId;
    std::string m_Firmware;
    std::string m_Library;
    std::string m_Api;
    std::vector<unsigned long> m_Protocols;
    unsigned long m_BatteryMillivolts;
    std::string m_LastError;
    std::vector<Failure> m_Failures;
    std::vector<Ecu> m_Ecus;
    bool m_Echo;
    bool m_RealTime;
    bool m_LogCalls;
    bool m_MixedFormatLosesFilters;
    std::map<uint32_t, std::vector<unsigned long>> m_TempDaqReadings;
    std::map<uint32_t, unsigned long> m_EepodReadings;
    // Calls written through to a file as they happen (those whose line
    // holds the text), for a reader in another process.
    std::ofstream m_LogFile;
    std::string m_LogFileText;

    // State.
    bool m_Open;
    std::vector<Channel> m_Channels;
    unsigned long m_LastChannelId;
    unsigned long long m_TimeMs;
    std::deque<std::string> m_CallLog;
};
