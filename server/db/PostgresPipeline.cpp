#include "server/db/PostgresPipeline.h"

#include "server/db/Database.h"
#include "server/db/PostgresPool.h"

#include <algorithm>
#include <asio/execution_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <optional>
#include <utility>

namespace server {

namespace {

// The pipelines of one event loop, one per pool; they end with the loop.
class PipelineService : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit PipelineService(asio::execution_context& loop)
        : service(loop) {}

    PostgresPipeline& of(PostgresPool& pool, const asio::any_io_executor& loop) {
        for (const auto& [owner, pipeline] : m_pipelines)
            if (owner.get() == &pool)
                return *pipeline;
        m_pipelines.emplace_back(pool.shared_from_this(), std::make_unique<PostgresPipeline>(pool, loop));
        return *m_pipelines.back().second;
    }

private:
    // Before the loop's reactor ends and the coroutines still suspended on it are destroyed: the
    // connections registered with the loop let go of it.
    void shutdown() override {
        for (const auto& [pool, pipeline] : m_pipelines) {
            pipeline->loopEnding();
            pool->unbindFrom(context());
        }
    }

    // The pool first, so that it outlives its pipeline's connections.
    std::vector<std::pair<std::shared_ptr<PostgresPool>, std::unique_ptr<PostgresPipeline>>> m_pipelines;
};

asio::execution_context::id PipelineService::id;

DatabaseError lostBeforeTheAnswer() {
    return DatabaseError("08006", "the connection to PostgreSQL was lost before the answer of a statement sent on it");
}

} // namespace

// A leased connection and the requests whose statements are on it, in the order sent.
struct PostgresPipeline::Lane {
    Lane(PostgresPool::Lease leased, PostgresPipeline& owner)
        : lease(std::move(leased))
        , pipeline(owner) {}
    ~Lane() {
        if (pipeline.m_loopEnding)
            lease->unbind(); // given back after the loop's end, where it can wait no more
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    PostgresPool::Lease lease;
    PostgresPipeline& pipeline;
    std::deque<Turn*> turns; // the front one reads its answer
};

// One request's place on a lane, from before its statements are sent until its answer is read.
class PostgresPipeline::Turn {
public:
    explicit Turn(std::shared_ptr<Lane> lane)
        : m_lane(std::move(lane)) {
        m_lane->turns.push_back(this);
    }
    ~Turn() {
        auto& turns = m_lane->turns;
        const bool reading = turns.front() == this;
        turns.erase(std::find(turns.begin(), turns.end(), this));
        if (reading && !turns.empty() && turns.front()->m_wake)
            turns.front()->m_wake->cancel();
        PostgresPipeline& pipeline = m_lane->pipeline;
        if (turns.empty() && pipeline.m_lane == m_lane)
            pipeline.m_lane.reset(); // the connection goes back to the pool with the last reference
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    const std::shared_ptr<Lane>& lane() const { return m_lane; }

    // Returns once every request before this one on the lane has read its answer.
    asio::awaitable<void> waitForTurn() {
        if (m_lane->turns.front() == this)
            co_return;
        // Cancelled by the turn before this one when it ends.
        m_wake.emplace(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
        std::error_code ec;
        co_await m_wake->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }

private:
    std::shared_ptr<Lane> m_lane;
    std::optional<asio::steady_timer> m_wake;
};

PostgresPipeline& PostgresPipeline::of(const asio::any_io_executor& loop, PostgresPool& pool) {
    return asio::use_service<PipelineService>(asio::query(loop, asio::execution::context)).of(pool, loop);
}

PostgresPipeline::PostgresPipeline(PostgresPool& pool, const asio::any_io_executor& loop)
    : m_pool(pool)
    , m_loop(loop) {}

PostgresPipeline::~PostgresPipeline() = default;

void PostgresPipeline::loopEnding() {
    m_loopEnding = true;
    m_lane.reset();
}

asio::awaitable<std::shared_ptr<PostgresPipeline::Lane>>
PostgresPipeline::sendInTurn(const std::vector<PostgresStatement>& statements, PostgresLink::Sent& sent,
                             std::unique_ptr<Turn>& turn) {
    // A lane takes no more statements once its connection is lost, or once others wait for a
    // connection: it goes back to the pool when its statements are answered, and this request
    // queues behind them.
    if (m_lane && (m_lane->lease->lost() || m_pool.othersWaiting()))
        m_lane.reset();
    std::shared_ptr<Lane> lane = m_lane;
    if (!lane) {
        const asio::execution_context* loop = &asio::query(m_loop, asio::execution::context);
        PostgresPool::Lease lease = co_await m_pool.acquire(loop);
        if (lease->boundTo() != loop)
            lease->bindTo(m_loop);
        lane = std::make_shared<Lane>(std::move(lease), *this);
        if (!m_lane)
            m_lane = lane; // else another request made one while this one waited: this one goes alone
    }
    // The turn is taken before anything can suspend, so turns are in the order sent.
    turn = std::make_unique<Turn>(lane);
    sent = lane->lease->send(statements);
    co_await lane->lease->flush();
    co_await turn->waitForTurn();
    if (lane->lease->lost())
        throw lostBeforeTheAnswer();
    co_return lane;
}

asio::awaitable<protocol::ResultSet> PostgresPipeline::query(PostgresStatement statement, std::uint32_t fetchLimit) {
    const std::vector<PostgresStatement> one{statement};
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Turn> turn;
        PostgresLink::Sent sent;
        // Rethrown after the handler, not from it: GCC 12 mishandles a throw from a handler whose
        // try block holds a co_await.
        std::exception_ptr failure;
        try {
            const std::shared_ptr<Lane> lane = co_await sendInTurn(one, sent, turn);
            co_return co_await lane->lease->rowsOf(sent, fetchLimit);
        } catch (const DatabaseError&) {
            failure = std::current_exception();
        }
        // A server that gave no answer in time is not asked again.
        const bool again = attempt == 0 && turn && turn->lane()->lease->lost() && !turn->lane()->lease->unresponsive();
        if (!again)
            std::rethrow_exception(failure);
    }
}

asio::awaitable<std::vector<std::int64_t>> PostgresPipeline::executeAll(const std::vector<PostgresStatement>& statements) {
    std::unique_ptr<Turn> turn;
    PostgresLink::Sent sent;
    const std::shared_ptr<Lane> lane = co_await sendInTurn(statements, sent, turn);
    co_return co_await lane->lease->countsOf(sent);
}

} // namespace server
