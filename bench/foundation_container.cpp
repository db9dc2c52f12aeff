// The encoded file container against plain one-call zlib on the same 16 MB,
// in one run: writing and reading a container on disk with type 6 (zlib) and
// type 103 (zlib, SHA-1 chain scramble, IDEA), then compress/uncompress of
// the whole buffer, and type-6 reading against uncompress in interleaved
// rounds (the figure the container is held to: at most 1.15x).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/pfilecrypto.h"

namespace {

// Generates one text of 16,777,216 bytes and sends it through the container and through plain
// zlib, so the throughputs describe the same input. Data builds the text on first use and the
// benchmarks share it; WriteContainer and ReadContainer do the disk work being timed. A benchmark
// that reads a container first writes its own and removes it afterwards. A failure in a checked
// call aborts the whole process, so no figure is reported for that run.
const size_t kSize = 16 << 20;

// Data-log-like text: time stamps and parameter values.
const std::string& Data()
{
    // The static is filled by the first call, and later calls return the same string. Callers
    // fetch it before their timed loop to keep the generation out of the figures.
    static const std::string data = [] {
        std::string s;
        // The loop may pass kSize by part of a line. A line stays below 64 characters, so the
        // extra room avoids a reallocation at the end.
        s.reserve(kSize + 64);
        // The fixed seed repeats the same random sequence in each run, which keeps runs
        // comparable.
        std::mt19937 gen(42);
        unsigned t = 0;
        while (s.size() < kSize) {
            t += 20 + gen() % 30;
            s += std::to_string(t) + ",SAE.RPM," + std::to_string(700 + gen() % 5000) + ",SAE.VSS," +
                 std::to_string(gen() % 140) + ",SAE.ECT," + std::to_string(80 + gen() % 20) + "\r\n";
        }
        // Cuts the last line wherever it falls, because ReadContainer expects exactly kSize bytes.
        s.resize(kSize);
        return s;
    }();
    return data;
}

// The process id and type keep files apart: type 6 in process 1234 without TMPDIR gives
// /tmp/drivalto-bench-1234-6.
PString TempPath(uint32_t type)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/drivalto-bench-" + std::to_string(getpid()) +
                       "-" + std::to_string(type);
    return Utf8ToWideString(path.c_str());
}

void WriteContainer(const PString& path, uint32_t type)
{
    const std::string& data = Data();
    PFileCrypto file;
    if (file.OpenWithEncoding(path, PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, type) != 0)
        std::abort();
    // 16 MB makes 256 pieces of 65536 bytes; std::min covers a shorter last piece if kSize
    // changes.
    uint32_t n = 0;
    // Pieces the size the log writer uses.
    for (size_t at = 0; at < data.size(); at += 65536)
        if (file.Write(data.data() + at, uint32_t(std::min<size_t>(65536, data.size() - at)), &n) != 0)
            std::abort();
    // Close is checked like the writes, so an error that only shows there also stops the run.
    if (file.Close() != 0)
        std::abort();
}

void BM_ContainerWrite(benchmark::State& state)
{
    uint32_t type = uint32_t(state.range(0));
    PString path = TempPath(type);
    Data();  // made once, outside the timing
    // Each iteration creates the file anew, so opening and closing count towards the time.
    for (auto _ : state)
        WriteContainer(path, type);
    std::remove(WideToUtf8String(path.GetText()).GetText());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ContainerWrite)->Arg(6)->Arg(103)->Unit(benchmark::kMillisecond);

// Reads the whole container in the 64 KB pieces the log reader uses.
void ReadContainer(const PString& path, std::vector<char>& buf)
{
    PFileCrypto file;
    // No type is passed here, unlike in OpenWithEncoding, so the same function serves both types.
    if (file.Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) != 0)
        std::abort();
    size_t total = 0;
    while (!file.IsEof()) {
        uint32_t got = 0;
        if (file.Read(buf.data(), uint32_t(buf.size()), &got) != 0)
            std::abort();
        total += got;
    }
    // Compares the length only; the contents are not checked against Data.
    if (total != kSize)
        std::abort();
    file.Close();
}

