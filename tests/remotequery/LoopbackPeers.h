#pragma once
// Loopback peers for transport failures that a real data server does not produce on request:
// a port nobody listens on, and a peer that accepts and then answers wrongly or not at all.

#include <chrono>
#include <cstdint>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testpeers {

// A listening socket on an ephemeral loopback port, which it stores in port.
inline int listenOnLoopback(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listener);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(a.sin_port);
    return listener;
}

// A loopback peer that accepts one connection, answers the first bytes it receives with a fixed
// reply (possibly none) and then stays silent until the client goes away. Every wait is bounded.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::string reply)
        : m_reply(std::move(reply)) {
        m_listener = listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        m_stop.set_value();
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    static bool readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void serve() {
        auto stopped = m_stop.get_future();
        if (!readable(m_listener, 5000))
            return;
        const int c = ::accept(m_listener, nullptr, nullptr);
        if (c < 0)
            return;
        if (readable(c, 5000)) {
            char buffer[4096];
            if (::recv(c, buffer, sizeof buffer, 0) > 0 && !m_reply.empty())
                ::send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        }
        stopped.wait_for(std::chrono::seconds(10));
        ::close(c);
    }
    std::string m_reply;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::promise<void> m_stop;
    std::thread m_thread;
};

// A port nothing listens on: bound, then released.
inline std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace testpeers
