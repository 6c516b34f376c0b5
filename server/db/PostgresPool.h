#pragma once
// PostgreSQL behind the Backend interface: connections shared by the query service's coroutines.
// Lookups (a fetch limit of a few rows) go to the connection their event loop shares among its
// coroutines (PostgresLink::submit), leased while it has lookups in flight; a large open or a
// change leases a connection for itself (a change may wait for a row's lock, and nothing queued
// behind it on the same connection should). One waiting for a free connection suspends, it holds
// no thread. New connections are opened on demand up to the limit. A connection found lost (or
// taking no writes) is not given back, and the idle ones are dropped with it: they were opened to
// the same server, which most likely restarted or stopped being the primary, and are replaced by
// new ones as they are needed, which start with the next host of the connection string.

#include "server/backend/Backend.h"
#include "server/db/PostgresHosts.h"
#include "server/db/PostgresLink.h"
#include "server/db/PostgresWatchdog.h"

#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server {

class PostgresPool final : public Backend {
public:
    PostgresPool(const std::string& connectionString, std::size_t maxConnections, std::chrono::milliseconds maxWait,
                 std::chrono::seconds statementTimeout);
    ~PostgresPool() override;

    // From coroutines on event loops run by one thread each. A read is safe to repeat: after its
    // connection closed under it (the server restarted, most likely) it runs once more on a new
    // one. Changes are not repeated; their request fails, and the next one finds fresh
    // connections. Nor is a read whose first rows have gone to chunks. A change refused because the
    // server takes no writes fails its request the same way, and its connection is not kept.
    asio::awaitable<protocol::ResultSet> query(Statement statement, std::uint32_t fetchLimit,
                                               const RowChunkSink& chunks = {}) override;
    asio::awaitable<std::int64_t> execute(Statement statement) override;
    asio::awaitable<std::vector<std::int64_t>> executeAll(const std::vector<Statement>& statements) override;

private:
    class Lease;
    struct Waiter;
    struct Coming;
    struct LoopShare;
    struct ThreadShare;
    static thread_local ThreadShare t_share;
    // Throws PoolExhausted when every connection stays leased for the whole wait, DatabaseError when
    // a new one cannot be opened.
    asio::awaitable<Lease> acquire();
    // The connection the calling coroutine's loop shares; leased for it when it has none, or when
    // requests wait for a connection (so that it goes back once its lookups are answered, rather
    // than being kept for ever under load) or it was lost.
    asio::awaitable<std::shared_ptr<Lease>> acquireShared();
    asio::awaitable<void> keepWhileUsed(std::shared_ptr<Lease> lease);
    bool othersWaiting() const;
    // A loop's shared connection takes another lookup while it works and nobody waits for one.
    bool takesMoreLookups(const std::shared_ptr<Lease>& shared) const;
    // A new connection in a place already counted as open; the place is given up on failure.
    asio::awaitable<Lease> openCounted();
    void giveBack(std::unique_ptr<PostgresLink> link);
    void withdraw(Waiter& waiter);
    // Under the mutex.
    void giveBackLocked(std::unique_ptr<PostgresLink> link);
    std::shared_ptr<Waiter> firstWaiter();
    void handOutPlaces();
    LoopShare& shareOf(const asio::execution_context* loop);

    PostgresHosts m_hosts;
    const std::size_t m_max;
    const std::chrono::milliseconds m_maxWait;
    const std::chrono::seconds m_statementTimeout;
    const std::uint64_t m_serial;
    PostgresWatchdog m_watchdog; // outlives the connections it watches
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PostgresLink>> m_idle;
    std::size_t m_open = 0;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
    std::atomic<bool> m_anyWaiting{false}; // !m_waiting.empty(), for a look without the mutex
    std::vector<LoopShare> m_shares;
};

} // namespace server
