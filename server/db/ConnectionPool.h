#pragma once
// Database connections shared by the service's worker threads: a request leases one, uses it
// alone, and gives it back. New connections are opened on demand up to the limit.
//
// Idle connections wait in shards, and a thread gives back to and first takes from a shard of its
// own: the event loops of a busy server each lease and return a connection for every lookup, and
// one list under one lock made them queue on it (and on the kernel's wake-ups) for every one.

#include "server/db/Database.h"

#include <atomic>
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
    struct alignas(64) Shard { // a cache line each, so that the shards' locks do not share one
        std::mutex mutex;
        std::vector<std::unique_ptr<Database>> idle;
    };
    // An idle connection, from the calling thread's shard first; null when none is idle.
    std::unique_ptr<Database> takeIdle();
    // Into the calling thread's shard, or the next one free.
    void putIdle(std::unique_ptr<Database> db);
    void giveBack(std::unique_ptr<Database> db);

    const std::string m_url;
    const std::size_t m_max;
    const std::chrono::milliseconds m_maxWait;
    Dialect m_dialect;
    std::vector<Shard> m_shards;
    std::mutex m_mutex; // guards m_open and the waits for a connection
    std::condition_variable m_returned;
    std::size_t m_open = 0;
    std::atomic<std::size_t> m_waiting{0}; // threads waiting for a connection given back
};

} // namespace server
