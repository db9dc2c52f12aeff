/*
 * Keeps a log of parameter frames and the latest live values, and guards both with one recursive
 * lock. New values go into m_CurrentFrame and the statistics; AppendCurrentFrame then hands that
 * frame to m_FrameStore. Playback runs the other way: AdvanceToTime picks an index, and SeekFrame
 * clones the stored frame back into m_CurrentFrame and feeds its values to the same statistics.
 * m_FrameStore is never null after construction and is either an ordinary backing store or a
 * LogFileRecordingStore, which the recording calls tell apart through RecordingStore. Public
 * methods call each other with the lock held, so the lock has to stay recursive.
 */
#include "logfile/logfilebase.h"

#include <cmath>
#include <memory>

#include "foundation/pfile.h"

namespace {

// Selects which record of a PidStatistics CopyStatistic answers.
enum { kMinimum, kMaximum, kAverage };

}  // namespace

// The store has to exist before the body runs, because Clear asks it whether it is a recording
// file. BeginFrame then creates the first current frame, stamped 0.
LogFileBase::LogFileBase() : m_FrameStore(new LogFileBackingStoreFile)
{
    Clear();
    BeginFrame(0);
}

LogFileBase::~LogFileBase()
{
    // Clear may swap a recording store for a new ordinary one, so the delete below frees whichever
    // store Clear left behind.
    Clear();
    delete m_FrameStore;
}

uint32_t LogFileBase::Load(PFile*, const PChar*, LogFileProgressCallback, void*)
{
    PMutexLocker lock(m_Mutex);
    return LOGFILE_ERR_NOT_SUPPORTED;
}

uint32_t LogFileBase::Save(PFile*, const PChar*, LogFileProgressCallback, void*)
{
    PMutexLocker lock(m_Mutex);
    return LOGFILE_ERR_NOT_SUPPORTED;
}

