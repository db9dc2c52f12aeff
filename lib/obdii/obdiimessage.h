#pragma once
// One OBD-II request or reply on any bus: its addressing, the ECU it goes to
// or comes from, when it arrived, the protocols it may travel on and the one
// it did, its header bytes and its data bytes. Messages are plain values:
// whoever hands one over copies it.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiiprotocolcode.h"
#include "obdii/obdiirawvalue.h"

class ObdiiMessage {
public:
    enum { kMaxHeaderBytes = 4, kMaxDataBytes = 256 };
    enum { kAddressingNone = 0, kAddressingFunctional = 1, kAddressingPhysical = 2 };

    ObdiiMessage();
    ObdiiMessage(const ObdiiMessage& other);
    ObdiiMessage& operator=(const ObdiiMessage& other);
    virtual ~ObdiiMessage();

    void Reset();

    uint32_t GetAddressingType() const { return m_AddressingType; }
    void SetAddressingType(uint32_t type) { m_AddressingType = type; }
    // On 11-bit CAN the whole identifier (0x7DF, 0x7E8).
    uint32_t GetEcuAddress() const { return m_EcuAddress; }
    void SetEcuAddress(uint32_t address) { m_EcuAddress = address; }
    uint8_t GetExtendedAddress() const { return m_ExtendedAddress; }
    void SetExtendedAddress(uint8_t address) { m_ExtendedAddress = address; }
    bool HasExtendedAddress() const { return m_ExtendedAddress != 0; }
    // Local wall-clock milliseconds since 1970.
    uint64_t GetTimeStamp() const { return m_TimeStamp; }
    void SetTimeStamp(uint64_t timeStamp) { m_TimeStamp = timeStamp; }
    bool IsMixedModeCan() const { return m_MixedModeCan; }
    void SetMixedModeCan(bool mixed) { m_MixedModeCan = mixed; }

    // Protocols. An empty list or an unset active protocol is traced as an
    // alert when read.
    PArrayUint32& GetValidProtocols();
    void SetValidProtocols(const PArrayUint32& protocols);
    // Empties the list, then adds what the code stands for; 110 for code 0.
    uint32_t SetValidProtocols(ObdiiProtocolCode code);
    uint32_t AddValidProtocols(ObdiiProtocolCode code);
    ObdiiProtocolCode GetProtocol() const;
    void SetProtocol(ObdiiProtocolCode code) { m_Protocol = code; }

    // Header bytes (at most 4).
    uint32_t GetHeaderLength() const { return m_HeaderLength; }
    uint8_t GetHeaderByte(uint32_t index) const { return index < kMaxHeaderBytes ? m_HeaderBytes[index] : 0; }
    const uint8_t* GetHeaderBytes() const { return m_HeaderBytes; }
    void SetHeaderBytes(uint32_t count, const uint8_t* bytes);
    void ClearHeader();
    // Ignored once the header holds 4 bytes.
    void AppendHeaderByte(uint8_t byte);

    // Data bytes (at most 256), service byte first.
    uint32_t GetDataLength() const { return m_DataLength; }
    const uint8_t* GetData() const { return m_Data; }
    // 0 at or beyond the data length.
    uint8_t GetDataByte(uint32_t position) const { return position < m_DataLength && position < kMaxDataBytes ? m_Data[position] : 0; }
    void SetData(uint32_t count, const uint8_t* bytes);
    void ClearData();
    // Ignored once the data holds 256 bytes.
    void AppendDataByte(uint8_t byte);
    // Raises the length to position + 1 when shorter; positions from 256 on
    // are ignored.
    void SetDataByte(uint32_t position, uint8_t byte);
    bool IsNegativeResponse() const { return m_DataLength > 0 && m_Data[0] == 0x7F; }

