#pragma once
// Database connections shared by the service's worker threads: a request leases one, uses it
// alone, and gives it back. New connections are opened on demand up to the limit.

#include "server/db/Database.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// Every connection stayed leased for the whole wait.
class PoolExhausted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConnectionPool {
public:
    // Opens the first connection at once, so a wrong URL fails here.
    ConnectionPool(std::string url, std::size_t maxConnections, std::chrono::milliseconds maxWait);

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Database> db)
            : m_pool(&pool)
            , m_db(std::move(db)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Database& operator*() const { return *m_db; }
        Database* operator->() const { return m_db.get(); }

    private:
        ConnectionPool* m_pool;
        std::unique_ptr<Database> m_db;
    };

    Lease acquire();
    Dialect dialect() const { return m_dialect; }

private:
    void giveBack(std::unique_ptr<Database> db);

    const std::string m_url;
    const std::size_t m_max;
    const std::chrono::milliseconds m_maxWait;
    Dialect m_dialect;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Database>> m_idle;
    std::size_t m_open = 0;
};

} // namespace server
