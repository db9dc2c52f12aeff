#pragma once
// PLX sensor modules (aux input type 4): wideband O2, EGT, pressures,
// temperatures and more, chained on one bus that streams iMFD packets. A
// packet is a start byte (bit 7 set), one 5-byte record per module and a
// stop byte (bit 6 set); a record carries the module's sensor address, its
// instance (which of several modules of a kind) and a 12-bit reading, six
// bits to a byte. The driver keeps the records of the latest valid packet;
// ObdiiPidPLX turns them into the "AUX.PLX." parameters.
//
// Two ways to reach the bus, fixed at construction:
// - its own port (serial at 19200 baud, or a network port), read on every
//   worker pass;
// - shared with the OBD-II adapter, a PLX Kiwi WiFi of the ELM327 family,
//   which carries both kinds of traffic on one link. The parameters' pre-scan
//   asks the ELM driver to switch the adapter to iMFD mode, the worker reads
//   the adapter's port until one packet was decoded (or the line stayed quiet
//   for 200 ms) and switches back to OBD mode.
//
// A fast download reads the modules' stored log at 150000 baud after a
// preamble and hands every packet to the client at once as a scan frame.
//
// Worker thread only, under the facade's lock, like every aux input.

#include <cstdint>

#include "foundation/parray.h"
#include "obdii/obdiiauxinput.h"

class ObdiiInterfaceElm32x;

// The sensor addresses of the PLX modules.
enum PlxSensorAddress : uint16_t {
    kPlxWidebandO2 = 0,
    kPlxExhaustGasTemperature = 1,
    kPlxFluidTemperature = 2,
    kPlxVacuum = 3,
    kPlxBoost = 4,
    kPlxIntakeAirTemperature = 5,
    kPlxEngineSpeed = 6,
    kPlxVehicleSpeed = 7,
    kPlxThrottlePosition = 8,
    kPlxEngineLoad = 9,
    kPlxFluidPressure = 10,
    kPlxEngineTiming = 11,
    kPlxManifoldPressure = 12,
    kPlxMassAirFlow = 13,
    kPlxShortTermFuelTrim = 14,
    kPlxLongTermFuelTrim = 15,
    kPlxNarrowbandO2 = 16,
    kPlxFuelLevel = 17,
    kPlxVoltMeter = 18,
    kPlxKnock = 19,
    kPlxDutyCycle = 20,
};

class ObdiiAuxInputPLX : public ObdiiAuxStreamInput {
public:
    // Own port: takes it over; a serial line runs at 19200 baud.
    ObdiiAuxInputPLX(ObdiiInstance* instance, PDataPort* port);
    // Shared port: reads through the OBD-II adapter's link.
    explicit ObdiiAuxInputPLX(ObdiiInstance* instance);

    uint32_t GetType() override;
    // Reads what arrived and decodes the packets it completes. Shared port:
    // 51 while there is no connected adapter with a port; nothing is read
    // outside iMFD mode, and iMFD mode ends after 200 ms without a byte.
    // Otherwise 0.
    ObdiiStatusCode Worker() override;
    // Also start the byte count again.
    ObdiiStatusCode LoggingStart() override;
    ObdiiStatusCode LoggingStop() override;

    // The download of the modules' stored log. Each step asks the client
    // first (AuxInputRequest, progress -1.0, the argument); a refusal ends
    // the download with 14. The start switches an own serial line to
    // 150000 baud with even parity (it stays there after the stop) and waits
    // for the preamble.
    ObdiiStatusCode FastDownloadStart(uint32_t argument) override;
    // One worker pass of the download.
    ObdiiStatusCode FastDownloadWorker(uint32_t argument) override;
    bool IsFastDownloadComplete() override;
    ObdiiStatusCode FastDownloadStop() override;

