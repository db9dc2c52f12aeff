// Saving and loading the hour log (72,000 frames of 50 values) in version 4
// through an in-memory file, as the vehicle database stores logs. Beside
// them in the same run: the encoded container alone on the same plain bytes
// (what Save cannot do without), and for Load the container's decoding plus
// the frame-store appends of the same frames (what Load cannot do without).
// Also: the file against the plain stream and the raw numbers, and how long
// a dashboard read waits while the log's lock is held.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/pencoder.h"
#include "foundation/pfilecrypto.h"
#include "foundation/pfilememorybuffer.h"
#include "logfile/logfileversion4.h"
#include "logfilebench.h"

using namespace logbench;

namespace {

std::unique_ptr<PFileMemoryBuffer> NewMemFile()
{
    auto file = std::make_unique<PFileMemoryBuffer>();
    file->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    return file;
}

std::string Contents(PFileMemoryBuffer& file)
{
    int64_t size = 0;
    file.GetDataSize(&size);
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(size));
}

// Reads every plain byte of a container in 64 KB pieces, as the log reader
// does, handing each piece to keep (which may be null); the byte count.
size_t Decode(const std::string& bytes, std::string* keep)
{
    PFileMemoryBuffer in;
    in.OpenExternal(bytes.data(), uint32_t(bytes.size()));
    PFileCrypto container;
    if (container.Attach(&in, false, true, PENCODER_ZLIB) != PFILE_OK)
        return 0;
    std::vector<char> piece(65536);
    size_t total = 0;
    for (;;) {
        uint32_t got = 0;
        if (container.Read(piece.data(), uint32_t(piece.size()), &got) != PFILE_OK || got == 0)
            break;
        if (keep)
            keep->append(piece.data(), got);
        total += got;
    }
    return total;
}

// Reads a live value once a millisecond while the lock may be held, and
// keeps the longest wait.
class DashboardProbe {
public:
    explicit DashboardProbe(LogFileBase& log) : m_Log(log), m_Thread([this] { Run(); }) {}
    ~DashboardProbe() { Stop(); }
    // Stops the reader after its last read has finished; the longest wait.
    double Stop()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_LongestNs / 1e6;
    }

