// Hostile scripts against the bridge's run limits: for every case, how long
// past the time limit the run went on and how much the process grew (peak
// resident memory over the level before the run), beside a plain endless
// loop measured in the same run of this program.
//
// Every case runs in a process of its own (the engine starts once per
// process, and the peak resident size is a per-process figure); the cases are
// interleaved over the repetitions and the median of each is reported.
//
//   bench_obdii_scripthostile [--repetitions N] [--limit-ms MS] [--heap-mb MB]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/pstring.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"

namespace {

struct HostileCase {
    const char* name;
    const char16_t* source;
};

// The position in this table is the case number that the parent passes to its child as --case.
// Entry 0 is the baseline the other rows are read against.
const HostileCase kCases[] = {
    {"endless loop (baseline)", u"for (;;) {}"},
    {"recursion caught and retried", u"function f() { try { f(); } catch (e) { f(); } }\nf();"},
    {"deep JSON.parse", u"JSON.parse('['.repeat(1 << 21));"},
    {"long JSON.parse", u"JSON.parse('[' + '0,'.repeat(1 << 24) + '0]');"},
    {"deep JSON.parse refused in a loop", u"for (;;) try { JSON.parse('['.repeat(100000)); } catch (e) {}"},
    {"JSON.parse results kept", u"var t = '[' + '0,'.repeat(1 << 19) + '0]', keep = [];\nfor (;;) keep.push(JSON.parse(t));"},
    {"huge typed-array fill", u"var a = new Float64Array(1 << 28);\nfor (;;) a.fill(1.5);"},
    {"array buffers kept", u"var keep = [];\nfor (;;) keep.push(new Uint8Array(1 << 20).fill(7));"},
    {"untouched array buffers kept", u"var keep = [];\nfor (;;) keep.push(new ArrayBuffer(1 << 24));"},
    {"string storm", u"var keep = [];\nfor (var i = 0;; i++) keep.push(String(i).padStart(1 << 20));"},
    {"string garbage", u"for (var i = 0;; i++) String(i).padStart(1 << 20);"},
    {"string doubling, each scanned", u"var s = 'x';\nfor (;;) { try { s += s; s.indexOf('y'); } catch (e) { s = 'x'; } }"},
    {"array storm", u"var a = [];\nfor (var i = 0;; i++) a.push(i + 0.5, i, [i]);"},
    {"dense arrays kept", u"var keep = [];\nfor (;;) keep.push(new Array(1 << 20).fill(0.5));"},
    {"promise chain", u"function f() { return Promise.resolve().then(f); }\nf();"},
    {"promise reactions", u"function f() { Promise.resolve().then(f); }\nf();"},
    {"async loop", u"async function f() { for (;;) await null; }\nf();"},
};
const int kCaseCount = int(sizeof(kCases) / sizeof(kCases[0]));

// Gives the number after "field:" in the process status, or -1 when the file cannot be opened or
// has no such field. The colon check demands the whole name, so a field that merely starts with
// the same letters does not match. strtol skips the padding and stops before the unit.
long ReadStatusKb(const char* field)
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    char line[256];
    long value = -1;
    size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

// Runs one case in this process and prints "elapsed_ms growth_kb text".
int RunCase(int index, unsigned limitMs, unsigned heapMb)
{
    PScriptRuntime runtime;
    PScriptContext context;
    PScriptObject global;
    // The heap cap arrives in MB and is shifted to bytes, so 64 becomes 67108864. Exit code 2
    // makes RunChild discard the run.
    if (!runtime.Create(65536, heapMb << 20) || !context.Create(&runtime, 4096) || !global.Create(&context, true, true))
        return 2;
    context.SetTimeoutMs(limitMs);
    PScript script;
    if (!script.Compile(&context, &global, kCases[index].source, u"HOSTILE", 1)) {
        // A script refused at compile time still counts as a reported run with zero time and
        // growth. Under a 1000 ms limit the table then shows it as -1000 past the limit.
        std::printf("0 0 %s\n", WideToUtf8String(context.GetErrorText().GetText()).GetText());
        return 0;
    }
    // Created before the memory level is read and the clock started, so its cost stays out of both
    // figures.
    PScriptObject scope;
    if (!scope.CreateWithPrototype(&context, &global))
        return 2;
    // Peak resident size from here on: writing 5 resets the high-water mark.
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    // Read after the reset, so that the later peak covers the run and not a higher level reached
    // while starting up or compiling.
    long before = ReadStatusKb("VmRSS");
    auto start = std::chrono::steady_clock::now();
    // A false result is no failure of the case: being stopped by a limit is an expected outcome,
    // and the error text is reported with the figures.
    bool ok = script.Execute(&context, &scope);
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long peak = ReadStatusKb("VmHWM");
    // RunChild parses this line by position, and the text comes last because it may contain
    // spaces. The parent reads one line only, so anything after a line break in the error text is
    // dropped.
    std::printf("%.1f %ld %s%s\n", elapsed, peak - before, ok ? "(completed) " : "",
                WideToUtf8String(context.GetErrorText().GetText()).GetText());
    // Needed because _Exit does not flush stdio, and output to a pipe is buffered; without it the
    // parent would read nothing.
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; skip tearing down a large heap
}

struct Sample {
    double elapsedMs = 0;
    long growthKb = 0;
    std::string text;
};

// Starts this same program again with --case, which makes main call RunCase, and fills sample from
// the line it prints. Returns false, with sample untouched, when the child prints nothing, crashes
// or exits with a nonzero code.
bool RunChild(const char* self, int index, unsigned limitMs, unsigned heapMb, Sample& sample)
{
    std::string command = std::string(self) + " --case " + std::to_string(index) + " --limit-ms " +
                          std::to_string(limitMs) + " --heap-mb " + std::to_string(heapMb);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[1024] = {};
    bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // Waits for the child to end, so cases never overlap and disturb each other's timing.
    int status = pclose(pipe);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    char* end = nullptr;
    // For "1003.4 20480 text", strtod takes 1003.4 and leaves end at the space, strtol takes
    // 20480, and the rest after the spaces is the text.
    sample.elapsedMs = std::strtod(line, &end);
    sample.growthKb = std::strtol(end, &end, 10);
    while (*end == ' ')
        ++end;
    sample.text = end;
    // A newline left in the text would break the table row it is printed in.
    while (!sample.text.empty() && sample.text.back() == '\n')
        sample.text.pop_back();
    return true;
}

template <class T>
T Median(std::vector<T> values)
{
    // Sorts its own copy, so the caller's order stays. An even count gives the upper middle value:
    // 1, 2, 3, 4 gives 3. An empty list gives a zero value.
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int caseIndex = -1;
    unsigned limitMs = 1000, heapMb = PScriptRuntime::kDefaultHeapLimitBytes >> 20, repetitions = 3;
    // Options are read in name and value pairs. An unknown pair is skipped, and a last name
    // without a value is ignored. Repetitions are held to at least 1, which the table needs since
    // it reads the last sample of each case.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--case"))
            caseIndex = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--limit-ms"))
            limitMs = unsigned(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--heap-mb"))
            heapMb = unsigned(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--repetitions"))
            repetitions = unsigned(std::max(1, std::atoi(argv[i + 1])));
    }
    // A case number means this process is a child: it runs that one case and never reaches the
    // loop that starts children.
    if (caseIndex >= 0)
        return caseIndex < kCaseCount ? RunCase(caseIndex, limitMs, heapMb) : 2;

    std::vector<std::vector<Sample>> samples(kCaseCount);
    for (unsigned r = 0; r < repetitions; ++r) {
        for (int c = 0; c < kCaseCount; ++c) {
            Sample sample;
            if (!RunChild(argv[0], c, limitMs, heapMb, sample)) {
                std::fprintf(stderr, "case %d (%s) did not report\n", c, kCases[c].name);
                // A failed run keeps its place as a sample and enters the median as -1 ms, shown
                // as -1001 under a 1000 ms limit. Its growth stays 0.
                sample.elapsedMs = -1;
                sample.text = "(crashed or refused)";
            }
            samples[c].push_back(sample);
        }
    }

    std::printf("time limit %u ms, heap cap %u MB, median of %u interleaved repetitions\n\n", limitMs, heapMb,
                repetitions);
    std::printf("| case | past the limit (ms) | peak growth (MB) | result |\n|---|---|---|---|\n");
    for (int c = 0; c < kCaseCount; ++c) {
        std::vector<double> past;
        std::vector<long> growth;
        for (const Sample& s : samples[c]) {
            past.push_back(s.elapsedMs - double(limitMs));
            growth.push_back(s.growthKb);
        }
        // The two medians are taken separately and may come from different repetitions, while the
        // result text is that of the last one. With one failure in three, times past the limit of
        // -1001, 2 and 5 still give 2. Growth goes from KB to MB, so 20480 prints as 20.0.
        std::printf("| %s | %.0f | %.1f | %s |\n", kCases[c].name, Median(past), double(Median(growth)) / 1024.0,
                    samples[c].back().text.c_str());
    }
    return 0;
}
