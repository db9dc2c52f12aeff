// Locks, per-thread lookups and clocks on the paths every message takes.
#include <benchmark/benchmark.h>

#include <mutex>

#include "foundation/pmutex.h"
#include "foundation/pstopwatch.h"
#include "foundation/pthreaddata.h"
#include "foundation/ptime.h"

namespace {

// An uncontended lock and unlock must stay in user space.
void BM_PMutexLockUnlock(benchmark::State& state)
{
    PMutex m = PMutexCreate(1);
    for (auto _ : state) {
        PMutexLock(m);
        PMutexUnlock(m);
    }
    PMutexDestroy(m);
}
BENCHMARK(BM_PMutexLockUnlock);

void BM_StdMutexLockUnlock(benchmark::State& state)
{
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

void BM_PMutexLockerNested(benchmark::State& state)
{
    PMutexHolder holder;
    for (auto _ : state) {
        PMutexLocker outer(holder);
        PMutexLocker inner(holder);
        benchmark::DoNotOptimize(inner.IsLocked());
    }
}
BENCHMARK(BM_PMutexLockerNested);

// Two threads taking turns on one lock.
void BM_PMutexContended(benchmark::State& state)
{
    static PMutex m = PMutexCreate(1);
    static long counter;
    for (auto _ : state) {
        PMutexLock(m);
        ++counter;
        PMutexUnlock(m);
    }
}
BENCHMARK(BM_PMutexContended)->Threads(2);

class IntTable : public PThreadData {
public:
    ~IntTable() override { DestroyAll(); }
    void* CreateValue() override { return new int(0); }
    void DestroyValue(void* value) override { delete static_cast<int*>(value); }
};

// The lookup behind every ToUtf8Temp and every run-loop access.
void BM_PThreadDataLookup(benchmark::State& state)
{
    static IntTable table;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.GetForCurrentThread());
}
BENCHMARK(BM_PThreadDataLookup)->Threads(1)->Threads(4);

void BM_ToUtf8Temp(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ToUtf8Temp(u"vehicle_module_info_v1"));
}
BENCHMARK(BM_ToUtf8Temp);

// Every received message is stamped with it.
void BM_PTimeGetLocalMs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PTimeGetLocalMs());
}
BENCHMARK(BM_PTimeGetLocalMs);

void BM_PStopwatchElapsed(benchmark::State& state)
{
    PStopwatch watch;
    watch.Start();
    for (auto _ : state)
        benchmark::DoNotOptimize(watch.GetElapsedMs());
}
BENCHMARK(BM_PStopwatchElapsed);

}  // namespace

BENCHMARK_MAIN();
