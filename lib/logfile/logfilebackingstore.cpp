#include "logfile/logfilebackingstore.h"

#include <cstring>
#include <new>

#include "foundation/pfiletemporary.h"
#include "logfile/logdataframe.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "value blocks are little-endian and copied as they lie in memory");

namespace {

uint64_t TextBytes(const PString& text)
{
    return 2 * uint64_t(text.GetLength()) + 2;
}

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
    std::memcpy(p, &value, sizeof value);
    return p + sizeof value;
}

// Decodes within one block only: whatever the file holds, nothing past the
// block's recorded size is read.
class BlockReader {
public:
    BlockReader(const uint8_t* data, uint32_t size) : m_At(data), m_End(data + size) {}

    bool Text(PString& out)
    {
        // Every field has an even size, so texts start 2-aligned in the buffer.
        const PChar* units = reinterpret_cast<const PChar*>(m_At);
        size_t available = size_t(m_End - m_At) / 2;
        size_t n = 0;
        while (n < available && units[n] != 0)
            ++n;
        if (n == available)
            return false;
        out = PString(units, int(n));
        m_At += 2 * (n + 1);
        return true;
    }

    template <class T>
    bool Number(T& out)
    {
        if (size_t(m_End - m_At) < sizeof out)
            return false;
        std::memcpy(&out, m_At, sizeof out);
        m_At += sizeof out;
        return true;
    }

private:
    const uint8_t* m_At;
    const uint8_t* m_End;
};

// The whole count or false: the file may hand out less than asked per call.
bool ReadFull(PFileTemporary* file, uint8_t* buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = 0;
        if (file->Read(buffer + done, count - done, &got) != PFILE_OK || got == 0)
            return false;
        done += got;
    }
    return true;
}

}  // namespace

LogFileBackingStore::~LogFileBackingStore() = default;

LogFileBackingStoreFile::LogFileBackingStoreFile()
{
    m_File = new (std::nothrow) PFileTemporary;
    if (m_File && m_File->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) != PFILE_OK) {
        delete m_File;
        m_File = nullptr;
    }
    Clear();
}

LogFileBackingStoreFile::~LogFileBackingStoreFile()
{
    DropCachedFrame();
    DeleteIndex();
    delete m_File;
}

void LogFileBackingStoreFile::DeleteIndex()
{
    for (uint32_t i = 0; i < m_Index.GetCount(); ++i)
        delete static_cast<IndexEntry*>(m_Index.GetPtr(i));
    m_Index.RemoveAll();
}

void LogFileBackingStoreFile::DropCachedFrame()
{
    delete m_CachedFrame;
    m_CachedFrame = nullptr;
    m_CachedIndex = -1;
}

void LogFileBackingStoreFile::Clear()
{
    if (m_File) {
        m_File->Seek(0, PFILE_SEEK_SET);
        m_File->SetSize(0);
    }
    DeleteIndex();
    m_Index.SetGrowBy(kIndexGrowBy);
    DropCachedFrame();
    m_LostFrameCount = 0;
}

uint32_t LogFileBackingStoreFile::GetCount()
{
    return m_Index.GetCount();
}

bool LogFileBackingStoreFile::EnsureWorkBuffer(uint32_t n)
{
    if (m_WorkBuffer.GetSize() >= n)
        return true;
    return m_WorkBuffer.Allocate(n) != nullptr;
}

