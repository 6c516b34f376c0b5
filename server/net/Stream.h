#pragma once
// The byte stream of one connection: the TCP socket itself, or TLS over it once the handshake is
// done. Until then everything goes over the plain socket, so a client that speaks no TLS can still
// be told why it is turned away.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <optional>
#include <system_error>

namespace server {

class Stream {
public:
    // tls: the server's TLS context when it serves TLS only; nullptr for plain TCP.
    Stream(asio::ip::tcp::socket socket, asio::ssl::context* tls);

    asio::ip::tcp::socket& socket() { return m_socket; }
    bool wantsTls() const { return m_context != nullptr; }
    bool secured() const { return m_tls.has_value(); }

    // Waits for the first byte and tells whether it opens a TLS handshake (a TLS record of type 22).
    asio::awaitable<bool> startsTls(std::error_code& ec);
    asio::awaitable<void> handshake(std::error_code& ec);

    asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer, std::error_code& ec);
    // Writes what the socket takes without waiting (plain TCP only; over TLS nothing) and returns
    // how much that was.
    std::size_t writeNow(asio::const_buffer buffer, std::error_code& ec);
    asio::awaitable<void> writeAll(asio::const_buffer buffer, std::error_code& ec);

private:
    asio::ip::tcp::socket m_socket;
    asio::ssl::context* m_context;
    std::optional<asio::ssl::stream<asio::ip::tcp::socket&>> m_tls;
};

// A context that speaks TLS 1.3 only, with the certificate chain and key in PEM files. Throws
// std::runtime_error naming the file at fault.
asio::ssl::context serverTlsContext(const std::string& certificateFile, const std::string& keyFile);

} // namespace server
