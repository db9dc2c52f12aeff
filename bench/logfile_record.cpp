// Recording an hour of 50 parameters at 20 Hz into the data log, beside
// writing the same value blocks straight to a temporary file in the same
// run, then a forward playback walk over the recording. Reports frames per
// second both ways, the temporary file against the raw numbers, and how much
// the heap grew against what the frame index needs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/pfiletemporary.h"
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
    int64_t fileBytes;
    size_t heapGrowth;
};

Round RunRound()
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

    LogFigures log;
    log.SetStartTime(kStartTime);
    size_t heapBefore = HeapInUse();
    std::vector<uint64_t> frameNs(kFrames);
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    const int kRounds = 3;
    std::vector<double> logFps, rawFps, playFps, frameUs, p99Us, maxUs, slow, rawMaxUs, rawSlow;
    Round last{};
    for (int i = 0; i < kRounds; ++i) {
        last = RunRound();
        logFps.push_back(kFrames / (last.logNs / 1e9));
        rawFps.push_back(kFrames / (last.rawNs / 1e9));
        playFps.push_back(kFrames / (last.playNs / 1e9));
        frameUs.push_back(last.logNs / kFrames / 1e3);
        p99Us.push_back(last.p99FrameNs / 1e3);
        maxUs.push_back(last.maxFrameNs / 1e3);
        slow.push_back(last.slowFrames);
        rawMaxUs.push_back(last.rawMaxNs / 1e3);
        rawSlow.push_back(last.rawSlowFrames);
    }
    double rawValueBytes = double(kFrames) * kPids * 2 * sizeof(double);
    // Each entry: the entry itself plus the allocator's 16-byte header, and
    // its pointer slot in the index array (which grows 1000 slots at a time).
    double indexBytes = double(kFrames) * (StoreFigures::EntryBytes() + 16 + sizeof(void*)) + 1000 * sizeof(void*);

    std::printf("hour recording: %u frames x %u values, medians of %d rounds\n", kFrames, kPids, kRounds);
    std::printf("  log record (BeginFrame, %u x SetCurrentFrameValue, AppendCurrentFrame): %9.0f frames/s, "
                "%.1f us/frame (p99 %.1f us, max %.1f us, %.0f frames over 500 us)\n",
                kPids, Median(logFps), Median(frameUs), Median(p99Us), Median(maxUs), Median(slow));
    std::printf("  baseline, same blocks straight to a temporary file:                  %9.0f frames/s "
                "(log/baseline time %.2fx; max %.1f us, %.0f frames over 500 us)\n",
                Median(rawFps), Median(rawFps) / Median(logFps), Median(rawMaxUs), Median(rawSlow));
    std::printf("  playback walk (SeekFrame, GetFrameValue):                           %9.0f frames/s\n",
                Median(playFps));
    std::printf("  temporary file %.1f MB against raw values (%u x 2 doubles/frame) %.1f MB: %.2fx\n",
                last.fileBytes / 1e6, kPids, rawValueBytes / 1e6, last.fileBytes / rawValueBytes);
    std::printf("  heap growth over the hour %.2f MB; frame index %.2f MB (%zu-byte entries)\n",
                last.heapGrowth / 1e6, indexBytes / 1e6, StoreFigures::EntryBytes());
    return 0;
}