// Opens the file and hands it to the virtual Load, so the derived format decides how it is read.
// The lock is held from opening to closing, and Load may take it again. Load leaves the file open,
// so it is closed here whatever the result was.
uint32_t LogFileBase::LoadFromPath(const PString& path, const PChar* password, LogFileProgressCallback callback,
                                   void* userData)
{
    PMutexLocker lock(m_Mutex);
    std::unique_ptr<PFileStdio> file(PFileOpenByPath(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
    if (!file)
        return LOGFILE_ERR_OPEN;
    uint32_t result = Load(file.get(), password, callback, userData);
    file->Close();
    return result;
}

void LogFileBase::Clear()
{
    PMutexLocker lock(m_Mutex);
    if (m_FrameStore->IsRecordingFile()) {
        // A recording file is never emptied: it stays on the disk until it
        // is stored.
        delete m_FrameStore;
        m_FrameStore = new LogFileBackingStoreFile;
    } else {
        m_FrameStore->Clear();
    }
    // With the pointer null, the getters answer false until BeginFrame, SetCurrentFrameValue or a
    // successful SeekFrame creates a frame again.
    delete m_CurrentFrame;
    m_CurrentFrame = nullptr;
    m_CurrentFrameIndex = 0;
    m_StartTime = 0;
    DeleteStatistics();
    m_PidInfo.Clear();
    m_Vin.Clear();
    m_Comment.Clear();
    m_ExtraInfoNames.RemoveAll();
    m_ExtraInfoValues.RemoveAll();
}

// The table holds plain pointers, so each record is deleted here before RemoveAll drops the
// entries. RemoveAll alone would leak them.
void LogFileBase::DeleteStatistics()
{
    uint32_t bucket = 0, position = 0;
    for (void* s = m_Statistics.GetFirst(&bucket, &position); s; s = m_Statistics.GetNext(&bucket, &position))
        delete static_cast<PidStatistics*>(s);
    m_Statistics.RemoveAll();
}

// ---- recording and live values ----

void LogFileBase::BeginFrame(uint64_t timeStamp)
{
    // Values carry over from frame to frame: a parameter that sends nothing new is stored again
    // with its last value, until WithdrawCurrentValues or ForgetValues takes it out.
    PMutexLocker lock(m_Mutex);
    if (!m_CurrentFrame)
        m_CurrentFrame = new LogDataFrame;
    m_CurrentFrame->SetFlags(0);
    m_CurrentFrame->SetTimeStamp(timeStamp);
}

void LogFileBase::SetCurrentFrameValue(const PidValueRecord& value)
{
    PMutexLocker lock(m_Mutex);
    if (!m_CurrentFrame)
        m_CurrentFrame = new LogDataFrame;
    // A negative index means the frame has no record of this id yet. A known one is overwritten in
    // place, so it keeps its position in the frame.
    int i = m_CurrentFrame->FindValueIndex(value.UniqueId);
    if (i >= 0)
        *m_CurrentFrame->PeekValueAt(uint32_t(i)) = value;
    else
        m_CurrentFrame->AddValue(new PidValueRecord(value), true);
    UpdateStatistics(value);
}

// Takes one value into the running minimum, maximum and mean of its parameter.
// SetCurrentFrameValue calls it for live values and SeekFrame for played ones.
void LogFileBase::UpdateStatistics(const PidValueRecord& value)
{
    // One NaN or infinity would spoil the mean for good, as each later step builds on the previous
    // mean. Both numbers must be finite because they share one Count.
    if (value.PidValueType != 1 || !std::isfinite(value.EnglishValue) || !std::isfinite(value.MetricValue))
        return;
    void* found = nullptr;
    if (!m_Statistics.Lookup(value.UniqueId, &found)) {
        PidStatistics* s = new PidStatistics;
        // The first value is minimum, maximum and mean at once, and it supplies the ids and texts
        // that CopyStatistic later returns.
        s->Minimum = value;
        s->Maximum = value;
        s->Average = value;
        s->Count = 1;
        m_Statistics.Insert(value.UniqueId, s);
        return;
    }
    PidStatistics* s = static_cast<PidStatistics*>(found);
    double n = s->Count;
    // Pairs each number with a pointer to its field, so one loop serves the English and the metric
    // figures of all three records.
    struct {
        double x;
        double PidValueRecord::*field;
    } numbers[] = {{value.EnglishValue, &PidValueRecord::EnglishValue},
                   {value.MetricValue, &PidValueRecord::MetricValue}};
    for (const auto& number : numbers) {
        double x = number.x;
        if (x < s->Minimum.*number.field)
            s->Minimum.*number.field = x;
        if (x > s->Maximum.*number.field)
            s->Maximum.*number.field = x;
        // Example with 10, 20, 60: the mean starts at 10, becomes 10 + 10/2 = 15, then 15 + 45/3 =
        // 30.
        double& a = s->Average.*number.field;
        // The incremental form keeps the arithmetic mean without a running
        // sum that could lose the small values of a long recording.
        a += (x - a) / (n + 1);
    }
    // Raised only after the loop, so that both numbers are averaged with the same n.
    s->Count = n + 1;
}

void LogFileBase::AppendCurrentFrame()
{
    PMutexLocker lock(m_Mutex);
    if (!m_CurrentFrame)
        return;
    // The log goes on changing m_CurrentFrame and deletes it itself, so the store must not take
    // ownership of it here.
    m_FrameStore->AppendFrame(m_CurrentFrame, false);
    uint32_t count = m_FrameStore->GetCount();
    // A first frame the store could not keep leaves no frame to point at.
    m_CurrentFrameIndex = count ? count - 1 : 0;
}

bool LogFileBase::GetCurrentFrameValue(const PString& uniqueId, PidValueRecord& out)
{
    PMutexLocker lock(m_Mutex);
    return m_CurrentFrame && m_CurrentFrame->GetValue(uniqueId, out);
}

bool LogFileBase::GetCurrentFrameValueByDataId(const PString& dataId, PidValueRecord& out)
{
    PMutexLocker lock(m_Mutex);
    return m_CurrentFrame && m_CurrentFrame->GetValueByDataId(dataId, out);
}

// Looks the parameter up and copies one of its three records. The answer is false, with out
// untouched, when no value of this id has been counted since the statistics were last emptied.
bool LogFileBase::CopyStatistic(const PString& uniqueId, int which, PidValueRecord& out)
{
    PMutexLocker lock(m_Mutex);
    void* found = nullptr;
    if (!m_Statistics.Lookup(uniqueId, &found))
        return false;
    const PidStatistics* s = static_cast<PidStatistics*>(found);
    // Anything other than kMinimum and kMaximum selects the average.
    out = which == kMinimum ? s->Minimum : which == kMaximum ? s->Maximum : s->Average;
    return true;
}

bool LogFileBase::GetPidMinimum(const PString& uniqueId, PidValueRecord& out)
{
    return CopyStatistic(uniqueId, kMinimum, out);
}

bool LogFileBase::GetPidMaximum(const PString& uniqueId, PidValueRecord& out)
{
    return CopyStatistic(uniqueId, kMaximum, out);
}

bool LogFileBase::GetPidAverage(const PString& uniqueId, PidValueRecord& out)
{
    return CopyStatistic(uniqueId, kAverage, out);
}

// Unlike WithdrawCurrentValues with a list, this also drops the statistics. Ids that are not
// present are passed over.
void LogFileBase::ForgetValues(const PArrayString& uniqueIds)
{
    PMutexLocker lock(m_Mutex);
    for (uint32_t i = 0; i < uniqueIds.GetCount(); ++i) {
        const PString& id = uniqueIds.GetAt(i);
        if (m_CurrentFrame)
            m_CurrentFrame->RemoveValue(id);
        void* found = nullptr;
        if (m_Statistics.Lookup(id, &found)) {
            // The table does not own the record, so it is freed before its entry goes. The lock
            // keeps others from looking up the dangling pointer in between.
            delete static_cast<PidStatistics*>(found);
            m_Statistics.Remove(id);
        }
    }
}

void LogFileBase::WithdrawCurrentValues(const PArrayString& uniqueIds)
{
    PMutexLocker lock(m_Mutex);
    if (!m_CurrentFrame)
        return;
    for (uint32_t i = 0; i < uniqueIds.GetCount(); ++i)
        m_CurrentFrame->RemoveValue(uniqueIds.GetAt(i));
}

void LogFileBase::WithdrawCurrentValues(bool statisticsToo)
{
    PMutexLocker lock(m_Mutex);
    // The frame object stays and is only reset, so later values go into the same frame.
    if (m_CurrentFrame)
        m_CurrentFrame->Reset();
    if (statisticsToo)
        DeleteStatistics();
}

uint32_t LogFileBase::GetLostFrameCount()
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetLostFrameCount();
}

int LogFileBase::GetFrameStoreError()
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetWriteError();
}

