#pragma once
// A TCP stream socket, plain or TLS 1.3, whose every wait is bounded, so a caller on a user-interface
// thread can never hang on the network. Non-blocking underneath; waits with poll().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace protocol {

// A failure of the transport itself: the connection is unusable afterwards.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// With a key pin: the server showed another key (someone in between, or a new server key).
class KeyPinMismatch : public TransportError {
public:
    using TransportError::TransportError;
};

// The peer sent or took nothing for as long as the caller would wait.
class TransportTimeout : public TransportError {
public:
    using TransportError::TransportError;
};

class Socket {
public:
    using Clock = std::chrono::steady_clock;

    // Resolves host and connects within timeout, from sourceAddress when one is given (a numeric
    // address of this machine; empty: the system's choice). Throws TransportError.
    static Socket connectTo(const std::string& host, std::uint16_t port, const std::string& sourceAddress,
                            std::chrono::milliseconds timeout);

    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    // Sends everything, waiting at most `wait` each time the peer takes no more; throws
    // TransportError (TransportTimeout when the wait ran out).
    void sendAll(std::string_view data, std::chrono::milliseconds wait);
    // Receives what has arrived, up to n bytes, waiting at most `wait` for the first of them.
    // 0: the peer closed the connection (or reset it). Throws TransportError, TransportTimeout.
    std::size_t receiveSome(char* out, std::size_t n, std::chrono::milliseconds wait);

    // True when the peer closed the connection or sent something unasked; checked without waiting.
    bool peerHasClosed() const;

    // Shakes hands for TLS 1.3 over the connection. With a pin (64 hex digits: SHA-256 of the
    // server's public key, its SubjectPublicKeyInfo) the server must have that key, whoever signed
    // its certificate; without one its certificate must be valid for host under the system's
    // certificate authorities. pinSetting names where the user sets the pin, for the errors.
    // Throws TransportError saying which check failed.
    void startTls(const std::string& host, const std::string& pin, const std::string& pinSetting,
                  Clock::time_point deadline);

    int nativeHandle() const { return m_fd; }

private:
    class Tls;
    explicit Socket(int fd);
    int m_fd = -1;
    std::unique_ptr<Tls> m_tls;
};

} // namespace protocol
