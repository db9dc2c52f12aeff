#include "obdii/obdiiauxinputlm1.h"

#include <algorithm>

#include "foundation/ptime.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceinnovate.h"
#include "obdii/obdiilog.h"

namespace {

const uint16_t kHeaderBit = 0x8000;
// Bit 15 of a header word is bit 7 of its high byte; no payload byte has
// bit 7 set.
const uint8_t kHeaderByteBit = 0x80;
// Bits 13, 9 and 7 beside bit 15 mark a protocol-2 header.
const uint16_t kProtocol2Marks = 0x2280;
// Bits 14 and 9 (with bit 15 clear) begin an LC-1 sub-packet; inside an
// LM-1 sub-packet they end it.
const uint16_t kLc1Marks = 0x4200;
const uint32_t kLm1Words = 8;
const uint32_t kLc1Words = 2;

// The serial line of the controller, and the bytes per read of a burst.
const uint32_t kBaudRate = 19200;
const uint32_t kChunkSize = 50;
// How long the adapter may take to hand over its packet.
const uint32_t kObdiiDeviceTimeoutMs = 500;

// Field masks of the LM-1 and LC-1 words.
const uint16_t kRecordingMask = 0x4000;
const uint16_t kFunctionMask = 0x3C00;
const uint16_t kAfrMultiplierMask = 0x017F;
const uint16_t kLambdaMask = 0x3F7F;
const uint16_t kBatteryDividerMask = 0x3800;
const uint16_t kTenBitMask = 0x077F;

// The full scale of the 10-bit converter readings, in volts.
const double kVoltsPerCount = 5.0 / 1023.0;

bool IsHeader(uint16_t word) { return (word & kHeaderBit) != 0; }
bool IsHeaderByte(uint8_t byte) { return (byte & kHeaderByteBit) != 0; }
bool IsProtocol2Header(uint16_t word) { return IsHeader(word) && (word & kProtocol2Marks) == kProtocol2Marks; }
bool HasLc1Marks(uint16_t word) { return (word & kLc1Marks) == kLc1Marks; }

// Bit 8 of the header is bit 7 of the count, bits 0-6 are bits 0-6.
uint32_t Protocol2WordCount(uint16_t header) { return MtsExtractBits(header, 0x017F); }

uint16_t WordAt(const PArrayUint8& buffer, uint32_t offset)
{
    return static_cast<uint16_t>((buffer[offset] << 8) | buffer[offset + 1]);
}

// Whether a byte of buffer from from up to end has bit 7 set: bytes that
// cannot be an LM-1 packet's payload.
bool HoldsHeaderByte(const PArrayUint8& buffer, uint32_t from, uint32_t end)
{
    for (uint32_t i = from; i < end; ++i) {
        if (IsHeaderByte(buffer[i]))
            return true;
    }
    return false;
}

// Whether a protocol-2 header begins at a byte of buffer from from (past a
// packet's first byte) up to end: then the packet that claims those bytes
// was cut short and the next one began. An LM-1 sub-packet's header inside
// a payload is no protocol-2 header.
bool HoldsProtocol2Header(const PArrayUint8& buffer, uint32_t from, uint32_t end)
{
    for (uint32_t i = from; i < end && i + 1 < buffer.GetCount(); ++i) {
        if (IsHeaderByte(buffer[i]) && !IsHeaderByte(buffer[i - 1]) && IsProtocol2Header(WordAt(buffer, i)))
            return true;
    }
    return false;
}

// Whether the header byte at buffer's last byte (past a packet's first
// word) may begin a header whose second byte is still to come.
bool MayBeginHeaderAtEnd(const PArrayUint8& buffer, uint32_t from)
{
    const uint32_t last = buffer.GetCount() - 1;
    return last >= from && IsHeaderByte(buffer[last]) && !IsHeaderByte(buffer[last - 1]);
}

bool IsDumping() { return ObdiiGetDebugLevel() >= kObdiiLogDriver; }

void DumpField(const PChar* format, double value)
{
    ObdiiLogPrint(kObdiiLogDriver, format, static_cast<uint32_t>(static_cast<uint16_t>(value)));
}

}  // namespace

