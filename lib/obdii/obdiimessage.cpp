/*
 * Holds one OBD-II message, its header and data bytes in fixed buffers, and a list of such
 * messages. For a request, the valid protocols, addressing and data are set first;
 * GenerateHeaderBytes then picks the protocol and builds the bus header, which for some buses
 * contains the data length. For a reply, SetEcuAddressFromHeaderBytes finds the sender,
 * IsResponseToRequest matches it to a request and ExtractRawValue cuts bit fields out of the data.
 * The list owns copies of its messages and serves as a queue that is cheap to empty from the
 * front.
 */
#include "obdii/obdiimessage.h"

#include <cstring>

#include "obdii/obdiilog.h"

namespace {

// Copies at most capacity bytes and answers how many were copied.
uint32_t CopyBytes(uint8_t* target, uint32_t capacity, uint32_t count, const uint8_t* bytes)
{
    // A null source counts as zero bytes, so SetData and SetHeaderBytes then set the length to 0.
    // Excess bytes are cut off, and the answer is the length that was really stored.
    if (!bytes)
        return 0;
    if (count > capacity)
        count = capacity;
    std::memcpy(target, bytes, count);
    return count;
}

}  // namespace

ObdiiMessage::ObdiiMessage()
{
    Reset();
}

ObdiiMessage::ObdiiMessage(const ObdiiMessage& other)
    : m_AddressingType(other.m_AddressingType),
      m_EcuAddress(other.m_EcuAddress),
      m_ExtendedAddress(other.m_ExtendedAddress),
      m_TimeStamp(other.m_TimeStamp),
      m_ValidProtocols(other.m_ValidProtocols),
      m_Protocol(other.m_Protocol),
      m_MixedModeCan(other.m_MixedModeCan),
      m_HeaderLength(other.m_HeaderLength),
      m_DataLength(other.m_DataLength)
{
    // The buffers are copied whole and not just up to their lengths, because bytes past the length
    // can come into view again when SetDataByte extends the message.
    std::memcpy(m_HeaderBytes, other.m_HeaderBytes, sizeof(m_HeaderBytes));
    std::memcpy(m_Data, other.m_Data, sizeof(m_Data));
}

ObdiiMessage& ObdiiMessage::operator=(const ObdiiMessage& other)
{
    // Self-assignment is skipped, since memcpy must not be given overlapping buffers.
    if (&other != this) {
        m_AddressingType = other.m_AddressingType;
        m_EcuAddress = other.m_EcuAddress;
        m_ExtendedAddress = other.m_ExtendedAddress;
        m_TimeStamp = other.m_TimeStamp;
        m_ValidProtocols = other.m_ValidProtocols;
        m_Protocol = other.m_Protocol;
        m_MixedModeCan = other.m_MixedModeCan;
        m_HeaderLength = other.m_HeaderLength;
        std::memcpy(m_HeaderBytes, other.m_HeaderBytes, sizeof(m_HeaderBytes));
        m_DataLength = other.m_DataLength;
        std::memcpy(m_Data, other.m_Data, sizeof(m_Data));
    }
    return *this;
}

ObdiiMessage::~ObdiiMessage() = default;

void ObdiiMessage::Reset()
{
    m_AddressingType = kAddressingNone;
    m_EcuAddress = 0;
    m_ExtendedAddress = 0;
    m_TimeStamp = 0;
    m_ValidProtocols.RemoveAll();
    m_Protocol = 0;
    m_MixedModeCan = false;
    ClearHeader();
    ClearData();
}

PArrayUint32& ObdiiMessage::GetValidProtocols()
{
    // The alert is a hint for the developer; the empty list is still returned, and by reference,
    // so the caller can change it in place.
    if (m_ValidProtocols.IsEmpty())
        ObdiiLogPrint(kObdiiLogAlert, u"ALERT: Somebody forgot to call SetValidProtocols() for this message!");
    return m_ValidProtocols;
}

void ObdiiMessage::SetValidProtocols(const PArrayUint32& protocols)
{
    m_ValidProtocols = protocols;
}

// Replaces the list by the expansion of the code, whereas AddValidProtocols keeps what is there
// and adds to it.
uint32_t ObdiiMessage::SetValidProtocols(ObdiiProtocolCode code)
{
    m_ValidProtocols.RemoveAll();
    return ObdiiExpandProtocolList(code, m_ValidProtocols);
}

uint32_t ObdiiMessage::AddValidProtocols(ObdiiProtocolCode code)
{
    return ObdiiExpandProtocolList(code, m_ValidProtocols);
}

