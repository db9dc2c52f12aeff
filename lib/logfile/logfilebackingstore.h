#pragma once
// Where a data log keeps its frames. A recording of any length must not fill
// memory, so the file store writes each frame's values to a nameless
// temporary file and keeps only a small index entry per frame in memory;
// frames are decoded again when playback, a lookup or a save needs them.
//
// No lock of its own: a store is reached only under its log's lock.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pmemorybuffer.h"
#include "foundation/pstring.h"

class LogDataFrame;
class PFileTemporary;

class LogFileBackingStore {
public:
    virtual ~LogFileBackingStore();
    virtual void Clear() = 0;
    virtual uint32_t GetCount() = 0;
    // A new frame owned by the caller, or null (past the end, unreadable).
    virtual LogDataFrame* LoadFrame(uint32_t index) = 0;
    // The store's cached frame for the index, valid until the next GetFrame,
    // Clear or destruction; null past the end or when it cannot be read.
    virtual LogDataFrame* GetFrame(uint32_t index) = 0;
    virtual uint64_t GetFrameTimeStamp(uint32_t index) = 0;
    virtual uint32_t GetFrameValueCount(uint32_t index) = 0;
    // Stores the frame; with deleteAfter the store deletes it afterwards.
    virtual void AppendFrame(LogDataFrame* frame, bool deleteAfter) = 0;
    // These change the index entry only: a frame already handed out keeps
    // what it had, the next load of the index carries the change.
    virtual void SetFrameFlags(uint32_t index, uint32_t flags) = 0;
    virtual void AddFrameFlags(uint32_t index, uint32_t bits) = 0;
    virtual void RemoveFrameFlags(uint32_t index, uint32_t bits) = 0;
    virtual uint32_t GetFrameFlags(uint32_t index) = 0;
    virtual void SetFrameText(uint32_t index, const PString& text) = 0;
    virtual PString GetFrameText(uint32_t index) = 0;
};

// Value block layout in the temporary file, per value and without padding
// (little-endian, texts as UTF-16 units and a 0 unit): UniqueId, DataId,
// PidValueType (u32), EnglishValue (f64), MetricValue (f64),
// EnglishValueString, MetricValueString, TimeStamp (u32). A value takes 32
// bytes plus two per text character.
class LogFileBackingStoreFile : public LogFileBackingStore {
public:
    enum : uint32_t { kIndexGrowBy = 1000, kFixedValueBytes = 32 };

    LogFileBackingStoreFile();
    ~LogFileBackingStoreFile() override;
    LogFileBackingStoreFile(const LogFileBackingStoreFile&) = delete;
    LogFileBackingStoreFile& operator=(const LogFileBackingStoreFile&) = delete;

    void Clear() override;
    uint32_t GetCount() override;
    LogDataFrame* LoadFrame(uint32_t index) override;
    LogDataFrame* GetFrame(uint32_t index) override;
    uint64_t GetFrameTimeStamp(uint32_t index) override;
    uint32_t GetFrameValueCount(uint32_t index) override;
    // A frame that cannot be written in full is left out and counted.
    void AppendFrame(LogDataFrame* frame, bool deleteAfter) override;
    void SetFrameFlags(uint32_t index, uint32_t flags) override;
    void AddFrameFlags(uint32_t index, uint32_t bits) override;
    void RemoveFrameFlags(uint32_t index, uint32_t bits) override;
    uint32_t GetFrameFlags(uint32_t index) override;
    void SetFrameText(uint32_t index, const PString& text) override;
    PString GetFrameText(uint32_t index) override;

    // Frames left out since the last Clear because the temporary file could
    // not take them (full disk, file size limit, no temporary file at all).
    uint32_t GetLostFrameCount() const { return m_LostFrameCount; }

protected:
    struct IndexEntry {
        uint64_t offset;  // where the value block starts in the file
        uint32_t size;    // block bytes
        uint64_t timeStamp;
        uint32_t valueCount;
        uint32_t flags;
        PString text;
    };

    IndexEntry* EntryAt(uint32_t index) const
    {
        return index < m_Index.GetCount() ? static_cast<IndexEntry*>(m_Index.GetPtr(index)) : nullptr;
    }
    // Work buffer of at least n bytes (it only grows); false when out of memory.
    bool EnsureWorkBuffer(uint32_t n);
    void DeleteIndex();
    void DropCachedFrame();

    PFileTemporary* m_File = nullptr;  // null when it could not be created
    PMemoryBuffer m_WorkBuffer;
    PArrayPointer m_Index;  // owned IndexEntry*
    LogDataFrame* m_CachedFrame = nullptr;
    int64_t m_CachedIndex = -1;
    uint32_t m_LostFrameCount = 0;
};
