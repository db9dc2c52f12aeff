#pragma once
// The data log: records live parameter values frame by frame, plays a
// recording back in real time and carries what a log file holds besides the
// frames (VIN, comment, extra name/value pairs, per-parameter units). It is
// also the live-value store: its current frame holds the latest value of
// every parameter seen since the last Clear, with a running minimum, maximum
// and average per numeric parameter for the dashboards and the grid.
//
// Threads: the worker records, plays back and loads while the UI thread
// reads. Every public operation holds the log's recursive lock for its whole
// duration and answers copies, so no caller keeps a reference into the log.
// The PID info's own lock is always taken after this one.
//
// The file formats derive from this class (LogFileVersion1 to 4, a chain);
// the base itself reads and writes nothing.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"
#include "logfile/logdataframe.h"
#include "logfile/logfilebackingstore.h"
#include "logfile/logfilepidinfo.h"
#include "logfile/logfilerecordingstore.h"
#include "logfile/pidvaluerecord.h"

class PFile;

// Results of Load, Save and LoadFromPath.
enum LogFileResult : uint32_t {
    LOGFILE_OK = 0,
    LOGFILE_ERR_NOT_SUPPORTED = 1,  // also: the XML document could not be written
    LOGFILE_STOPPED = 2,            // the progress callback asked to stop
    LOGFILE_ERR_NOT_XML_LOG = 3,    // parse failure, wrong root, a required element missing
    LOGFILE_ERR_PASSWORD = 4,
    LOGFILE_ERR_VERSION = 5,        // binary major version newer than 4 or below 2
    LOGFILE_ERR_READ = 6,           // read error or short read
    LOGFILE_ERR_WRITE = 7,          // write error or short write
    LOGFILE_ERR_TAG = 8,            // a block without its four-letter tag
    LOGFILE_ERR_TEXT_LENGTH = 9,    // a text length of 0
    LOGFILE_ERR_TEXT_END = 10,      // a text whose last byte is not 0
    LOGFILE_ERR_CHECKSUM = 11,
    LOGFILE_ERR_OPEN = 12,          // no file, or no container over it
    LOGFILE_ERR_PID_INFO = 13,      // a value whose parameter the PID info lacks
};

// Progress in percent (0 to 100) and the caller's pointer; zero asks to stop.
typedef int (*LogFileProgressCallback)(double percent, void* userData);

// Running figures of one numeric parameter. Only the two numbers of the
// three records move; ids, type, texts and stamp stay the first value's.
struct PidStatistics {
    PidValueRecord Minimum;
    PidValueRecord Maximum;
    PidValueRecord Average;
    double Count = 0;  // values included
};

class LogFileBase {
public:
    LogFileBase();
    virtual ~LogFileBase();
    LogFileBase(const LogFileBase&) = delete;
    LogFileBase& operator=(const LogFileBase&) = delete;