ObdiiProtocolCode ObdiiMessage::GetProtocol() const
{
    // Zero is the value Reset leaves, so it stands for a protocol that was not set; it is returned
    // all the same.
    if (m_Protocol == 0)
        ObdiiLogPrint(kObdiiLogAlert, u"ALERT: Somebody forgot to call SetProtocol() for this message!");
    return m_Protocol;
}

void ObdiiMessage::SetHeaderBytes(uint32_t count, const uint8_t* bytes)
{
    m_HeaderLength = CopyBytes(m_HeaderBytes, kMaxHeaderBytes, count, bytes);
}

void ObdiiMessage::ClearHeader()
{
    m_HeaderLength = 0;
    std::memset(m_HeaderBytes, 0, sizeof(m_HeaderBytes));
}

void ObdiiMessage::AppendHeaderByte(uint8_t byte)
{
    // A byte that finds the header full is dropped without a report, as AppendDataByte does for
    // the data.
    if (m_HeaderLength < kMaxHeaderBytes)
        m_HeaderBytes[m_HeaderLength++] = byte;
}

void ObdiiMessage::SetData(uint32_t count, const uint8_t* bytes)
{
    m_DataLength = CopyBytes(m_Data, kMaxDataBytes, count, bytes);
}

void ObdiiMessage::ClearData()
{
    m_DataLength = 0;
    // The bytes are zeroed as well as the length, so that a later SetDataByte beyond the end
    // exposes zeros and not old data.
    std::memset(m_Data, 0, sizeof(m_Data));
}

void ObdiiMessage::AppendDataByte(uint8_t byte)
{
    if (m_DataLength < kMaxDataBytes)
        m_Data[m_DataLength++] = byte;
}

void ObdiiMessage::SetDataByte(uint32_t position, uint8_t byte)
{
    if (position >= kMaxDataBytes)
        return;
    m_Data[position] = byte;
    // The length grows to take in the written position but does not shrink: on a cleared message,
    // writing position 3 gives a length of 4 with zeros at 0 to 2.
    if (m_DataLength < position + 1)
        m_DataLength = position + 1;
}

// Decides in stages whether this message answers the request: same protocol family, not a negative
// response, matching first byte, then the bytes that the service echoes. The order keeps the later
// comparisons from running on a message of another bus.
bool ObdiiMessage::IsResponseToRequest(const ObdiiMessage& request) const
{
    // Ford's ISO 9141 variant answers on the plain ISO 9141 bus.
    bool fordOnIso9141 = ObdiiProtocolFamilyOf(m_Protocol) == kObdiiFamilyIso9141 &&
                         ObdiiProtocolListContains(request.m_ValidProtocols, kObdiiFamilyFordIso9141);
    if (!fordOnIso9141) {
        // Read through GetProtocol so that a protocol left unset on either side raises its alert
        // before the comparison fails or passes.
        ObdiiProtocolCode mine = GetProtocol();
        ObdiiProtocolCode theirs = request.GetProtocol();
        if (!ObdiiProtocolSameFamily(mine, theirs)) {
            ObdiiLogPrint(kObdiiLogProtocol, u"ObdiiMessage::IsResponseToRequest() Active protocols do not match!");
            ObdiiLogPrint(kObdiiLogProtocol, u"Active Protocol = 0x%08x Active Protocol (Request) = 0x%08x!", mine, theirs);
            return false;
        }
    }
    if (IsNegativeResponse())
        return false;

    uint32_t service = request.GetDataByte(0);
    // A positive reply carries the service plus 0x40, so 0x22 is answered by 0x62. The sum is made
    // in 32 bits and does not wrap round to a small byte value.
    if (GetDataByte(0) != service + 0x40) {
        if (service != 0xAA)
            return false;
        // Read data by packet identifier: each reply starts with one of the
        // packet ids the request listed from position 2 on.
        for (uint32_t i = 2; i < request.GetDataLength(); ++i) {
            // For a request AA 01 10 11, a reply starting with 11 matches at position 3, while one
            // starting with 01 does not, because position 1 is not searched.
            if (GetDataByte(0) == request.GetDataByte(i))
                return true;
        }
        return false;
    }

    switch (service) {
    case 0x01: case 0x02: case 0x06: case 0x09: case 0x10: case 0x3B: case 0x3C:
        // The byte after the service must be echoed: 01 0C is answered by 41 0C, and 41 0D belongs
        // to another request.
        return request.GetDataByte(1) == GetDataByte(1);
    case 0x05: case 0x22:
        // Two bytes are echoed here, so 22 F1 90 needs 62 F1 90.
        return request.GetDataByte(1) == GetDataByte(1) && request.GetDataByte(2) == GetDataByte(2);
    case 0x2A:
        // The positions differ on purpose: the reply repeats the request's byte 2 directly after
        // its own service byte.
        return request.GetDataByte(2) == GetDataByte(1);
    case 0x03: case 0x04: case 0x07: case 0x0A: case 0x13: case 0x14: case 0x18: case 0x19:
    case 0x1A: case 0x23: case 0x3E: case 0xA8: case 0xBF:
        // For these services the first byte alone decides, so two requests of the same service
        // cannot be told apart here.
        return true;
    default:
        // An unlisted service is accepted on its first byte, with an alert; a service that echoes
        // more needs a case above.
        ObdiiLogPrint(kObdiiLogAlert, u"ALERT: ObdiiMessage::IsResponseToRequest() only validates the mode byte for Mode $%02X!", service);
        ObdiiLogPrint(kObdiiLogAlert, u"ALERT: You might want ObdiiMessage::IsResponseToRequest() to check the Pid byte or other bytes for this mode too!");
        return true;
    }
}

