/*
 * Writes frames one behind the other into a file and finds them again through an index in memory.
 * AppendFrame encodes a frame into the work buffer, writes it at m_End, then notes its parameters
 * and its index entry; LoadFrame takes the byte range from the index, reads it into the same
 * buffer and decodes it. GetFrame keeps the last loaded frame. Flags and texts are changed in
 * memory only. Subclasses can put bytes in front of the value block through FrameHeadBytes,
 * PutFrameHead and PlaceValueBlock, which have to agree with each other.
 */
#include "logfile/logfilebackingstore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "foundation/pfiletemporary.h"
#include "foundation/platform/psystemfolders.h"
#include "logfile/logdataframe.h"
#include "logfile/logfilevalueblock.h"

LogFileBackingStore::~LogFileBackingStore() = default;

LogFileBackingStoreFile::LogFileBackingStoreFile() : LogFileBackingStoreFile(nullptr, 0)
{
    m_TemporaryFolder = PSystemTempFolder();
    PFileTemporary* file = new (std::nothrow) PFileTemporary;
    if (!file)
        m_CreateError = ENOMEM;
    else if (file->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) != PFILE_OK)
        m_CreateError = file->GetSystemError();
    else
        m_File = file;
    // Still null here when the allocation or the open failed. The system error was read above,
    // before the object goes; deleting null does nothing.
    if (!m_File)
        delete file;
    Clear();
}

LogFileBackingStoreFile::LogFileBackingStoreFile(PFile* file, uint64_t dataStart)
    : m_File(file), m_DataStart(dataStart), m_End(dataStart)
{
}

LogFileBackingStoreFile::~LogFileBackingStoreFile()
{
    DropCachedFrame();
    delete m_File;
}

// These belong together. NoteParameters skips the parameter list for an id that equals the one in
// m_LastIds, so ids left over from before would keep parameters out of the emptied list.
// AddIndexEntry likewise relies on m_Count matching the blocks.
void LogFileBackingStoreFile::ClearIndex()
{
    m_Blocks.clear();
    m_Count = 0;
    m_Extras.clear();
    m_Parameters.clear();
    m_ParameterByKey.RemoveAll();
    m_LastIds.clear();
}

void LogFileBackingStoreFile::DropCachedFrame()
{
    delete m_CachedFrame;
    m_CachedFrame = nullptr;
    m_CachedIndex = -1;
}

// Cuts the file back to m_DataStart, so bytes in front of the first frame stay. m_CreateError is
// kept, since emptying the store does not bring a missing file back.
void LogFileBackingStoreFile::Clear()
{
    if (m_File) {
        m_File->Seek(int64_t(m_DataStart), PFILE_SEEK_SET);
        m_File->SetSize(int64_t(m_DataStart));
    }
    m_End = m_DataStart;
    ClearIndex();
    DropCachedFrame();
    m_LostFrameCount = 0;
    m_WriteError = 0;
}

PString LogFileBackingStoreFile::GetFolder() const
{
    return m_TemporaryFolder;
}

uint32_t LogFileBackingStoreFile::GetCount()
{
    return m_Count;
}

bool LogFileBackingStoreFile::EnsureWorkBuffer(uint32_t n)
{
    if (m_WorkBuffer.GetSize() >= n && m_WorkBuffer.GetData())
        return true;
    // At least one byte, so that a frame without values, which needs 0 bytes here, still gets a
    // real buffer.
    return m_WorkBuffer.Allocate(std::max<uint32_t>(n, 1)) != nullptr;
}

uint64_t LogFileBackingStoreFile::FrameEnd(uint32_t index) const
{
    const IndexEntry* next = EntryAt(index + 1);
    return next ? next->offset : m_End;
}

const LogFileBackingStoreFile::FrameExtra* LogFileBackingStoreFile::ExtraOf(uint32_t index) const
{
    auto found = m_Extras.find(index);
    return found == m_Extras.end() ? nullptr : &found->second;
}

void LogFileBackingStoreFile::SetExtra(uint32_t index, uint32_t flags, const PString& text)
{
    // Flags 0 with no text is what a missing entry already means, so the entry is dropped and the
    // table holds only frames that have something to say.
    if (flags == 0 && text.IsEmpty()) {
        m_Extras.erase(index);
        return;
    }
    FrameExtra& extra = m_Extras[index];
    extra.flags = flags;
    extra.text = text;
}

