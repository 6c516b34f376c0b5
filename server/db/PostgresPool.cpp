#include "server/db/PostgresPool.h"

#include "server/db/ConnectionPool.h"
#include "server/db/PostgresPipeline.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace server {

// A request waiting for a connection; what comes free is handed to the first one, so a newcomer
// never takes it from under those who waited.
struct PostgresPool::Waiter {
    Waiter(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point deadline)
        : wake(executor, deadline) {}
    asio::steady_timer wake;
    std::unique_ptr<PostgresLink> link; // a connection given back
    bool place = false;                 // else room for a new one, already counted as open
};

PostgresPool::PostgresPool(std::string connectionString, std::size_t maxConnections,
                           std::chrono::milliseconds maxWait, std::chrono::seconds statementTimeout)
    : m_connectionString(std::move(connectionString))
    , m_max(maxConnections == 0 ? 1 : maxConnections)
    , m_maxWait(maxWait)
    , m_statementTimeout(statementTimeout) {}

PostgresPool::Lease::~Lease() {
    if (m_link)
        m_pool->giveBack(std::move(m_link));
}

std::unique_ptr<PostgresLink> PostgresPool::takeIdle(const std::function<bool(const PostgresLink&)>& suits) {
    // The most recently given back first: the likeliest to be warm.
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it)
        if (suits(**it)) {
            auto link = std::move(*it);
            m_idle.erase(std::next(it).base());
            return link;
        }
    return nullptr;
}

void PostgresPool::unbindFrom(const asio::execution_context& loop) {
    const std::lock_guard lock(m_mutex);
    for (const auto& link : m_idle)
        if (link->boundTo() == &loop)
            link->unbind();
    for (const auto& waiter : m_waiting)
        if (waiter->link && waiter->link->boundTo() == &loop)
            waiter->link->unbind();
}

asio::awaitable<PostgresPool::Lease> PostgresPool::acquire(const asio::execution_context* loop) {
    std::unique_lock lock(m_mutex);
    if (m_waiting.empty()) {
        if (auto link = takeIdle([loop](const PostgresLink& l) { return l.boundTo() == loop; }))
            co_return Lease(*this, std::move(link));
        if (auto link = takeIdle([](const PostgresLink& l) { return l.boundTo() == nullptr; }))
            co_return Lease(*this, std::move(link));
        if (m_open < m_max) {
            ++m_open;
            lock.unlock();
            co_return co_await openCounted();
        }
        // Idle, registered with another loop: the registration is dropped here (that loop does not
        // wait on the socket while the connection is idle).
        if (auto link = takeIdle([](const PostgresLink&) { return true; })) {
            link->unbind();
            co_return Lease(*this, std::move(link));
        }
    }
    // The timer lives on this coroutine's executor, and a wake-up is posted there, so it cannot
    // come before the wait has begun.
    const auto waiter =
        std::make_shared<Waiter>(co_await asio::this_coro::executor, std::chrono::steady_clock::now() + m_maxWait);
    m_waiting.push_back(waiter);
    m_waitingCount = m_waiting.size();
    lock.unlock();
    // However the wait ends (also with the loop, the coroutine never resumed), the request waits no
    // more and nothing handed to it is lost.
    struct Withdrawal {
        PostgresPool& pool;
        const std::shared_ptr<Waiter>& waiter;
        ~Withdrawal() { pool.withdraw(*waiter); }
    } withdrawal{*this, waiter};
    std::error_code ec;
    co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    lock.lock();
    std::unique_ptr<PostgresLink> link = std::move(waiter->link);
    const bool place = std::exchange(waiter->place, false);
    if (link && link->boundTo() != loop)
        link->unbind();
    lock.unlock();
    if (link)
        co_return Lease(*this, std::move(link));
    if (place)
        co_return co_await openCounted();
    throw PoolExhausted("all " + std::to_string(m_max) + " database connections are busy; try again");
}

void PostgresPool::withdraw(Waiter& waiter) {
    const std::lock_guard lock(m_mutex);
    const auto at = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto& w) { return w.get() == &waiter; });
    if (at != m_waiting.end()) {
        m_waiting.erase(at);
        m_waitingCount = m_waiting.size();
    }
    if (waiter.link)
        giveBackLocked(std::move(waiter.link));
    if (std::exchange(waiter.place, false)) {
        --m_open;
        handOutPlaces();
    }
}

asio::awaitable<PostgresPool::Lease> PostgresPool::openCounted() {
    std::unique_ptr<PostgresLink> link;
    std::exception_ptr failure;
    try {
        link = co_await PostgresLink::connect(m_connectionString, m_statementTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::lock_guard lock(m_mutex);
        --m_open;
        handOutPlaces();
        std::rethrow_exception(failure);
    }
    link->watchedBy(m_watchdog);
    co_return Lease(*this, std::move(link));
}

asio::awaitable<protocol::ResultSet> PostgresPool::query(PostgresStatement statement, std::uint32_t fetchLimit,
                                                         const RowChunkSink& chunks) {
    if (fetchLimit != 0 && fetchLimit <= PostgresLink::kWholeUpTo) {
        const auto loop = co_await asio::this_coro::executor;
        co_return co_await PostgresPipeline::of(loop, *this).query(statement, fetchLimit);
    }
    bool sent = false;
    RowChunkSink noting;
    if (chunks)
        noting = [&](protocol::ResultSet& chunk) -> asio::awaitable<bool> {
            sent = true;
            co_return co_await chunks(chunk);
        };
    for (int attempt = 0;; ++attempt) {
        auto link = co_await acquire();
        // Rethrown after the handler, not from it: GCC 12 mishandles a throw from a handler whose
        // try block holds a co_await.
        std::exception_ptr failure;
        try {
            co_return co_await link->query(statement, fetchLimit, noting);
        } catch (const DatabaseError&) {
            failure = std::current_exception();
        }
        // A server that gave no answer in time is not asked again.
        if (attempt > 0 || sent || !link->lost() || link->unresponsive())
            std::rethrow_exception(failure);
    }
}

asio::awaitable<std::int64_t> PostgresPool::execute(PostgresStatement statement) {
    auto link = co_await acquire();
    co_return co_await link->execute(statement);
}

asio::awaitable<std::vector<std::int64_t>> PostgresPool::executeAll(const std::vector<PostgresStatement>& statements) {
    auto link = co_await acquire();
    co_return co_await link->executeAll(statements);
}

void PostgresPool::giveBack(std::unique_ptr<PostgresLink> link) {
    const std::lock_guard lock(m_mutex);
    giveBackLocked(std::move(link));
}

void PostgresPool::giveBackLocked(std::unique_ptr<PostgresLink> link) {
    if (link->lost()) {
        --m_open;
        m_open -= m_idle.size();
        m_idle.clear();
        handOutPlaces();
        return;
    }
    if (m_waiting.empty()) {
        m_idle.push_back(std::move(link));
        return;
    }
    const auto waiter = firstWaiter();
    waiter->link = std::move(link);
    asio::post(waiter->wake.get_executor(), [waiter] { waiter->wake.cancel(); });
}

std::shared_ptr<PostgresPool::Waiter> PostgresPool::firstWaiter() {
    auto waiter = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_waitingCount = m_waiting.size();
    return waiter;
}

void PostgresPool::handOutPlaces() {
    while (!m_waiting.empty() && m_open < m_max) {
        ++m_open;
        const auto waiter = firstWaiter();
        waiter->place = true;
        asio::post(waiter->wake.get_executor(), [waiter] { waiter->wake.cancel(); });
    }
}

} // namespace server
