// HTTP client: whole transfers from a loopback server with a step budget of
// 0, as the UI thread's idle pass drives them. Besides the throughput it
// reports the longest single Step of all transfers, in wall time
// (worst_step_us, which includes any preemption of the benchmark thread) and
// in the thread's own CPU time (worst_step_cpu_us): a Step with budget 0
// never waits and works for at most about a millisecond.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "comm/phttpclient.h"
#include "comm/phttpfile.h"

namespace {

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Serves the same response to every connection until destroyed.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string response) : m_Response(std::move(response))
    {
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_Listener, reinterpret_cast<sockaddr*>(&address), length);
        listen(m_Listener, 4);
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        m_Stop = true;
        m_Thread.join();
        close(m_Listener);
    }
    uint16_t GetPort() const { return m_Port; }

private:
    void Serve()
    {
        while (!m_Stop) {
            pollfd p{m_Listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string head;
            char piece[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(fd, piece, sizeof piece, 0);
                if (n <= 0)
                    break;
                head.append(piece, static_cast<size_t>(n));
            }
            for (size_t sent = 0; sent < m_Response.size();) {
                ssize_t n = send(fd, m_Response.data() + sent, m_Response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(fd);
        }
    }

    std::string m_Response;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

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
    LoopbackServer server(MakeResponse(size, chunked));
    PString url = Utf8ToWideString(("http://127.0.0.1:" + std::to_string(server.GetPort()) + "/data").c_str());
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
