#include "server/net/TcpProgress.h"

// The kernel's own tcp_info: glibc's copy ends before the byte counters. Kept apart from asio,
// which includes glibc's.
#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace server {

std::uint64_t bytesTakenByPeer(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return 0;
    return info.tcpi_bytes_acked;
}

} // namespace server
