// Command and reply round trips over loopback TCP, as a Wi-Fi adapter is
// polled: a 5-byte command, a 17-byte reply read byte by byte. Measured with
// the port's Nagle setting (on) and with TCP_NODELAY, the command sent as one
// write and as five single-byte writes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "comm/pdataportsocket.h"
#include "sim/loopbackpeer.h"

namespace {

uint64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Measure(const char* label, bool noDelay, bool byteByByte, int rounds)
{
    TcpResponder adapter([](const std::string&) { return std::string("41 0C 1A F8 \r\r>  ").substr(0, 17); });
    PDataPortTCP port(0);
    if (!port.Open(PSocketAddress(u"127.0.0.1", adapter.GetPort(), PSOCKET_ADDRESS_IPV4), 5000)) {
        std::printf("%s: could not connect\n", label);
        return;
    }
    if (noDelay)
        port.GetSocket().SetNoDelay(true);
    const uint8_t command[5] = {'0', '1', '0', 'C', '\r'};
    std::vector<uint64_t> times;
    times.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        uint64_t t0 = NowNs();
        if (byteByByte) {
            for (uint8_t b : command)
                port.WriteByte(b);
        } else {
            port.Write(command, sizeof command);
        }
        int got = 0;
        uint8_t byte;
        while (got < 17 && port.ReadByte(&byte, 1000))
            ++got;
        if (got != 17) {
            std::printf("%s: reply cut short\n", label);
            return;
        }
        times.push_back(NowNs() - t0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-40s median %8.1f us   p99 %8.1f us\n", label, times[times.size() / 2] / 1e3,
                times[times.size() * 99 / 100] / 1e3);
}

}  // namespace

int main()
{
    Measure("Nagle on, command in one write", false, false, 2000);
    Measure("TCP_NODELAY, command in one write", true, false, 2000);
    Measure("Nagle on, command byte by byte", false, true, 200);
    Measure("TCP_NODELAY, command byte by byte", true, true, 2000);
    return 0;
}