// Settles which protocol the header is built for. A single valid protocol overrides the code
// passed in; with several, the code must be in the list. Both failures leave an existing header as
// it was.
bool ObdiiMessage::GenerateHeaderBytes(ObdiiProtocolCode code)
{
    uint32_t count = m_ValidProtocols.GetCount();
    if (count == 0) {
        ObdiiLogPrint(kObdiiLogProtocol, u"ERROR: Failed to generate OBD-II message header bytes (no valid protocols set)!");
        return false;
    }
    if (count == 1) {
        code = m_ValidProtocols.GetValue(0);
    } else if (!ObdiiProtocolListContains(m_ValidProtocols, code)) {
        ObdiiLogPrint(kObdiiLogProtocol, u"ERROR: Failed to generate OBD-II message header bytes (active protocol not matched)!");
        return false;
    }
    return GenerateRequestMessageHeaderBytes(code);
}

// Builds the header for one bus family. Data must be set beforehand, because some headers contain
// its length, and a later change of length needs a new header. A functional request also
// overwrites the ECU address with the bus's broadcast address, so a physical request made
// afterwards needs its address set again.
bool ObdiiMessage::GenerateRequestMessageHeaderBytes(ObdiiProtocolCode code)
{
    // Cleared before the family is known, so a false return leaves the message without a header.
    ClearHeader();
    const bool functional = m_AddressingType == kAddressingFunctional;
    const uint8_t ecu = static_cast<uint8_t>(m_EcuAddress);
    const uint32_t length = m_DataLength;
    // The functional form of each bus: its header and the address that
    // stands for "all ECUs".
    auto functionalHeader = [this](uint8_t b0, uint8_t b1, uint8_t b2, uint32_t address) {
        AppendHeaderByte(b0);
        AppendHeaderByte(b1);
        AppendHeaderByte(b2);
        m_EcuAddress = address;
    };

    switch (ObdiiProtocolFamilyOf(code)) {
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyIso9141:
        if (functional) {
            functionalHeader(0x68, 0x6A, 0xF1, 0x6A);
        } else {
            const uint8_t header[] = {0x6C, ecu, 0xF1};
            SetHeaderBytes(3, header);
        }
        return true;
    case kObdiiFamilyJ1850Pwm:
        if (functional) {
            functionalHeader(0x61, 0x6A, 0xF1, 0x6A);
        } else {
            const uint8_t header[] = {0x64, ecu, 0xF1};
            SetHeaderBytes(3, header);
        }
        return true;
    case kObdiiFamilyIso14230:
        // The format byte carries the data length.
        if (functional) {
            // Two data bytes give C2 33 F1 here and 82, ECU, F1 in the physical form. The low six
            // bits of the format byte hold lengths up to 63.
            functionalHeader(static_cast<uint8_t>(0xC0 + length), 0x33, 0xF1, 0x33);
        } else {
            const uint8_t header[] = {static_cast<uint8_t>(0x80 + length), ecu, 0xF1};
            SetHeaderBytes(3, header);
        }
        return true;
    case kObdiiFamilyCan11Bit:
    case kObdiiFamilyGmSwCan:
        if (functional) {
            // The CAN identifier is stored as four bytes, highest first, so 0x7DF becomes 00 00 07
            // DF.
            const uint8_t header[] = {0x00, 0x00, 0x07, 0xDF};
            SetHeaderBytes(4, header);
            m_EcuAddress = 0x7DF;
        } else {
            // An ECU address of 0x7E0 gives 00 00 07 E0; the two upper bytes are fixed at zero for
            // an 11-bit identifier.
            const uint8_t header[] = {0x00, 0x00, static_cast<uint8_t>(m_EcuAddress >> 8), ecu};
            SetHeaderBytes(4, header);
        }
        return true;
    case kObdiiFamilyCan29Bit:
    case kObdiiFamilyCan29BitVariant:
        if (functional) {
            const uint8_t header[] = {0x18, 0xDB, 0x33, 0xF1};
            SetHeaderBytes(4, header);
            m_EcuAddress = 0x33;
        } else {
            // Bytes 2 and 3 are target and sender, so ECU 0x10 gives 18 DA 10 F1.
            const uint8_t header[] = {0x18, 0xDA, ecu, 0xF1};
            SetHeaderBytes(4, header);
        }
        return true;
    case kObdiiFamilyFordIso9141:
        // Physical requests only; the first byte carries the data length.
        if (m_AddressingType != kAddressingPhysical)
            return false;
        {
            // The high nibble is the data length plus the three header bytes, modulo 16, and the
            // low nibble is 4. Two data bytes give 0x54; thirteen give 0x04, as 13 + 3 wraps to 0.
            const uint8_t header[] = {static_cast<uint8_t>((((length + 3) % 16) << 4) + 4), ecu, 0xF1};
            SetHeaderBytes(3, header);
        }
        return true;
    case kObdiiFamilySubaruSsm:
        if (m_AddressingType != kAddressingPhysical)
            return false;
        {
            // Here the length has a byte of its own at the end of the header, which makes it four
            // bytes long.
            const uint8_t header[] = {0x80, ecu, 0xF0, static_cast<uint8_t>(length)};
            SetHeaderBytes(4, header);
        }
        return true;
    default:
        ObdiiLogPrint(kObdiiLogInfo, u"Unsupported protocol type in GenerateRequestMessageHeaderBytes()\n");
        return false;
    }
}