uint32_t MtsExtractBits(uint16_t word, uint16_t mask)
{
    uint32_t value = 0;
    uint32_t next = 0;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (word & (1u << bit))
            value |= 1u << next;
        ++next;
    }
    return value;
}

ObdiiAuxInputLM1::ObdiiAuxInputLM1(ObdiiInstance* instance, PDataPort* port)
    : ObdiiAuxStreamInput(instance, port, kBaudRate),
      m_ReadFromObdiiDevice(0),
      m_LastPacketNumber(0),
      m_ReceiveLead(kLeadUnknown),
      m_Protocol2(0),
      m_PacketTime(0),
      m_RecordingToFlash(0),
      m_FunctionCode(0),
      m_AfrMultiplier(0),
      m_Lambda(0),
      m_BatteryDivider(0),
      m_BatteryValue(0),
      m_Aux{0, 0, 0, 0, 0}
{
}

ObdiiAuxInputLM1::~ObdiiAuxInputLM1() = default;

uint32_t ObdiiAuxInputLM1::GetType() { return kObdiiAuxInputInnovateMts; }

ObdiiStatusCode ObdiiAuxInputLM1::Worker()
{
    PArrayUint8 burst;
    if (!m_DataPort || !ReadBurst(kChunkSize, burst))
        return kObdiiStatusSuccess;
    ObdiiLogPrint(kObdiiLogDriver, u"Read %u bytes of data from the LM-1.", burst.GetCount());
    m_ReceiveBuffer.Append(burst);
    if (!HasFullPacket(m_ReceiveBuffer)) {
        DropBytesBeforeHeader();
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Found a full data packet!");
    ProcessReceivedData(m_ReceiveBuffer);
    ParseLastPacket();
    return kObdiiStatusSuccess;
}

void ObdiiAuxInputLM1::DropBytesBeforeHeader()
{
    uint32_t header = 0;
    uint32_t length = 0;
    bool complete = false;
    uint32_t drop = m_ReceiveBuffer.GetCount();
    if (FindPacket(m_ReceiveBuffer, 0, GetLead(m_ReceiveBuffer), header, length, complete))
        drop = header;
    if (drop == 0)
        return;
    const bool afterHeaderByte = IsHeaderByte(m_ReceiveBuffer[drop - 1]);
    m_ReceiveBuffer.RemoveFirst(drop);
    m_ReceiveLead = afterHeaderByte ? kLeadHeaderByte : kLeadBoundary;
}

void ObdiiAuxInputLM1::DiscardReceivedBytes()
{
    m_ReceiveBuffer.RemoveAll();
    m_ReceiveLead = kLeadUnknown;
}

ObdiiAuxInputLM1::Lead ObdiiAuxInputLM1::GetLead(const PArrayUint8& buffer) const
{
    return &buffer == &m_ReceiveBuffer ? static_cast<Lead>(m_ReceiveLead) : kLeadBoundary;
}

void ObdiiAuxInputLM1::ReadMtsDataFromObdiiDevice()
{
    ObdiiInstance* instance = GetInstance();
    ObdiiInterface* adapter = instance ? instance->GetInterface() : nullptr;
    if (!m_ReadFromObdiiDevice || !adapter || adapter->GetInterfaceType() != kObdiiInterfaceTypeInnovate)
        return;
    // Only the Innovate driver itself can fetch the packet.
    ObdiiInterfaceInnovate* innovate = dynamic_cast<ObdiiInterfaceInnovate*>(adapter);
    if (!innovate)
        return;
    uint32_t packetNumber = 0;
    PArrayUint8 bytes;
    // Adapter errors leave the readings as they are.
    if (innovate->GetLastMTSDataPacket(packetNumber, bytes, kObdiiDeviceTimeoutMs) != kObdiiStatusSuccess ||
        packetNumber == 0 || packetNumber == m_LastPacketNumber)
        return;
    m_LastPacketNumber = packetNumber;
    ObdiiLogPrint(kObdiiLogDriver, u"Read %u bytes of MTS data from the OBD-II device.", bytes.GetCount());
    ProcessReceivedData(bytes);
    ParseLastPacket();
}

uint32_t ObdiiAuxInputLM1::GetSampleTimeOffset() const
{
    return ObdiiAuxSampleTimeOffset(GetInstance(), m_PacketTime);
}

bool ObdiiAuxInputLM1::FindPacket(const PArrayUint8& buffer, uint32_t offset, Lead lead, uint32_t& header,
                                  uint32_t& length, bool& complete) const
{
    // Searched byte by byte, not word by word: a stream joined at an odd
    // byte would otherwise pair each header's low byte with the next
    // word's high byte for good.
    const uint32_t size = buffer.GetCount();
    for (uint32_t o = offset; o < size; ++o) {
        if (!IsHeaderByte(buffer[o]))
            continue;
        // In a run of header bytes (a protocol-2 header, an LM-1 sub-packet's
        // header right behind it) only the first begins a packet.
        if (o == offset ? lead == kLeadHeaderByte : IsHeaderByte(buffer[o - 1]))
            continue;
        header = o;
        if (o + 2 > size) {
            length = 2;
            complete = false;
            return true;
        }
        const uint16_t word = WordAt(buffer, o);
        if (IsProtocol2Header(word)) {
            length = 2 + 2 * Protocol2WordCount(word);
            if (HoldsProtocol2Header(buffer, o + 2, std::min(size, o + length)))
                continue;
            complete = size - o >= length;
            // A packet whose last byte may begin a protocol-2 header is whole
            // only once the next byte shows that it does not: else the same
            // bytes would decode differently as a burst ends there or not.
            if (complete && size - o == length && MayBeginHeaderAtEnd(buffer, o + 2))
                complete = false;
            return true;
        }
        length = 2 * kLm1Words;
        if (HoldsHeaderByte(buffer, o + 2, std::min(size, o + length)))
            continue;
        complete = size - o >= length;
        // At a join, two header bytes that make no protocol-2 header may be
        // a protocol-2 header's low byte and the LM-1 sub-packet's header
        // byte after it. An LM-1 packet counts there only once the byte
        // after it is seen to begin the next packet; the chain's own header
        // follows a few bytes on otherwise.
        if (o == offset && lead == kLeadUnknown && IsHeaderByte(buffer[o + 1])) {
            if (size - o == length)
                complete = false;
            else if (complete && !IsHeaderByte(buffer[o + length]))
                continue;
        }
        return true;
    }
    return false;
}

bool ObdiiAuxInputLM1::FindFullPacket(const PArrayUint8& buffer, uint32_t offset, Lead lead, uint32_t& header,
                                      uint32_t& length) const
{
    bool complete = false;
    return FindPacket(buffer, offset, lead, header, length, complete) && complete;
}

bool ObdiiAuxInputLM1::HasFullPacket(const PArrayUint8& buffer) const
{
    uint32_t header = 0;
    uint32_t length = 0;
    return FindFullPacket(buffer, 0, GetLead(buffer), header, length);
}

void ObdiiAuxInputLM1::ProcessReceivedData(PArrayUint8& buffer)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Processing %u bytes of received data from the LM-1.", buffer.GetCount());
    // The last packet of the burst that carried words, and the words of the
    // packet in hand. A packet of no words (a protocol-2 header announcing
    // none) keeps what came before it, as it does when it arrives in a
    // burst of its own: else the same bytes would decode to a packet or to
    // none as a read ends between the two packets or not.
    PArrayUint16 working;
    PArrayUint16 packet;
    bool headerSeen = false;
    bool protocol2 = false;
    // Words are taken by moving this offset; the buffer is shortened once
    // at the end, so a long burst costs no more per byte than a short one.
    uint32_t offset = 0;
    uint32_t header = 0;
    uint32_t length = 0;
    Lead lead = GetLead(buffer);
    while (FindFullPacket(buffer, offset, lead, header, length)) {
        // The bytes before the header are passed over: the header empties
        // the working list they would have gone to.
        lead = kLeadBoundary;
        offset = header;
        const uint16_t word = WordAt(buffer, offset);
        offset += 2;
        packet.RemoveAll();
        headerSeen = true;
        const bool packetProtocol2 = IsProtocol2Header(word);
        if (packetProtocol2) {
            uint32_t count = Protocol2WordCount(word);
            ObdiiLogPrint(kObdiiLogDriver, u"Found serial protocol 2.");
            ObdiiLogPrint(kObdiiLogDriver, u"Data word count is %u.", count);
            for (; count > 0 && offset + 2 <= buffer.GetCount(); --count, offset += 2)
                packet.Add(WordAt(buffer, offset));
        } else {
            packet.Add(word);
            for (uint32_t k = 1; k < kLm1Words; ++k, offset += 2)
                packet.Add(WordAt(buffer, offset));
        }
        if (packet.IsEmpty())
            continue;
        working.Assign(packet);
        protocol2 = packetProtocol2;
    }

    buffer.RemoveFirst(offset);
    if (offset != 0 && &buffer == &m_ReceiveBuffer)
        m_ReceiveLead = kLeadBoundary;

    if (!headerSeen || working.IsEmpty()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error: data packet was empty. Using old data packet instead.");
        return;
    }
    m_LastPacket.Assign(working);
    m_Protocol2 = protocol2 ? 1 : 0;
    m_PacketTime = GetLocalTimeMs();
    if (IsDumping()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Dumping received LM-1 packet (%u words):", m_LastPacket.GetCount());
        for (uint32_t i = 0; i < m_LastPacket.GetCount(); ++i)
            ObdiiLogPrint(kObdiiLogDriver, u"Data word %u: 0x%04X", i, static_cast<uint32_t>(m_LastPacket[i]));
    }
}