PString LogFileBase::GetFrameStoreFolder()
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetFolder();
}

uint32_t LogFileBase::GetParameterCount()
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetParameterCount();
}

bool LogFileBase::GetParameterAt(uint32_t position, PString& uniqueId, PString& dataId)
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetParameterAt(position, uniqueId, dataId);
}

// Detects a failed append by comparing the store's count of lost frames before and after. It takes
// no lock itself, so the Load that calls it must hold the lock; otherwise another append could
// change the count in between.
bool LogFileBase::StoreLoadedFrame(LogDataFrame* frame)
{
    uint32_t lost = m_FrameStore->GetLostFrameCount();
    m_FrameStore->AppendFrame(frame, true);
    return m_FrameStore->GetLostFrameCount() == lost;
}

// ---- playback ----

uint32_t LogFileBase::GetFrameCount()
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetCount();
}

uint32_t LogFileBase::GetCurrentFrameIndex()
{
    PMutexLocker lock(m_Mutex);
    return m_CurrentFrameIndex;
}

void LogFileBase::SeekFrame(uint32_t index)
{
    PMutexLocker lock(m_Mutex);
    uint32_t count = m_FrameStore->GetCount();
    if (count == 0) {
        m_CurrentFrameIndex = 0;
        return;
    }
    // With 5 frames, index 9 selects frame 4. The index moves even when the frame below turns out
    // to be unreadable or a pause.
    m_CurrentFrameIndex = index >= count ? count - 1 : index;
    const LogDataFrame* stored = m_FrameStore->GetFrame(m_CurrentFrameIndex);
    // Unreadable and pause frames leave the values shown so far.
    if (!stored || stored->IsPauseFrame())
        return;
    delete m_CurrentFrame;
    // The stored frame belongs to the store, while the current frame is altered and deleted by the
    // log, so the log needs a copy of its own.
    m_CurrentFrame = stored->Clone();
    // Playback builds the statistics from the frames it selects: frames jumped over add nothing,
    // and a frame selected again is counted again.
    for (uint32_t i = 0; i < m_CurrentFrame->GetValueCount(); ++i)
        UpdateStatistics(*m_CurrentFrame->PeekValueAt(i));
}