// Takes the sender from a received header, which sits where a request has the tester: byte 3 on
// 29-bit CAN, byte 2 on the serial buses. On 11-bit CAN the whole identifier is the address, so 00
// 00 07 E8 gives 0x7E8.
void ObdiiMessage::SetEcuAddressFromHeaderBytes(ObdiiProtocolCode code)
{
    switch (ObdiiProtocolFamilyOf(code)) {
    case kObdiiFamilyCan11Bit:
    case kObdiiFamilyGmSwCan:
        m_EcuAddress = (uint32_t(m_HeaderBytes[0]) << 24) | (uint32_t(m_HeaderBytes[1]) << 16) |
                       (uint32_t(m_HeaderBytes[2]) << 8) | m_HeaderBytes[3];
        break;
    case kObdiiFamilyCan29Bit:
    case kObdiiFamilyCan29BitVariant:
        m_EcuAddress = m_HeaderBytes[3];
        break;
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyJ1850Pwm:
    case kObdiiFamilyIso9141:
    case kObdiiFamilyIso14230:
    case kObdiiFamilyFordIso9141:
    case kObdiiFamilySubaruSsm:
        m_EcuAddress = m_HeaderBytes[2];
        break;
    default:
        ObdiiLogPrint(kObdiiLogAlert, u"ALERT: ObdiiMessage::SetEcuAddressFromHeaderBytes() unimplemented for protocol type 0x%08x!", code);
        m_EcuAddress = 0;
        break;
    }
}

