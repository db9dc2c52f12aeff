#pragma once
// A small record of how the program is used (counters, flags, texts, numbers,
// lists of texts) with its XML form "panalytics_data", and its upload: at most
// once a day, by an HTTP POST of the XML as the form field "panalytics_data",
// stepped by the owner without ever blocking. Every public operation holds the
// record's recursive mutex, so counters may change on any thread while one
// thread uploads.
//
// Nothing is uploaded until the owner names an endpoint with SetUploadUrl.

#include <cstdint>
#include <functional>

#include "comm/phttpclient.h"
#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"

class PFileTemporary;
class PHttpFile;

// Kinds of PAnalyticsEntry.
enum : int {
    PANALYTICS_COUNTER = 1,
    PANALYTICS_INCREMENTAL = 2,  // a flag that exists or not
    PANALYTICS_GENERIC_STRING = 3,
    PANALYTICS_GENERIC_NUMBER = 4,
    PANALYTICS_STRING_ARRAY = 5,
};

struct PAnalyticsEntry {
    PString m_Name;
    int m_Kind = PANALYTICS_COUNTER;
    uint32_t m_Number = 0;  // counters and numbers
    PString m_Text;         // strings
    PArrayString m_Items;   // string arrays
};

struct PAnalyticsTimer {
    PString m_Name;
    uint64_t m_LastTick = 0;  // whole seconds since 1970; 0 before the first tick
};

class PAnalytics {
public:
    enum : uint64_t {
        kDefaultMinUploadIntervalMs = 86400000,  // 24 hours
        kDefaultRetryIntervalMs = 600000,        // 10 minutes
    };
    // A pause between two ticks longer than this is not usage.
    enum : uint64_t { kMaxTickGapSeconds = 30 };
    enum : uint32_t { kUploadReadSize = 4096 };

    // Milliseconds since 1970, UTC.
    typedef std::function<uint64_t()> Clock;

    PAnalytics();
    virtual ~PAnalytics();
    PAnalytics(const PAnalytics&) = delete;
    PAnalytics& operator=(const PAnalytics&) = delete;

    // The clock of every time stamp and interval; an empty one restores the
    // system clock.
    void SetClock(Clock clock);

    // Deletes every entry and timer, forgets the endpoint, the ids and the
    // times, drops a running upload and restores the default intervals.
    void Reset();
    void MarkModified();
    // The entry of that name whatever its kind; when absent and create is
    // set, a new empty one of the kind (the record is then modified).
    PAnalyticsEntry* FindOrCreateEntry(const PString& name, bool create, int kind);
    void SetCounterAtLeast(const PString& name, uint32_t value);
    // Adds modulo 2^32; marks the record modified also for 0.
    void IncrementCounter(const PString& name, uint32_t amount);
    bool HasIncremental(const PString& name);
    void AddIncremental(const PString& name);
    void SetGenericString(const PString& name, const PString& text);
    void SetGenericNumber(const PString& name, uint32_t value);
    // Appends unless the list holds the item in any letter case.
    void AddStringArrayItem(const PString& name, const PString& item);
    // Without marking the record modified.
    void RemoveEntriesOfKind(int kind);
    // Upper case, without "{" and "}".
    void SetInstallationId(const PString& id);
    void SetProductName(const PString& name);
    void SetUploadUrl(const PString& url);
    // The next ProcessUpload may upload at once.
    void ClearLastUpload();

    // The timer's ticks add the seconds between them to the counter of the
    // same name, which StartUsageTimer creates.
    void StartUsageTimer(const PString& name);
    void TickUsageTimer(const PString& name);
    // The time until the next tick is not use: that tick counts nothing.
    void PauseUsageTimer(const PString& name);

    void SaveToXmlString(PString& out);
    // Replaces the record; unreadable text, another root or another revision
    // than "1" leave it empty.
    void LoadFromXmlString(const PString& text);

    // One step of the upload: continues a running one, else starts one when
    // it is due. Never waits.
    void ProcessUpload();

    // State, for the owner and for tests.
    bool IsModified();
    bool IsUploading();
    uint64_t GetLastUpdated();
    uint64_t GetLastUpload();
    uint64_t GetLastAttempt();
    PString GetInstallationId();
    PString GetProductName();
    PString GetUploadUrl();
    uint32_t GetEntryCount();
    // A copy of the entry; false when there is none.
    bool GetEntry(const PString& name, PAnalyticsEntry& out);

private:
    // A copy of a field taken under the lock.
    template <class T>
    T ReadLocked(const T& field)
    {
        PMutexLocker lock(m_Lock);
        return field;
    }
    uint64_t Now();
    void DeleteEntries();
    void DeleteTimers();
    void DropUpload();
    bool IsUploadDue(uint64_t now);
    void StartUploadIfDue();
    void ContinueUpload();
    void FinishUpload();

    PMutexHolder m_Lock;
    Clock m_Clock;
    PHashTable m_Entries;  // name -> PAnalyticsEntry*, owned
    PHashTable m_Timers;   // name -> PAnalyticsTimer*, owned
    PString m_UploadUrl;
    uint64_t m_MinUploadInterval;
    uint64_t m_RetryInterval;
    PHttpClient m_Client;
    PHttpFile* m_Response;
    PFileTemporary* m_ResponseCopy;
    bool m_Uploading;
    uint64_t m_LastAttempt;
    bool m_Modified;
    uint64_t m_LastUpdated;
    uint64_t m_LastUpload;
    PString m_InstallationId;
    PString m_ProductName;
};