bool ObdiiAuxInputLM1::GetPacketWord(uint32_t index, uint16_t& word) const
{
    if (index >= m_LastPacket.GetCount())
        return false;
    word = m_LastPacket[index];
    return true;
}

void ObdiiAuxInputLM1::ParseLastPacket()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Parsing last data packet.");
    if (!m_Protocol2) {
        ParseLm1SubPacket(0, kLm1Words);
        return;
    }
    uint32_t start = 0;
    uint32_t count = 0;
    if (FindLm1SubPacket(start, count))
        ParseLm1SubPacket(start, count);
    if (FindLc1SubPacket(start, count))
        ParseLc1SubPacket(start, kLc1Words);
}

bool ObdiiAuxInputLM1::FindLm1SubPacket(uint32_t& start, uint32_t& count) const
{
    const uint32_t size = m_LastPacket.GetCount();
    for (uint32_t i = 0; i < size; ++i) {
        if (!IsHeader(m_LastPacket[i]))
            continue;
        start = i;
        count = 1;
        while (start + count < size && count < kLm1Words && !HasLc1Marks(m_LastPacket[start + count]))
            ++count;
        return true;
    }
    return false;
}

bool ObdiiAuxInputLM1::FindLc1SubPacket(uint32_t& start, uint32_t& count) const
{
    for (uint32_t i = 0; i < m_LastPacket.GetCount(); ++i) {
        const uint16_t word = m_LastPacket[i];
        if (!IsHeader(word) && HasLc1Marks(word)) {
            start = i;
            count = kLc1Words;
            return true;
        }
    }
    return false;
}

