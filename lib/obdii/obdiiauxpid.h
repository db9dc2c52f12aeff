#pragma once
// What the aux-device parameter classes share: every reading of an aux
// device (a wideband controller, a sensor network, an adapter's own analog
// inputs) is a parameter of the device's class, one object per channel, and
// each class describes its channels in a table of texts.

#include <cstddef>
#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiipid.h"

class ObdiiAuxInput;
class ObdiiInstance;

// Temperature units.
extern const PChar kObdiiUnitsDegreesF[];
extern const PChar kObdiiUnitsDegreesC[];
extern const PChar kObdiiUnitsDegrees[];

// One channel of a device's table.
struct ObdiiAuxPidText {
    uint32_t index;
    const PChar* uniqueId;
    const PChar* name;  // shown through ObdiiTranslate
    const PChar* category;
    int32_t metricPrecision;
    int32_t englishPrecision;
    const PChar* englishUnits;
    const PChar* metricUnits;
};

// The device's manufacturer text and priority 1, then, when the table
// holds the index, the row's texts and precisions. An index the table does
// not know leaves the parameter without id, name or units.
void ObdiiAuxPidDescribe(ObdiiPid* pid, const PChar* manufacturer, const ObdiiAuxPidText* rows, size_t count,
                         uint32_t index);

template <size_t N>
inline void ObdiiAuxPidDescribe(ObdiiPid* pid, const PChar* manufacturer, const ObdiiAuxPidText (&rows)[N],
                                uint32_t index)
{
    ObdiiAuxPidDescribe(pid, manufacturer, rows, N, index);
}

// The channel types' aux input type ids: 10001 Innovate MTS 1, 10003 AEM 2,
// 10004 TechEdge 3, 10005 PLX 4, 10006 Zeitronix 5, 10007 Proceiver 6; 0 for
// any other type (the J2534 input channels have no aux input).
uint32_t ObdiiAuxInputTypeOfPidType(int32_t pidType);

// One channel of an aux device: which channel of the device it is (the
// index of the device's table) and the sample time offset of the reading its
// last value came from, by which each reading is converted once.
//
// The slots every aux channel shares: supported while a driver of the
// class's aux input type is connected (the first of the instance's list is
// read, whatever follows it); available always; the pre-scan answers 801
// without a driver and 804 while the driver has no reading yet or none newer
// than the one last converted; nothing to collect after it and nothing to validate;
// the scaling converts the driver's latest reading of the channel into the
// value record, stamped with the reading's sample time offset; a freeze-frame
// read answers 802. A class tells the pattern two things of its driver
// (GetSampleTimeOffset, ConvertReading); classes that differ override the
// slots and build on the protected steps.
class ObdiiPidAux : public ObdiiPid {
public:
    uint32_t GetIndex() const { return m_Index; }
    uint32_t GetLastSampleTimeOffset() const { return m_LastSampleTimeOffset; }

    bool IsSupported() const override;
    bool IsAvailable() const { return true; }
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPrimaryValidate() override;
    ObdiiStatusCode DefaultScaleValue() override;
    ObdiiStatusCode ReadValue(bool freezeFrame, uint32_t frameNumber) override;

protected:
    // Described by the table's row of the index.
    template <size_t N>
    ObdiiPidAux(ObdiiInstance* instance, uint32_t index, const PChar* manufacturer, const ObdiiAuxPidText (&rows)[N])
        : ObdiiPid(instance), m_Index(index), m_LastSampleTimeOffset(0)
    {
        ObdiiAuxPidDescribe(this, manufacturer, rows, N, index);
    }
    // Undescribed: for a class whose channels' texts are not rows of a
    // table, which describes them itself.
    ObdiiPidAux(ObdiiInstance* instance, uint32_t index)
        : ObdiiPid(instance), m_Index(index), m_LastSampleTimeOffset(0)
    {
    }

    // What the class reads of its driver, which is one of the class's aux
    // input type (its type id names its class).
    //
    // The sample time offset of the driver's latest reading
    // (ObdiiAuxSampleTimeOffset). A class that does not read its driver
    // answers 0.
    virtual uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput);
    // Whether the driver has decoded any reading yet: before the device's
    // first one the channel has nothing to give (its zero would pass for a
    // reading and spoil the log and the minimum). True for a class that
    // does not say.
    virtual bool HasReading(ObdiiAuxInput* auxInput);
    // The channel's latest reading in both unit systems, and the status of
    // the conversion (0 when converted). A class that does not read its
    // driver answers 13.
    virtual ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue);

    // The steps the slots are made of.
    //
    // The first driver of the class's aux input type in the instance's
    // list; null when none is connected.
    ObdiiAuxInput* FindAuxInput() const;
    // 804 when the offset and the one last converted are the same non-zero
    // value (nothing new since), else 0.
    ObdiiStatusCode CheckForNewReading(uint32_t sampleTimeOffset) const;
    // The value record of the unique id: numeric, both values, no texts, the
    // offset as its time stamp; stored as the parameter's scaled value, and
    // the offset remembered as the last converted.
    void StoreReading(double englishValue, double metricValue, uint32_t sampleTimeOffset);
    // The scaling of the driver's reading: 801 without a driver, else the
    // reading converted and stored with the driver's sample time offset;
    // the status of the conversion.
    ObdiiStatusCode ScaleReadingOf(ObdiiAuxInput* auxInput);

    uint32_t m_Index;
    uint32_t m_LastSampleTimeOffset;
};
