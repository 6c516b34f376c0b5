#pragma once
// The network front of the data server: accepts connections, speaks the framed protocol and hands
// each request to the RequestHandler. Connections are spread over I/O lanes (see IoLanes); each
// statement runs on the lane thread that read its request.

#include "server/net/Connection.h"
#include "server/net/ConnectionRegistry.h"
#include "server/net/IoLanes.h"
#include "server/net/NetOptions.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>

namespace server {

class NetServer {
public:
    // Binds and listens at once (so the real port is known); throws std::runtime_error saying why
    // when it cannot.
    NetServer(NetOptions options, RequestHandler handler);
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    asio::ip::tcp::endpoint localEndpoint() const { return m_acceptor.local_endpoint(); }
    // For signal sets and the like that should live on the server's I/O threads.
    asio::io_context& ioContext() { return m_lanes.first().io; }

    // Serves until stop() and until every connection has finished; uses the calling thread too.
    void run();
    // From any thread: stops accepting, lets requests under way send their answers, then closes.
    void stop();

private:
    void accept();
    void onAccept(const std::error_code& ec, asio::ip::tcp::socket socket);

    // Declared so that leftovers die in a safe order: handlers still queued hold connections, which
    // unregister themselves.
    const NetOptions m_options;
    ConnectionRegistry m_registry;
    IoLanes m_lanes;
    StatementRunner m_runner;
    const ConnectionContext m_context;
    // Accepting and stopping run on one strand, whichever I/O thread picks them up.
    asio::strand<asio::io_context::executor_type> m_acceptStrand;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    IoLanes::Lane* m_acceptLane = nullptr;
    std::atomic<std::uint64_t> m_nextId{1};
};

} // namespace server
