#pragma once
// A blocking client of the query service for the operator CLI: one TCP connection, the hello with
// the client's session name, then one request at a time. Every wait is bounded.

#include "protocol/Messages.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace faxdb {

// TLS 1.3 to the server, checked by the key pin when one is given, else by the system's
// certificate authorities and the host name.
struct TlsChoice {
    bool on = false;
    std::string pin;
};

class ServiceClient {
public:
    // Connects and says hello; throws std::runtime_error saying what failed.
    ServiceClient(const std::string& host, const std::string& port, TlsChoice tls = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Carries the member tickets earlier answers of this client handed out, and keeps new ones.
    protocol::Response request(protocol::Request request);

private:
    // The handler of the next asynchronous operation: records its outcome for await().
    auto completion() {
        m_done = false;
        return [this](const asio::error_code& ec, auto&&...) {
            m_error = ec;
            m_done = true;
        };
    }
    // Runs the started asynchronous operation to its end or the time-out; throws on either failure.
    void await(const char* what);
    void startTls(const std::string& host, const std::string& pin);
    // Runs op on the TLS stream when there is one, else on the socket.
    template <typename Op>
    void onStream(Op&& op) {
        if (m_tls)
            op(*m_tls);
        else
            op(m_socket);
    }
    void send(const std::string& frame);
    std::string receiveFrame();

    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    asio::ssl::context m_tlsContext{asio::ssl::context::tls_client};
    std::optional<asio::ssl::stream<asio::ip::tcp::socket&>> m_tls;
    std::chrono::milliseconds m_timeout;
    std::string m_peer;
    std::vector<protocol::IssuedTicket> m_tickets;
    asio::error_code m_error;
    bool m_done = false;
};

} // namespace faxdb
