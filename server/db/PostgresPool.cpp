#include "server/db/PostgresPool.h"

#include "server/db/ConnectionPool.h"
#include "server/db/PostgresPipeline.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace server {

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
}

asio::awaitable<PostgresPool::Lease> PostgresPool::acquire(const asio::execution_context* loop) {
    const auto deadline = std::chrono::steady_clock::now() + m_maxWait;
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (auto link = takeIdle([loop](const PostgresLink& l) { return l.boundTo() == loop; }))
            co_return Lease(*this, std::move(link));
        if (auto link = takeIdle([](const PostgresLink& l) { return l.boundTo() == nullptr; }))
            co_return Lease(*this, std::move(link));
        if (m_open < m_max) {
            ++m_open;
            lock.unlock();
            std::unique_ptr<PostgresLink> link;
            std::exception_ptr failure;
            try {
                link = co_await PostgresLink::connect(m_connectionString, m_statementTimeout);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                lock.lock();
                --m_open;
                wakeOne();
                std::rethrow_exception(failure);
            }
            link->watchedBy(m_watchdog);
            co_return Lease(*this, std::move(link));
        }
        // Idle, registered with another loop: the registration is dropped here (that loop does not
        // wait on the socket while the connection is idle).
        if (auto link = takeIdle([](const PostgresLink&) { return true; })) {
            link->unbind();
            co_return Lease(*this, std::move(link));
        }
        // The timer lives on this coroutine's executor, and a wake-up is posted there, so it cannot
        // come before the wait has begun.
        auto wake = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, deadline);
        m_waiting.push_back(wake);
        lock.unlock();
        std::error_code ec;
        co_await wake->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            continue; // woken: a connection came back or a place came free
        lock.lock();
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), wake), m_waiting.end());
        throw PoolExhausted("all " + std::to_string(m_max) + " database connections are busy; try again");
    }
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
    const std::vector<PostgresStatement> one{statement};
    const std::vector<std::int64_t> counts = co_await executeAll(one);
    co_return counts.front();
}

asio::awaitable<std::vector<std::int64_t>> PostgresPool::executeAll(const std::vector<PostgresStatement>& statements) {
    const auto loop = co_await asio::this_coro::executor;
    co_return co_await PostgresPipeline::of(loop, *this).executeAll(statements);
}

void PostgresPool::giveBack(std::unique_ptr<PostgresLink> link) {
    const std::lock_guard lock(m_mutex);
    if (link->lost()) {
        --m_open;
        m_open -= m_idle.size();
        m_idle.clear();
    } else {
        m_idle.push_back(std::move(link));
    }
    wakeOne();
}

void PostgresPool::wakeOne() {
    if (m_waiting.empty())
        return;
    auto wake = std::move(m_waiting.front());
    m_waiting.pop_front();
    asio::post(wake->get_executor(), [wake] { wake->cancel(); });
}

} // namespace server
