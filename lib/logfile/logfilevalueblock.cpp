/*
 * Packs parameter values into a byte block for the frame stores and unpacks them again. A writer
 * sizes its buffer with ValueBytes, then PutValue lays the fields down in turn, each Put function
 * returning where the next field starts. Reader walks the same order with one cursor, and its
 * steps return false rather than pass the end, which lets Decode reject a damaged block. The field
 * order in PutValue, Reader::Value and Reader::SkipValue must change together.
 */
#include "logfile/logfilevalueblock.h"

#include <algorithm>
#include <cstring>

#include "foundation/pfile.h"
#include "logfile/logdataframe.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "value blocks are little-endian and copied as they lie in memory");

namespace LogValueBlock {

namespace {

uint64_t TextBytes(const PString& text)
{
    return 2 * uint64_t(text.GetLength()) + 2;
}

// A frame head's count sizes the value list only up to this.
constexpr uint32_t kMaxValueGrowBy = 4096;

}  // namespace

// The 24 is the type and time stamp at 4 bytes each plus two doubles at 8. Ids "AB" and "C" with
// both strings empty give 24 + 6 + 4 + 2 + 2 = 38.
uint64_t ValueBytes(const PidValueRecord& v)
{
    // Four text terminators are part of the fixed 32 bytes.
    return 24 + TextBytes(v.UniqueId) + TextBytes(v.DataId) + TextBytes(v.EnglishValueString) +
           TextBytes(v.MetricValueString);
}

uint8_t* PutText(uint8_t* p, const PString& text)
{
    size_t n = 2 * size_t(text.GetLength());
    std::memcpy(p, text.GetText(), n);
    p[n] = 0;
    p[n + 1] = 0;
    return p + n + 2;
}

template <class T>
uint8_t* PutNumber(uint8_t* p, T value)
{
    // Copied bytewise because p may be only 2-aligned: after the ids "AB" and "C" the type sits at
    // offset 10 and the first double at 14.
    std::memcpy(p, &value, sizeof value);
    return p + sizeof value;
}

// The template body lives in this source file, so other files can count only on the types listed
// here; a new type needs its own line.
template uint8_t* PutNumber<uint32_t>(uint8_t*, uint32_t);
template uint8_t* PutNumber<uint64_t>(uint8_t*, uint64_t);
template uint8_t* PutNumber<int32_t>(uint8_t*, int32_t);
template uint8_t* PutNumber<uint16_t>(uint8_t*, uint16_t);

uint8_t* PutValue(uint8_t* p, const PidValueRecord& v)
{
    p = PutText(p, v.UniqueId);
    p = PutText(p, v.DataId);
    p = PutNumber(p, v.PidValueType);
    p = PutNumber(p, v.EnglishValue);
    p = PutNumber(p, v.MetricValue);
    p = PutText(p, v.EnglishValueString);
    p = PutText(p, v.MetricValueString);
    return PutNumber(p, v.TimeStamp);
}

bool RawText::Equals(const PString& text) const
{
    return uint32_t(text.GetLength()) == length && std::memcmp(text.GetText(), units, 2 * size_t(length)) == 0;
}

bool Reader::Text(RawText& out)
{
    // Blocks are read into buffers of the heap at even offsets and every
    // field has an even size, so texts start 2-aligned.
    const PChar* units = reinterpret_cast<const PChar*>(m_At);
    size_t available = size_t(m_End - m_At) / 2;
    size_t n = 0;
    while (n < available && units[n] != 0)
        ++n;
    // Without a 0 unit before the end the text is cut off; the cursor then stays where it was.
    if (n == available)
        return false;
    out.units = units;
    out.length = uint32_t(n);
    m_At += 2 * (n + 1);
    return true;
}

bool Reader::Text(PString& out)
{
    RawText raw;
    if (!Text(raw))
        return false;
    out = raw.ToString();
    return true;
}

template <class T>
bool Reader::Number(T& out)
{
    if (size_t(m_End - m_At) < sizeof out)
        return false;
    std::memcpy(&out, m_At, sizeof out);
    m_At += sizeof out;
    return true;
}

template bool Reader::Number<uint32_t>(uint32_t&);
template bool Reader::Number<uint64_t>(uint64_t&);
template bool Reader::Number<int32_t>(int32_t&);
template bool Reader::Number<uint16_t>(uint16_t&);
template bool Reader::Number<double>(double&);

bool Reader::Skip(uint32_t n)
{
    if (size_t(m_End - m_At) < n)
        return false;
    m_At += n;
    return true;
}

bool Reader::Value(PidValueRecord& v)
{
    return Text(v.UniqueId) && Text(v.DataId) && Number(v.PidValueType) && Number(v.EnglishValue) &&
           Number(v.MetricValue) && Text(v.EnglishValueString) && Text(v.MetricValueString) && Number(v.TimeStamp);
}

bool Reader::SkipValue(RawText* uniqueId, RawText* dataId)
{
    RawText ignored;
    // The 20 covers the type and both doubles, the last 4 the time stamp.
    return Text(*uniqueId) && Text(*dataId) && Skip(20) && Text(ignored) && Text(ignored) && Skip(4);
}

bool Decode(const uint8_t* block, uint32_t size, uint32_t valueCount, LogDataFrame& frame)
{
    // No value takes less than 32 bytes, so with an unknown count size / 32 is an upper bound:
    // 6400 bytes hold at most 200 values.
    const uint32_t estimate = valueCount != UINT32_MAX ? valueCount : size / 32;
    frame.SetValueGrowBy(std::clamp<uint32_t>(estimate, 1, kMaxValueGrowBy));
    Reader in(block, size);
    uint32_t count = 0;
    while (!in.AtEnd() && count != valueCount) {
        PidValueRecord* v = new PidValueRecord;
        if (!in.Value(*v)) {
            delete v;
            return false;
        }
        frame.AddValue(v, true);
        ++count;
    }
    // Bytes left over after the wanted count fail just as too few values do.
    return in.AtEnd() && (valueCount == UINT32_MAX || count == valueCount);
}

bool ReadFull(PFile* file, uint8_t* buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = 0;
        // A successful read of 0 bytes also fails, since the loop could otherwise run forever at
        // the end of the file.
        if (file->Read(buffer + done, count - done, &got) != PFILE_OK || got == 0)
            return false;
        done += got;
    }
    return true;
}

}  // namespace LogValueBlock