void LogFileBackingStoreFile::AddIndexEntry(uint64_t offset, uint64_t timeStamp, uint32_t flags, const PString& text)
{
    // A new block starts when the count is a multiple of 1000: frame 999 takes the last slot of
    // the first block, frame 1000 slot 0 of the second. Existing entries stay where they are.
    if (m_Count % kIndexGrowBy == 0)
        m_Blocks.emplace_back(new IndexEntry[kIndexGrowBy]);
    m_Blocks.back()[m_Count % kIndexGrowBy] = IndexEntry{offset, timeStamp};
    SetExtra(m_Count, flags, text);
    ++m_Count;
}

// Leaves m_End alone: the caller moves it once the record is accounted for.
bool LogFileBackingStoreFile::AppendBytes(const uint8_t* bytes, uint32_t size)
{
    if (!m_File) {
        m_WriteError = m_CreateError;
        return false;
    }
    uint32_t written = 0;
    // The seek is needed each time because LoadFrame moves the position in the same file. A short
    // write counts as a failure.
    if (m_File->Seek(int64_t(m_End), PFILE_SEEK_SET) == PFILE_OK &&
        m_File->Write(bytes, size, &written) == PFILE_OK && written == size)
        return true;
    // Asked before SetSize below makes another call on the file. A file of another type has no
    // system error to give here, hence 0.
    PFileTemporary* temporary = dynamic_cast<PFileTemporary*>(m_File);
    m_WriteError = temporary ? temporary->GetSystemError() : 0;
    // Part of it may have reached the file: the next frame starts where this
    // one should have, so nothing of it can be read as a frame.
    m_File->SetSize(int64_t(m_End));
    return false;
}

void LogFileBackingStoreFile::AppendFrame(LogDataFrame* frame, bool deleteAfter)
{
    if (!frame)
        return;
    bool stored = false;
    uint64_t valueBytes = 0;
    // Summed in 64 bits so that an oversized frame is seen by the UINT32_MAX test below instead of
    // wrapping to a small size.
    for (uint32_t i = 0; i < frame->GetValueCount(); ++i)
        valueBytes += LogValueBlock::ValueBytes(*frame->PeekValueAt(i));
    const uint32_t head = FrameHeadBytes(*frame);
    const uint64_t total = head + valueBytes;
    if (m_File && total <= UINT32_MAX && EnsureWorkBuffer(uint32_t(total))) {
        uint8_t* bytes = m_WorkBuffer.GetData();
        uint8_t* p = bytes + head;
        for (uint32_t i = 0; i < frame->GetValueCount(); ++i)
            p = LogValueBlock::PutValue(p, *frame->PeekValueAt(i));
        PutFrameHead(bytes, *frame, uint32_t(total), frame->GetValueCount());
        if (AppendBytes(bytes, uint32_t(total))) {
            uint32_t count = 0;
            // Only after the write succeeded, so a lost frame adds no parameters. The count is not
            // needed here.
            NoteParameters(bytes + head, uint32_t(valueBytes), &count);
            // m_End is still the start of this frame; it moves past the frame only afterwards.
            // RecordWritten comes last and finds index and end up to date.
            AddIndexEntry(m_End, frame->GetTimeStamp(), frame->GetFlags(), frame->GetText());
            m_End += total;
            stored = true;
            RecordWritten();
        }
    }
    if (!stored)
        ++m_LostFrameCount;
    // Applies to a lost frame too, so the caller gives the frame up in either case.
    if (deleteAfter)
        delete frame;
}

bool LogFileBackingStoreFile::PlaceValueBlock(const uint8_t*, uint32_t size, BlockPlace& place) const
{
    place.start = 0;
    place.size = size;
    place.valueCount = UINT32_MAX;
    return true;
}