    // The file is open and at its start (open for writing for Save); it is
    // never closed here. The password may be null. The base reads and writes
    // nothing: both answer 1.
    virtual uint32_t Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData);
    virtual uint32_t Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData);
    // Load from a disk file: 12 when it cannot be opened for reading.
    uint32_t LoadFromPath(const PString& path, const PChar* password, LogFileProgressCallback callback,
                          void* userData);

    // No frames, no current frame, no statistics, PID info or metadata;
    // start time and current index 0.
    void Clear();

    // Recording and live values.
    // Makes the current frame (created when there is none) the start of a
    // new frame: flags 0, the stamp given; its values stay.
    void BeginFrame(uint64_t timeStamp);
    // Stores the value in the current frame (replacing the record of the
    // same id, ignoring case) and takes it into the statistics.
    void SetCurrentFrameValue(const PidValueRecord& value);
    // Stores a copy of the current frame; the current frame stays as it is.
    void AppendCurrentFrame();
    bool GetCurrentFrameValue(const PString& uniqueId, PidValueRecord& out);
    bool GetCurrentFrameValueByDataId(const PString& dataId, PidValueRecord& out);
    bool GetPidMinimum(const PString& uniqueId, PidValueRecord& out);
    bool GetPidMaximum(const PString& uniqueId, PidValueRecord& out);
    bool GetPidAverage(const PString& uniqueId, PidValueRecord& out);
    // The parameters (ids as their values were stored) leave the current
    // frame and the statistics, as if no value of theirs had been stored
    // since the last Clear: values made up for show must not pass for the
    // car's. The stored frames keep theirs.
    void ForgetValues(const PArrayString& uniqueIds);
    // The values stop being current: they leave the current frame, as
    // values no longer received must not show as if they were. Their
    // minimum, maximum and average stay (they are what was received), and
    // go too when asked; the stored frames keep theirs. Without a list,
    // every value of the current frame.
    void WithdrawCurrentValues(const PArrayString& uniqueIds);
    void WithdrawCurrentValues(bool statisticsToo);
    // Frames the frame store could not keep since the last Clear: a
    // recording with holes must not pass for a whole one.
    uint32_t GetLostFrameCount();
    // Why the frame store's file refused the last of them (an errno value,
    // 0 when the system did not say), and the folder that file is in.
    int GetFrameStoreError();
    PString GetFrameStoreFolder();
    // Every parameter of the stored frames once, in the order they first
    // came (ids that differ only in letter case are one parameter).
    uint32_t GetParameterCount();
    bool GetParameterAt(uint32_t position, PString& uniqueId, PString& dataId);

    // Recordings that outlive the program (see LogFileRecordingStore). A
    // Clear or a Load lets go of the recording file without emptying it.
    // Clear, then the frames of the recording go to a new recording file at
    // the path, started at startTime (also the log's start time); its
    // descriptions set from now on go there too. 0, or the file's code: the
    // frames then go to a temporary file as before.
    uint32_t BeginRecordingFile(const PString& path, uint64_t startTime, int32_t vehicleKey, const PString& name,
                                LogFileRecordingClock clock);
    // Clear, then the log holds what a recording file left behind holds:
    // the frames up to the first that is not whole, the start time and the
    // descriptions. A LogFileRecordingResult; the scan tells the rest.
    uint32_t OpenRecordingFile(const PString& path, LogFileRecordingScan& scan);
    // The path of the frames' recording file; empty when they are not in
    // one, or once it is removed.
    PString GetRecordingFilePath();
    void SetRecordingVehicleKey(int32_t key);
    // Puts the recording on the disk when a second has passed since it was
    // last done (force: now).
    void SyncRecordingFile(bool force);
    // The recording has ended: everything on the disk, the file let go.
    void EndRecordingFile();
    // The recording is stored: its file is removed, the frames stay
    // readable until the next Clear.
    bool RemoveRecordingFile();

    // Playback.
    uint32_t GetFrameCount();
    uint32_t GetCurrentFrameIndex();
    // Selects frame index (clamped to the last one) as the current frame; a
    // pause frame moves the index but keeps the values shown.
    void SeekFrame(uint32_t index);
    // Selects the last frame whose offset from the start time is at or
    // before elapsedMs, once playback has reached the next frame's offset.
    void AdvanceToTime(uint64_t elapsedMs);
    uint64_t GetStartTime();
    void SetStartTime(uint64_t startTime);
    // 0 past the end; the offset is stamp minus start time, wrapping.
    uint64_t GetFrameTimeStamp(uint32_t index);
    uint64_t GetFrameTimeOffset(uint32_t index);
    uint32_t GetFrameValueCount(uint32_t index);
    bool GetFrameValue(uint32_t index, const PString& uniqueId, PidValueRecord& out);
    bool GetFrameValueAt(uint32_t index, uint32_t position, PidValueRecord& out);

    // PID info and metadata.
    bool HasPidInfo(const PString& uniqueId);
    bool GetPidInfo(const PString& uniqueId, LogFilePidInfoEntry& out);
    void SetPidInfo(const PString& uniqueId, const LogFilePidInfoEntry& entry);
    // The table itself; it locks on its own.
    LogFilePidInfo& GetPidInfoTable() { return m_PidInfo; }
    PString GetVin();
    void SetVin(const PString& vin);
    PString GetComment();
    void SetComment(const PString& comment);
    uint32_t GetExtraInfoCount();
    bool GetExtraInfo(uint32_t position, PString& name, PString& value);
    void AddExtraInfo(const PString& name, const PString& value);

protected:
    // The statistics step of one value (the caller holds the lock).
    void UpdateStatistics(const PidValueRecord& value);
    void DeleteStatistics();
    bool CopyStatistic(const PString& uniqueId, int which, PidValueRecord& out);
    // Hands a frame read from a file to the store; false when the store
    // could not keep it.
    bool StoreLoadedFrame(LogDataFrame* frame);
    // The frame store as a recording file, or null.
    LogFileRecordingStore* RecordingStore();

    PMutexHolder m_Mutex;
    LogFileBackingStoreFile* m_FrameStore;
    uint32_t m_CurrentFrameIndex = 0;
    uint64_t m_StartTime = 0;
    LogDataFrame* m_CurrentFrame = nullptr;
    PHashTable m_Statistics;  // exact UniqueId -> owned PidStatistics*
    LogFilePidInfo m_PidInfo;
    PString m_Vin;
    PString m_Comment;
    PArrayString m_ExtraInfoNames;
    PArrayString m_ExtraInfoValues;
};
