// Recording an hour of 50 parameters at 20 Hz into the data log, three ways
// in the same run: into the temporary file the log keeps its frames in (as
// loads and playback do), into a recording file that outlives the program
// (written through, on the disk once a second: what a recording does), and
// the same value blocks written straight to a temporary file as a baseline;
// then a forward playback walk over the recording. Reports frames per
// second each way, the temporary file against the raw numbers, and how
// much the heap grew per frame against the 16 bytes the frame index needs.
// Target: at most 24 bytes of heap a frame. The recording file's cost at
// the rate a scan records is measured by bench_drivaltocore_recording.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "foundation/pfiletemporary.h"
#include "foundation/ptime.h"
#include "logfile/logfilebase.h"
#include "logfilebench.h"

using namespace logbench;

namespace {

// A store that tells its file size and the size of one index entry.
class StoreFigures : public LogFileBackingStoreFile {
public:
    static size_t EntryBytes() { return sizeof(IndexEntry); }
    int64_t FileSize()
    {
        int64_t size = -1;
        return m_File && m_File->GetSize(&size) == PFILE_OK ? size : -1;
    }
};

// A log over such a store.
class LogFigures : public LogFileBase {
public:
    LogFigures()
    {
        delete m_FrameStore;
        m_FrameStore = m_Figures = new StoreFigures;
    }
    int64_t StoreFileSize() { return m_Figures->FileSize(); }

private:
    StoreFigures* m_Figures;
};

// The block the store writes for one value, built by hand.
size_t EncodeValue(uint8_t* p, const PidValueRecord& v)
{
    uint8_t* start = p;
    auto text = [&p](const PString& s) {
        std::memcpy(p, s.GetText(), 2 * size_t(s.GetLength()) + 2);
        p += 2 * size_t(s.GetLength()) + 2;
    };
    auto number = [&p](const void* x, size_t n) {
        std::memcpy(p, x, n);
        p += n;
    };
    text(v.UniqueId);
    text(v.DataId);
    number(&v.PidValueType, 4);
    number(&v.EnglishValue, 8);
    number(&v.MetricValue, 8);
    text(v.EnglishValueString);
    text(v.MetricValueString);
    number(&v.TimeStamp, 4);
    return size_t(p - start);
}

struct Round {
    double logNs, rawNs, playNs, p99FrameNs, maxFrameNs, slowFrames, rawMaxNs, rawSlowFrames;
    double recordingNs, recordingMaxNs;
    int64_t fileBytes;
    size_t heapGrowth, recordingHeapGrowth;
};

// The hour recorded into a recording file: its time and the heap it took.
void RecordIntoRecordingFile(Values& values, Round& r)
{
    filetest::ScratchFolder dir;
    LogFileBase log;
    const size_t heapBefore = HeapInUse();
    if (log.BeginRecordingFile(filetest::P(dir.Path("hour.drec")), kStartTime, 0, u"Data Log", PTimeGetMonotonicMs) != 0)
        std::printf("no recording file\n");
    uint64_t maxNs = 0;
    const uint64_t t0 = NowNs();
    for (uint32_t f = 0; f < kFrames; ++f) {
        const uint64_t s = NowNs();
        RecordFrame(log, values, f);
        maxNs = std::max<uint64_t>(maxNs, NowNs() - s);
    }
    log.EndRecordingFile();
    r.recordingNs = double(NowNs() - t0);
    r.recordingMaxNs = double(maxNs);
    r.recordingHeapGrowth = HeapInUse() - heapBefore;
    if (log.GetFrameCount() != kFrames || log.GetLostFrameCount() != 0)
        std::printf("recording file incomplete: %u frames, %u lost\n", log.GetFrameCount(), log.GetLostFrameCount());
}

Round RunRound(bool recordingFileFirst)
{
    Round r{};
    Values values;

    // Baseline: the same blocks, one write each, straight to a temporary file.
    {
        PFileTemporary file;
        file.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
        std::vector<uint8_t> block(kPids * 256);
        std::vector<uint64_t> frameNs(kFrames);
        uint64_t t0 = NowNs();
        for (uint32_t f = 0; f < kFrames; ++f) {
            uint64_t s = NowNs();
            values.SetFrame(f);
            size_t n = 0;
            for (const PidValueRecord& v : values.records)
                n += EncodeValue(block.data() + n, v);
            uint32_t written = 0;
            file.Write(block.data(), uint32_t(n), &written);
            frameNs[f] = NowNs() - s;
        }
        r.rawNs = double(NowNs() - t0);
        r.rawMaxNs = double(*std::max_element(frameNs.begin(), frameNs.end()));
        r.rawSlowFrames = double(std::count_if(frameNs.begin(), frameNs.end(), [](uint64_t ns) { return ns > 500000; }));
    }

    // Alternating which comes first, so neither has the page cache to itself.
    if (recordingFileFirst)
        RecordIntoRecordingFile(values, r);

    LogFigures log;
    log.SetStartTime(kStartTime);
    std::vector<uint64_t> frameNs(kFrames);
    size_t heapBefore = HeapInUse();
    uint64_t t0 = NowNs();
    for (uint32_t f = 0; f < kFrames; ++f) {
        uint64_t s = NowNs();
        RecordFrame(log, values, f);
        frameNs[f] = NowNs() - s;
    }
    r.logNs = double(NowNs() - t0);
    r.heapGrowth = HeapInUse() - heapBefore;
    r.fileBytes = log.StoreFileSize();
    std::sort(frameNs.begin(), frameNs.end());
    r.p99FrameNs = double(frameNs[frameNs.size() * 99 / 100]);
    r.maxFrameNs = double(frameNs.back());
    r.slowFrames = double(std::count_if(frameNs.begin(), frameNs.end(), [](uint64_t ns) { return ns > 500000; }));
    if (!recordingFileFirst)
        RecordIntoRecordingFile(values, r);

    // Playback: every frame once, in order, reading one value of each.
    PidValueRecord v;
    double sum = 0;
    t0 = NowNs();
    for (uint32_t f = 0; f < kFrames; ++f) {
        log.SeekFrame(f);
        if (log.GetFrameValue(f, values.records[25].UniqueId, v))
            sum += v.EnglishValue;
    }
    r.playNs = double(NowNs() - t0);
    if (sum == 0)
        std::printf("playback read nothing\n");
    if (log.GetFrameCount() != kFrames || log.GetLostFrameCount() != 0)
        std::printf("recording incomplete: %u frames, %u lost\n", log.GetFrameCount(), log.GetLostFrameCount());
    return r;
}

}  // namespace

