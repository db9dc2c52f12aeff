#pragma once
// What the J2534 driver's files share: the bits of a protocol code it reads,
// the ProtocolID groups, and identifiers written into and read from the
// Data of a PASSTHRU_MSG, most significant byte first.

#include <cstdint>
#include <initializer_list>

#include "obdii/obdiij2534api.h"
#include "obdii/obdiiprotocolcode.h"

namespace j2534 {

// Bits of an OBD-II protocol code (see obdii/obdiiprotocolcode.h).
constexpr uint32_t kPinByteMask = kObdiiProtocolPinByteMask;
constexpr uint32_t kObdiiBit = kObdiiProtocolObdiiBit;
constexpr uint32_t kSlowInitBit = kObdiiProtocolSlowInitBit;
constexpr uint32_t kFastInitBit = kObdiiProtocolFastInitBit;

// Ids and counts the library hands back are kept in 32 bits.
inline bool FitsId(unsigned long value)
{
    return value <= 0xFFFFFFFFul;
}

// The CAN ProtocolIDs: raw CAN and ISO 15765, plain and pin-switched.
inline bool IsCanProtocolId(uint32_t protocolId)
{
    return protocolId == CAN || protocolId == ISO15765 || protocolId == CAN_PS || protocolId == ISO15765_PS ||
           protocolId == SW_ISO15765_PS || protocolId == SW_CAN_PS;
}

inline bool IsIso15765ProtocolId(uint32_t protocolId)
{
    return protocolId == ISO15765 || protocolId == ISO15765_PS || protocolId == SW_ISO15765_PS;
}

inline bool IsPinSwitchedProtocolId(uint32_t protocolId)
{
    return protocolId >= J1850VPW_PS && protocolId <= GM_UART_PS;
}

// A message of the ProtocolID with these Data bytes and TxFlags.
inline void SetMessage(PASSTHRU_MSG& message, uint32_t protocolId, unsigned long txFlags,
                       std::initializer_list<uint8_t> bytes)
{
    message.ProtocolID = protocolId;
    message.RxStatus = 0;
    message.TxFlags = txFlags;
    message.Timestamp = 0;
    message.ExtraDataIndex = 0;
    message.DataSize = 0;
    for (uint8_t byte : bytes)
        message.Data[message.DataSize++] = byte;
}

// count bytes of value at Data[offset], most significant first.
inline void PutBigEndian(PASSTHRU_MSG& message, uint32_t offset, uint64_t value, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        message.Data[offset + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
}

inline uint64_t GetBigEndian(const PASSTHRU_MSG& message, uint32_t offset, uint32_t count)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value = (value << 8) | message.Data[offset + i];
    return value;
}

}  // namespace j2534
