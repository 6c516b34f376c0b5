#pragma once
// The byte stream of one connection: the TCP socket itself, or TLS over it once the handshake is
// done. Until then everything goes over the plain socket, so a client that speaks no TLS can still
// be told why it is turned away.

#include <algorithm>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace server {

// The non-blocking TCP socket as the TLS engine's lower layer. Its synchronous write never waits:
// what the socket does not take at once is kept, whole, and flush() sends it. So an answer's records
// can be made and sent without a suspension while the socket takes them, and a record the socket
// took only part of is not lost. The asynchronous operations go straight to the socket; they are
// only started when nothing is kept.
class TlsTransport {
public:
    using lowest_layer_type = asio::ip::tcp::socket::lowest_layer_type;
    using executor_type = asio::ip::tcp::socket::executor_type;

    explicit TlsTransport(asio::ip::tcp::socket& socket)
        : m_socket(socket) {}

    executor_type get_executor() { return m_socket.get_executor(); }
    lowest_layer_type& lowest_layer() { return m_socket.lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return m_socket.lowest_layer(); }

    template <typename Buffers>
    std::size_t read_some(const Buffers& buffers, std::error_code& ec) {
        return m_socket.read_some(buffers, ec);
    }
    // Takes all of `buffers`: sent now, or kept for flush().
    template <typename Buffers>
    std::size_t write_some(const Buffers& buffers, std::error_code& ec) {
        std::size_t sent = 0;
        if (m_unsent.empty()) {
            sent = m_socket.write_some(buffers, ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again)
                ec.clear();
            if (ec)
                return 0;
        }
        keep(buffers, sent);
        return asio::buffer_size(buffers);
    }
    template <typename Buffers, typename Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return m_socket.async_read_some(buffers, std::forward<Token>(token));
    }
    template <typename Buffers, typename Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return m_socket.async_write_some(buffers, std::forward<Token>(token));
    }

    bool holdsUnsent() const { return !m_unsent.empty(); }
    // Sends what the synchronous writes kept, waiting as long as the peer makes it.
    asio::awaitable<void> flush(std::error_code& ec);

private:
    template <typename Buffers>
    void keep(const Buffers& buffers, std::size_t skip) {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
            const asio::const_buffer b(*it);
            const std::size_t skipped = std::min(skip, b.size());
            skip -= skipped;
            m_unsent.append(static_cast<const char*>(b.data()) + skipped, b.size() - skipped);
        }
    }

    asio::ip::tcp::socket& m_socket;
    std::string m_unsent;
};

class Stream {
public:
    // tls: the server's TLS context when it serves TLS only; nullptr for plain TCP. The socket must
    // be non-blocking: writeNow never waits.
    Stream(asio::ip::tcp::socket socket, asio::ssl::context* tls);

    asio::ip::tcp::socket& socket() { return m_socket; }
    bool wantsTls() const { return m_context != nullptr; }
    bool secured() const { return m_tls.has_value(); }

    // Waits for the first byte and tells whether it opens a TLS handshake (a TLS record of type 22).
    asio::awaitable<bool> startsTls(std::error_code& ec);
    asio::awaitable<void> handshake(std::error_code& ec);

    asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer, std::error_code& ec);
    // Writes what the socket takes without waiting and returns how much of `buffer` that was; sets
    // would_block when the rest, or part of a TLS record already made, is left for writeAll.
    std::size_t writeNow(asio::const_buffer buffer, std::error_code& ec);
    // Writes what writeNow left, then `buffer`.
    asio::awaitable<void> writeAll(asio::const_buffer buffer, std::error_code& ec);

private:
    asio::ip::tcp::socket m_socket;
    asio::ssl::context* m_context;
    std::optional<asio::ssl::stream<TlsTransport>> m_tls;
};

// A context that speaks TLS 1.3 only, with the certificate chain and key in PEM files. Throws
// std::runtime_error naming the file at fault.
asio::ssl::context serverTlsContext(const std::string& certificateFile, const std::string& keyFile);

} // namespace server
