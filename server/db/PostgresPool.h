#pragma once
// PostgreSQL connections shared by the query service's coroutines. Lookups go through their event
// loop's pipeline (PostgresPipeline), which leases a connection while it has statements in flight;
// a large open or a change leases one for itself (a change may wait for a row's lock, and nothing
// queued behind it on the same connection should). One waiting for a free connection suspends, it
// holds no thread. New connections are opened on demand up to the limit. A connection a pipeline
// gives back stays registered with its loop, and that loop gets it again first. A connection found
// lost is not given back, and the idle ones are dropped with it: they were opened to the same
// server, which most likely restarted, and are replaced by new ones as they are needed.
//
// Made by std::make_shared: the pipelines of the event loops hold it.

#include "server/db/PostgresLink.h"
#include "server/db/PostgresWatchdog.h"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace server {

class PostgresPool : public std::enable_shared_from_this<PostgresPool> {
public:
    PostgresPool(std::string connectionString, std::size_t maxConnections, std::chrono::milliseconds maxWait,
                 std::chrono::seconds statementTimeout);

    class Lease {
    public:
        Lease() = default; // empty; asio's futures need one
        Lease(PostgresPool& pool, std::unique_ptr<PostgresLink> link)
            : m_pool(&pool)
            , m_link(std::move(link)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        PostgresLink& operator*() const { return *m_link; }
        PostgresLink* operator->() const { return m_link.get(); }

    private:
        PostgresPool* m_pool = nullptr;
        std::unique_ptr<PostgresLink> m_link;
    };

    // Throws PoolExhausted when every connection stays leased for the whole wait, DatabaseError when
    // a new one cannot be opened. For a loop, one registered with it comes first; for none, one
    // registered with no loop (a connection taken from another loop leaves its registration there).
    asio::awaitable<Lease> acquire(const asio::execution_context* loop = nullptr);
    // The idle connections registered with the loop leave it, which is ending.
    void unbindFrom(const asio::execution_context& loop);
    // Whether requests wait for a connection: a pipeline then lets its connection go when its
    // statements in flight are answered, rather than keep it for ever under load.
    bool othersWaiting() const { return m_waitingCount.load(std::memory_order_relaxed) != 0; }

    // One statement or several, from a coroutine on an event loop run by one thread. A read is safe
    // to repeat: after its connection closed under it (the server restarted, most likely) it runs
    // once more on a new one. Changes are not repeated; their request fails, and the next one finds
    // fresh connections. Nor is a read whose first rows have gone to chunks (see PostgresLink::query).
    asio::awaitable<protocol::ResultSet> query(PostgresStatement statement, std::uint32_t fetchLimit,
                                               const RowChunkSink& chunks = {});
    asio::awaitable<std::int64_t> execute(PostgresStatement statement);
    asio::awaitable<std::vector<std::int64_t>> executeAll(const std::vector<PostgresStatement>& statements);

private:
    struct Waiter;
    // A new connection in a place already counted as open; the place is given up on failure.
    asio::awaitable<Lease> openCounted();
    void giveBack(std::unique_ptr<PostgresLink> link);
    void withdraw(Waiter& waiter);
    // Under the mutex.
    void giveBackLocked(std::unique_ptr<PostgresLink> link);
    std::shared_ptr<Waiter> firstWaiter();
    void handOutPlaces();
    // The idle connection that suits, or null; under the mutex.
    std::unique_ptr<PostgresLink> takeIdle(const std::function<bool(const PostgresLink&)>& suits);

    const std::string m_connectionString;
    const std::size_t m_max;
    const std::chrono::milliseconds m_maxWait;
    const std::chrono::seconds m_statementTimeout;
    PostgresWatchdog m_watchdog; // outlives the connections it watches
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PostgresLink>> m_idle;
    std::size_t m_open = 0;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
    std::atomic<std::size_t> m_waitingCount{0}; // m_waiting's size, read without the mutex
};

} // namespace server
