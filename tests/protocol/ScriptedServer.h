#pragma once
// A loopback peer that accepts one connection and plays a script against the client: the small
// misbehaving servers the protocol client is tested against. Every wait is bounded, and the peer
// stays until the client has gone (or 10 s), so the client sees only what the script did.

#include "protocol/FrameReader.h"
#include "tests/remotequery/LoopbackPeers.h"

#include <chrono>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace protocoltest {

class PeerConnection {
public:
    explicit PeerConnection(int fd)
        : m_fd(fd) {}

    // The payload of the client's next frame; throws when none comes within 5 s.
    std::string readFrame() {
        for (;;) {
            if (const auto frame = m_frames.next())
                return std::string(*frame);
            const std::span<char> space = m_frames.writable();
            if (!readable(5000))
                throw std::runtime_error("the client sent no frame");
            const ssize_t n = ::recv(m_fd, space.data(), space.size(), 0);
            if (n <= 0)
                throw std::runtime_error("the client closed the connection");
            m_frames.commit(static_cast<std::size_t>(n));
        }
    }
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("the client stopped reading");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The orderly close of the peer's side: the client reads the end of the stream.
    void closeSending() { ::shutdown(m_fd, SHUT_WR); }
    // Waits until the client closes its side, at most 10 s.
    void waitForClientToGo() {
        char sink[4096];
        while (readable(10000) && ::recv(m_fd, sink, sizeof sink, 0) > 0) {
        }
    }

private:
    bool readable(int ms) {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    int m_fd;
    protocol::FrameReader m_frames;
};

class ScriptedServer {
public:
    using Script = std::function<void(PeerConnection&)>;

    explicit ScriptedServer(Script script)
        : m_script(std::move(script)) {
        m_listener = testpeers::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }
    // What went wrong inside the script, if anything.
    const std::string& failure() const { return m_failure; }

private:
    void serve() {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        PeerConnection connection(fd);
        try {
            m_script(connection);
            connection.waitForClientToGo();
        } catch (const std::exception& e) {
            m_failure = e.what();
        }
        ::close(fd);
    }
    Script m_script;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::string m_failure;
    std::thread m_thread;
};

} // namespace protocoltest
