/*
 * Lends out database connections, at most m_max at a time, and takes them back when a Lease is
 * destroyed. m_open counts idle, leased and still opening connections together, and m_mutex guards
 * it along with m_idle. The pool must outlive its leases.
 */
#include "server/db/ConnectionPool.h"

namespace server {

ConnectionPool::ConnectionPool(std::string url, std::size_t maxConnections, std::chrono::milliseconds maxWait)
    : m_url(std::move(url))
    , m_max(maxConnections == 0 ? 1 : maxConnections)
    , m_maxWait(maxWait) {
    auto first = openDatabase(m_url);
    m_dialect = first->dialect();
    m_idle.push_back(std::move(first));
    m_open = 1;
}

ConnectionPool::Lease::~Lease() {
    // A moved-from lease holds no connection and returns nothing.
    if (m_db)
        m_pool->giveBack(std::move(m_db));
}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock(m_mutex);
    const bool available = m_returned.wait_for(lock, m_maxWait, [&] { return !m_idle.empty() || m_open < m_max; });
    if (!available)
        throw PoolExhausted("all " + std::to_string(m_max) + " database connections are busy; try again");
    if (!m_idle.empty()) {
        auto db = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(db));
    }
    // The slot is reserved before unlocking, so the limit holds while others use the pool during a
    // slow open. A failed open frees it and wakes a waiter.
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
    {
        const std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(db));
    }
    m_returned.notify_one();
}

} // namespace server
