#pragma once
// The value block of the frame stores: a frame's values one after the
// other, without padding, little-endian, texts as UTF-16 units and a 0 unit:
// UniqueId, DataId, PidValueType (u32), EnglishValue (f64), MetricValue
// (f64), EnglishValueString, MetricValueString, TimeStamp (u32). Readers
// never look past the block's recorded size, whatever the file holds.

#include <cstdint>

#include "foundation/pstring.h"
#include "logfile/pidvaluerecord.h"

class LogDataFrame;
class PFile;

namespace LogValueBlock {

// Bytes one value takes: 32 plus two per text character.
uint64_t ValueBytes(const PidValueRecord& value);
// Writes the value at p; the position after it.
uint8_t* PutValue(uint8_t* p, const PidValueRecord& value);
uint8_t* PutText(uint8_t* p, const PString& text);
template <class T>
uint8_t* PutNumber(uint8_t* p, T value);

// Decodes the block's values into the frame; with a count other than
// UINT32_MAX the block must hold exactly that many. False when the block is
// damaged (the frame may hold some values then).
bool Decode(const uint8_t* block, uint32_t size, uint32_t valueCount, LogDataFrame& frame);
// The whole count or false: a file may hand out less than asked per call.
bool ReadFull(PFile* file, uint8_t* buffer, uint32_t count);

// A text as it lies in the block.
struct RawText {
    const PChar* units = nullptr;
    uint32_t length = 0;
    bool Equals(const PString& text) const;
    PString ToString() const { return PString(units, int(length)); }
};

class Reader {
public:
    Reader(const uint8_t* data, uint32_t size) : m_At(data), m_End(data + size) {}
    bool AtEnd() const { return m_At == m_End; }
    const uint8_t* At() const { return m_At; }
    bool Text(RawText& out);
    bool Text(PString& out);
    template <class T>
    bool Number(T& out);
    bool Skip(uint32_t n);
    bool Value(PidValueRecord& out);
    // Steps over one value, handing out its two ids.
    bool SkipValue(RawText* uniqueId, RawText* dataId);

private:
    const uint8_t* m_At;
    const uint8_t* m_End;
};

}  // namespace LogValueBlock
