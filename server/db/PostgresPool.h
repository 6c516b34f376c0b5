#pragma once
// PostgreSQL connections shared by the query service's coroutines: a statement leases one, uses it
// alone and gives it back; one waiting for a free connection suspends, it holds no thread. New
// connections are opened on demand up to the limit. A connection found lost is not given back, and
// the idle ones are dropped with it: they were opened to the same server, which most likely
// restarted, and are replaced by new ones as they are needed.

#include "server/db/PostgresLink.h"
#include "server/db/PostgresWatchdog.h"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server {

class PostgresPool {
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
    // a new one cannot be opened.
    asio::awaitable<Lease> acquire();

    // One statement or several on a connection of their own. A read is safe to repeat: after its
    // connection closed under it (the server restarted, most likely) it runs once more on a new one.
    // Changes are not repeated; their request fails, and the next one finds fresh connections. Nor
    // is a read whose first rows have gone to chunks (see PostgresLink::query).
    asio::awaitable<protocol::ResultSet> query(PostgresStatement statement, std::uint32_t fetchLimit,
                                               const RowChunkSink& chunks = {});
    asio::awaitable<std::int64_t> execute(PostgresStatement statement);
    asio::awaitable<std::vector<std::int64_t>> executeAll(const std::vector<PostgresStatement>& statements);

private:
    void giveBack(std::unique_ptr<PostgresLink> link);
    void wakeOne();

    const std::string m_connectionString;
    const std::size_t m_max;
    const std::chrono::milliseconds m_maxWait;
    const std::chrono::seconds m_statementTimeout;
    PostgresWatchdog m_watchdog; // outlives the connections it watches
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PostgresLink>> m_idle;
    std::size_t m_open = 0;
    std::deque<std::shared_ptr<asio::steady_timer>> m_waiting;
};

} // namespace server