private:
    void Run()
    {
        PidValueRecord v;
        while (!m_Stop) {
            uint64_t t0 = NowNs();
            m_Log.GetCurrentFrameValue(u"SAE.PID_07", v);
            m_LongestNs = std::max<uint64_t>(m_LongestNs, NowNs() - t0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    LogFileBase& m_Log;
    std::atomic<bool> m_Stop{false};
    std::atomic<uint64_t> m_LongestNs{0};
    std::thread m_Thread;
};

struct Round {
    double saveMs, containerWriteMs, loadMs, decodeMs, appendMs, saveWaitMs, loadWaitMs;
    size_t fileBytes, plainBytes;
};

// The plain stream and the file of one untimed save, shared by the rounds.
struct Reference {
    std::string file;
    std::string plain;
};

double TimeSave(LogFileVersion4& log, Round& r)
{
    auto saved = NewMemFile();
    DashboardProbe probe(log);
    uint64_t t0 = NowNs();
    if (log.Save(saved.get(), nullptr, nullptr, nullptr) != LOGFILE_OK)
        std::printf("save failed\n");
    double ms = (NowNs() - t0) / 1e6;
    r.saveWaitMs = probe.Stop();
    int64_t size = 0;
    saved->GetDataSize(&size);
    r.fileBytes = size_t(size);
    return ms;
}

// The same plain bytes through the container alone, in the pieces the log
// writer hands it.
double TimeContainer(const std::string& plain)
{
    auto out = NewMemFile();
    uint64_t t0 = NowNs();
    PFileCrypto container;
    container.Attach(out.get(), false, false, PENCODER_ZLIB);
    uint32_t written = 0;
    for (size_t at = 0; at < plain.size(); at += 65536)
        container.Write(plain.data() + at, uint32_t(std::min<size_t>(65536, plain.size() - at)), &written);
    container.Close();
    return (NowNs() - t0) / 1e6;
}

Round RunRound(LogFileVersion4& log, const Reference& ref, bool containerFirst)
{
    Round r{};
    r.plainBytes = ref.plain.size();
    if (containerFirst)
        r.containerWriteMs = TimeContainer(ref.plain);
    r.saveMs = TimeSave(log, r);
    if (!containerFirst)
        r.containerWriteMs = TimeContainer(ref.plain);

    // Baselines for Load: decoding the container, then appending the same
    // frames (built as a reader builds them) to a frame store.
    {
        uint64_t t0 = NowNs();
        size_t decoded = Decode(ref.file, nullptr);
        r.decodeMs = (NowNs() - t0) / 1e6;
        if (decoded != ref.plain.size())
            std::printf("decode mismatch\n");
        LogFileBackingStoreFile store;
        Values values;
        t0 = NowNs();
        for (uint32_t f = 0; f < kFrames; ++f) {
            values.SetFrame(f);
            LogDataFrame* frame = new LogDataFrame;
            frame->SetValueGrowBy(kPids);
            frame->SetTimeStamp(kStartTime + f * kFramePeriodMs);
            for (const PidValueRecord& v : values.records)
                frame->AddValue(new PidValueRecord(v), true);
            store.AppendFrame(frame, true);
        }
        r.appendMs = (NowNs() - t0) / 1e6;
    }

    LogFileVersion4 loaded;
    auto in = NewMemFile();
    uint32_t written = 0;
    in->Write(ref.file.data(), uint32_t(ref.file.size()), &written);
    in->Seek(0, PFILE_SEEK_SET);
    DashboardProbe probe(loaded);
    uint64_t t0 = NowNs();
    if (loaded.Load(in.get(), nullptr, nullptr, nullptr) != LOGFILE_OK || loaded.GetFrameCount() != kFrames)
        std::printf("load failed\n");
    r.loadMs = (NowNs() - t0) / 1e6;
    r.loadWaitMs = probe.Stop();
    return r;
}

template <class F>
double Median(const std::vector<Round>& rounds, F field)
{
    std::vector<double> v;
    for (const Round& r : rounds)
        v.push_back(field(r));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    LogFileVersion4 log;
    RecordHour(log);
    Reference ref;
    {
        auto saved = NewMemFile();
        log.Save(saved.get(), nullptr, nullptr, nullptr);
        ref.file = Contents(*saved);
        ref.plain.reserve(ref.file.size() * 2);
        Decode(ref.file, &ref.plain);
    }
    const int kRounds = 5;
    std::vector<Round> rounds;
    for (int i = 0; i < kRounds; ++i)
        rounds.push_back(RunRound(log, ref, i % 2 == 1));

    double save = Median(rounds, [](const Round& r) { return r.saveMs; });
    double container = Median(rounds, [](const Round& r) { return r.containerWriteMs; });
    double load = Median(rounds, [](const Round& r) { return r.loadMs; });
    double decode = Median(rounds, [](const Round& r) { return r.decodeMs; });
    double append = Median(rounds, [](const Round& r) { return r.appendMs; });
    const Round& last = rounds.back();
    double raw = double(kFrames) * kPids * 2 * sizeof(double);

    std::printf("hour log, version 4, in-memory file: %u frames x %u values, medians of %d rounds\n", kFrames, kPids,
                kRounds);
    std::printf("  Save %8.0f ms   container alone on the same plain bytes %8.0f ms   ratio %.2fx (target 1.5x)\n",
                save, container, save / container);
    std::printf("  Load %8.0f ms   container decoding %6.0f ms + frame-store appends %6.0f ms = %6.0f ms   ratio "
                "%.2fx (target 1.5x)\n",
                load, decode, append, decode + append, load / (decode + append));
    std::printf("  file %.2f MB; plain stream %.2f MB (file/plain %.3f); raw values %.2f MB (file/raw %.3f)\n",
                last.fileBytes / 1e6, last.plainBytes / 1e6, double(last.fileBytes) / last.plainBytes, raw / 1e6,
                last.fileBytes / raw);
    std::printf("  log lock held for the whole Save/Load: longest dashboard read during Save %.0f ms, during "
                "Load %.0f ms\n",
                Median(rounds, [](const Round& r) { return r.saveWaitMs; }),
                Median(rounds, [](const Round& r) { return r.loadWaitMs; }));
    return 0;
}
