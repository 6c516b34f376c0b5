#include "server/db/PostgresPool.h"

#include "server/db/ConnectionPool.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

// GCC 12 takes the coroutine frames' own operator delete for a mismatch with the aligned allocation
// it inlined from their operator new, depending on how much of this file it inlines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace server {

namespace {

// A loop's shared connection is kept while lookups keep coming: it goes back once this long has
// passed without one (or once requests wait for a connection).
constexpr std::chrono::milliseconds kSharedLinger{2};

// Each pool's own number, so that a pool made where an ended one was is never taken for it.
std::uint64_t nextPoolSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// A connection used by one coroutine, or shared by those of one loop; given back, unbound, when
// the last of them is done.
class PostgresPool::Lease {
public:
    Lease() = default; // empty; asio's awaitables need one
    Lease(PostgresPool& pool, std::unique_ptr<PostgresLink> link)
        : m_pool(&pool)
        , m_link(std::move(link)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
        if (!m_link)
            return;
        m_link->unbind();
        m_pool->giveBack(std::move(m_link));
    }
    PostgresLink& operator*() const { return *m_link; }
    PostgresLink* operator->() const { return m_link.get(); }

    std::uint64_t uses = 0; // lookups that took it, when shared

private:
    PostgresPool* m_pool = nullptr;
    std::unique_ptr<PostgresLink> m_link;
};

// A request waiting for a connection; what comes free is handed to the first one, so a newcomer
// never takes it from under those who waited.
struct PostgresPool::Waiter {
    Waiter(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point deadline)
        : wake(executor, deadline) {}
    asio::steady_timer wake;
    std::unique_ptr<PostgresLink> link; // a connection given back
    bool place = false;                 // else room for a new one, already counted as open
};

// A loop's shared connection being leased: the lookups that come meanwhile wait for it.
struct PostgresPool::Coming {
    explicit Coming(const asio::any_io_executor& executor)
        : ready(executor, asio::steady_timer::time_point::max()) {}
    asio::steady_timer ready; // cancelled when the lease is there, or has failed
    std::weak_ptr<Lease> lease;
    std::exception_ptr failure;
};

// The connection one loop shares, while its lookups hold it. Under the mutex.
struct PostgresPool::LoopShare {
    const asio::execution_context* loop;
    std::weak_ptr<Lease> lease;
    std::shared_ptr<Coming> coming;
};

// The shared connection the loop run by this thread last leased, looked at before the pool's
// mutex: a loop's lookups find it there without meeting the other loops' on one lock. Only this
// thread touches it, and a lease is used only on its loop.
struct PostgresPool::ThreadShare {
    std::uint64_t pool = 0;
    const asio::execution_context* loop = nullptr;
    std::weak_ptr<Lease> lease;
};
thread_local PostgresPool::ThreadShare PostgresPool::t_share;

PostgresPool::PostgresPool(const std::string& connectionString, std::size_t maxConnections,
                           std::chrono::milliseconds maxWait, std::chrono::seconds statementTimeout)
    : m_hosts(connectionString)
    , m_max(maxConnections == 0 ? 1 : maxConnections)
    , m_maxWait(maxWait)
    , m_statementTimeout(statementTimeout)
    , m_serial(nextPoolSerial()) {}

PostgresPool::~PostgresPool() = default;

asio::awaitable<PostgresPool::Lease> PostgresPool::acquire() {
    std::unique_lock lock(m_mutex);
    if (m_waiting.empty()) {
        // The most recently given back first: the likeliest to be warm.
        if (!m_idle.empty()) {
            auto link = std::move(m_idle.back());
            m_idle.pop_back();
            co_return Lease(*this, std::move(link));
        }
        if (m_open < m_max) {
            ++m_open;
            lock.unlock();
            co_return co_await openCounted();
        }
    }
    // The timer lives on this coroutine's executor, and a wake-up is posted there, so it cannot
    // come before the wait has begun.
    const auto waiter =
        std::make_shared<Waiter>(co_await asio::this_coro::executor, std::chrono::steady_clock::now() + m_maxWait);
    m_waiting.push_back(waiter);
    m_anyWaiting.store(true, std::memory_order_relaxed);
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
    lock.unlock();
    if (link)
        co_return Lease(*this, std::move(link));
    if (place)
        co_return co_await openCounted();
    throw PoolExhausted("all " + std::to_string(m_max) + " database connections are busy; try again");
}

PostgresPool::LoopShare& PostgresPool::shareOf(const asio::execution_context* loop) {
    // Entries of loops whose lookups are all answered go: a loop that ended leaves none behind.
    std::erase_if(m_shares, [loop](const LoopShare& s) { return s.loop != loop && !s.coming && s.lease.expired(); });
    for (LoopShare& share : m_shares)
        if (share.loop == loop)
            return share;
    return m_shares.emplace_back(LoopShare{loop, {}, {}});
}

asio::awaitable<std::shared_ptr<PostgresPool::Lease>> PostgresPool::acquireShared() {
    const auto executor = co_await asio::this_coro::executor;
    const asio::execution_context* loop = &asio::query(executor, asio::execution::context);
    if (t_share.pool == m_serial && t_share.loop == loop) {
        std::shared_ptr<Lease> shared = t_share.lease.lock();
        if (takesMoreLookups(shared)) {
            ++shared->uses;
            co_return shared;
        }
    }
    const auto remembered = [&](std::shared_ptr<Lease> lease) {
        t_share = {m_serial, loop, lease};
        return lease;
    };
    std::shared_ptr<Coming> mine;
    while (!mine) {
        std::shared_ptr<Coming> awaited;
        std::shared_ptr<Lease> shared; // released after the mutex, should it be the last
        {
            const std::lock_guard lock(m_mutex);
            LoopShare& share = shareOf(loop);
            shared = share.lease.lock();
            if (takesMoreLookups(shared)) {
                ++shared->uses;
                co_return remembered(std::move(shared));
            }
            if (share.coming)
                awaited = share.coming;
            else
                mine = share.coming = std::make_shared<Coming>(executor);
        }
        shared.reset(); // not held while waiting: it may be what the lease being made waits for
        if (!awaited)
            break;
        std::error_code ec;
        co_await awaited->ready.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (awaited->failure)
            std::rethrow_exception(awaited->failure);
        if (std::shared_ptr<Lease> brought = awaited->lease.lock()) {
            ++brought->uses;
            co_return remembered(std::move(brought));
        }
    }
    // However this ends (also with the loop, the coroutine never resumed), those waiting for the
    // lease are woken and the loop is free to lease again.
    struct Arrival {
        PostgresPool& pool;
        const asio::execution_context* loop;
        const std::shared_ptr<Coming>& coming;
        ~Arrival() {
            const std::shared_ptr<Lease> lease = coming->lease.lock();
            {
                const std::lock_guard lock(pool.m_mutex);
                LoopShare& entry = pool.shareOf(loop);
                entry.coming.reset();
                entry.lease = lease;
            }
            coming->ready.cancel();
        }
    } arrival{*this, loop, mine};
    std::shared_ptr<Lease> lease;
    try {
        lease = std::make_shared<Lease>(co_await acquire());
        (*lease)->bindTo(executor);
    } catch (...) {
        mine->failure = std::current_exception();
    }
    if (mine->failure)
        std::rethrow_exception(mine->failure);
    mine->lease = lease;
    asio::co_spawn(executor, keepWhileUsed(lease), asio::detached);
    co_return remembered(std::move(lease));
}

// A wait on the loop, so it ends with the loop, and the connection with it: without it a loop
// whose lookups run out for a moment, as they do between a client's requests, would give the
// connection back and lease and bind one again for the next.
asio::awaitable<void> PostgresPool::keepWhileUsed(std::shared_ptr<Lease> lease) {
    asio::steady_timer linger(co_await asio::this_coro::executor);
    for (std::uint64_t seen = lease->uses;; seen = lease->uses) {
        linger.expires_after(kSharedLinger);
        std::error_code ec;
        co_await linger.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (lease->uses == seen || (*lease)->lost() || othersWaiting())
            co_return;
    }
}

bool PostgresPool::othersWaiting() const {
    return m_anyWaiting.load(std::memory_order_relaxed);
}

bool PostgresPool::takesMoreLookups(const std::shared_ptr<Lease>& shared) const {
    return shared && !(*shared)->lost() && !othersWaiting();
}

void PostgresPool::withdraw(Waiter& waiter) {
    const std::lock_guard lock(m_mutex);
    const auto at = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto& w) { return w.get() == &waiter; });
    if (at != m_waiting.end())
        m_waiting.erase(at);
    m_anyWaiting.store(!m_waiting.empty(), std::memory_order_relaxed);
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
        link = co_await PostgresLink::connect(m_hosts, m_statementTimeout);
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