void BM_ContainerRead(benchmark::State& state)
{
    uint32_t type = uint32_t(state.range(0));
    PString path = TempPath(type);
    // Written once before the loop, so only reading is timed.
    WriteContainer(path, type);
    std::vector<char> buf(65536);
    for (auto _ : state)
        ReadContainer(path, buf);
    std::remove(WideToUtf8String(path.GetText()).GetText());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ContainerRead)->Arg(6)->Arg(103)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress(benchmark::State& state)
{
    const std::string& data = Data();
    // compressBound gives the largest size compress can need for this input, so the buffer cannot
    // be too small.
    std::vector<Bytef> out(compressBound(uLong(data.size())));
    for (auto _ : state) {
        // n goes in as the buffer's capacity and comes back as the compressed length, so it is set
        // again for each iteration.
        uLongf n = uLongf(out.size());
        if (compress(out.data(), &n, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size())) != Z_OK)
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state)
{
    const std::string& data = Data();
    std::vector<Bytef> packed(compressBound(uLong(data.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
    // Sized to the original text, since a zlib stream does not tell uncompress how long its output
    // will be.
    std::vector<Bytef> out(data.size());
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        if (uncompress(out.data(), &n, packed.data(), packedSize) != Z_OK)
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

// Takes a copy, so sorting leaves the caller's round order alone. Needs at least one value; an
// even count gives the upper middle one, 3 for 1, 2, 3, 4.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Type-6 reading and uncompress of the same 16 MB, one after the other in
// each round, so both see the same machine load; the medians and their
// ratio are the counters.
void BM_ContainerReadAgainstUncompress(benchmark::State& state)
{
    const std::string& data = Data();
    PString path = TempPath(6);
    WriteContainer(path, 6);
    std::vector<Bytef> packed(compressBound(uLong(data.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
    std::vector<Bytef> out(data.size());
    std::vector<char> buf(65536);
    // The same bytes as the container holds them: one zlib stream per chunk.
    std::vector<std::vector<Bytef>> chunks;
    for (size_t at = 0; at < data.size(); at += PFILECRYPTO_CHUNK_SIZE) {
        uLongf n = compressBound(PFILECRYPTO_CHUNK_SIZE);
        chunks.emplace_back(n);
        compress(chunks.back().data(), &n, reinterpret_cast<const Bytef*>(data.data()) + at,
                 uLong(std::min<size_t>(PFILECRYPTO_CHUNK_SIZE, data.size() - at)));
        // Shrinks the buffer from its bound to the stream's real length, which chunk.size() later
        // passes to uncompress.
        chunks.back().resize(n);
    }
    typedef std::chrono::steady_clock Clock;
    auto ms = [](Clock::time_point since) {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    };
    std::vector<double> container, raw, rawChunks, ratio, ratioChunks;
    for (auto _ : state) {
        for (int round = 0; round < int(state.range(0)); ++round) {
            Clock::time_point start = Clock::now();
            ReadContainer(path, buf);
            container.push_back(ms(start));
            start = Clock::now();
            uLongf n = uLongf(out.size());
            if (uncompress(out.data(), &n, packed.data(), packedSize) != Z_OK)
                std::abort();
            benchmark::DoNotOptimize(out.data());
            raw.push_back(ms(start));
            start = Clock::now();
            size_t at = 0;
            for (const std::vector<Bytef>& chunk : chunks) {
                // Each chunk is unpacked directly behind the one before, with the space still left
                // in out as its capacity.
                uLongf m = uLongf(out.size() - at);
                if (uncompress(out.data() + at, &m, chunk.data(), uLong(chunk.size())) != Z_OK)
                    std::abort();
                at += m;
            }
            benchmark::DoNotOptimize(out.data());
            rawChunks.push_back(ms(start));
            // Divides the two times of the same round, 23 ms against 20 ms giving 1.15. The
            // counter is the median of these ratios, not the ratio of the two medians.
            ratio.push_back(container.back() / raw.back());
            ratioChunks.push_back(container.back() / rawChunks.back());
        }
    }
    std::remove(WideToUtf8String(path.GetText()).GetText());
    state.counters["container_ms"] = Median(container);
    state.counters["uncompress_ms"] = Median(raw);
    state.counters["uncompress_chunks_ms"] = Median(rawChunks);
    state.counters["ratio"] = Median(ratio);
    state.counters["ratio_chunks"] = Median(ratioChunks);
}
// The argument is the number of rounds. One iteration runs all 21, and their median is the value
// at index 10 after sorting.
BENCHMARK(BM_ContainerReadAgainstUncompress)->Arg(21)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
