#include "sim/tcpinflight.h"

#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

bool ReadInfo(int fd, tcp_info* info)
{
    std::memset(info, 0, sizeof *info);
    socklen_t length = sizeof *info;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &length) == 0 &&
           length >= offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info->tcpi_bytes_retrans;
}

// What the application wrote at this end so far.
uint64_t Written(const tcp_info& info)
{
    return info.tcpi_bytes_sent - info.tcpi_bytes_retrans + info.tcpi_notsent_bytes;
}

bool SameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength)
{
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

// The descriptor of this process holding the other end of fd's connection,
// -1 when none does.
int FindOtherEnd(int fd)
{
    sockaddr_storage local{}, remote{};
    socklen_t localLength = sizeof local, remoteLength = sizeof remote;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
        return -1;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(folder)) {
        const int candidate = std::atoi(entry->d_name);
        if (candidate == fd || candidate <= 2 || candidate == dirfd(folder))
            continue;
        sockaddr_storage name{}, peer{};
        socklen_t nameLength = sizeof name, peerLength = sizeof peer;
        if (getsockname(candidate, reinterpret_cast<sockaddr*>(&name), &nameLength) == 0 &&
            SameAddress(name, nameLength, remote, remoteLength) &&
            getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            SameAddress(peer, peerLength, local, localLength)) {
            found = candidate;
            break;
        }
    }
    closedir(folder);
    return found;
}

}  // namespace

bool TcpConnectionCarriesBytes(int fd)
{
    tcp_info mine;
    if (fd < 0 || !ReadInfo(fd, &mine))
        return false;
    const int other = FindOtherEnd(fd);
    tcp_info theirs;
    if (other < 0 || !ReadInfo(other, &theirs))
        return mine.tcpi_notsent_bytes > 0 || mine.tcpi_unacked > 0;
    return Written(mine) != theirs.tcpi_bytes_received || Written(theirs) != mine.tcpi_bytes_received;
}