void LogFileBackingStoreFile::AppendFrame(LogDataFrame* frame, bool deleteAfter)
{
    if (!frame)
        return;
    bool stored = false;
    uint64_t size = 0;
    for (uint32_t i = 0; i < frame->GetValueCount(); ++i)
        size += ValueBytes(*frame->PeekValueAt(i));
    int64_t offset = 0;
    if (m_File && size <= UINT32_MAX && EnsureWorkBuffer(uint32_t(size)) &&
        m_File->Seek(0, PFILE_SEEK_END) == PFILE_OK && m_File->Tell(&offset) == PFILE_OK) {
        uint8_t* p = m_WorkBuffer.GetData();
        for (uint32_t i = 0; i < frame->GetValueCount(); ++i) {
            const PidValueRecord& v = *frame->PeekValueAt(i);
            p = PutText(p, v.UniqueId);
            p = PutText(p, v.DataId);
            p = PutNumber(p, v.PidValueType);
            p = PutNumber(p, v.EnglishValue);
            p = PutNumber(p, v.MetricValue);
            p = PutText(p, v.EnglishValueString);
            p = PutText(p, v.MetricValueString);
            p = PutNumber(p, v.TimeStamp);
        }
        uint32_t written = 0;
        if (m_File->Write(m_WorkBuffer.GetData(), uint32_t(size), &written) == PFILE_OK && written == size) {
            IndexEntry* entry = new IndexEntry{uint64_t(offset), uint32_t(size), frame->GetTimeStamp(),
                                               frame->GetValueCount(), frame->GetFlags(), frame->GetText()};
            m_Index.Add(entry);
            stored = true;
        }
    }
    if (!stored)
        ++m_LostFrameCount;
    if (deleteAfter)
        delete frame;
}

LogDataFrame* LogFileBackingStoreFile::LoadFrame(uint32_t index)
{
    const IndexEntry* entry = EntryAt(index);
    if (!entry || !m_File || !EnsureWorkBuffer(entry->size))
        return nullptr;
    if (m_File->Seek(int64_t(entry->offset), PFILE_SEEK_SET) != PFILE_OK ||
        !ReadFull(m_File, m_WorkBuffer.GetData(), entry->size))
        return nullptr;
    LogDataFrame* frame = new LogDataFrame;
    frame->SetValueGrowBy(entry->valueCount);
    BlockReader in(m_WorkBuffer.GetData(), entry->size);
    for (uint32_t i = 0; i < entry->valueCount; ++i) {
        PidValueRecord* v = new PidValueRecord;
        if (!in.Text(v->UniqueId) || !in.Text(v->DataId) || !in.Number(v->PidValueType) ||
            !in.Number(v->EnglishValue) || !in.Number(v->MetricValue) || !in.Text(v->EnglishValueString) ||
            !in.Text(v->MetricValueString) || !in.Number(v->TimeStamp)) {
            delete v;
            delete frame;
            return nullptr;
        }
        frame->AddValue(v, true);
    }
    frame->SetTimeStamp(entry->timeStamp);
    frame->SetFlags(entry->flags);
    frame->SetText(entry->text);
    return frame;
}

LogDataFrame* LogFileBackingStoreFile::GetFrame(uint32_t index)
{
    if (index >= m_Index.GetCount())
        return nullptr;
    if (m_CachedFrame && m_CachedIndex == int64_t(index))
        return m_CachedFrame;
    DropCachedFrame();
    m_CachedFrame = LoadFrame(index);
    m_CachedIndex = index;
    return m_CachedFrame;
}

uint64_t LogFileBackingStoreFile::GetFrameTimeStamp(uint32_t index)
{
    const IndexEntry* entry = EntryAt(index);
    return entry ? entry->timeStamp : 0;
}

uint32_t LogFileBackingStoreFile::GetFrameValueCount(uint32_t index)
{
    const IndexEntry* entry = EntryAt(index);
    return entry ? entry->valueCount : 0;
}

void LogFileBackingStoreFile::SetFrameFlags(uint32_t index, uint32_t flags)
{
    if (IndexEntry* entry = EntryAt(index))
        entry->flags = flags;
}

void LogFileBackingStoreFile::AddFrameFlags(uint32_t index, uint32_t bits)
{
    if (IndexEntry* entry = EntryAt(index))
        entry->flags |= bits;
}

void LogFileBackingStoreFile::RemoveFrameFlags(uint32_t index, uint32_t bits)
{
    if (IndexEntry* entry = EntryAt(index))
        entry->flags &= ~bits;
}

uint32_t LogFileBackingStoreFile::GetFrameFlags(uint32_t index)
{
    const IndexEntry* entry = EntryAt(index);
    return entry ? entry->flags : 0;
}

void LogFileBackingStoreFile::SetFrameText(uint32_t index, const PString& text)
{
    if (IndexEntry* entry = EntryAt(index))
        entry->text = text;
}

PString LogFileBackingStoreFile::GetFrameText(uint32_t index)
{
    const IndexEntry* entry = EntryAt(index);
    return entry ? entry->text : PString();
}
