#pragma once
// The Innovate LM-1 / LC-1 wideband controllers (alone or in a chain) on the
// MTS serial stream: a continuous run of 16-bit words, high byte first, in
// which a word with bit 15 set begins a packet. A protocol-2 packet (header
// bits 13, 9 and 7 also set) carries its payload word count and holds an
// LM-1 sub-packet (up to 8 words) and an LC-1 sub-packet (2 words); any
// other header begins an 8-word LM-1 packet. The driver keeps the raw
// fields of the last complete packet and turns them into lambda, air/fuel
// ratio and voltages.
//
// Only header bytes have bit 7 set (the high byte of a header word, and the
// low byte of a protocol-2 header); every payload byte has it clear. A
// stream joined at any byte (the port opened or flushed mid-packet) is put
// back in step by that: a packet starts at a byte with bit 7 set that
// follows a byte with bit 7 clear, and a "packet" whose payload holds what
// no payload can is passed over.
//
// The stream comes from a port of the controller's own (19200 baud on a
// serial line), read on every worker pass, or, in chunks, from an Innovate
// OBD-II adapter that carries the chain on its link: then the driver has no
// port and fetches the adapter's latest packet whenever one of its channels
// is pre-scanned. Worker thread only, under the session's lock, like every
// aux input.

#include <cstdint>

#include "foundation/parray.h"
#include "obdii/obdiiauxinput.h"

// The bits of word at the positions where mask has a 1, packed from the
// lowest: mask 0x017F gives bits 0-6 plus bit 8 as bit 7.
uint32_t MtsExtractBits(uint16_t word, uint16_t mask);

class ObdiiAuxInputLM1 : public ObdiiAuxStreamInput {
public:
    // Takes the port over (none: the readings come through the adapter).
    ObdiiAuxInputLM1(ObdiiInstance* instance, PDataPort* port);
    ~ObdiiAuxInputLM1() override;

    uint32_t GetType() override;
    // Reads one burst of the port and decodes what completes a packet; 0
    // always (the pass never counts as busy for this driver). Nothing
    // without a port.
    ObdiiStatusCode Worker() override;

    // Whether the readings come through the Innovate adapter's link.
    void SetReadFromObdiiDevice(bool on) { m_ReadFromObdiiDevice = on ? 1 : 0; }
    bool IsReadFromObdiiDevice() const { return m_ReadFromObdiiDevice != 0; }
    // Reading through the adapter: fetches its latest MTS packet and
    // decodes it when its number is new. Nothing changes without an
    // Innovate adapter, outside its expert modes or when it does not answer.
    void ReadMtsDataFromObdiiDevice();
    uint32_t GetLastPacketNumber() const { return m_LastPacketNumber; }
    // The sample time offset of the kept packet.
    uint32_t GetSampleTimeOffset() const;

    // True when buffer holds a whole packet after whatever bytes come
    // before its header. A buffer other than the receive buffer begins at a
    // packet's start or between packets (the adapter hands whole packets
    // over).
    bool HasFullPacket(const PArrayUint8& buffer) const;
    // Takes every whole packet off the front of buffer and keeps the last
    // one with the time it came; an incomplete packet stays in buffer for
    // the next bytes. Data without a packet, or a protocol-2 packet without
    // payload, keeps the packet kept before.
    void ProcessReceivedData(PArrayUint8& buffer);
    // Decodes the kept packet into the raw fields. A field whose word the
    // packet lacks keeps its value.
    void ParseLastPacket();
    // Where the sub-packets of a kept protocol-2 packet are; false when it
    // has none.
    bool FindLm1SubPacket(uint32_t& start, uint32_t& count) const;
    bool FindLc1SubPacket(uint32_t& start, uint32_t& count) const;
    void ParseLm1SubPacket(uint32_t start, uint32_t count);
    void ParseLc1SubPacket(uint32_t start, uint32_t count);
    // False past the kept packet's end.
    bool GetPacketWord(uint32_t index, uint16_t& word) const;

    // The readings of the last packet decoded.
    double GetLambda() const;
    double GetAfr() const;
    double GetBatteryVoltage() const;
    double GetAux1Voltage() const;
    double GetAux2Voltage() const;
    double GetAux3Voltage() const;
    double GetAux4Voltage() const;
    double GetAux5Voltage() const;

    // Local time (ms) the kept packet came; 0 before the first.
    uint64_t GetPacketTime() const { return m_PacketTime; }
    // The chain sends a packet every 81.92 ms; silent for the device
    // time-out of a read through the adapter, it has stopped.
    uint64_t GetLatestReadingTime() const override { return m_PacketTime; }
    uint32_t GetReplyTimeoutMs() const override { return kReplyTimeoutMs; }
    enum : uint32_t { kReplyTimeoutMs = 500 };
    bool IsProtocol2Packet() const { return m_Protocol2 != 0; }
    bool IsRecordingToFlash() const { return m_RecordingToFlash != 0; }
    uint32_t GetLastPacketWordCount() const { return m_LastPacket.GetCount(); }
    // Bytes received and not yet decoded.
    PArrayUint8& GetReceiveBuffer() { return m_ReceiveBuffer; }

protected:
    // The port was flushed or opened again: the bytes kept are dropped, and
    // the next ones may begin anywhere in a packet.
    void DiscardReceivedBytes() override;

private:
    // What came right before the first byte of a buffer.
    enum Lead : uint8_t {
        // The end of a packet, or a payload byte: a header byte there
        // begins a packet.
        kLeadBoundary,
        // A header byte: a header byte there is that header's second byte.
        kLeadHeaderByte,
        // Nothing known (the stream was joined there): it may be the second
        // byte of a header.
        kLeadUnknown,
    };
    Lead GetLead(const PArrayUint8& buffer) const;
    // The first packet from byte offset on whose bytes so far can be one,
    // lead telling what came before offset: where its header is, how many
    // bytes it takes (2 while only the header's first byte is there) and
    // whether they are all there (complete). False when none.
    bool FindPacket(const PArrayUint8& buffer, uint32_t offset, Lead lead, uint32_t& header, uint32_t& length,
                    bool& complete) const;
    // The first whole packet from byte offset on, as FindPacket; false when
    // there is none or the first packet is still incomplete.
    bool FindFullPacket(const PArrayUint8& buffer, uint32_t offset, Lead lead, uint32_t& header,
                        uint32_t& length) const;
    // Drops the bytes before the first packet of the receive buffer: they
    // belong to no packet, and a line that never sends a header must not
    // grow the buffer for ever.
    void DropBytesBeforeHeader();
    double GetAuxVoltage(double raw) const;

    uint8_t m_ReadFromObdiiDevice;
    uint32_t m_LastPacketNumber;
    PArrayUint8 m_ReceiveBuffer;
    // What came before the receive buffer's first byte (a Lead).
    uint8_t m_ReceiveLead;
    PArrayUint16 m_LastPacket;
    uint8_t m_Protocol2;
    uint64_t m_PacketTime;
    uint8_t m_RecordingToFlash;
    double m_FunctionCode;
    double m_AfrMultiplier;
    double m_Lambda;
    double m_BatteryDivider;
    double m_BatteryValue;
    double m_Aux[5];
};
