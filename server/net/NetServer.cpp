#include "server/net/NetServer.h"

#include "server/common/Log.h"

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <thread>

namespace server {

namespace {

unsigned workerCount(unsigned requested) {
    return std::max(1u, requested != 0 ? requested : std::thread::hardware_concurrency());
}

// As many lanes as statement threads, since the statements run on them; beyond 16 they were measured
// to cost more in polling and switching than they gain (bench/server/run.sh).
unsigned laneCount(unsigned workers) {
    return std::clamp(workers, 2u, 16u);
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
    , m_registry(m_options.maxConnections)
    , m_lanes(laneCount(workerCount(m_options.threads)), workerCount(m_options.threads))
    , m_runner(std::move(handler))
    , m_context{m_options, m_runner, m_registry}
    , m_acceptStrand(asio::make_strand(m_lanes.first().io))
    , m_acceptor(m_acceptStrand)
    , m_acceptRetry(m_acceptStrand) {
    try {
        const auto endpoint = listenEndpoint(m_lanes.first().io, m_options);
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
    accept();
    m_lanes.run();
}

void NetServer::stop() {
    asio::post(m_acceptStrand, [this] {
        std::error_code ignored;
        m_acceptor.close(ignored);
        m_acceptRetry.cancel();
        m_registry.stopAll();
        m_lanes.release();
    });
}

void NetServer::accept() {
    m_acceptLane = &m_lanes.next();
    m_acceptor.async_accept(
        asio::make_strand(m_acceptLane->io),
        [this](const std::error_code& ec, asio::ip::tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

void NetServer::onAccept(const std::error_code& ec, asio::ip::tcp::socket socket) {
    if (!m_acceptor.is_open())
        return;
    if (ec) {
        // Out of descriptors and the like: say so once per attempt and try again shortly, not in a spin.
        logLine("net", "accept failed: " + ec.message() + "; retrying");
        m_acceptRetry.expires_after(std::chrono::milliseconds(200));
        m_acceptRetry.async_wait([this](const std::error_code& waitError) {
            if (!waitError && m_acceptor.is_open())
                accept();
        });
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), m_context, *m_acceptLane, m_nextId++);
    switch (m_registry.admit(connection)) {
    case ConnectionRegistry::Admission::Serve:
        connection->serve();
        break;
    case ConnectionRegistry::Admission::Refuse:
        connection->refuse(protocol::ErrorAnswer{protocol::ErrorCode::Busy,
                                                 "the server is at its limit of " +
                                                     std::to_string(m_options.maxConnections) + " connections"});
        break;
    case ConnectionRegistry::Admission::Drop:
        logLine("net", "connection dropped: too many connections waiting to be refused");
        break;
    }
    accept();
}

} // namespace server