int main()
{
    const int kRounds = 4;
    std::vector<double> logFps, rawFps, playFps, frameUs, p99Us, maxUs, slow, rawMaxUs, rawSlow, recordingFps,
        recordingMaxUs, heapPerFrame, recordingHeapPerFrame;
    Round last{};
    for (int i = 0; i < kRounds; ++i) {
        last = RunRound(i % 2 == 0);
        logFps.push_back(kFrames / (last.logNs / 1e9));
        rawFps.push_back(kFrames / (last.rawNs / 1e9));
        playFps.push_back(kFrames / (last.playNs / 1e9));
        frameUs.push_back(last.logNs / kFrames / 1e3);
        p99Us.push_back(last.p99FrameNs / 1e3);
        maxUs.push_back(last.maxFrameNs / 1e3);
        slow.push_back(last.slowFrames);
        rawMaxUs.push_back(last.rawMaxNs / 1e3);
        rawSlow.push_back(last.rawSlowFrames);
        recordingFps.push_back(kFrames / (last.recordingNs / 1e9));
        recordingMaxUs.push_back(last.recordingMaxNs / 1e3);
        heapPerFrame.push_back(double(last.heapGrowth) / kFrames);
        recordingHeapPerFrame.push_back(double(last.recordingHeapGrowth) / kFrames);
    }
    double rawValueBytes = double(kFrames) * kPids * 2 * sizeof(double);
    // Entries in blocks of 1000, one allocation (and its 16-byte header) a
    // block, and a pointer to each block.
    double indexBytes = double(kFrames) * StoreFigures::EntryBytes() + (kFrames / 1000 + 1) * (16 + sizeof(void*));

    std::printf("hour recording: %u frames x %u values, medians of %d rounds\n", kFrames, kPids, kRounds);
    std::printf("  log record (BeginFrame, %u x SetCurrentFrameValue, AppendCurrentFrame): %9.0f frames/s, "
                "%.1f us/frame (p99 %.1f us, max %.1f us, %.0f frames over 500 us)\n",
                kPids, Median(logFps), Median(frameUs), Median(p99Us), Median(maxUs), Median(slow));
    std::printf("  baseline, same blocks straight to a temporary file:                  %9.0f frames/s "
                "(log/baseline time %.2fx; max %.1f us, %.0f frames over 500 us)\n",
                Median(rawFps), Median(rawFps) / Median(logFps), Median(rawMaxUs), Median(rawSlow));
    std::printf("  the same into a recording file (written through, synced each second): %7.0f frames/s "
                "(max %.1f us): %.1f %% of the temporary file's rate\n",
                Median(recordingFps), Median(recordingMaxUs), 100 * Median(recordingFps) / Median(logFps));
    std::printf("    (flat out, tens of MB a second go to the disk; the 90 %% target holds at the rate a scan "
                "records: bench_drivaltocore_recording)\n");
    std::printf("  playback walk (SeekFrame, GetFrameValue):                           %9.0f frames/s\n",
                Median(playFps));
    std::printf("  temporary file %.1f MB against raw values (%u x 2 doubles/frame) %.1f MB: %.2fx\n",
                last.fileBytes / 1e6, kPids, rawValueBytes / 1e6, last.fileBytes / rawValueBytes);
    std::printf("  heap growth over the hour %.2f MB; frame index %.2f MB (%zu-byte entries)\n",
                last.heapGrowth / 1e6, indexBytes / 1e6, StoreFigures::EntryBytes());
    std::printf("  heap per frame: temporary file %.1f B, recording file %.1f B (target at most 24 B)\n",
                Median(heapPerFrame), Median(recordingHeapPerFrame));
    return 0;
}
