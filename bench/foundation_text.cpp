// Text core against its standard-library counterparts, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/phashtable.h"
#include "foundation/pstring.h"

namespace {

// A typical trace line of the OBD-II stack.
void BM_PStringFormat_TraceLine(benchmark::State& state)
{
    PString s;
    const PChar* name = u"SAE.RPM";
    for (auto _ : state) {
        // The arguments mix zero-padded decimals, a wide string, hex bytes, a signed integer and a
        // double, so one call covers several conversion kinds. The start prints as [12:34:56.789],
        // and the numbers belong together: (0x1A * 256 + 0xF8) / 4 = 1726.
        s.Format(u"[%02u:%02u:%02u.%03u] %s: Received $%02X $%02X $%02X $%02X (%d bytes) %.2f", 12u, 34u, 56u, 789u,
                 name, 0x41u, 0x0Cu, 0x1Au, 0xF8u, 4, 1726.0);
        benchmark::DoNotOptimize(s.GetText());
    }
}
BENCHMARK(BM_PStringFormat_TraceLine);

void BM_Snprintf_TraceLine(benchmark::State& state)
{
    char buf[256];
    const char* name = "SAE.RPM";
    for (auto _ : state) {
        // Format and values must stay equal to those of the PString benchmark, or the two times no
        // longer compare. Only the string type differs, since %s takes char text here.
        std::snprintf(buf, sizeof buf, "[%02u:%02u:%02u.%03u] %s: Received $%02X $%02X $%02X $%02X (%d bytes) %.2f", 12u,
                      34u, 56u, 789u, name, 0x41u, 0x0Cu, 0x1Au, 0xF8u, 4, 1726.0);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_Snprintf_TraceLine);

std::u16string SampleText()
{
    // Each piece has 26 UTF-16 units, 1664 in all, and becomes 30 bytes of UTF-8: the degree sign
    // and the e-acute take two bytes, the euro sign three. So every branch of the hand-written
    // loop below is taken.
    std::u16string text;
    for (int i = 0; i < 64; ++i)
        text += u"Engine RPM 1726 \u00B0C caf\u00E9 \u20AC ";
    return text;
}

void BM_WideToUtf8(benchmark::State& state)
{
    std::u16string text = SampleText();
    PByteString out;
    for (auto _ : state) {
        WideToUtf8(text.c_str(), out);
        benchmark::DoNotOptimize(out.GetText());
    }
    // Counts the UTF-16 input at two bytes a unit, 3328 bytes an iteration, not the UTF-8 output.
    // The loop version counts the same way.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_WideToUtf8);

void BM_U16ToUtf8Loop(benchmark::State& state)
{
    std::u16string text = SampleText();
    std::string out;
    for (auto _ : state) {
        out.clear();
        // Converts each unit by itself, which is enough only because the sample has no surrogate
        // pairs.
        for (char16_t u : text) {
            if (u < 0x80) {
                out.push_back(static_cast<char>(u));
            } else if (u < 0x800) {
                // U+00E9 becomes C3 A9: the top five bits go into the lead byte, the low six into
                // the next.
                out.push_back(static_cast<char>(0xC0 | (u >> 6)));
                out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            } else {
                // U+20AC becomes E2 82 AC, split into four, six and six bits.
                out.push_back(static_cast<char>(0xE0 | (u >> 12)));
                out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_U16ToUtf8Loop);

std::vector<PString> Keys(int n)
{
    std::vector<PString> keys;
    // Keys share a prefix and differ only in the hex digits at the end: 999 gives SAE.PID_03E7.
    for (int i = 0; i < n; ++i)
        keys.push_back(PString::FromFormat(u"SAE.PID_%04X", i));
    return keys;
}

std::vector<std::u16string> StdKeys(int n)
{
    std::vector<std::u16string> keys;
    for (const PString& k : Keys(n))
        keys.emplace_back(k.GetText());
    return keys;
}

void BM_PHashTable_Insert(benchmark::State& state)
{
    std::vector<PString> keys = Keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Built anew in each iteration, so the time includes growing and destroying the table, but
        // not making the keys.
        PHashTable t;
        // The stored values point into keys, which must not be resized while the table is in use.
        for (const PString& k : keys)
            t.Insert(k, const_cast<PString*>(&k));
        benchmark::DoNotOptimize(t.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_PHashTable_Insert)->Arg(1000);

void BM_UnorderedMap_Insert(benchmark::State& state)
{
    std::vector<std::u16string> keys = StdKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::u16string, void*> t;
        for (const std::u16string& k : keys)
            t.emplace(k, const_cast<std::u16string*>(&k));
        benchmark::DoNotOptimize(t.size());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_UnorderedMap_Insert)->Arg(1000);

void BM_PHashTable_Find(benchmark::State& state)
{
    std::vector<PString> keys = Keys(static_cast<int>(state.range(0)));
    PHashTable t;
    // Filled once before timing; every lookup below then finds its key.
    for (const PString& k : keys)
        t.Insert(k, const_cast<PString*>(&k));
    for (auto _ : state) {
        for (const PString& k : keys)
            benchmark::DoNotOptimize(t.Find(k));
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_PHashTable_Find)->Arg(1000);

void BM_UnorderedMap_Find(benchmark::State& state)
{
    std::vector<std::u16string> keys = StdKeys(static_cast<int>(state.range(0)));
    std::unordered_map<std::u16string, void*> t;
    for (const std::u16string& k : keys)
        t.emplace(k, const_cast<std::u16string*>(&k));
    for (auto _ : state) {
        for (const std::u16string& k : keys)
            benchmark::DoNotOptimize(t.find(k));
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_UnorderedMap_Find)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
