#pragma once
// One numbered data block of one ECU, read with the SAE J2190 service $3C
// (read data block), and the block's bytes as the ECU sent them. GM's older
// J1850 VPW ECUs keep the VIN in blocks 1 to 3.

#include <cstdint>
#include <memory>

#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

class ObdiiDataBlock {
public:
    ObdiiDataBlock() = default;
    virtual ~ObdiiDataBlock() = default;
    ObdiiDataBlock(const ObdiiDataBlock&) = delete;
    ObdiiDataBlock& operator=(const ObdiiDataBlock&) = delete;

    // Only the low 8 bits reach the request.
    uint16_t GetEcuAddress() const { return m_EcuAddress; }
    void SetEcuAddress(uint16_t address) { m_EcuAddress = address; }
    uint8_t GetBlockNumber() const { return m_BlockNumber; }
    void SetBlockNumber(uint8_t number) { m_BlockNumber = number; }
    uint32_t GetDataLength() const { return m_DataLength; }
    // Null until a block was read or set.
    const uint8_t* GetData() const { return m_Data.get(); }
    // Replaces the bytes held by a copy of these.
    void SetData(uint32_t length, const uint8_t* bytes);

    // Asks the ECU for the block through the instance's adapter and keeps
    // its bytes: 0, 107 no adapter, 200 not sent, 201 no reply, 203 a
    // negative reply. On failure the bytes of an earlier read stay.
    ObdiiStatusCode Read(ObdiiInstance* instance);

private:
    uint16_t m_EcuAddress = 0x10;
    uint8_t m_BlockNumber = 0;
    uint32_t m_DataLength = 0;
    std::unique_ptr<uint8_t[]> m_Data;
};