    bool IsSharedPort() const { return m_SharedPort != 0; }
    bool IsImfdMode() const { return m_ImfdMode != 0; }
    bool IsFastDownloadActive() const { return m_FastDownloadActive != 0; }
    uint32_t GetFastDownloadSensorCount() const { return m_SensorCount; }
    uint32_t GetFastDownloadPacketCount() const { return m_FastDownloadPacketCount; }
    uint32_t GetBytesSinceLoggingStarted() const { return m_ByteCount; }
    // Local time (ms) of the latest valid packet, 0 before the first.
    uint64_t GetLatestPacketTime() const { return m_LatestPacketTime; }
    // On its own port the bus sends packets several times a second; through
    // the adapter's link a packet comes only when a read of a channel has
    // switched the adapter over, at most every 200 ms.
    uint64_t GetLatestReadingTime() const override { return m_LatestPacketTime; }
    uint32_t GetReplyTimeoutMs() const override { return m_DataPort ? kReplyTimeoutMs : kSharedPortReplyTimeoutMs; }
    enum : uint32_t { kReplyTimeoutMs = 1000, kSharedPortReplyTimeoutMs = 2000 };

    // Shared port: asks the ELM driver to switch the adapter to iMFD mode,
    // at most once per 200 ms, and only while the connected adapter is of
    // the ELM327 family. The driver counts as in iMFD mode only once the
    // adapter switched (the PLX Kiwi WiFi endpoint): the port of any other
    // adapter is never read.
    void EnterImfdMode();
    // Back to OBD mode, where the adapter is of the ELM327 family.
    void LeaveImfdMode();

    // The reading of the latest packet's first record of that sensor
    // address and instance; 0 when the packet has none.
    double GetSensorValue(uint16_t address, uint8_t instance) const;
    bool HasSensorValue(uint16_t address, uint8_t instance) const;
    // In a fast download the packet's place in it (100 ms per packet),
    // otherwise the sample time offset of the latest packet.
    uint32_t GetSampleTimeOffset() const;

    // The decoding, for the worker and for tests: bytes as they came.
    void ProcessBytes(const uint8_t* bytes, uint32_t count);
    // Bytes of a packet still waiting for its stop byte (bounded: a start
    // byte followed by a line in break does not fill the memory).
    uint32_t GetPendingByteCount() const { return m_PacketBuffer.GetCount(); }
    // The decoder's work so far: every byte it looked at while searching
    // for packets, dropping noise and taking packets out.
    uint64_t GetExaminedByteCount() const { return m_ExaminedByteCount; }

protected:
    // The port was flushed or opened again: the part of a packet received
    // before is dropped, or the next bytes would be read as its end.
    void DiscardReceivedBytes() override;

private:
    // Decodes every packet the buffer completes.
    void ProcessBuffer();
    // One packet, start and stop byte included: a valid one replaces the
    // records.
    void ProcessFrame(const PArrayUint8& packet);
    // One byte of the fast-download preamble; true when it was taken.
    bool TakePreambleByte(uint8_t byte);
    // Asks the client whether the download goes on; a refusal ends it.
    bool IsFastDownloadRefused(uint32_t argument);
    // Each packet of a download goes to the client as a scan frame.
    void DeliverFastDownloadFrame();
    void DeliverFastDownloadValue(uint32_t index);
    // The connected adapter when it is an ELM327-family driver, else null.
    ObdiiInterfaceElm32x* GetElmInterface() const;
    bool IsSwitchDue() const;
    void ClearPacketBuffer();

    uint8_t m_SharedPort;
    uint8_t m_ImfdMode;
    uint64_t m_LastModeSwitch;
    PArrayUint8 m_PacketBuffer;
    uint64_t m_LatestPacketTime;
    PArrayUint16 m_Addresses;
    PArrayUint8 m_Instances;
    PArrayUint16 m_Data;
    uint32_t m_ByteCount;
    // Fast download: active, then the preamble's waits in order (first
    // 0xAA, first 0x55, second 0xAA, second 0x55, 0xFF, the sensor count).
    uint8_t m_FastDownloadActive;
    uint8_t m_WaitFirstAA;
    uint8_t m_WaitFirst55;
    uint8_t m_WaitSecondAA;
    uint8_t m_WaitSecond55;
    uint8_t m_WaitFF;
    uint8_t m_WaitSensorCount;
    uint32_t m_SensorCount;
    uint8_t m_FastDownloadComplete;
    uint32_t m_FastDownloadPacketCount;
    // The front of the packet buffer up to here holds no stop byte.
    uint32_t m_StopSearchedTo;
    uint64_t m_ExaminedByteCount;
};
