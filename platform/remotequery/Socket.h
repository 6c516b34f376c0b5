#pragma once
// A blocking-with-deadline TCP stream socket. Every wait is bounded by a deadline, so a caller on
// the user-interface thread can never hang on the network. One implementation per system.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace remotequery {

// A failure of the transport itself: the connection is unusable afterwards.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Socket {
public:
    using Clock = std::chrono::steady_clock;

    // Resolves host and connects within timeout; throws TransportError.
    static Socket connectTo(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    // Both throw TransportError when the peer fails or the deadline passes first.
    void sendAll(std::string_view data, Clock::time_point deadline);
    void receiveExact(char* out, std::size_t n, Clock::time_point deadline);

    // True when the peer closed the connection or sent something unasked; checked without waiting.
    bool peerHasClosed() const;

    // Shakes hands for TLS 1.3 over the connection. With a pin (64 hex digits: SHA-256 of the
    // server's public key, its SubjectPublicKeyInfo) the server must have that key, whoever signed
    // its certificate; without one its certificate must be valid for host under the system's
    // certificate authorities. Throws TransportError saying which check failed.
    void startTls(const std::string& host, const std::string& pin, Clock::time_point deadline);

private:
    class Tls;
    explicit Socket(int fd);
    int m_fd = -1;
    std::unique_ptr<Tls> m_tls;
};

} // namespace remotequery
