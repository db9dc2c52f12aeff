// The encoded file container against plain one-call zlib on the same 16 MB,
// in one run: writing and reading a container on disk with type 6 (zlib) and
// type 103 (zlib, SHA-1 chain scramble, IDEA), then compress/uncompress of
// the whole buffer.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/pfilecrypto.h"

namespace {

const size_t kSize = 16 << 20;

// Data-log-like text: time stamps and parameter values.
const std::string& Data()
{
    static const std::string data = [] {
        std::string s;
        s.reserve(kSize + 64);
        std::mt19937 gen(42);
        unsigned t = 0;
        while (s.size() < kSize) {
            t += 20 + gen() % 30;
            s += std::to_string(t) + ",SAE.RPM," + std::to_string(700 + gen() % 5000) + ",SAE.VSS," +
                 std::to_string(gen() % 140) + ",SAE.ECT," + std::to_string(80 + gen() % 20) + "\r\n";
        }
        s.resize(kSize);
        return s;
    }();
    return data;
}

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
    uint32_t n = 0;
    // Pieces the size the log writer uses.
    for (size_t at = 0; at < data.size(); at += 65536)
        if (file.Write(data.data() + at, uint32_t(std::min<size_t>(65536, data.size() - at)), &n) != 0)
            std::abort();
    if (file.Close() != 0)
        std::abort();
}

void BM_ContainerWrite(benchmark::State& state)
{
    uint32_t type = uint32_t(state.range(0));
    PString path = TempPath(type);
    Data();  // made once, outside the timing
    for (auto _ : state)
        WriteContainer(path, type);
    std::remove(WideToUtf8String(path.GetText()).GetText());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ContainerWrite)->Arg(6)->Arg(103)->Unit(benchmark::kMillisecond);

void BM_ContainerRead(benchmark::State& state)
{
    uint32_t type = uint32_t(state.range(0));
    PString path = TempPath(type);
    WriteContainer(path, type);
    std::vector<char> buf(65536);
    for (auto _ : state) {
        PFileCrypto file;
        if (file.Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) != 0)
            std::abort();
        size_t total = 0;
        while (!file.IsEof()) {
            uint32_t got = 0;
            if (file.Read(buf.data(), uint32_t(buf.size()), &got) != 0)
                std::abort();
            total += got;
        }
        if (total != kSize)
            std::abort();
        file.Close();
    }
    std::remove(WideToUtf8String(path.GetText()).GetText());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ContainerRead)->Arg(6)->Arg(103)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress(benchmark::State& state)
{
    const std::string& data = Data();
    std::vector<Bytef> out(compressBound(uLong(data.size())));
    for (auto _ : state) {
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

}  // namespace

BENCHMARK_MAIN();