// Moves playback forward only. It does nothing at the last frame, or while the elapsed time has
// not reached the next frame, so it can be called often without reloading the same frame.
void LogFileBase::AdvanceToTime(uint64_t elapsedMs)
{
    PMutexLocker lock(m_Mutex);
    uint32_t count = m_FrameStore->GetCount();
    // Held in 64 bits so that adding 1 cannot wrap.
    uint64_t current = m_CurrentFrameIndex;
    if (current + 1 >= count || elapsedMs <= GetFrameTimeOffset(uint32_t(current)))
        return;
    if (elapsedMs < GetFrameTimeOffset(uint32_t(current + 1)))
        return;
    uint32_t next = uint32_t(current + 1);
    // With offsets 0, 100, 200, 300, current frame 0 and 250 ms elapsed, next stops at 3, the
    // first frame still to come, and frame 2 is selected.
    while (next < count && GetFrameTimeOffset(next) <= elapsedMs)
        ++next;
    SeekFrame(next - 1);
}

uint64_t LogFileBase::GetStartTime()
{
    PMutexLocker lock(m_Mutex);
    return m_StartTime;
}

void LogFileBase::SetStartTime(uint64_t startTime)
{
    PMutexLocker lock(m_Mutex);
    m_StartTime = startTime;
}

uint64_t LogFileBase::GetFrameTimeStamp(uint32_t index)
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetFrameTimeStamp(index);
}

uint64_t LogFileBase::GetFrameTimeOffset(uint32_t index)
{
    PMutexLocker lock(m_Mutex);
    // Without this check, a stamp of 0 for a missing frame minus the start time would wrap to a
    // huge offset. For a real frame, stamp 1250 with start time 1000 gives 250.
    if (index >= m_FrameStore->GetCount())
        return 0;
    return m_FrameStore->GetFrameTimeStamp(index) - m_StartTime;
}

uint32_t LogFileBase::GetFrameValueCount(uint32_t index)
{
    PMutexLocker lock(m_Mutex);
    return m_FrameStore->GetFrameValueCount(index);
}

bool LogFileBase::GetFrameValue(uint32_t index, const PString& uniqueId, PidValueRecord& out)
{
    PMutexLocker lock(m_Mutex);
    // The frame pointer belongs to the store, so it is used only under the lock and the value goes
    // out as a copy.
    const LogDataFrame* frame = m_FrameStore->GetFrame(index);
    return frame && frame->GetValue(uniqueId, out);
}

bool LogFileBase::GetFrameValueAt(uint32_t index, uint32_t position, PidValueRecord& out)
{
    PMutexLocker lock(m_Mutex);
    const LogDataFrame* frame = m_FrameStore->GetFrame(index);
    return frame && frame->GetValueAt(position, out);
}

// ---- PID info and metadata ----

bool LogFileBase::HasPidInfo(const PString& uniqueId)
{
    PMutexLocker lock(m_Mutex);
    return m_PidInfo.Has(uniqueId);
}

bool LogFileBase::GetPidInfo(const PString& uniqueId, LogFilePidInfoEntry& out)
{
    PMutexLocker lock(m_Mutex);
    return m_PidInfo.Get(uniqueId, out);
}

void LogFileBase::SetPidInfo(const PString& uniqueId, const LogFilePidInfoEntry& entry)
{
    PMutexLocker lock(m_Mutex);
    m_PidInfo.Set(uniqueId, entry);
    // The store is given the entry without the separate id, and OpenRecordingFile files entries
    // under their own unique_id. Both ids should therefore be the same, or the description comes
    // back under another key.
    m_FrameStore->NotePidInfo(entry);
}

PString LogFileBase::GetVin()
{
    PMutexLocker lock(m_Mutex);
    return m_Vin;
}

void LogFileBase::SetVin(const PString& vin)
{
    PMutexLocker lock(m_Mutex);
    m_Vin = vin;
}

PString LogFileBase::GetComment()
{
    PMutexLocker lock(m_Mutex);
    return m_Comment;
}

void LogFileBase::SetComment(const PString& comment)
{
    PMutexLocker lock(m_Mutex);
    m_Comment = comment;
}

