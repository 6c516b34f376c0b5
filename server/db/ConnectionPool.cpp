#include "server/db/ConnectionPool.h"

#include <algorithm>
#include <thread>

namespace server {

namespace {

// Each thread's place among the shards, handed out in turn as threads first lease.
std::size_t threadNumber() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
    return mine;
}

} // namespace

ConnectionPool::ConnectionPool(std::string url, std::size_t maxConnections, std::chrono::milliseconds maxWait)
    : m_url(std::move(url))
    , m_max(maxConnections == 0 ? 1 : maxConnections)
    , m_maxWait(maxWait)
    , m_shards(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, m_max)) {
    auto first = openDatabase(m_url);
    m_dialect = first->dialect();
    m_shards.front().idle.push_back(std::move(first));
    m_open = 1;
}

ConnectionPool::Lease::~Lease() {
    // A moved-from lease holds no connection and returns nothing.
    if (m_db)
        m_pool->giveBack(std::move(m_db));
}

// A shard whose lock is held is passed over at first, since any shard's connection will do; only
// when one was passed over and the others had none are they looked at again, each lock waited for.
std::unique_ptr<Database> ConnectionPool::takeIdle() {
    const std::size_t own = threadNumber() % m_shards.size();
    bool passedOver = false;
    for (const bool wait : {false, true}) {
        for (std::size_t i = 0; i < m_shards.size(); ++i) {
            Shard& shard = m_shards[(own + i) % m_shards.size()];
            std::unique_lock lock(shard.mutex, std::defer_lock);
            if (wait)
                lock.lock();
            else if (!lock.try_lock()) {
                passedOver = true;
                continue;
            }
            if (!shard.idle.empty()) {
                auto db = std::move(shard.idle.back());
                shard.idle.pop_back();
                return db;
            }
        }
        if (!passedOver)
            break;
    }
    return nullptr;
}

void ConnectionPool::putIdle(std::unique_ptr<Database> db) {
    const std::size_t own = threadNumber() % m_shards.size();
    for (std::size_t i = 0; i < m_shards.size(); ++i) {
        Shard& shard = m_shards[(own + i) % m_shards.size()];
        const std::unique_lock lock(shard.mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            shard.idle.push_back(std::move(db));
            return;
        }
    }
    Shard& shard = m_shards[own];
    const std::lock_guard lock(shard.mutex);
    shard.idle.push_back(std::move(db));
}

ConnectionPool::Lease ConnectionPool::acquire() {
    if (auto db = takeIdle())
        return Lease(*this, std::move(db));
    std::unique_lock lock(m_mutex);
    // Counted before the shards are looked at again: a connection given back from now on either
    // is found below or wakes this wait (see giveBack).
    m_waiting.fetch_add(1);
    struct Counted {
        ~Counted() { waiting.fetch_sub(1); }
        std::atomic<std::size_t>& waiting;
    } counted{m_waiting};
    const auto deadline = std::chrono::steady_clock::now() + m_maxWait;
    for (;;) {
        if (auto db = takeIdle())
            return Lease(*this, std::move(db));
        if (m_open < m_max)
            break;
        if (m_returned.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (auto db = takeIdle())
                return Lease(*this, std::move(db));
            throw PoolExhausted("all " + std::to_string(m_max) + " database connections are busy; try again");
        }
    }
    ++m_open;
    lock.unlock();
    try {
        return Lease(*this, openDatabase(m_url));
    } catch (...) {
        lock.lock();
        --m_open;
        m_returned.notify_one();
        throw;
    }
}

void ConnectionPool::giveBack(std::unique_ptr<Database> db) {
    putIdle(std::move(db));
    // Pairs with the count in acquire(): either the waiter sees this connection, or this sees it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_waiting.load() == 0)
        return;
    {
        const std::lock_guard lock(m_mutex); // the waiter is in its wait, or has yet to look
    }
    m_returned.notify_one();
}

} // namespace server
