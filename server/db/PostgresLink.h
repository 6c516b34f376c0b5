#pragma once
// One PostgreSQL connection driven by coroutines: libpq in non-blocking and pipeline mode, its socket
// waited on through asio, so one thread carries the statements of many connections at once.
// Statements are prepared once per connection under generated names; a statement and, on its first
// use, its preparation go out together with one sync, so every call costs one round trip. Values
// travel in text form; dates are PostgreSQL dates, times are times.
//
// A connection serves one coroutine at a time (query, execute, executeAll, script), or is shared by
// the coroutines of one event loop through submit(): each lookup is sent as soon as it comes,
// without waiting for the answers of those sent before it, and the first one not answered reads
// the answers off the connection, its own and those that came with it. A connection found broken
// stays broken (lost()); the owner replaces it.

#include "protocol/ResultSet.h"
#include "server/backend/Backend.h"
#include "server/gate/GateTypes.h"
#include "server/handler/RequestHandler.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace server {

class PostgresHosts;
class PostgresWatchdog;

class PostgresLink {
public:
    // To the first of the hosts that answers within its connect time-out (and, when the string asks
    // for it, takes writes); throws DatabaseError (SQLSTATE 08001) naming each host's failure when
    // none does. statementTimeout ends a statement in the server; the connection waits a little
    // longer for any answer before it gives up on a server that does not answer at all.
    static asio::awaitable<std::unique_ptr<PostgresLink>> connect(PostgresHosts& hosts,
                                                                  std::chrono::seconds statementTimeout);
    ~PostgresLink();
    PostgresLink(const PostgresLink&) = delete;
    PostgresLink& operator=(const PostgresLink&) = delete;

    // A fetch limit of 0 fetches every row. With chunks, the rows come from the server one at a time
    // (single-row mode) and go to chunks as they fill; the rest are returned. A fetch limit of a few
    // rows (a lookup, see isLookup) reads them whole. A sink that takes no
    // more leaves the rest of the answer read and dropped, so the connection stays usable.
    asio::awaitable<protocol::ResultSet> query(Statement statement, std::uint32_t fetchLimit,
                                               const RowChunkSink& chunks = {});
    asio::awaitable<std::int64_t> execute(Statement statement);
    // In one implicit transaction: all applied or none. A failure throws PipelineFailure naming the
    // statement.
    asio::awaitable<std::vector<std::int64_t>> executeAll(const std::vector<Statement>& statements);

    // A lookup's rows, read whole, on a connection shared by the coroutines of the loop it is bound
    // to (see bindTo); each is its own implicit transaction, so lookups do not see each other's
    // failures. Only reads: a read waits for no lock, so none holds up those sent after it.
    asio::awaitable<protocol::ResultSet> submit(Statement statement, std::uint32_t fetchLimit);

    // Waits on the socket through a registration with executor's event loop kept until unbind(),
    // rather than one made and dropped for each wait: for a connection shared on one loop, which
    // waits on the socket from several coroutines at once. Unbind before the loop ends or the
    // connection goes to another.
    void bindTo(const asio::any_io_executor& executor);
    void unbind();

    // One or more statements without parameters, by the simple query protocol (schema scripts,
    // BEGIN, COMMIT).
    asio::awaitable<void> script(const std::string& sql);

    // Lost also once a change was refused because the server takes no writes (SQLSTATE 25006: a
    // standby, or a primary demoted under it): its next change would be refused too.
    bool lost() const;
    // Its host's position among the hosts it was connected from.
    std::size_t host() const { return m_host; }

    // From now on its statements' answers are watched for (see PostgresWatchdog); call once, before
    // the first statement.
    void watchedBy(PostgresWatchdog& watchdog);
    // For the watchdog, from its thread: when the answer of the statement in flight is due
    // (steady-clock ticks; kNoDeadline while none is), and giving up on the connection.
    static constexpr std::int64_t kNoDeadline = INT64_MAX;
    std::int64_t deadline() const { return m_deadline.load(); }
    void abandon();
    // Lost because the server gave no answer in time (rather than because it closed the connection).
    bool unresponsive() const { return m_unresponsive; }

private:
    struct ConnectionDeleter {
        void operator()(pg_conn* c) const;
    };
    struct ResultDeleter {
        void operator()(pg_result* r) const;
    };
    using ResultPtr = std::unique_ptr<pg_result, ResultDeleter>;
    using Clock = std::chrono::steady_clock;

    PostgresLink(pg_conn* conn, std::size_t host, std::chrono::seconds statementTimeout);
    static asio::awaitable<std::unique_ptr<PostgresLink>> connectTo(const PostgresHosts& hosts, std::size_t host,
                                                                    std::chrono::seconds statementTimeout);
    // What was queued for one call: each command's result belongs to a statement's execution, its
    // preparation (the text and name, to forget them when the preparation fails) or housekeeping.
    struct Sent {
        struct Step {
            std::size_t statement;
            std::string preparedText;
            std::string preparedName;
            bool housekeeping = false;
        };
        std::vector<Step> steps;
        std::size_t statements = 0;
    };
    // Queues the statements (prepared first when new) and a sync; flush() puts them on the wire.
    Sent send(const std::vector<Statement>& statements);
    asio::awaitable<void> flush();
    // Once everything sent before has been answered: the answer of a query, its rows whole.
    asio::awaitable<protocol::ResultSet> rowsOf(const Sent& sent, std::uint32_t fetchLimit);
    // Whether the next result has arrived whole (taking in what the socket holds): reading it
    // does not wait. True also for a connection that failed, whose reading fails at once.
    bool answerArrived();
    // A lookup submitted and not answered yet (see submit).
    struct Submission;
    asio::awaitable<void> answer(Submission& submission);
    // The rows of a query read as they come.
    struct RowStream;
    // The results of what was sent, in order; with a row stream, the results of the (one)
    // statement go there instead.
    asio::awaitable<std::vector<ResultPtr>> receive(const Sent& sent, RowStream* rows = nullptr);
    asio::awaitable<protocol::ResultSet> rowsFrom(const Sent& sent, RowStream& stream);
    // The results of the statement at the head of the pipeline, into the row stream.
    asio::awaitable<void> streamRows(RowStream& rows);
    // The next result of the pipeline, or null at the end of a statement's results.
    asio::awaitable<ResultPtr> nextResult();
    // False when the deadline came first (connecting, before any watchdog).
    asio::awaitable<bool> waitForSocket(bool writable, Clock::time_point deadline);
    asio::awaitable<void> waitForSocket(bool writable);
    class InFlight;
    [[noreturn]] void failLost(const std::string& what);
    [[noreturn]] void failUnresponsive(const std::string& what);

    std::unique_ptr<pg_conn, ConnectionDeleter> m_conn;
    const std::size_t m_host;
    const std::chrono::seconds m_statementTimeout;
    std::unordered_map<std::string, std::string> m_prepared; // statement text -> prepared name
    std::size_t m_nextName = 0;
    bool m_lost = false;
    bool m_unresponsive = false;
    PostgresWatchdog* m_watchdog = nullptr;
    std::atomic<std::int64_t> m_deadline{kNoDeadline};
    std::atomic<bool> m_abandoned{false};
    std::optional<asio::posix::stream_descriptor> m_bound; // see bindTo
    std::deque<Submission*> m_submitted;                   // sent and not answered, in the order sent
    bool m_reading = false;                                // one of them reads answers off the connection
};

} // namespace server