LogDataFrame* LogFileBackingStoreFile::LoadFrame(uint32_t index)
{
    const IndexEntry* entry = EntryAt(index);
    if (!entry || !m_File)
        return nullptr;
    const uint64_t end = FrameEnd(index);
    // Offsets out of order or a range beyond 32 bits cannot be a frame; without this test the cast
    // below would cut the size short.
    if (end < entry->offset || end - entry->offset > UINT32_MAX)
        return nullptr;
    const uint32_t size = uint32_t(end - entry->offset);
    if (!EnsureWorkBuffer(size) || m_File->Seek(int64_t(entry->offset), PFILE_SEEK_SET) != PFILE_OK ||
        !LogValueBlock::ReadFull(m_File, m_WorkBuffer.GetData(), size))
        return nullptr;
    BlockPlace place;
    if (!PlaceValueBlock(m_WorkBuffer.GetData(), size, place))
        return nullptr;
    LogDataFrame* frame = new LogDataFrame;
    if (!LogValueBlock::Decode(m_WorkBuffer.GetData() + place.start, place.size, place.valueCount, *frame)) {
        delete frame;
        return nullptr;
    }
    // Stamp, flags and text come from memory, not from the bytes read, which is how later flag and
    // text changes reach a newly loaded frame.
    frame->SetTimeStamp(entry->timeStamp);
    if (const FrameExtra* extra = ExtraOf(index)) {
        frame->SetFlags(extra->flags);
        frame->SetText(extra->text);
    }
    return frame;
}

LogDataFrame* LogFileBackingStoreFile::GetFrame(uint32_t index)
{
    if (index >= m_Count)
        return nullptr;
    // A failed load leaves a null frame under its index, so the pointer is tested too and the next
    // call tries the file again.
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
    // Goes through GetFrame, so asking for another index ends the life of a frame handed out
    // before.
    const LogDataFrame* frame = GetFrame(index);
    return frame ? frame->GetValueCount() : 0;
}

void LogFileBackingStoreFile::SetFrameFlags(uint32_t index, uint32_t flags)
{
    if (index < m_Count)
        SetExtra(index, flags, GetFrameText(index));
}

void LogFileBackingStoreFile::AddFrameFlags(uint32_t index, uint32_t bits)
{
    SetFrameFlags(index, GetFrameFlags(index) | bits);
}

void LogFileBackingStoreFile::RemoveFrameFlags(uint32_t index, uint32_t bits)
{
    SetFrameFlags(index, GetFrameFlags(index) & ~bits);
}

uint32_t LogFileBackingStoreFile::GetFrameFlags(uint32_t index)
{
    const FrameExtra* extra = ExtraOf(index);
    return extra ? extra->flags : 0;
}

void LogFileBackingStoreFile::SetFrameText(uint32_t index, const PString& text)
{
    if (index < m_Count)
        SetExtra(index, GetFrameFlags(index), text);
}

PString LogFileBackingStoreFile::GetFrameText(uint32_t index)
{
    const FrameExtra* extra = ExtraOf(index);
    return extra ? extra->text : PString();
}

// ---- the parameters of the stored frames ----

bool LogFileBackingStoreFile::GetParameterAt(uint32_t position, PString& uniqueId, PString& dataId) const
{
    if (position >= m_Parameters.size())
        return false;
    uniqueId = m_Parameters[position].uniqueId;
    dataId = m_Parameters[position].dataId;
    return true;
}

void LogFileBackingStoreFile::FindOrAddParameter(const PString& uniqueId, const PString& dataId)
{
    PString key = uniqueId;
    key.MakeLower();
    // The table serves as a set: only the presence of the key counts, and the ids with their
    // original case and order are in m_Parameters.
    if (m_ParameterByKey.Lookup(key, nullptr))
        return;
    m_Parameters.push_back(Parameter{uniqueId, dataId});
    m_ParameterByKey.Insert(key, nullptr);
}

// Compares each id with the one last seen at its position before making any string. After a frame
// with A, B, C, the same list again needs no lookup; a frame with A, C looks up C at position 1,
// finds it known and remembers it there. On a block that does not decode, valueCount is not set,
// but parameters met before the bad value stay.
bool LogFileBackingStoreFile::NoteParameters(const uint8_t* block, uint32_t size, uint32_t* valueCount)
{
    LogValueBlock::Reader in(block, size);
    uint32_t position = 0;
    while (!in.AtEnd()) {
        LogValueBlock::RawText uniqueId, dataId;
        if (!in.SkipValue(&uniqueId, &dataId))
            return false;
        if (position < m_LastIds.size() && uniqueId.Equals(m_LastIds[position])) {
            ++position;
            continue;
        }
        const PString id = uniqueId.ToString();
        FindOrAddParameter(id, dataId.ToString());
        // The position is at most one past the end, because each earlier value has already filled
        // its slot.
        if (position >= m_LastIds.size())
            m_LastIds.resize(position + 1);
        m_LastIds[position] = id;
        ++position;
    }
    *valueCount = position;
    return true;
}