uint32_t LogFileBase::GetExtraInfoCount()
{
    PMutexLocker lock(m_Mutex);
    return m_ExtraInfoNames.GetCount();
}

// Names and values are parallel arrays: one position means the same pair in both. Past the end the
// answer is false and the outputs stay as they were.
bool LogFileBase::GetExtraInfo(uint32_t position, PString& name, PString& value)
{
    PMutexLocker lock(m_Mutex);
    if (position >= m_ExtraInfoNames.GetCount())
        return false;
    name = m_ExtraInfoNames.GetAt(position);
    value = m_ExtraInfoValues.GetAt(position);
    return true;
}

void LogFileBase::AddExtraInfo(const PString& name, const PString& value)
{
    PMutexLocker lock(m_Mutex);
    // Both arrays must grow together, or every later pair would be mismatched.
    m_ExtraInfoNames.Add(name);
    m_ExtraInfoValues.Add(value);
}

// ---- recordings that outlive the program ----

LogFileRecordingStore* LogFileBase::RecordingStore()
{
    // This is m_FrameStore itself under its derived type, not a second object: callers must not
    // delete it, nor keep it past a Clear.
    return m_FrameStore->IsRecordingFile() ? static_cast<LogFileRecordingStore*>(m_FrameStore) : nullptr;
}

uint32_t LogFileBase::BeginRecordingFile(const PString& path, uint64_t startTime, int32_t vehicleKey,
                                         const PString& name, LogFileRecordingClock clock)
{
    PMutexLocker lock(m_Mutex);
    // Clear leaves an ordinary store in place, and that store takes the frames if Create fails.
    // The start time is set after it because Clear zeroes it, and so it holds even on failure.
    Clear();
    m_StartTime = startTime;
    LogFileRecordingHeader header;
    header.startTime = startTime;
    header.vehicleKey = vehicleKey;
    LogFileRecordingStore* store = nullptr;
    const uint32_t rc = LogFileRecordingStore::Create(path, header, name, clock, &store);
    if (rc != 0)
        return rc;
    // The old store is given up only once the new one exists, so m_FrameStore is valid on each
    // path.
    delete m_FrameStore;
    m_FrameStore = store;
    return 0;
}

uint32_t LogFileBase::OpenRecordingFile(const PString& path, LogFileRecordingScan& scan)
{
    PMutexLocker lock(m_Mutex);
    Clear();
    LogFileRecordingStore* store = nullptr;
    const uint32_t rc = LogFileRecordingStore::OpenLeftBehind(path, &store, &scan);
    if (rc != LOGFILE_RECORDING_OK)
        return rc;
    delete m_FrameStore;
    m_FrameStore = store;
    m_StartTime = scan.header.startTime;
    // Goes straight to the table: SetPidInfo would also pass the entries on to the store they have
    // just been read from.
    for (const LogFilePidInfoEntry& entry : scan.pidInfo)
        m_PidInfo.Set(entry.unique_id, entry);
    // Makes the first frame current, so its values can be read before playback starts.
    SeekFrame(0);
    return rc;
}

PString LogFileBase::GetRecordingFilePath()
{
    PMutexLocker lock(m_Mutex);
    LogFileRecordingStore* store = RecordingStore();
    return store ? store->GetPath() : PString();
}

void LogFileBase::SetRecordingVehicleKey(int32_t key)
{
    PMutexLocker lock(m_Mutex);
    if (LogFileRecordingStore* store = RecordingStore())
        store->SetVehicleKey(key);
}

void LogFileBase::SyncRecordingFile(bool force)
{
    PMutexLocker lock(m_Mutex);
    if (LogFileRecordingStore* store = RecordingStore())
        store->Sync(force);
}

void LogFileBase::EndRecordingFile()
{
    PMutexLocker lock(m_Mutex);
    if (LogFileRecordingStore* store = RecordingStore())
        store->MarkEnded();
}

bool LogFileBase::RemoveRecordingFile()
{
    PMutexLocker lock(m_Mutex);
    // Removing the file does not replace m_FrameStore, which is why its frames can still be read.
    // With an ordinary store there is nothing to remove and the answer is false.
    LogFileRecordingStore* store = RecordingStore();
    return store && store->Remove();
}
