#include "server/net/NetServer.h"

#include "server/common/Log.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <malloc.h>
#include <thread>

namespace server {

namespace {

// Connections that closed are followed by this long without another closing before the memory
// they freed is given back.
constexpr std::chrono::seconds kQuietBeforeTrim{2};

unsigned threadCount(unsigned requested) {
    return std::max(1u, requested != 0 ? requested : std::thread::hardware_concurrency());
}

// Statements that go to the pool mostly wait (for a lock, a busy writer, a free database
// connection); a few more threads than cores keep one slow statement from holding up the next.
unsigned poolThreadCount(unsigned ioThreads) {
    return std::max(ioThreads, 8u);
}

// With statements that block, a loop of its own for each connection: a waiting loop costs a
// thread's memory and no CPU, and a blocking statement then shares its thread with no one. Without,
// connections share the loops started, and a busy loop serves several with one wake-up.
unsigned loopLimit(const NetOptions& options, unsigned threads, bool statementsBlock) {
    if (!statementsBlock)
        return threads;
    return std::max(threads, static_cast<unsigned>(std::min<std::size_t>(options.maxConnections, options.maxLoops)));
}

asio::ip::tcp::endpoint listenEndpoint(asio::io_context& io, const NetOptions& options) {
    std::error_code ec;
    const auto address = asio::ip::make_address(options.host, ec);
    if (!ec)
        return {address, options.port};
    asio::ip::tcp::resolver resolver(io);
    const auto results = resolver.resolve(options.host, std::to_string(options.port));
    return results.begin()->endpoint();
}

} // namespace

NetServer::NetServer(NetOptions options, RequestHandler handler)
    : m_options(std::move(options))
    , m_threads(threadCount(m_options.threads))
    , m_registry(m_options.maxConnections, m_options.maxPerAddress)
    , m_requestMemory(m_options.requestMemory)
    , m_answerMemory(m_options.answerMemory)
    , m_runner(std::move(handler), poolThreadCount(m_threads))
    , m_tls(m_options.tlsCertificate.empty()
                ? nullptr
                : std::make_unique<asio::ssl::context>(serverTlsContext(m_options.tlsCertificate, m_options.tlsKey)))
    , m_context{m_options, m_runner, m_registry, m_requestMemory, m_answerMemory, m_log, m_tls.get()}
    , m_loops(m_threads, loopLimit(m_options, m_threads, m_runner.blocks()))
    , m_acceptor(m_front) {
    limitLogLinesPerSource(m_options.logLinesPerAddress);
    try {
        const auto endpoint = listenEndpoint(m_front, m_options);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen(asio::socket_base::max_listen_connections);
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) + ": " +
                                 e.code().message() + "; choose another address with --listen");
    }
}

NetServer::~NetServer() = default;

void NetServer::run() {
    asio::co_spawn(m_front, acceptLoop(), asio::detached);
    asio::co_spawn(m_front, giveMemoryBack(), asio::detached);
    m_loops.run(m_front);
}

void NetServer::stop() {
    asio::post(m_front, [this] {
        std::error_code ignored;
        m_acceptor.close(ignored);
        m_trimTick.cancel();
        m_registry.stopAll();
        m_loops.release();
    });
}

asio::awaitable<void> NetServer::acceptLoop() {
    asio::steady_timer retry(m_front);
    while (m_acceptor.is_open()) {
        // The connection's loop is chosen first, so its socket is accepted onto that loop's reactor.
        IoLoops::Seat seat = m_loops.seat();
        std::error_code ec;
        asio::ip::tcp::socket socket =
            co_await m_acceptor.async_accept(seat.loop().context(), asio::redirect_error(asio::use_awaitable, ec));
        if (!m_acceptor.is_open())
            break;
        if (!ec) {
            admit(std::move(seat), std::move(socket));
            continue;
        }
        // Out of descriptors and the like: say so and try again shortly, not in a spin.
        m_log.line("accept failed: " + ec.message() + "; retrying");
        retry.expires_after(std::chrono::milliseconds(200));
        co_await retry.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

asio::awaitable<void> NetServer::giveMemoryBack() {
    // Buffers of closed connections stay in the malloc arenas of the threads that used them; once
    // connections have gone and none for a while more, the free memory goes back to the system.
    std::uint64_t closedAtTrim = m_registry.closedCount();
    std::uint64_t closedBefore = closedAtTrim;
    while (m_acceptor.is_open()) {
        m_trimTick.expires_after(kQuietBeforeTrim);
        std::error_code ec;
        co_await m_trimTick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        const std::uint64_t closed = m_registry.closedCount();
        if (closed == closedBefore && closed != closedAtTrim) {
            ::malloc_trim(0);
            closedAtTrim = closed;
        }
        closedBefore = closed;
    }
}

void NetServer::admit(IoLoops::Seat seat, asio::ip::tcp::socket socket) {
    if (!m_loops.start(seat)) {
        m_log.line("connection dropped: no thread could be started for its event loop");
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(seat), std::move(socket), m_context, m_nextId++);
    const auto admission = m_registry.admit(connection, connection->peerAddress());
    switch (admission.kind) {
    case ConnectionRegistry::Admission::Serve:
        if (admission.givesWay)
            admission.givesWay->giveWay();
        connection->serve();
        break;
    case ConnectionRegistry::Admission::Refuse:
        connection->refuse(protocol::ErrorAnswer{protocol::ErrorCode::Busy, admission.reason});
        break;
    case ConnectionRegistry::Admission::Drop:
        m_log.line("connection dropped: too many connections waiting to be refused (" + admission.reason + ")");
        break;
    }
}

} // namespace server