ObdiiRawValue ObdiiMessage::ExtractRawValue(uint32_t startByte, uint32_t startBit, uint32_t bitLength, uint64_t timeBase) const
{
    // An empty value still carries the extraction's byte order.
    ObdiiRawValue raw(0, nullptr, 0, ObdiiRawValue::kByteOrderLittleEndian);
    // A message older than the time base gets 0, since the unsigned difference would otherwise
    // wrap to a huge time.
    raw.SetTimeStamp(m_TimeStamp >= timeBase ? static_cast<uint32_t>(m_TimeStamp - timeBase) : 0);

    // The geometry comes from the parameter database: check that it names a
    // field of at most 64 bits within at most 8 bytes before touching a byte.
    if (startBit > 7 || bitLength > 64 || (bitLength + 14 - startBit) / 8 > ObdiiRawValue::kMaxBytes) {
        // Reached, for instance, by 64 bits from bit 6, which would touch (64 + 14 - 6) / 8 = 9
        // bytes; from bit 7 the same length fits in 8. The bounds on start bit and length are
        // tested first, so the sum cannot wrap.
        ObdiiLogPrint(kObdiiLogError, u"ERROR: ObdiiMessage::ExtractRawValue() invalid bit field (start byte %u, start bit %u, bit length %u)!\n",
              startByte, startBit, bitLength);
        return raw;
    }
    if (bitLength == 0)
        return raw;
    // The bytes the field touches.
    const uint32_t count = (bitLength + 14 - startBit) / 8;
    // Added in 64 bits so that a large start byte cannot wrap past the test. A reply too short for
    // the field gives an empty value without an error line.
    if (uint64_t(startByte) + count > m_DataLength)
        return raw;

    // The field runs from its start bit downwards, bit 7 being the highest, and on into the next
    // byte. Four bits from bit 5 of 0xB4 touch one byte and leave 2 bits below: 0xB4 masked to 6
    // bits is 0x34, shifted right by 2 it is 0x0D.
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value = (value << 8) | m_Data[startByte + i];
    // Bits of the last byte below the field.
    const uint32_t below = (8 - ((7 - startBit + bitLength) % 8)) % 8;
    // At 64 the field begins at the top of eight bytes and there is nothing to mask; a shift by 64
    // would be undefined.
    if (below + bitLength < 64)
        value &= (uint64_t(1) << (below + bitLength)) - 1;
    value >>= below;

    uint8_t bytes[ObdiiRawValue::kMaxBytes];
    // Rounded up to whole bytes and stored lowest first: a 12-bit value 0xAF8 becomes F8 0A.
    const uint32_t valueBytes = (bitLength + 7) / 8;
    for (uint32_t i = 0; i < valueBytes; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    raw.Set(static_cast<uint8_t>(valueBytes), bytes, static_cast<int32_t>(bitLength), ObdiiRawValue::kByteOrderLittleEndian);
    return raw;
}

ObdiiMessageList::~ObdiiMessageList()
{
    Clear();
}

ObdiiMessage ObdiiMessageList::GetAt(uint32_t index) const
{
    // An index past the end gives an empty message, so the caller cannot tell it from a stored
    // empty one without checking the count.
    if (index >= GetCount())
        return ObdiiMessage();
    return MessageAt(index);
}

void ObdiiMessageList::Add(const ObdiiMessage& message)
{
    // Copied as a plain message: the subclasses only fix addressing.
    m_Messages.push_back(std::make_unique<ObdiiMessage>(message));
}

void ObdiiMessageList::RemoveAt(uint32_t index)
{
    if (index >= GetCount())
        return;
    if (index > 0) {
        // Indexes count from the oldest live message, so m_Head is added: with a head of 2, index
        // 1 is slot 3.
        m_Messages.erase(m_Messages.begin() + static_cast<std::ptrdiff_t>(m_Head + index));
        return;
    }
    // Removing the front frees the message and moves the head past its slot, without shifting the
    // rest. With eight messages the fourth such removal makes half the slots dead, and the four
    // live ones are then moved down once.
    m_Messages[m_Head].reset();
    ++m_Head;
    if (m_Head == m_Messages.size()) {
        m_Messages.clear();
        m_Head = 0;
    } else if (m_Head * 2 >= m_Messages.size()) {
        // Each slot is moved at most once per time the live part halves:
        // constant cost per removal on average.
        m_Messages.erase(m_Messages.begin(), m_Messages.begin() + static_cast<std::ptrdiff_t>(m_Head));
        m_Head = 0;
    }
}

void ObdiiMessageList::Clear()
{
    // Oldest first, as removing index 0 one by one would.
    for (size_t i = m_Head; i < m_Messages.size(); ++i)
        m_Messages[i].reset();
    // Swapping with an empty vector gives back the slot storage too, which clear() would keep.
    std::vector<std::unique_ptr<ObdiiMessage>>().swap(m_Messages);
    m_Head = 0;
}

// The oldest match wins, and the output message stays untouched when there is none.
bool ObdiiMessageList::FindByEcuAddress(uint32_t ecuAddress, ObdiiMessage& message) const
{
    for (uint32_t i = 0; i < GetCount(); ++i) {
        if (MessageAt(i).GetEcuAddress() == ecuAddress) {
            message = MessageAt(i);
            return true;
        }
    }
    return false;
}
