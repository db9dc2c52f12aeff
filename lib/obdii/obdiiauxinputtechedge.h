#pragma once
// TechEdge wideband controllers (aux input type 3) stream binary frames at
// 19200 baud in one of two layouts: frame type 1.5 (12 bytes: the wideband
// sensor voltage and two user inputs) and frame type 2.0 (28 bytes: lambda
// and three user inputs). Both begin with 0x5A 0xA5, and the 8-bit sum of a
// whole frame is 0xFF. Words are big-endian. The driver keeps the last valid
// frame of each burst and decodes it on demand; ObdiiPidTechEdge offers the
// values as five "AUX.TECHEDGE." channels.
//
// Worker thread only, under the facade's lock, like every aux input.

#include <cstddef>
#include <cstdint>

#include "foundation/parray.h"
#include "obdii/obdiiauxinput.h"

// The kept frame's type.
enum : uint32_t {
    kTechEdgeFrameNone = 0,
    kTechEdgeFrame1_5 = 1,
    kTechEdgeFrame2_0 = 2,
};

enum : uint32_t {
    kTechEdgeFrameLength1_5 = 12,
    kTechEdgeFrameLength2_0 = 28,
};

// A 1.5 controller reports the sensor's voltage; these tables give the
// air/fuel ratio and lambda of a voltage: the value of the last row whose
// threshold (V) is at or below it, 0 below the first row.
struct TechEdgeStep {
    double threshold;
    double value;
};
struct TechEdgeStepTable {
    const TechEdgeStep* rows;
    size_t count;
};
// 107 rows, 10.1 to 20.7 AFR.
extern const TechEdgeStepTable kTechEdgeAfrTable;
// 72 rows, lambda 0.69 to 1.40.
extern const TechEdgeStepTable kTechEdgeLambdaTable;
double TechEdgeStepLookup(double voltage, const TechEdgeStepTable& table);

class ObdiiAuxInputTechEdge : public ObdiiAuxStreamInput {
public:
    // Takes the port over; a serial line runs at 19200 baud.
    ObdiiAuxInputTechEdge(ObdiiInstance* instance, PDataPort* port);

    uint32_t GetType() override;
    // Reads one burst and keeps its last valid frame; 0 always.
    ObdiiStatusCode Worker() override;

    // Scans the burst from its start: at a 0x5A that begins a valid 1.5
    // frame the 12 bytes become the candidate, else at one that begins a
    // valid 2.0 frame the 28 bytes do, else the byte is skipped. The last
    // candidate becomes the kept frame (with its type and the time now);
    // without one the kept frame stays.
    void ProcessReceivedData(const PArrayUint8& burst);
    // Whether the bytes begin with a valid frame of the type: long enough,
    // the header, the sum.
    static bool IsValidFrameType1_5(const uint8_t* bytes, uint32_t count);
    static bool IsValidFrameType2_0(const uint8_t* bytes, uint32_t count);

    // The kept frame's word of the bytes position - 1 (high) and position
    // (low); false when position is 0 or not below the frame's length.
    bool GetFrameWord(uint32_t position, uint16_t& word) const;

    // What the kept frame says; 0 without a frame, and for a word the frame
    // does not hold. The wideband value is the sensor voltage of a 1.5 frame
    // and lambda of a 2.0 frame.
    double GetWideBandValue() const;
    double GetAfr() const;
    double GetLambda() const;
    double GetUser1Voltage() const;
    double GetUser2Voltage() const;
    // 1.5 controllers have no third input: 0.
    double GetUser3Voltage() const;

    uint32_t GetFrameType() const { return m_FrameType; }
    const PArrayUint8& GetFrame() const { return m_Frame; }
    // Local time (ms) at which the kept frame arrived, 0 before the first.
    uint64_t GetFrameTime() const { return m_FrameTime; }
    // The controller sends frames several times a second.
    uint64_t GetLatestReadingTime() const override { return m_FrameTime; }
    uint32_t GetReplyTimeoutMs() const override { return kReplyTimeoutMs; }
    enum : uint32_t { kReplyTimeoutMs = 1000 };
    // The sample time offset of the kept frame.
    uint32_t GetSampleTimeOffset() const;

private:
    // User input 0 to 2 of the kept frame's layout as a 13-bit reading of 0
    // to 5 V.
    double GetUserVoltage(uint32_t input) const;

    PArrayUint8 m_Frame;
    uint32_t m_FrameType;
    uint64_t m_FrameTime;
};
