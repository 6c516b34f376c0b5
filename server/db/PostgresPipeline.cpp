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

// A leased connection and the requests whose statements are on it, in the order sent. While the
// connection is being leased, the requests that come join the lane and are sent when it is there.
struct PostgresPipeline::Lane {
    explicit Lane(PostgresPipeline& owner)
        : pipeline(owner) {}
    ~Lane() {
        if (lease && pipeline.m_loopEnding)
            (*lease)->unbind(); // given back after the loop's end, where it can wait no more
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    bool lost() const { return lease && (*lease)->lost(); }

    std::optional<PostgresPool::Lease> lease; // none while it is being leased
    PostgresPipeline& pipeline;
    std::deque<Turn*> turns; // not answered yet, in the order they came
    bool reading = false;    // one of them reads answers off the connection
};

// One request's place on a lane, from before its statement is sent until its answer is read.
class PostgresPipeline::Turn {
public:
    Turn(std::shared_ptr<Lane> lane, PostgresStatement statement, std::uint32_t fetchLimit)
        : m_lane(std::move(lane))
        , m_statement(statement)
        , m_fetchLimit(fetchLimit) {
        m_lane->turns.push_back(this);
    }
    ~Turn() {
        Lane& lane = *m_lane;
        if (!m_done) {
            const bool first = lane.turns.front() == this;
            lane.turns.erase(std::find(lane.turns.begin(), lane.turns.end(), this));
            if (first && !lane.reading && !lane.turns.empty())
                lane.turns.front()->wake();
        }
        if (lane.turns.empty() && lane.pipeline.m_lane == m_lane)
            lane.pipeline.m_lane.reset(); // the connection goes back to the pool with the last reference
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    const std::shared_ptr<Lane>& lane() const { return m_lane; }

    bool sent() const { return m_sent.has_value(); }
    // Queues the statement on the lane's connection (flushed by the caller).
    void send() { m_sent = (*m_lane->lease)->send({m_statement}); }
    // Before its answer is read: the statement could not be sent.
    void fail(std::exception_ptr why) {
        failure = std::move(why);
        m_done = true;
        m_lane->turns.erase(std::find(m_lane->turns.begin(), m_lane->turns.end(), this));
        wake();
    }

    // Returns with the answer in rows or failure: read by this turn, or by one before it.
    asio::awaitable<void> answered() {
        Lane& lane = *m_lane;
        while (!m_done && (!sent() || lane.reading || lane.turns.front() != this)) {
            // Cancelled when the answer is in, or when this turn is the first and nobody reads.
            m_wake.emplace(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
            std::error_code ec;
            co_await m_wake->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        if (m_done)
            co_return;
        // This turn reads its own answer, then those of the turns after it that have arrived with
        // it, so that the connection's answers do not wait for each request to be resumed.
        struct Reading {
            explicit Reading(Lane& l)
                : lane(l) {
                lane.reading = true;
            }
            ~Reading() {
                lane.reading = false;
                if (!lane.turns.empty())
                    lane.turns.front()->wake();
            }
            Lane& lane;
        } reading(lane);
        co_await read();
        for (int more = 0; more < kMoreAnswersRead && !lane.turns.empty() && lane.turns.front()->sent() &&
                           (*lane.lease)->answerArrived();
             ++more) {
            Turn* next = lane.turns.front();
            co_await next->read();
            next->wake();
        }
    }

    protocol::ResultSet rows;
    std::exception_ptr failure;

private:
    // Answers read by one turn beyond its own before it lets the next resume.
    static constexpr int kMoreAnswersRead = 64;

    // This turn's answer off the connection, when it is the first not answered.
    asio::awaitable<void> read() {
        PostgresLink& link = **m_lane->lease;
        if (link.lost()) {
            failure = std::make_exception_ptr(lostBeforeTheAnswer());
        } else {
            try {
                rows = co_await link.rowsOf(*m_sent, m_fetchLimit);
            } catch (const DatabaseError&) {
                failure = std::current_exception();
            }
        }
        m_done = true;
        m_lane->turns.erase(std::find(m_lane->turns.begin(), m_lane->turns.end(), this));
    }

    void wake() {
        if (m_wake)
            m_wake->cancel();
    }

    std::shared_ptr<Lane> m_lane;
    const PostgresStatement m_statement;
    const std::uint32_t m_fetchLimit;
    std::optional<PostgresLink::Sent> m_sent;
    bool m_done = false;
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

asio::awaitable<std::unique_ptr<PostgresPipeline::Turn>>
PostgresPipeline::sendInTurn(PostgresStatement statement, std::uint32_t fetchLimit) {
    // A lane takes no more statements once its connection is lost, or once others wait for a
    // connection: it goes back to the pool when its statements are answered, and the requests
    // that come after queue behind the others in one new lane.
    if (m_lane && m_lane->lease && (m_lane->lost() || m_pool.othersWaiting()))
        m_lane.reset();
    if (const std::shared_ptr<Lane> lane = m_lane) {
        // The turn is taken before anything can suspend, so turns are in the order sent.
        auto turn = std::make_unique<Turn>(lane, statement, fetchLimit);
        if (lane->lease) // else sent with the others once the connection is there
            co_await sendWaiting(lane);
        co_return turn;
    }
    const auto lane = std::make_shared<Lane>(*this);
    m_lane = lane;
    auto turn = std::make_unique<Turn>(lane, statement, fetchLimit);
    const asio::execution_context* loop = &asio::query(m_loop, asio::execution::context);
    std::exception_ptr failure;
    try {
        lane->lease.emplace(co_await m_pool.acquire(loop));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (m_lane == lane)
            m_lane.reset();
        for (Turn* waiting : std::deque<Turn*>(lane->turns))
            waiting->fail(failure);
        co_return turn;
    }
    if ((*lane->lease)->boundTo() != loop)
        (*lane->lease)->bindTo(m_loop);
    co_await sendWaiting(lane);
    co_return turn;
}

asio::awaitable<void> PostgresPipeline::sendWaiting(std::shared_ptr<Lane> lane) {
    std::exception_ptr failure;
    try {
        for (Turn* waiting : lane->turns)
            if (!waiting->sent())
                waiting->send();
        co_await (*lane->lease)->flush();
    } catch (const DatabaseError&) {
        failure = std::current_exception();
    }
    if (failure)
        for (Turn* waiting : std::deque<Turn*>(lane->turns))
            if (!waiting->sent())
                waiting->fail(failure);
}

asio::awaitable<protocol::ResultSet> PostgresPipeline::query(PostgresStatement statement, std::uint32_t fetchLimit) {
    for (int attempt = 0;; ++attempt) {
        const std::unique_ptr<Turn> turn = co_await sendInTurn(statement, fetchLimit);
        co_await turn->answered();
        if (!turn->failure)
            co_return std::move(turn->rows);
        // A server that gave no answer in time is not asked again.
        const Lane& lane = *turn->lane();
        if (attempt > 0 || !lane.lost() || (*lane.lease)->unresponsive())
            std::rethrow_exception(turn->failure);
    }
}

} // namespace server
