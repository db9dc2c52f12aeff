// HTTP client: whole transfers from a loopback server with a step budget of
// 0, as the UI thread's idle pass drives them. Besides the throughput it
// reports the longest single Step of all transfers, in wall time
// (worst_step_us, which includes any preemption of the benchmark thread) and
// in the thread's own CPU time (worst_step_cpu_us): a Step with budget 0
// never waits and works for at most about a millisecond.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "comm/phttpclient.h"
#include "comm/phttpfile.h"
#include "sim/httpresponder.h"

namespace {

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::string MakeResponse(size_t size, bool chunked)
{
    std::string body(size, 'd');
    if (!chunked)
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const size_t chunk = 10000;
    char line[32];
    for (size_t at = 0; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        snprintf(line, sizeof line, "%zx\r\n", n);
        out += line;
        out.append(body, at, n);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

void BM_HttpTransfer_Budget0(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const bool chunked = state.range(1) != 0;
    HttpResponder server;
    server.SetReply(MakeResponse(size, chunked));
    PString url = Utf8ToWideString(server.Url("/data").c_str());
    PHttpClient client;
    client.SetTimeout(0);
    std::chrono::nanoseconds worst(0);
    std::chrono::nanoseconds worstCpu(0);
    uint64_t steps = 0;
    char buffer[4096];
    for (auto _ : state) {
        PHttpRequest request;
        request.SetUrl(url);
        PHttpFile* file = nullptr;
        client.SendRequest(request, &file);
        size_t received = 0;
        while (client.IsBusy()) {
            auto start = std::chrono::steady_clock::now();
            auto startCpu = ThreadCpuTime();
            client.Step();
            auto tookCpu = ThreadCpuTime() - startCpu;
            auto took = std::chrono::steady_clock::now() - start;
            worst = took > worst ? std::chrono::duration_cast<std::chrono::nanoseconds>(took) : worst;
            worstCpu = tookCpu > worstCpu ? tookCpu : worstCpu;
            ++steps;
            uint32_t got = 0;
            while (file->GetBufferedSize() > 0 && file->Read(buffer, sizeof buffer, &got) == PFILE_OK)
                received += got;
        }
        uint32_t got = 0;
        while (file->Read(buffer, sizeof buffer, &got) == PFILE_OK && got)
            received += got;
        delete file;
        if (client.GetResult() != PHTTP_OK || received != size) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["worst_step_us"] = std::chrono::duration<double, std::micro>(worst).count();
    state.counters["worst_step_cpu_us"] = std::chrono::duration<double, std::micro>(worstCpu).count();
    state.counters["steps_per_transfer"] =
        benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HttpTransfer_Budget0)
    ->Args({64 << 10, 0})
    ->Args({4 << 20, 0})
    ->Args({4 << 20, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