void ObdiiAuxInputLM1::ParseLm1SubPacket(uint32_t start, uint32_t count)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Parsing last LM-1 data packet.");
    for (uint32_t k = 0; k < kLm1Words && k < count; ++k) {
        uint16_t word = 0;
        if (!GetPacketWord(start + k, word))
            break;
        switch (k) {
        case 0:
            m_RecordingToFlash = MtsExtractBits(word, kRecordingMask) == 1 ? 1 : 0;
            m_FunctionCode = MtsExtractBits(word, kFunctionMask);
            m_AfrMultiplier = MtsExtractBits(word, kAfrMultiplierMask);
            break;
        case 1:
            m_Lambda = MtsExtractBits(word, kLambdaMask);
            break;
        case 2:
            m_BatteryDivider = MtsExtractBits(word, kBatteryDividerMask);
            m_BatteryValue = MtsExtractBits(word, kTenBitMask);
            break;
        default:
            m_Aux[k - 3] = MtsExtractBits(word, kTenBitMask);
            break;
        }
    }
    if (!IsDumping())
        return;
    ObdiiLogPrint(kObdiiLogDriver, u"Dumping parsed LM-1 packet:");
    ObdiiLogPrint(kObdiiLogDriver, u"Recording to flash: %s", m_RecordingToFlash ? u"true" : u"false");
    DumpField(u"Func/Status: 0x%04X", m_FunctionCode);
    DumpField(u"AFR Multiplier: 0x%04X", m_AfrMultiplier);
    DumpField(u"Lambda: 0x%04X", m_Lambda);
    DumpField(u"Battery Divider: 0x%04X", m_BatteryDivider);
    DumpField(u"Battery Voltage: 0x%04X", m_BatteryValue);
    DumpField(u"AUX1: 0x%04X", m_Aux[0]);
    DumpField(u"AUX2: 0x%04X", m_Aux[1]);
    DumpField(u"AUX3: 0x%04X", m_Aux[2]);
    DumpField(u"AUX4: 0x%04X", m_Aux[3]);
    DumpField(u"AUX5: 0x%04X", m_Aux[4]);
}

