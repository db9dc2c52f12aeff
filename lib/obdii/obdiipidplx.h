#pragma once
// The readings of PLX sensor modules on an iMFD bus, read by the aux input of
// type 4 (ObdiiAuxInputPLX): one index per sensor kind and module instance
// (100, 101, 200, 201, 300-303, 1000-1027), each reading one sensor address
// and instance of the latest packet.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstddef>
#include <cstdint>

#include "obdii/obdiiauxpid.h"

class ObdiiAuxInputPLX;

// One PLX channel: its parameter index and the sensor it reads.
struct ObdiiPlxChannel {
    uint32_t index;
    uint16_t address;  // PlxSensorAddress
    uint8_t instance;
};

// The 36 channels, in the order of the "PLX" parameter set; a fast download
// delivers its values in this order too.
enum : size_t { kObdiiPlxChannelCount = 36 };
extern const ObdiiPlxChannel kObdiiPlxChannels[kObdiiPlxChannelCount];

class ObdiiPidPLX : public ObdiiPidAux {
public:
    // The texts of the index's row; an unknown index has none and reads 0.
    // A dedicated parameter reads the instance's dedicated aux input instead
    // of the first PLX input of the list.
    ObdiiPidPLX(ObdiiInstance* instance, uint32_t index, bool dedicated);

    int32_t GetPidType() const override;

    bool IsDedicated() const { return m_Dedicated != 0; }

    // 801 without a PLX input. Shared port: switches the adapter to iMFD mode
    // (the scan then waits in the post-scan for a packet). 804 when the
    // reading was converted already and no switch is under way, else 0.
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    // 801 without a PLX input; 1 while the adapter is in iMFD mode for it.
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    // The reading of the channel's sensor converted; 801 without the input
    // it reads.
    ObdiiStatusCode DefaultScaleValue() override;

    // The channel's values in both unit systems for a reading r; an unknown
    // index gives r itself.
    static void ConvertValue(uint32_t index, double r, double& englishValue, double& metricValue);

protected:
    uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput) override;
    ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue) override;

private:
    // The first PLX input of the list; null when none.
    ObdiiAuxInputPLX* FindPlx() const;

    uint8_t m_Dedicated;
};
