#pragma once
// TLS 1.3 of a Socket (OpenSSL over its non-blocking descriptor, every wait bounded).

#include "protocol/Socket.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace protocol {

// Waits until fd is ready for events; false when the deadline passed first.
bool waitFor(int fd, short events, Socket::Clock::time_point deadline);

class Socket::Tls {
public:
    Tls(int fd, const std::string& host, const std::string& pin, const std::string& pinSetting,
        Clock::time_point deadline);
    ~Tls();

    void sendAll(std::string_view data, std::chrono::milliseconds wait);
    std::size_t receiveSome(char* out, std::size_t n, std::chrono::milliseconds wait);
    bool peerHasClosed() const;

private:
    // Waits as OpenSSL asks after a call that returned rc; false for an error that ends the connection.
    bool retry(int rc, Clock::time_point deadline, const char* what);

    struct ContextDeleter {
        void operator()(ssl_ctx_st* c) const;
    };
    struct SslDeleter {
        void operator()(ssl_st* s) const;
    };
    int m_fd;
    std::unique_ptr<ssl_ctx_st, ContextDeleter> m_context;
    std::unique_ptr<ssl_st, SslDeleter> m_ssl;
};

} // namespace protocol
