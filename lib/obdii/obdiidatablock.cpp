/*
 * Reads one numbered block from an ECU: Read builds the two-byte request, the adapter exchanges
 * it, and SetData keeps what follows the two leading reply bytes.
 */
#include "obdii/obdiidatablock.h"

#include <cstring>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiimessage.h"

namespace {

const uint8_t kReadDataBlock = 0x3C;

}  // namespace

void ObdiiDataBlock::SetData(uint32_t length, const uint8_t* bytes)
{
    // The copy is complete before the old buffer goes, so bytes may point into the data already
    // held. With length 0 bytes is not read at all.
    std::unique_ptr<uint8_t[]> data(new uint8_t[length]);
    if (length)
        std::memcpy(data.get(), bytes, length);
    m_Data = std::move(data);
    m_DataLength = length;
}

ObdiiStatusCode ObdiiDataBlock::Read(ObdiiInstance* instance)
{
    ObdiiInterface* adapter = instance ? instance->GetInterface() : nullptr;
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;

    ObdiiMessagePhysical request(m_EcuAddress & 0xFF);
    request.SetDataByte(0, kReadDataBlock);
    request.SetDataByte(1, m_BlockNumber);
    request.SetValidProtocols(ALL_OBDII);
    // The reply matching takes a $7C reply only for the block asked for.
    ObdiiMessage reply;
    const ObdiiStatusCode result = adapter->RequestResponse(request, reply);
    if (result != kObdiiStatusSuccess)
        return result;
    // 7C, the block number, then the block.
    const uint32_t length = reply.GetDataLength() > 2 ? reply.GetDataLength() - 2 : 0;
    // A 10-byte reply gives an 8-byte block; a reply of 2 bytes or fewer gives an empty one.
    SetData(length, reply.GetData() + 2);
    return kObdiiStatusSuccess;
}
