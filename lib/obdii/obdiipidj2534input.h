#pragma once
// The analog inputs some J2534 pass-thru adapters carry: TempDAQ
// thermocouple channels (1 to 6, as a voltage and as a temperature) and
// EEPod voltage channels (1 to 4). They have no aux input of their own: the
// connected J2534 adapter reads each channel with a vendor Ioctl on every
// scan. The aux channel pattern (ObdiiPidAux) holds the channel number as
// its index; there is no driver to find, so the slots that look for one
// look at the connected adapter instead.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "obdii/obdiiauxpid.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

enum : uint32_t {
    kObdiiJ2534InputTempDaqVoltage = 1,
    kObdiiJ2534InputTempDaqTemperature = 2,
    kObdiiJ2534InputEepodVoltage = 3,
};

// Degrees Celsius of a type K thermocouple at E mV: NIST's ITS-90 inverse
// reference polynomials of the range that holds E (-5.891 mV to 54.886 mV),
// -9999.9 outside them.
double TypeKMillivoltsToCelsius(double millivolts);

class ObdiiPidJ2534Input : public ObdiiPidAux {
public:
    // The texts of the kind with the channel number; an unknown kind has
    // none.
    ObdiiPidJ2534Input(ObdiiInstance* instance, uint32_t channel, uint32_t kind);

    int32_t GetPidType() const override;
    // While a J2534 adapter is connected.
    bool IsSupported() const override;
    // Reads the channel afresh (ReadInput): 101 without an adapter, 106 for
    // another kind of adapter, 803 when it refuses, 410 for an unknown kind.
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    // Converts the last reading, however old: every scan reads anew.
    ObdiiStatusCode DefaultScaleValue() override;

    uint32_t GetChannel() const { return m_Index; }
    uint32_t GetKind() const { return m_Kind; }
    double GetLastReading() const { return m_LastReading; }
    uint64_t GetLastReadingTime() const { return m_LastReadingTime; }

    // The channel's reading and the local time it was read; both untouched
    // on failure.
    ObdiiStatusCode ReadInput(uint32_t channel, double& reading, uint64_t& readingTime);
    // TempDAQ: Ioctl 0x1000F + channel on the device, room for 32 readings,
    // the last delivered one taken (0 when none was). A device claiming
    // more than 32 is taken at 32.
    ObdiiStatusCode ReadTempDaqChannel(uint32_t channel, double& reading, uint64_t& readingTime);
    // EEPod: Ioctl 0xFFFF + channel on handle 0, one reading.
    ObdiiStatusCode ReadEepodChannel(uint32_t channel, double& reading, uint64_t& readingTime);
    // The reading in both unit systems: raw for the TempDAQ voltage, the
    // type K temperature of its millivolts for the TempDAQ temperature,
    // millivolts to volts for the EEPod. False (values 0) for an unknown
    // kind.
    bool ConvertValue(double reading, double& englishValue, double& metricValue) const;

protected:
    // From the time of the last reading; there is no driver.
    uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput) override;
    ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue) override;

private:
    uint32_t m_Kind;
    double m_LastReading;
    uint64_t m_LastReadingTime;
};
