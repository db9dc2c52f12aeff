#pragma once
// The Proceiver (aux input type 6) sends engine data as ASCII frames, on a
// serial port or as UDP datagrams over WiFi: '$', items NAME*INSTANCE*VALUE
// separated by ',', '#'. Every frame begins with the protocol version item
// VER*0*1; "$VER*0*1,RPM*0*2500,SPD*0*55.0#" carries engine and road speed.
// The driver keeps the latest sample of every sensor and instance;
// ObdiiPidProceiver turns them into the "AUX.PROCEIVER." parameters.
//
// Over UDP the Proceiver sends to whoever sent it a heartbeat "$HB#" lately:
// the driver sends one at once and every 5 s, and "$CL#" when it goes.
//
// Worker thread only, under the facade's lock, like every aux input.

#include <cstdint>
#include <vector>

#include "foundation/parray.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "obdii/obdiiauxinput.h"

// The sensor ids of the Proceiver's items.
enum : int32_t {
    kProceiverVersion = 0,
    kProceiverRpm = 1,
    kProceiverSpeed = 2,
    kProceiverFuelCorrection = 3,
    kProceiverIgnitionCorrection = 4,
    kProceiverBoost = 5,
    kProceiverThrottle = 6,
    kProceiverManifoldPressure = 7,
    kProceiverEngineLoad = 8,
    kProceiverBoostDutyCycle = 9,
    kProceiverMapSelection = 10,
    kProceiverAirFuelRatio = 11,
    kProceiverInletAirTemperature = 12,
    kProceiverTuneAggression = 13,
    kProceiverMethanolFlow = 14,
};

// One sensor reading of a frame.
struct ProceiverSample {
    int32_t sensorId = 0;
    uint32_t instance = 0;
    double value = 0.0;
    // Local ms at which its frame was parsed.
    uint64_t time = 0;
};

class ObdiiAuxInputProceiver : public ObdiiAuxStreamInput {
public:
    // Takes the port over and leaves its line settings as opened.
    ObdiiAuxInputProceiver(ObdiiInstance* instance, PDataPort* port);
    // Says goodbye on UDP ("$CL#").
    ~ObdiiAuxInputProceiver() override;

    uint32_t GetType() override;
    // The heartbeat when due, then what arrived; 0.
    ObdiiStatusCode Worker() override;

    // UDP only: "$HB#" on the first pass and then every 5000 ms.
    void SendHeartbeat();
    // UDP only: "$CL#".
    void SendClose();

    // Appends the bytes and processes every frame they complete. Bytes
    // before a '$' are dropped; a '$' inside a frame starts it afresh; 1000
    // bytes without a '$' and a '#' after it are dropped.
    void ProcessBytes(const PArrayUint8& bytes);
    void ExtractFrames();
    // One frame's text: ignored unless its first item is VER*0*1; then every
    // item that parses replaces the sample of its sensor and instance, up to
    // the first one that does not.
    void ProcessFrame(const PByteString& frame);
    // Takes the first item off the text (up to its ','): false when one of
    // its three parts is empty or the name is no sensor's.
    bool ParseSensorItem(PByteString& text, ProceiverSample& sample);

    // A copy of the stored sample; false when there is none.
    bool GetSensorSample(int32_t sensorId, uint32_t instance, ProceiverSample& sample) const;
    // The newest sample's time. Frames come several times a second, over
    // the air on Wi-Fi, where a moment's loss is no end of delivery.
    uint64_t GetLatestReadingTime() const override;
    uint32_t GetReplyTimeoutMs() const override { return kReplyTimeoutMs; }

    enum : uint32_t {
        kHeartbeatIntervalMs = 5000,
        // A buffer this long without a complete frame is noise.
        kMaxPendingBytes = 1000,
        kReplyTimeoutMs = 2000,
    };

protected:
    // The port was flushed or opened again: the part of a frame received
    // before is dropped, or the next bytes would be read as its end.
    void DiscardReceivedBytes() override;

private:
    PArrayUint8 m_Buffer;
    std::vector<ProceiverSample> m_Samples;
    PStopwatch m_HeartbeatStopwatch;
};
