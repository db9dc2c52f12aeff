// File family: small writes into a growing memory file (how logs and XML are
// built in memory), the FIFO queue, and line reading over a disk file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"

namespace {

// Appends 64-byte records until the file holds state.range(0) bytes.
void BM_MemoryFile_SmallWrites(benchmark::State& state)
{
    const int64_t total = state.range(0);
    char record[64];
    for (int i = 0; i < 64; ++i)
        record[i] = static_cast<char>(i);
    for (auto _ : state) {
        PFileMemoryBuffer file;
        file.Open(PString(), 3, 2);
        uint32_t n = 0;
        for (int64_t done = 0; done < total; done += sizeof record)
            file.Write(record, sizeof record, &n);
        benchmark::DoNotOptimize(file.GetData());
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_MemoryFile_SmallWrites)->Arg(1 << 20)->Arg(16 << 20);

// A byte queue with a steady backlog: write 512, read 512.
void BM_MemoryFile_Fifo(benchmark::State& state)
{
    const int backlog = static_cast<int>(state.range(0));
    PFileMemoryBuffer file;
    file.OpenFifo();
    std::string chunk(512, 'f');
    std::string fill(backlog, 'b');
    uint32_t n = 0;
    file.Write(fill.data(), backlog, &n);
    char out[512];
    for (auto _ : state) {
        file.Write(chunk.data(), 512, &n);
        file.Read(out, 512, &n);
    }
    state.SetBytesProcessed(state.iterations() * 512);
}
BENCHMARK(BM_MemoryFile_Fifo)->Arg(0)->Arg(64 << 10);

// Reads a 1 MB text file of 40-byte CRLF lines with the byte line reader.
void BM_StdioFile_ReadLines(benchmark::State& state)
{
    char path[] = "/tmp/drivalto-bench-XXXXXX";
    int fd = mkstemp(path);
    std::string line(38, 'l');
    line += "\r\n";
    std::string text;
    while (text.size() < (1 << 20))
        text += line;
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    close(fd);
    PString wpath = Utf8ToWideString(path);
    PByteString got;
    for (auto _ : state) {
        PFileStdio file;
        file.Open(wpath, 1, 4);
        while (file.ReadLine(got) == 0)
            benchmark::DoNotOptimize(got.GetText());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    unlink(path);
}
BENCHMARK(BM_StdioFile_ReadLines);

}  // namespace

BENCHMARK_MAIN();
