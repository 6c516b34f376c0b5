#pragma once
// The network front of the data server: accepts connections, speaks the framed protocol and hands
// each request to the RequestHandler. Accepting runs on an event loop of its own, each socket accepted
// straight onto the loop chosen for it; each connection is one coroutine on one of the IoLoops (see
// Connection), statements run as StatementRunner decides.

#include "server/net/Connection.h"
#include "server/net/ConnectionRegistry.h"
#include "server/net/IoLoops.h"
#include "server/net/LogThrottle.h"
#include "server/net/MemoryBudget.h"
#include "server/net/NetOptions.h"
#include "server/net/StatementRunner.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <memory>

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
    // For signal sets and the like: the loop that accepts.
    asio::io_context& ioContext() { return m_front; }

    // Serves until stop() and until every connection has finished; uses the calling thread too.
    void run();
    // From any thread: stops accepting, lets requests under way send their answers, then closes.
    void stop();

private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> giveMemoryBack();
    void admit(IoLoops::Seat seat, asio::ip::tcp::socket socket);

    // Declared so that leftovers die in a safe order: connections still queued in a loop unregister
    // themselves from the registry and use the runner, so those outlive the loops.
    const NetOptions m_options;
    const unsigned m_threads;
    ConnectionRegistry m_registry;
    LogThrottle m_log;
    MemoryBudget m_requestMemory;
    MemoryBudget m_answerMemory;
    StatementRunner m_runner;
    std::unique_ptr<asio::ssl::context> m_tls;
    const ConnectionContext m_context;
    // Accepting and stopping, on the thread that calls run().
    asio::io_context m_front{1};
    IoLoops m_loops;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_trimTick{m_front};
    std::atomic<std::uint64_t> m_nextId{1};
};

} // namespace server
