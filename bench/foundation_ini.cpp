// The INI reader on a file of 40,000 sections (three entries and a comment
// each), beside the bare cost of reading the same file's lines and
// converting them to UTF-16, in one run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "foundation/pfilememorybuffer.h"
#include "foundation/pinifile.h"

namespace {

const int kSections = 40000;

const std::string& Text()
{
    static const std::string text = [] {
        std::string s;
        for (int i = 0; i < kSections; ++i) {
            std::string n = std::to_string(i);
            s += "[Screen" + n + "]\r\n; screen " + n + "\r\nObject = Gauge" + n + "\r\nX = " + n +
                 "\r\nVisible = \"yes\" ; shown\r\n";
        }
        return s;
    }();
    return text;
}

void OpenText(PFileMemoryBuffer& file)
{
    const std::string& text = Text();
    if (file.OpenExternal(text.data(), uint32_t(text.size())) != PFILE_OK)
        std::abort();
}

void BM_IniParse(benchmark::State& state)
{
    Text();
    for (auto _ : state) {
        PFileMemoryBuffer file;
        OpenText(file);
        PIniFile ini;
        ini.Parse(&file, false);
        if (ini.GetSectionCount() != kSections)
            std::abort();
    }
}
BENCHMARK(BM_IniParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline: what any reader of the file pays, the lines and their conversion.
void BM_IniReadLinesOnly(benchmark::State& state)
{
    Text();
    for (auto _ : state) {
        PFileMemoryBuffer file;
        OpenText(file);
        PByteString bytes;
        PString line;
        int lines = 0;
        while (file.ReadLine(bytes) == PFILE_OK) {
            Utf8ToWideN(bytes.GetText(), line, bytes.GetLength());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_IniReadLinesOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