    // On a received message: true when it answers request by protocol and
    // service (and the PID or sub-function the service carries). A negative
    // response never answers; callers accept those apart.
    bool IsResponseToRequest(const ObdiiMessage& request) const;
    // Builds the request header for the one valid protocol, or for code when
    // there are several and code is one of them by family.
    bool GenerateHeaderBytes(ObdiiProtocolCode code);
    // Builds the request header for that protocol from the addressing, the
    // ECU address and the data length (so the data must be complete).
    bool GenerateRequestMessageHeaderBytes(ObdiiProtocolCode code);
    // On a received message: the sender's address from the header bytes.
    void SetEcuAddressFromHeaderBytes(ObdiiProtocolCode code);
    // The bit field of bitLength bits whose most significant bit is bit
    // startBit (7 = top) of data byte startByte, continuing into the following
    // bytes, least significant byte first, stamped with the time since
    // timeBase. A field beyond the data, or one that is not a field of 1 to
    // 64 bits within 8 bytes, gives an empty value (count and bit length 0).
    ObdiiRawValue ExtractRawValue(uint32_t startByte, uint32_t startBit, uint32_t bitLength, uint64_t timeBase) const;

private:
    uint32_t m_AddressingType;
    uint32_t m_EcuAddress;
    uint8_t m_ExtendedAddress;
    uint64_t m_TimeStamp;
    PArrayUint32 m_ValidProtocols;
    ObdiiProtocolCode m_Protocol;
    bool m_MixedModeCan;
    uint32_t m_HeaderLength;
    uint8_t m_HeaderBytes[kMaxHeaderBytes];
    uint32_t m_DataLength;
    uint8_t m_Data[kMaxDataBytes];
};

// Functionally addressed.
class ObdiiMessageFunctional : public ObdiiMessage {
public:
    ObdiiMessageFunctional() { SetAddressingType(kAddressingFunctional); }
};

// Physically addressed, optionally to one ECU.
class ObdiiMessagePhysical : public ObdiiMessage {
public:
    ObdiiMessagePhysical() { SetAddressingType(kAddressingPhysical); }
    explicit ObdiiMessagePhysical(uint32_t ecuAddress)
    {
        SetAddressingType(kAddressingPhysical);
        SetEcuAddress(ecuAddress);
    }
};

// An SAE J1979 request: data byte 0 the service, byte 1 the PID.
class ObdiiMessageJ1979 : public ObdiiMessageFunctional {
public:
    void SetService(uint8_t service) { SetDataByte(0, service); }
    void SetPid(uint8_t pid) { SetDataByte(1, pid); }
};

// An SAE J2190 request: data byte 0 the service.
class ObdiiMessageJ2190 : public ObdiiMessagePhysical {
public:
    void SetService(uint8_t service) { SetDataByte(0, service); }
};

// Owned copies of messages; queues read from index 0. Adding is amortised
// constant time and so is removing index 0: a receive queue fed a burst of
// a thousand replies and read from the front stays linear.
class ObdiiMessageList {
public:
    ObdiiMessageList() = default;
    ObdiiMessageList(const ObdiiMessageList&) = delete;
    ObdiiMessageList& operator=(const ObdiiMessageList&) = delete;
    virtual ~ObdiiMessageList();

    uint32_t GetCount() const { return static_cast<uint32_t>(m_Messages.size() - m_Head); }
    // A copy; an empty message at or beyond the count.
    ObdiiMessage GetAt(uint32_t index) const;
    void Add(const ObdiiMessage& message);
    // Ignored at or beyond the count.
    void RemoveAt(uint32_t index);
    void Clear();
    // Copies the earliest message from that ECU; false (message untouched)
    // when none.
    bool FindByEcuAddress(uint32_t ecuAddress, ObdiiMessage& message) const;

private:
    const ObdiiMessage& MessageAt(uint32_t index) const { return *m_Messages[m_Head + index]; }

    // Slots before m_Head were removed from the front and are empty; they
    // are given back once they make up half of the storage.
    std::vector<std::unique_ptr<ObdiiMessage>> m_Messages;
    size_t m_Head = 0;
};
