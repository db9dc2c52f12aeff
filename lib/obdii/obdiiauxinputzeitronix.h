#pragma once
// The Zeitronix wideband controller (aux input type 5): at 9600 baud it
// streams fixed binary frames behind the header 00 01 02 with its air/fuel
// ratio, exhaust gas temperature, engine speed pulse period, manifold
// pressure, throttle position and user inputs. Newer controllers send 17
// bytes (with the second user input and its format), older ones 14. The
// driver keeps the raw fields of the latest frame; ObdiiPidZeitronix scales
// them into the "AUX.ZTX." parameters.
//
// Worker thread only, under the facade's lock, like every aux input.

#include <cstdint>

#include "foundation/parray.h"
#include "obdii/obdiiauxinput.h"

class ObdiiAuxInputZeitronix : public ObdiiAuxStreamInput {
public:
    // Takes the port over; a serial line runs at 9600 baud.
    ObdiiAuxInputZeitronix(ObdiiInstance* instance, PDataPort* port);

    uint32_t GetType() override;
    // Reads what arrived, then whatever comes within 25 ms of it (a fixed
    // window, so a frame on its way is read whole), and decodes the frames;
    // 0.
    ObdiiStatusCode Worker() override;

    // Appends the bytes and decodes every frame they complete; bytes before
    // a header are dropped one at a time, a frame's bytes that have not all
    // come wait in the buffer.
    void ProcessBytes(const PArrayUint8& bytes);
    void ParseFrames();

    // The raw fields of the latest frame, 0 until one came.
    uint8_t GetAfr() const { return m_Afr; }
    uint16_t GetEgt() const { return m_Egt; }
    uint16_t GetRpm() const { return m_Rpm; }
    uint16_t GetMap() const { return m_Map; }
    uint8_t GetTps() const { return m_Tps; }
    uint8_t GetUser1() const { return m_User1; }
    // Only 17-byte frames carry these; 14-byte frames leave them.
    uint16_t GetUser2() const { return m_User2; }
    uint8_t GetUser2Format() const { return m_User2Format; }
    // Local time (ms) of the latest frame, 0 before the first.
    uint64_t GetFrameTime() const { return m_FrameTime; }
    // The gauge sends frames several times a second.
    uint64_t GetLatestReadingTime() const override { return m_FrameTime; }
    uint32_t GetReplyTimeoutMs() const override { return kReplyTimeoutMs; }
    enum : uint32_t { kReplyTimeoutMs = 1000 };
    uint32_t GetSampleTimeOffset() const;

    enum : uint32_t {
        kShortFrameLength = 14,
        kLongFrameLength = 17,
        // The window of a worker pass.
        kReadWindowMs = 25,
    };

protected:
    // The port was flushed or opened again: the part of a frame received
    // before is dropped, or the next bytes would be read as its end.
    void DiscardReceivedBytes() override;

private:
    PArrayUint8 m_Buffer;
    uint64_t m_FrameTime;
    uint8_t m_Afr;
    uint16_t m_Egt;
    uint16_t m_Rpm;
    uint16_t m_Map;
    uint8_t m_Tps;
    uint8_t m_User1;
    uint16_t m_User2;
    uint8_t m_User2Format;
};