void ObdiiAuxInputLM1::ParseLc1SubPacket(uint32_t start, uint32_t count)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Parsing last LC-1 data packet.");
    uint16_t word = 0;
    if (count > 0 && GetPacketWord(start, word)) {
        m_FunctionCode = MtsExtractBits(word, kFunctionMask);
        m_AfrMultiplier = MtsExtractBits(word, kAfrMultiplierMask);
    }
    if (count > 1 && GetPacketWord(start + 1, word))
        m_Lambda = MtsExtractBits(word, kLambdaMask);
    if (!IsDumping())
        return;
    ObdiiLogPrint(kObdiiLogDriver, u"Dumping parsed LC-1 packet:");
    DumpField(u"Func/Status: 0x%04X", m_FunctionCode);
    DumpField(u"AFR Multiplier: 0x%04X", m_AfrMultiplier);
    DumpField(u"Lambda: 0x%04X", m_Lambda);
}

double ObdiiAuxInputLM1::GetLambda() const
{
    switch (static_cast<uint32_t>(m_FunctionCode)) {
    case 0:
        return m_Lambda * 0.001 + 0.5;
    case 1:
    case 4:
    case 7:
        return m_Lambda * 0.1;
    case 2:
    case 3:
        return 0.0;
    case 5:
    case 6:
        return m_Lambda;
    default:
        return -1.0;
    }
}

double ObdiiAuxInputLM1::GetAfr() const
{
    if (static_cast<uint32_t>(m_FunctionCode) != 0)
        return 0.0;
    return GetLambda() * (m_AfrMultiplier * 0.1);
}

double ObdiiAuxInputLM1::GetBatteryVoltage() const { return m_BatteryValue * m_BatteryDivider * kVoltsPerCount; }
double ObdiiAuxInputLM1::GetAuxVoltage(double raw) const { return raw * kVoltsPerCount; }
double ObdiiAuxInputLM1::GetAux1Voltage() const { return GetAuxVoltage(m_Aux[0]); }
double ObdiiAuxInputLM1::GetAux2Voltage() const { return GetAuxVoltage(m_Aux[1]); }
double ObdiiAuxInputLM1::GetAux3Voltage() const { return GetAuxVoltage(m_Aux[2]); }
double ObdiiAuxInputLM1::GetAux4Voltage() const { return GetAuxVoltage(m_Aux[3]); }
double ObdiiAuxInputLM1::GetAux5Voltage() const { return GetAuxVoltage(m_Aux[4]); }
