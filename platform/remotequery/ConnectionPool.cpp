/*
 * Shares a limited number of connections between threads, with one mutex guarding the idle list
 * and the count. m_count covers idle and leased connections alike: acquire() takes a slot before
 * the connection is opened, and the slot is freed when a stale, displaced or failed one is
 * dropped. A Lease hands its connection to giveBack() when it ends, so it must not outlive the
 * pool.
 */
#include "platform/remotequery/ConnectionPool.h"

#include "platform/remotequery/RemoteQueryLog.h"
#include "platform/remotequery/QueryError.h"

namespace remotequery {

ConnectionPool::ConnectionPool(ConnectionSettings settings)
    : m_settings(std::move(settings)) {}

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : m_pool(other.m_pool)
    , m_connection(std::move(other.m_connection))
    , m_keep(other.m_keep) {}

// A moved-from lease holds no connection, so only the last holder gives it back.
ConnectionPool::Lease::~Lease() {
    if (m_connection)
        m_pool->giveBack(std::move(m_connection), m_keep);
}

ConnectionPool::Lease ConnectionPool::acquire(const std::string& session,
                                              std::optional<std::chrono::milliseconds> waitLimit) {
    std::unique_lock lock(m_mutex);
    const auto ready = [&] { return !m_idle.empty() || m_count < m_settings.maxConnections; };
    if (!waitLimit) {
        m_returned.wait(lock, ready);
    } else if (!m_returned.wait_for(lock, *waitLimit, ready)) {
        throw QueryError(QueryError::Kind::NoFreeConnection,
                         QStringLiteral("자료 서버와의 연결이 모두 사용 중입니다. 잠시 후 다시 시도하시기 바랍니다."),
                         QStringLiteral("all %1 connections to the data server stayed busy for %2 ms")
                             .arg(m_settings.maxConnections)
                             .arg(waitLimit->count()));
    }
    if (auto idle = takeIdle(session))
        return Lease(*this, std::move(idle));
    // With a limit of 5 and five idle connections of another session, one goes (5 to 4) and the
    // new one restores 5. The list cannot be empty here: had takeIdle() removed a stale one,
    // m_count would already be below the limit.
    if (m_count >= m_settings.maxConnections) {
        // Only connections of another session are idle: make room for this one.
        m_idle.pop_back();
        --m_count;
    }
    ++m_count;
    return Lease(*this, std::make_unique<Connection>(m_settings, session));
}

std::unique_ptr<Connection> ConnectionPool::takeIdle(const std::string& session) {
    for (auto it = m_idle.begin(); it != m_idle.end();) {
        if ((*it)->session() != session) {
            ++it;
            continue;
        }
        std::unique_ptr<Connection> c = std::move(*it);
        it = m_idle.erase(it);
        if (!c->isStale())
            return c;
        // Closed by the server while idle (nothing was lost): forget it quietly.
        qCInfo(lcRemoteQuery) << "dropping an idle connection the data server has closed";
        --m_count;
    }
    return nullptr;
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> c, bool keep) {
    {
        const std::lock_guard lock(m_mutex);
        if (keep)
            m_idle.push_back(std::move(c));
        else
            --m_count;
    }
    // Both outcomes can end a wait: a kept connection is idle again, a dropped one leaves a slot.
    m_returned.notify_one();
}

int ConnectionPool::connectionCount() const {
    const std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace remotequery