asio::awaitable<protocol::ResultSet> PostgresPool::query(Statement statement, std::uint32_t fetchLimit,
                                                         const RowChunkSink& chunks) {
    // Rethrown after the handler, not from it: GCC 12 mishandles a throw from a handler whose try
    // block holds a co_await.
    if (isLookup(fetchLimit)) {
        for (int attempt = 0;; ++attempt) {
            const std::shared_ptr<Lease> shared = co_await acquireShared();
            std::exception_ptr failure;
            try {
                co_return co_await (*shared)->submit(statement, fetchLimit);
            } catch (const DatabaseError&) {
                failure = std::current_exception();
            }
            // A server that gave no answer in time is not asked again.
            if (attempt > 0 || !(*shared)->lost() || (*shared)->unresponsive())
                std::rethrow_exception(failure);
        }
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
        std::exception_ptr failure;
        try {
            co_return co_await link->query(statement, fetchLimit, noting);
        } catch (const DatabaseError&) {
            failure = std::current_exception();
        }
        if (attempt > 0 || sent || !link->lost() || link->unresponsive())
            std::rethrow_exception(failure);
    }
}

asio::awaitable<std::int64_t> PostgresPool::execute(Statement statement) {
    auto link = co_await acquire();
    co_return co_await link->execute(statement);
}

asio::awaitable<std::vector<std::int64_t>> PostgresPool::executeAll(const std::vector<Statement>& statements) {
    auto link = co_await acquire();
    co_return co_await link->executeAll(statements);
}

void PostgresPool::giveBack(std::unique_ptr<PostgresLink> link) {
    const std::lock_guard lock(m_mutex);
    giveBackLocked(std::move(link));
}

void PostgresPool::giveBackLocked(std::unique_ptr<PostgresLink> link) {
    if (link->lost()) {
        m_hosts.leftBehind(link->host());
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
    m_anyWaiting.store(!m_waiting.empty(), std::memory_order_relaxed);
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
