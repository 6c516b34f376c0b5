#pragma once
// One PostgreSQL connection driven by coroutines: libpq in non-blocking and pipeline mode, its socket
// waited on through asio, so one thread carries the statements of many connections at once.
// Statements are prepared once per connection under generated names; a statement and, on its first
// use, its preparation go out together with one sync, so every call costs one round trip. Values
// travel in text form; dates are PostgreSQL dates, times are times.
//
// Not for use by two coroutines at once. A connection found broken stays broken (lost()); the owner
// replaces it.

#include "protocol/ResultSet.h"
#include "server/db/RowChunks.h"
#include "server/gate/GateTypes.h"

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace server {

class PostgresWatchdog;

struct PostgresStatement {
    const std::string& sql;
    const std::vector<BoundParam>& params;
};

class PostgresLink {
public:
    // Throws DatabaseError (SQLSTATE 08001) when the server cannot be reached within the connect
    // time-out. statementTimeout ends a statement in the server; the connection waits a little
    // longer for any answer before it gives up on a server that does not answer at all.
    static asio::awaitable<std::unique_ptr<PostgresLink>> connect(std::string connectionString,
                                                                  std::chrono::seconds statementTimeout);
    ~PostgresLink();
    PostgresLink(const PostgresLink&) = delete;
    PostgresLink& operator=(const PostgresLink&) = delete;

    // A fetch limit of 0 fetches every row. With chunks, the rows come from the server one at a time
    // (single-row mode) and go to chunks as they fill; the rest are returned. A fetch limit of a few
    // rows (a lookup) reads them whole. A sink that takes no
    // more leaves the rest of the answer read and dropped, so the connection stays usable.
    asio::awaitable<protocol::ResultSet> query(PostgresStatement statement, std::uint32_t fetchLimit,
                                               const RowChunkSink& chunks = {});
    asio::awaitable<std::int64_t> execute(PostgresStatement statement);
    // In one implicit transaction: all applied or none. A failure throws PipelineFailure naming the
    // statement.
    asio::awaitable<std::vector<std::int64_t>> executeAll(const std::vector<PostgresStatement>& statements);
    // One or more statements without parameters, by the simple query protocol (schema scripts,
    // BEGIN, COMMIT).
    asio::awaitable<void> script(const std::string& sql);

    bool lost() const;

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

    PostgresLink(pg_conn* conn, std::chrono::seconds statementTimeout);
    // The rows of a query read as they come.
    struct RowStream;
    // Sends the statements (each prepared first when new) and one sync; returns their results. With
    // a row stream, the results of the (one) statement go there instead.
    asio::awaitable<std::vector<ResultPtr>> roundTrip(const std::vector<PostgresStatement>& statements,
                                                      RowStream* rows = nullptr);
    // The results of the statement at the head of the pipeline, into the row stream.
    asio::awaitable<void> streamRows(RowStream& rows);
    asio::awaitable<void> flush();
    // The next result of the pipeline, or null at the end of a statement's results.
    asio::awaitable<ResultPtr> nextResult();
    // False when the deadline came first (connecting, before any watchdog).
    asio::awaitable<bool> waitForSocket(bool writable, Clock::time_point deadline);
    asio::awaitable<void> waitForSocket(bool writable);
    class InFlight;
    [[noreturn]] void failLost(const std::string& what);
    [[noreturn]] void failUnresponsive(const std::string& what);

    std::unique_ptr<pg_conn, ConnectionDeleter> m_conn;
    const std::chrono::seconds m_statementTimeout;
    std::unordered_map<std::string, std::string> m_prepared; // statement text -> prepared name
    std::size_t m_nextName = 0;
    bool m_lost = false;
    bool m_unresponsive = false;
    PostgresWatchdog* m_watchdog = nullptr;
    std::atomic<std::int64_t> m_deadline{kNoDeadline};
    std::atomic<bool> m_abandoned{false};
};

} // namespace server
