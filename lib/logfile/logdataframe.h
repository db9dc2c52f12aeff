#pragma once
// One frame of a data log: what every parameter read during one scan pass
// was, with the pass's time stamp. Frames own their value records.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "logfile/pidvaluerecord.h"

// Frame flag bits; no other bit has a meaning.
enum : uint32_t {
    LOGFRAME_FLAG_PAUSE = 1,  // a pause marker: playback does not show it
    LOGFRAME_FLAG_TEXT = 2,   // the frame carries a text
};

class LogDataFrame {
public:
    LogDataFrame();
    // Deep copy: flags, text, stamp and every value in order.
    LogDataFrame(const LogDataFrame& other);
    LogDataFrame& operator=(const LogDataFrame&) = delete;
    virtual ~LogDataFrame();

    LogDataFrame* Clone() const;
    // Flags 0, no text, stamp 0, no values.
    void Reset();

    void SetFlags(uint32_t flags) { m_Flags = flags; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetPauseFrame() { m_Flags |= LOGFRAME_FLAG_PAUSE; }
    bool IsPauseFrame() const { return (m_Flags & LOGFRAME_FLAG_PAUSE) != 0; }
    void SetText(const PString& text) { m_Text = text; }
    const PString& GetText() const { return m_Text; }
    void SetTimeStamp(uint64_t stamp) { m_TimeStamp = stamp; }
    uint64_t GetTimeStamp() const { return m_TimeStamp; }

    // Adopt: the frame takes the record itself (and deletes it later);
    // otherwise it keeps a copy.
    void AddValue(PidValueRecord* record, bool adopt);
    // Readers set this to the count they are about to add, so the list
    // grows once.
    void SetValueGrowBy(uint32_t n) { m_Values.SetGrowBy(n); }
    uint32_t GetValueCount() const { return m_Values.GetCount(); }
    // The frame's own record (valid until the frame changes), or null past the end.
    PidValueRecord* PeekValueAt(uint32_t position) const;
    // Position of the first value whose UniqueId matches without regard to
    // case; -1 when there is none.
    int FindValueIndex(const PString& uniqueId) const;
    // Deletes the first value whose UniqueId matches without regard to
    // case; false when there is none.
    bool RemoveValue(const PString& uniqueId);

    // Copies of the first matching value; false when there is none. Ids
    // compare without regard to case.
    bool GetValue(const PString& uniqueId, PidValueRecord& out) const;
    bool GetValueByDataId(const PString& dataId, PidValueRecord& out) const;
    bool GetValueAt(uint32_t position, PidValueRecord& out) const;

private:
    void DeleteValues();

    uint32_t m_Flags = 0;
    PString m_Text;
    uint64_t m_TimeStamp = 0;
    PArrayPointer m_Values;  // owned PidValueRecord*
};
