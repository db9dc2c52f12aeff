#pragma once
// What a data log knows about each of its parameters: name, unit texts and
// decimals per unit system. The data-logging grid labels values with it when
// the live parameter definitions are not at hand (a loaded log), and version-4
// files refer to parameters by their position in it, so positions never
// change while entries exist.
//
// The table has a lock of its own; inside a log it is always taken after the
// log's lock.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"

class LogDataFrame;

struct LogFilePidInfoEntry {
    PString unique_id;
    PString data_id;
    PString name;
    PString english_units;
    PString metric_units;
    uint32_t english_precision = 6;
    uint32_t metric_precision = 6;
};

// Decimals used when a log gives none (and the most a stored table may ask for).
constexpr uint32_t LOGFILE_DEFAULT_PRECISION = 6;

class LogFilePidInfo {
public:
    LogFilePidInfo();
    virtual ~LogFilePidInfo();
    LogFilePidInfo(const LogFilePidInfo&) = delete;
    LogFilePidInfo& operator=(const LogFilePidInfo&) = delete;

    void Clear();
    bool Has(const PString& uniqueId);
    uint32_t GetCount();
    bool Get(const PString& uniqueId, LogFilePidInfoEntry& out);
    // Position of the entry, -1 when absent. Ids compare exactly.
    int IndexOf(const PString& uniqueId);
    bool GetAt(uint32_t position, LogFilePidInfoEntry& out);
    // The table's own entry, valid until the table is cleared; null past the end.
    LogFilePidInfoEntry* EntryAt(uint32_t position);
    // Replaces a present entry in place (its position stays) or appends one.
    void Set(const PString& uniqueId, const LogFilePidInfoEntry& entry);
    // Default entries (no name or units, 6 decimals) for the frame's
    // parameters that have none; existing entries are left alone.
    void AddFromFrame(const LogDataFrame& frame);

    // The table as the "log_file_pid_info" document.
    PString ToXml();
    // Replaces the table with the one in the text. Lenient: any root name,
    // every child element is an entry, missing texts are empty, a missing or
    // too large precision is 6; a text that does not parse leaves the table
    // empty.
    void FromXml(const PString& text);

private:
    void SetLocked(const PString& uniqueId, const LogFilePidInfoEntry& entry);

    PMutexHolder m_Mutex;
    PArrayPointer m_Entries;  // owned LogFilePidInfoEntry*, in position order
    PHashTable m_Index;       // unique_id -> position (stored in the pointer)
};
