#pragma once
// Where a data log keeps its frames. A recording of any length must not fill
// memory, so the file store writes each frame to a file and keeps only a
// small index entry per frame in memory; frames are decoded again when
// playback, a lookup or a save needs them. The plain file store works on a
// nameless temporary file (loads and playback); a recording works on a
// recording file that outlives the program (LogFileRecordingStore).
//
// No lock of its own: a store is reached only under its log's lock.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/phashtable.h"
#include "foundation/pmemorybuffer.h"
#include "foundation/pstring.h"

class LogDataFrame;
class PFile;
struct LogFilePidInfoEntry;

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

// Value block layout, per value and without padding (little-endian, texts as
// UTF-16 units and a 0 unit): UniqueId, DataId, PidValueType (u32),
// EnglishValue (f64), MetricValue (f64), EnglishValueString,
// MetricValueString, TimeStamp (u32). A value takes 32 bytes plus two per
// text character. In the temporary file a frame is its value block alone;
// its stamp, flags and text live in memory.
//
// The index costs 16 bytes a frame (file offset and stamp), kept in blocks
// of 1000 entries: a frame's bytes end where the next frame's begin, and
// the rare flags and texts sit in a table of their own.
class LogFileBackingStoreFile : public LogFileBackingStore {
public:
    enum : uint32_t { kIndexGrowBy = 1000, kFixedValueBytes = 32 };

    // Over a new temporary file.
    LogFileBackingStoreFile();
    ~LogFileBackingStoreFile() override;
    LogFileBackingStoreFile(const LogFileBackingStoreFile&) = delete;
    LogFileBackingStoreFile& operator=(const LogFileBackingStoreFile&) = delete;

    void Clear() override;
    uint32_t GetCount() override;
    LogDataFrame* LoadFrame(uint32_t index) override;
    LogDataFrame* GetFrame(uint32_t index) override;
    uint64_t GetFrameTimeStamp(uint32_t index) override;
    // The count is not kept in memory: the frame is read (and cached).
    uint32_t GetFrameValueCount(uint32_t index) override;
    // A frame that cannot be written in full is left out and counted; the
    // bytes of it that did reach the file are cut off again.
    void AppendFrame(LogDataFrame* frame, bool deleteAfter) override;
    void SetFrameFlags(uint32_t index, uint32_t flags) override;
    void AddFrameFlags(uint32_t index, uint32_t bits) override;
    void RemoveFrameFlags(uint32_t index, uint32_t bits) override;
    uint32_t GetFrameFlags(uint32_t index) override;
    void SetFrameText(uint32_t index, const PString& text) override;
    PString GetFrameText(uint32_t index) override;

    // Frames left out since the last Clear because the file could not take
    // them (full disk, file size limit, no file at all).
    uint32_t GetLostFrameCount() const { return m_LostFrameCount; }
    // Why the last of them was left out, as the system said it (an errno
    // value; 0 when it did not say), and the folder its file is in.
    int GetWriteError() const { return m_WriteError; }
    virtual PString GetFolder() const;

    // Every parameter of the stored frames once, in the order they first
    // came; ids that differ only in letter case are one parameter, as
    // lookups in a frame take them. The first value seen gives the ids.
    uint32_t GetParameterCount() const { return uint32_t(m_Parameters.size()); }
    bool GetParameterAt(uint32_t position, PString& uniqueId, PString& dataId) const;

    // A store whose file outlives the program: the log neither empties it
    // nor reuses it for another recording or a load.
    virtual bool IsRecordingFile() const { return false; }
    // The log's PID info gained or changed the entry.
    virtual void NotePidInfo(const LogFilePidInfoEntry&) {}

protected:
    struct IndexEntry {
        uint64_t offset;  // where the frame's bytes start in the file
        uint64_t timeStamp;
    };
    // Flags and text of the few frames that have them.
    struct FrameExtra {
        uint32_t flags = 0;
        PString text;
    };
    // Where a frame's value block lies within its bytes.
    struct BlockPlace {
        uint32_t start = 0;
        uint32_t size = 0;
        uint32_t valueCount = UINT32_MAX;  // UINT32_MAX: as many as the block holds
    };

    // Over a file the subclass opened (null: none could be made), owned
    // from here on; frames start at dataStart.
    LogFileBackingStoreFile(PFile* file, uint64_t dataStart);

    // The bytes in front of a frame's value block (none in the temporary
    // file), written once the block is in place behind them.
    virtual uint32_t FrameHeadBytes(const LogDataFrame&) const { return 0; }
    virtual void PutFrameHead(uint8_t*, const LogDataFrame&, uint32_t /*totalBytes*/, uint32_t /*valueCount*/) {}
    // Where the value block lies in a frame's bytes as read back; false
    // when the bytes are not a sound frame.
    virtual bool PlaceValueBlock(const uint8_t*, uint32_t size, BlockPlace& place) const;
    // After a frame (or another record) reached the file.
    virtual void RecordWritten() {}

    // Writes the bytes at the end of the stored data; on failure the file
    // is cut back to where it ended.
    bool AppendBytes(const uint8_t* bytes, uint32_t size);
    void AddIndexEntry(uint64_t offset, uint64_t timeStamp, uint32_t flags, const PString& text);
    // Counts the values of a value block and takes in its parameters;
    // false when the block does not decode.
    bool NoteParameters(const uint8_t* block, uint32_t size, uint32_t* valueCount);
    IndexEntry* EntryAt(uint32_t index) const
    {
        return index < m_Count ? &m_Blocks[index / kIndexGrowBy][index % kIndexGrowBy] : nullptr;
    }
    // Where the frame's bytes end: the next frame's start, or the data's end.
    uint64_t FrameEnd(uint32_t index) const;
    // Work buffer of at least n bytes (it only grows); false when out of memory.
    bool EnsureWorkBuffer(uint32_t n);
    void ClearIndex();
    void DropCachedFrame();
    const FrameExtra* ExtraOf(uint32_t index) const;
    void SetExtra(uint32_t index, uint32_t flags, const PString& text);

    PFile* m_File = nullptr;  // null when it could not be made
    uint64_t m_DataStart = 0;
    uint64_t m_End = 0;  // end of the stored data in the file
    PMemoryBuffer m_WorkBuffer;
    std::vector<std::unique_ptr<IndexEntry[]>> m_Blocks;
    uint32_t m_Count = 0;
    std::map<uint32_t, FrameExtra> m_Extras;
    LogDataFrame* m_CachedFrame = nullptr;
    int64_t m_CachedIndex = -1;
    uint32_t m_LostFrameCount = 0;
    int m_WriteError = 0;
    // Why the temporary file could not be made (0: it was, or the subclass
    // brought its own), and the folder it was made in.
    int m_CreateError = 0;
    PString m_TemporaryFolder;

private:
    struct Parameter {
        PString uniqueId;
        PString dataId;
    };
    void FindOrAddParameter(const PString& uniqueId, const PString& dataId);

    std::vector<Parameter> m_Parameters;
    PHashTable m_ParameterByKey;  // the ids in lower case
    // The id last seen at each value position: frames of one recording list
    // their parameters in the same order, so most values need no lookup.
    std::vector<PString> m_LastIds;
};
