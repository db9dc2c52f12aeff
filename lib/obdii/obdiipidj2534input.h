#pragma once
// The analog inputs some J2534 pass-thru adapters carry: TempDAQ
// thermocouple channels (1 to 6, as a voltage and as a temperature) and
// EEPod voltage channels (1 to 4). They have no aux input of their own: the
// connected J2534 adapter reads them, which completes how they are scanned.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiipid.h"

class ObdiiInstance;

enum : uint32_t {
    kObdiiJ2534InputTempDaqVoltage = 1,
    kObdiiJ2534InputTempDaqTemperature = 2,
    kObdiiJ2534InputEepodVoltage = 3,
};

class ObdiiPidJ2534Input : public ObdiiPid {
public:
    // The texts of the kind with the channel number; an unknown kind has
    // none.
    ObdiiPidJ2534Input(ObdiiInstance* instance, uint32_t channel, uint32_t kind);

    int32_t GetPidType() const override;

    uint32_t GetChannel() const { return m_Channel; }
    uint32_t GetKind() const { return m_Kind; }
    double GetLastReading() const { return m_LastReading; }
    uint64_t GetLastReadingTime() const { return m_LastReadingTime; }

private:
    uint32_t m_Channel;
    uint32_t m_Kind;
    double m_LastReading;
    uint64_t m_LastReadingTime;
};
