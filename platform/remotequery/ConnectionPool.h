#pragma once
// At most maxConnections connections to the data server, opened when first needed, kept and
// reused; the program never closes them. A connection that failed is dropped, not returned.
// Safe to share between threads; each connection is used by one request at a time.

#include "platform/remotequery/Connection.h"
#include "platform/remotequery/ConnectionSettings.h"
#include "platform/remotequery/TicketStore.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace remotequery {

class ConnectionPool {
public:
    explicit ConnectionPool(ConnectionSettings settings);
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    const ConnectionSettings& settings() const { return m_settings; }
    // The member tickets of the process, carried on every request through this pool.
    TicketStore& tickets() { return m_tickets; }

    // Exclusive use of one connection; given back to the pool when the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& connection() { return *m_connection; }
        // The connection failed: it leaves the pool instead of coming back.
        void discard() { m_keep = false; }

    private:
        friend class ConnectionPool;
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> c)
            : m_pool(&pool)
            , m_connection(std::move(c)) {}
        ConnectionPool* m_pool;
        std::unique_ptr<Connection> m_connection;
        bool m_keep = true;
    };

    // A free connection of the session, or a new (not yet opened) one while below the limit;
    // otherwise waits for one to come back, at most waitLimit (nullopt: without limit).
    // Throws QueryError(NoFreeConnection) when the wait runs out.
    Lease acquire(const std::string& session, std::optional<std::chrono::milliseconds> waitLimit);

    // Connections in the pool, in use or idle.
    int connectionCount() const;

private:
    void giveBack(std::unique_ptr<Connection> c, bool keep);
    std::unique_ptr<Connection> takeIdle(const std::string& session);

    const ConnectionSettings m_settings;
    TicketStore m_tickets;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Connection>> m_idle;
    int m_count = 0;
};

} // namespace remotequery
