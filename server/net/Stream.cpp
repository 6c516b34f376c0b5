#include "server/net/Stream.h"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <openssl/ssl.h>
#include <stdexcept>

namespace server {

namespace {

constexpr unsigned char kTlsHandshakeRecord = 22;

} // namespace

Stream::Stream(asio::ip::tcp::socket socket, asio::ssl::context* tls)
    : m_socket(std::move(socket))
    , m_context(tls) {}

asio::awaitable<bool> Stream::startsTls(std::error_code& ec) {
    unsigned char first = 0;
    co_await m_socket.async_receive(asio::buffer(&first, 1), asio::socket_base::message_peek,
                                    asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec && first == kTlsHandshakeRecord;
}

asio::awaitable<void> Stream::handshake(std::error_code& ec) {
    m_socket.non_blocking(true, ec); // writeNow drives the TLS engine without waiting
    if (ec)
        co_return;
    m_tls.emplace(m_socket, *m_context);
    // asio has OpenSSL free a connection's record buffers after every record; a kept connection
    // would then allocate and free them again for each request and answer.
    SSL_clear_mode(m_tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    co_await m_tls->async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<std::size_t> Stream::readSome(asio::mutable_buffer buffer, std::error_code& ec) {
    if (m_tls)
        co_return co_await m_tls->async_read_some(buffer, asio::redirect_error(asio::use_awaitable, ec));
    co_return co_await m_socket.async_read_some(buffer, asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> TlsTransport::flush(std::error_code& ec) {
    co_await asio::async_write(m_socket, asio::buffer(m_unsent), asio::redirect_error(asio::use_awaitable, ec));
    m_unsent.clear();
}

std::size_t Stream::writeNow(asio::const_buffer buffer, std::error_code& ec) {
    std::size_t sent = 0;
    if (!m_tls) {
        while (sent < buffer.size() && !ec)
            sent += m_socket.write_some(buffer + sent, ec);
        return sent;
    }
    // Record by record while the socket takes them all; the first one it does not take ends it.
    // A write that took nothing without an error (the engine wants to read first) is left to
    // writeAll as well.
    TlsTransport& transport = m_tls->next_layer();
    std::size_t taken = 1;
    while (sent < buffer.size() && !ec && !transport.holdsUnsent() && taken > 0) {
        taken = m_tls->write_some(buffer + sent, ec);
        sent += taken;
    }
    if (!ec && (sent < buffer.size() || transport.holdsUnsent()))
        ec = asio::error::would_block;
    return sent;
}

asio::awaitable<void> Stream::writeAll(asio::const_buffer buffer, std::error_code& ec) {
    if (!m_tls) {
        co_await asio::async_write(m_socket, buffer, asio::redirect_error(asio::use_awaitable, ec));
        co_return;
    }
    if (m_tls->next_layer().holdsUnsent())
        co_await m_tls->next_layer().flush(ec);
    if (!ec && buffer.size() > 0)
        co_await asio::async_write(*m_tls, buffer, asio::redirect_error(asio::use_awaitable, ec));
}

asio::ssl::context serverTlsContext(const std::string& certificateFile, const std::string& keyFile) {
    asio::ssl::context context(asio::ssl::context::tls_server);
    SSL_CTX* native = context.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
    // Clients keep their connections; resuming sessions would buy nothing and costs a message.
    SSL_CTX_set_num_tickets(native, 0);
    try {
        context.use_certificate_chain_file(certificateFile);
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot use the TLS certificate " + certificateFile + ": " + e.code().message() +
                                 " (it must be a PEM file)");
    }
    try {
        context.use_private_key_file(keyFile, asio::ssl::context::pem);
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot use the TLS key " + keyFile + ": " + e.code().message() +
                                 " (it must be the PEM key of the certificate)");
    }
    if (SSL_CTX_check_private_key(native) != 1)
        throw std::runtime_error("the TLS key " + keyFile + " does not belong to the certificate " + certificateFile);
    return context;
}

} // namespace server
