/*
 * Carries a request from its SQL text to a typed answer. Each statement first passes the gate and
 * the guard in admit(), then runs on the database, and the guard sees the outcome again before it
 * goes into the Response. The constructor fills either m_sqlite or m_postgres, and the later code
 * branches on which one is set. On SQLite the work runs on the calling thread; on PostgreSQL the
 * run() coroutines suspend on the pool, and statements for which MemberGuard::blocks() holds go to
 * m_blockingThreads. Failures travel as exceptions up to answer() or handle(), where failed()
 * turns them into an ErrorAnswer.
 */
#include "server/db/QueryService.h"

#include "server/common/Log.h"
#include "server/db/LocalClock.h"
#include "server/db/PasswordMigration.h"
#include "server/db/PostgresDatabase.h"
#include "server/db/RunToEnd.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <thread>

// GCC 12 takes the coroutine frames' own operator delete for a mismatch with the aligned allocation
// it inlined from their operator new, depending on how much of this file it inlines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace server {

namespace {

constexpr std::string_view kLog = "query";
// A request waits at most this long for a free database connection (the client waits 30 s in all).
constexpr std::chrono::seconds kMaxConnectionWait{20};

protocol::Response errorAnswer(protocol::ErrorCode code, std::string message) {
    return protocol::Response{protocol::ErrorAnswer{code, std::move(message)}};
}

// Shapes carry no literal values, so they are safe to log; one line each.
std::string oneLine(std::string text) {
    // Characters are replaced one for one, so the length stays the same: a "\r\n" becomes two
    // spaces.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

// An admitted statement that fails in the database, with the shape to log.
struct FailedStatement {
    // The key goes to the log, while the text of the error goes to the client; failed() keeps the
    // two apart.
    std::string shapeKey;
    DatabaseError error;
};

// A request for another service or version.
struct BadService {};

// PostgreSQL's statements need no thread; these few are for the guard's password work only.
constexpr unsigned kBlockingThreads = 4;

// The prefix is compared case by case, and whatever lacks it is taken for PostgreSQL:
// "sqlite:fax.db" is SQLite, "SQLITE:fax.db" is not.
bool isSqlite(const std::string& url) {
    return url.starts_with("sqlite:");
}

// The order must stay that of the admitted statements, because batchFailed() uses the index in a
// BatchFailure to look up the shape in the original list.
std::vector<PostgresStatement> pipelineOf(const std::vector<AdmittedStatement>& statements) {
    std::vector<PostgresStatement> pipeline;
    pipeline.reserve(statements.size());
    for (const AdmittedStatement& s : statements)
        pipeline.push_back({s.sql, s.params});
    return pipeline;
}

// All applied or none; throws BatchFailure naming the statement, or the count for the commit.
std::vector<std::int64_t> executeAll(Database& db, const std::vector<AdmittedStatement>& statements) {
    std::vector<std::int64_t> counts;
    // Opened before the loop, so an exception from any statement leaves the function before
    // commit() is reached.
    Transaction tx(db);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        try {
            counts.push_back(db.execute(statements[i].sql, statements[i].params));
        } catch (const DatabaseError& e) {
            throw BatchFailure(i, e);
        }
    }
    try {
        tx.commit();
    } catch (const DatabaseError& e) {
        // The index one past the last statement stands for the commit: in a batch of three,
        // statements fail as 0 to 2 and the commit as 3.
        throw BatchFailure(statements.size(), e);
    }
    return counts;
}

// Translates the index of a BatchFailure into a shape for the log and a message for the client.
// The size check must come first, since the commit's index lies outside the vector.
FailedStatement batchFailed(const std::vector<AdmittedStatement>& statements, const BatchFailure& failure) {
    if (failure.statement() >= statements.size())
        return {"(commit of a batch)", failure};
    // The message counts from one, so a failure at index 0 reads "statement 1 of the batch
    // failed". The database's own error code is kept.
    return {statements[failure.statement()].shapeKey,
            DatabaseError(failure.code(), "statement " + std::to_string(failure.statement() + 1) +
                                              " of the batch failed, so none of the batch was applied: " +
                                              failure.what())};
}

TicketKey ticketKey(const std::string& file) {
    if (!file.empty())
        return TicketKey::fromFile(file);
    logLine(kLog, "no --ticket-key: member tickets use a random key of this process; they end with it and no "
                  "other faxdbd accepts them");
    return TicketKey::random();
}

} // namespace

// Members are initialized in the order of their declaration, and m_gate is the first. The comma
// expression in its initializer therefore runs useTimeZone() even before the allow-list is read;
// moving another member ahead of m_gate would break that.
QueryService::QueryService(const ServiceOptions& options)
    // The zone is set before anything else runs, and before the network front starts its threads.
    : m_gate((useTimeZone(options.timezone), AllowList::fromFile(options.allowListPath)))
    , m_dialect(isSqlite(options.database) ? Dialect::SQLite : Dialect::PostgreSQL)
    , m_guard(ticketKey(options.ticketKeyFile), options.ticketLifetime) {
    // Exactly one of the two pools comes into being. The blocking threads exist for PostgreSQL
    // only, so code that dereferences m_blockingThreads must be reachable on that side alone.
    if (m_dialect == Dialect::SQLite) {
        m_sqlite.emplace(options.database, options.maxDatabaseConnections, kMaxConnectionWait);
    } else {
        m_postgres = std::make_shared<PostgresPool>(options.database, options.maxDatabaseConnections,
                                                    kMaxConnectionWait, options.statementTimeout);
        m_blockingThreads.emplace(kBlockingThreads);
    }
    // A separate connection for the two start-up checks, not one leased from a pool. If either
    // check fails the constructor throws, and no service exists to take requests.
    const auto db = openDatabase(options.database);
    if (!db->hasTable("GOGAEK"))
        throw std::runtime_error("the database has no fax tables (GOGAEK, SYSDB, ...): create them first with "
                                 "faxdb init --database <the same database URL>");
    if (const std::int64_t clear = clearPasswordCount(*db); clear > 0)
        throw std::runtime_error("the database holds " + std::to_string(clear) +
                                 " member password(s) in clear text; hash them once with "
                                 "faxdb migrate-passwords --database <the same database URL>, then start faxdbd again");
}

QueryService::~QueryService() = default;

// The gate comes first because it turns the text into the AdmittedStatement that the guard judges.
// A refusal leaves as an exception, before a database connection is taken.
AdmittedStatement QueryService::admit(const std::string& sql, bool wantRows, const RequestClock& clock,
                                      const Caller& caller) const {
    AdmittedStatement statement = m_gate.admit(sql, m_dialect, clock);
    // The kind of request must match the kind of statement: a Select sent as an execute is refused
    // just as an Update sent as an open, and the guard is not asked about either.
    if (statement.returnsRows != wantRows)
        throw GateRefusal(wantRows ? "only a Select can be opened; run this statement as an execute"
                                   : "a Select is opened, not executed");
    m_guard.authorize(statement, caller);
    return statement;
}

std::vector<AdmittedStatement> QueryService::admitBatch(const protocol::BatchRequest& batch, const RequestClock& clock,
                                                        const Caller& caller) const {
    // Every statement passes the gate and the guard before the first one runs.
    std::vector<AdmittedStatement> statements;
    statements.reserve(batch.statements.size());
    // With wantRows false, a Select anywhere in the batch refuses the whole batch.
    for (const std::string& sql : batch.statements)
        statements.push_back(admit(sql, false, clock, caller));
    return statements;
}

// Called after the statement has succeeded, so that the guard acts on a change that took place. It
// may add tickets to the same answer that carries the count.
protocol::Response QueryService::executed(const AdmittedStatement& statement, std::int64_t changed,
                                          const Caller& caller) const {
    protocol::Response answer{protocol::AffectedRows{{changed}}};
    m_guard.afterExecute(statement, changed, caller, answer.tickets);
    return answer;
}

// Needs one count for each statement, in the same order, as the loop reads both by the same index.
protocol::Response QueryService::batchDone(const std::vector<AdmittedStatement>& statements,
                                           protocol::AffectedRows counts, const Caller& caller) const {
    protocol::Response answer;
    for (std::size_t i = 0; i < statements.size(); ++i)
        m_guard.afterExecute(statements[i], counts.counts[i], caller, answer.tickets);
    // Tickets over the protocol's limit are cut from the end, so those of the earlier statements
    // are the ones kept.
    if (answer.tickets.size() > protocol::kMaxTickets)
        answer.tickets.resize(protocol::kMaxTickets);
    // Moved only after the loop, which still reads the counts.
    answer.body = std::move(counts);
    return answer;
}

// Lends a connection for the length of one call of `use`, and blocks the calling thread meanwhile.
// Exceptions from `use` pass through to the caller, and the lease ends on that way out too.
void QueryService::withDatabase(const std::function<void(Database&)>& use) {
    if (m_sqlite) {
        auto db = m_sqlite->acquire();
        use(*db);
        return;
    }
    // On one of the service's blocking threads: the leased connection is driven to the end of each
    // call on an event loop of this thread's own.
    asio::io_context io(1);
    // The order of these locals matters: they are destroyed in reverse, so the database object
    // goes before the link it is built on, and the link before the event loop that drove it.
    auto link = runToEnd(io, m_postgres->acquire());
    PostgresDatabase db(*link);
    use(db);
}

// The blocking way to open a statement, shared by SQLite and by the PostgreSQL statements that
// need a blocking thread. The guard makes the result itself, so the rows are not passed through
// shown() afterwards.
protocol::Response QueryService::openAdmitted(const AdmittedStatement& statement, std::uint32_t fetchLimit,
                                              const Caller& caller) {
    m_guard.slowDownGuessing(statement, caller); // before it holds a database connection
    protocol::Response answer;
    try {
        withDatabase([&](Database& db) { answer.body = m_guard.open(db, statement, fetchLimit, caller, answer.tickets); });
    } catch (const DatabaseError& e) {
        throw FailedStatement{statement.shapeKey, e};
    }
    return answer;
}

protocol::Response QueryService::executeAdmitted(AdmittedStatement statement, const Caller& caller) {
    // Works on this call's own copy of the statement, and before withDatabase(), so that no
    // connection is held while a password is hashed.
    m_guard.hashStoredPassword(statement);
    std::int64_t changed = 0;
    try {
        withDatabase([&](Database& db) { changed = db.execute(statement.sql, statement.params); });
    } catch (const DatabaseError& e) {
        throw FailedStatement{statement.shapeKey, e};
    }
    return executed(statement, changed, caller);
}

protocol::Response QueryService::batchAdmitted(std::vector<AdmittedStatement> statements, const Caller& caller) {
    // All hashing is done before the transaction starts, which keeps the transaction and its
    // connection short-lived.
    for (AdmittedStatement& statement : statements)
        m_guard.hashStoredPassword(statement);
    protocol::AffectedRows counts;
    // Only a BatchFailure can be tied to a statement or to the commit. Another DatabaseError, such
    // as one from getting the connection, passes on to failed() as it is.
    try {
        withDatabase([&](Database& db) { counts.counts = executeAll(db, statements); });
    } catch (const BatchFailure& e) {
        throw batchFailed(statements, e);
    }
    return batchDone(statements, std::move(counts), caller);
}

// One clock and one caller serve the whole request, so the statements of a batch are all judged
// against the same two objects.
protocol::Response QueryService::runBlocking(const protocol::Request& request) {
    const RequestClock clock(&localClock);
    const Caller caller = m_guard.caller(request);
    if (const auto* open = std::get_if<protocol::OpenRequest>(&request.body))
        return openAdmitted(admit(open->sql, true, clock, caller), open->fetchLimit, caller);
    if (const auto* execute = std::get_if<protocol::ExecuteRequest>(&request.body))
        return executeAdmitted(admit(execute->sql, false, clock, caller), caller);
    // The last alternative is taken without a test: std::get throws std::bad_variant_access for
    // another type, so a new kind of request needs its own branch above.
    return batchAdmitted(admitBatch(std::get<protocol::BatchRequest>(request.body), clock, caller), caller);
}

// Wraps plain work as a coroutine for co_spawn. Calling it runs nothing yet, since an asio
// awaitable starts suspended; the work runs on the executor it is spawned on. It is taken by value
// so that it lives in the coroutine's frame.
asio::awaitable<protocol::Response> QueryService::onBlockingThread(std::function<protocol::Response()> work) {
    co_return work();
}

// Puts the guard's shown() between the database and the client's sink. The returned sink holds
// references to all three arguments, so they must outlive it, and the sink itself must live until
// each call has been awaited, because its coroutine reads the captures from it.
RowChunkSink QueryService::shownChunks(const AdmittedStatement& statement, const Caller& caller,
                                       const RowChunkSink& chunks) const {
    // No sink in gives an empty sink out, so the caller of this need not tell the two cases apart.
    if (!chunks)
        return {};
    return [this, &statement, &caller, &chunks](protocol::ResultSet& chunk) -> asio::awaitable<bool> {
        // The chunk is moved from, so whoever passes it in must not go on using its rows.
        protocol::ResultSet shown = m_guard.shown(statement, caller, std::move(chunk));
        co_return co_await chunks(shown);
    };
}

asio::awaitable<protocol::Response> QueryService::openInChunks(const protocol::OpenRequest& open,
                                                               const RequestClock& clock, const Caller& caller,
                                                               const RowChunkSink& chunks) {
    const AdmittedStatement statement = admit(open.sql, true, clock, caller);
    // Decided before a connection is acquired below, since openAdmitted() takes one itself; the
    // other order would have one request hold two.
    if (MemberGuard::blocks(statement))
        co_return openAdmitted(statement, open.fetchLimit, caller); // the login's one row, whole
    // The connection and its cursor stay leased until the last chunk is read, including the time
    // spent waiting for the client to take a chunk.
    const auto db = m_sqlite->acquire();
    std::unique_ptr<RowCursor> cursor;
    try {
        cursor = db->select(statement.sql, statement.params, open.fetchLimit);
    } catch (const DatabaseError& e) {
        throw FailedStatement{statement.shapeKey, e};
    }
    const RowChunkSink shown = shownChunks(statement, caller, chunks);
    // Chunks go to the sink as long as fill() reports more, and the final one becomes the answer.
    // If fill() returns true, true, false, two chunks go to the sink and the third is returned; if
    // it returns false at once, the sink is not called.
    for (;;) {
        // A new set for each round, because the sink moves the rows out of the old one.
        protocol::ResultSet chunk = cursor->emptySet();
        bool more = false;
        try {
            more = cursor->fill(chunk, kRowChunkBytes);
        } catch (const DatabaseError& e) {
            throw FailedStatement{statement.shapeKey, e};
        }
        if (!more)
            co_return protocol::Response{m_guard.shown(statement, caller, std::move(chunk))};
        // False from the sink ends the reading early. This answer is returned rather than thrown,
        // so it does not pass through failed() and leaves no log line.
        const bool taken = co_await shown(chunk);
        if (!taken)
            co_return errorAnswer(protocol::ErrorCode::Internal, "the client took no more of the answer");
    }
}

asio::awaitable<protocol::Response> QueryService::run(const protocol::OpenRequest& open, const RequestClock& clock,
                                                      const Caller& caller, const RowChunkSink& chunks) {
    const AdmittedStatement statement = admit(open.sql, true, clock, caller);
    // Tested before blocks(), because login() reads the member's row without a thread and moves to
    // one only if the password check needs it.
    if (statement.rule == GuardRule::Login)
        co_return co_await login(statement, caller);
    if (MemberGuard::blocks(statement)) {
        // The lambda owns copies of the statement, the limit and the caller, so the work on the
        // other thread does not lean on this coroutine's frame.
        auto work = onBlockingThread(
            [this, statement, fetchLimit = open.fetchLimit, caller] { return openAdmitted(statement, fetchLimit, caller); });
        // An exception thrown on the pool's thread is thrown again at this await, so a
        // FailedStatement from openAdmitted() still reaches the handler in answer().
        co_return co_await asio::co_spawn(*m_blockingThreads, std::move(work), asio::use_awaitable);
    }
    // Thrown after the handler, not from it: GCC 12 mishandles a throw from a handler whose try
    // block holds a co_await.
    std::optional<FailedStatement> failure;
    protocol::ResultSet rows;
    try {
        // Rows reach the client in two ways, through the sink and in the returned set. The sink is
        // wrapped by shownChunks() and the returned rows go through shown() below, so both pass
        // the guard.
        rows = co_await m_postgres->query({statement.sql, statement.params}, open.fetchLimit,
                                          shownChunks(statement, caller, chunks));
    } catch (const DatabaseError& e) {
        failure = FailedStatement{statement.shapeKey, e};
    }
    if (failure)
        throw *failure;
    co_return protocol::Response{m_guard.shown(statement, caller, std::move(rows))};
}

asio::awaitable<protocol::Response> QueryService::login(const AdmittedStatement& statement, const Caller& caller) {
    // The delay comes before any query, so a slowed login holds no connection, and the timer
    // suspends the coroutine instead of blocking the event loop's thread.
    if (const auto delay = m_guard.guessingDelay(statement, caller); delay > delay.zero()) {
        asio::steady_timer wait(co_await asio::this_coro::executor, delay);
        co_await wait.async_wait(asio::use_awaitable);
    }
    std::optional<FailedStatement> failure;
    protocol::ResultSet member;
    // Null until the columns are known. It is read after the probe's result set is gone, and
    // perhaps on another thread, so what knownColumns() and rememberColumns() hand out must stay
    // in place that long.
    const std::vector<protocol::Column>* columns = nullptr;
    try {
        const MemberGuard::Read row = m_guard.memberRowRead(statement);
        member = co_await m_postgres->query({row.sql, row.params}, 1);
        columns = m_guard.knownColumns(statement);
        // The probe is a second query whose rows are ignored; only its column list is used. It is
        // skipped once the guard knows the columns.
        if (!columns) {
            const MemberGuard::Read probe = m_guard.columnsRead(statement);
            const protocol::ResultSet none = co_await m_postgres->query({probe.sql, probe.params}, 1);
            columns = &m_guard.rememberColumns(statement, none.columns());
        }
    } catch (const DatabaseError& e) {
        failure = FailedStatement{statement.shapeKey, e};
    }
    if (failure)
        throw *failure;
    // Captures nothing but `this` and takes the rest as arguments, so the same closure serves the
    // direct call and the pool's lambda, which passes in its own copies.
    const auto answered = [this](const AdmittedStatement& s, const Caller& c, const protocol::ResultSet& m,
                                 const std::vector<protocol::Column>& shape) {
        protocol::Response answer;
        answer.body = m_guard.loginAnswer(s, c, m, shape, answer.tickets);
        return answer;
    };
    // A verification remembered costs a digest, answered here; an Argon2 run goes to the service's
    // own threads.
    if (m_guard.answersQuickly(statement, member))
        co_return answered(statement, caller, member, *columns);
    auto work = onBlockingThread(
        [answered, statement, caller, member, columns] { return answered(statement, caller, member, *columns); });
    co_return co_await asio::co_spawn(*m_blockingThreads, std::move(work), asio::use_awaitable);
}

asio::awaitable<protocol::Response> QueryService::run(const protocol::ExecuteRequest& execute, const RequestClock& clock,
                                                      const Caller& caller) {
    // Admitted before a thread or a connection is chosen, so a refused statement costs neither.
    AdmittedStatement statement = admit(execute.sql, false, clock, caller);
    if (MemberGuard::blocks(statement)) {
        auto work = onBlockingThread([this, statement, caller] { return executeAdmitted(statement, caller); });
        co_return co_await asio::co_spawn(*m_blockingThreads, std::move(work), asio::use_awaitable);
    }
    std::optional<FailedStatement> failure;
    std::int64_t changed = 0;
    try {
        changed = co_await m_postgres->execute({statement.sql, statement.params});
    } catch (const DatabaseError& e) {
        failure = FailedStatement{statement.shapeKey, e};
    }
    if (failure)
        throw *failure;
    co_return executed(statement, changed, caller);
}

asio::awaitable<protocol::Response> QueryService::run(const protocol::BatchRequest& batch, const RequestClock& clock,
                                                      const Caller& caller) {
    std::vector<AdmittedStatement> statements = admitBatch(batch, clock, caller);
    // One blocking statement sends the whole batch to a thread. Splitting it would lose the single
    // transaction that makes it all or nothing.
    if (std::any_of(statements.begin(), statements.end(), &MemberGuard::blocks)) {
        auto work = onBlockingThread([this, statements, caller] { return batchAdmitted(statements, caller); });
        co_return co_await asio::co_spawn(*m_blockingThreads, std::move(work), asio::use_awaitable);
    }
    // The batch goes out as one pipeline, committed as one implicit transaction.
    const std::vector<PostgresStatement> pipeline = pipelineOf(statements);
    // Carries the failure out of the handler, as in the open above, so the throw happens after the
    // try block with its co_await.
    std::optional<BatchFailure> failure;
    protocol::AffectedRows counts;
    try {
        counts.counts = co_await m_postgres->executeAll(pipeline);
    } catch (const BatchFailure& e) {
        failure = e;
    }
    if (failure)
        throw batchFailed(statements, *failure);
    co_return batchDone(statements, std::move(counts), caller);
}

// On PostgreSQL this drives answer() to its end on an event loop of its own. On SQLite answer()
// calls this function instead; the two do not recurse endlessly, because each hands over to the
// other for a different database.
protocol::Response QueryService::handle(const protocol::Request& request) {
    if (m_postgres) {
        asio::io_context io(1);
        return runToEnd(io, answer(request));
    }
    if (request.service != protocol::kServiceName || request.serviceVersion != protocol::kServiceVersion)
        return failed(std::make_exception_ptr(BadService{}));
    try {
        return runBlocking(request);
    } catch (...) {
        return failed(std::current_exception());
    }
}

asio::awaitable<protocol::Response> QueryService::answer(const protocol::Request& request,
                                                         const RowChunkSink& chunks) {
    const auto* open = std::get_if<protocol::OpenRequest>(&request.body);
    // On SQLite only an open with a sink goes on as a coroutine; everything else takes the plain
    // blocking path.
    if (m_sqlite && !(open && chunks))
        co_return handle(request);
    if (request.service != protocol::kServiceName || request.serviceVersion != protocol::kServiceVersion)
        co_return failed(std::make_exception_ptr(BadService{}));
    // Keeps the exception alive beyond its handler, so that failed() can throw it again
    // afterwards.
    std::exception_ptr failure;
    try {
        // The clock and the caller live in this coroutine's frame. The coroutines awaited below
        // and the chunk sink refer to them, which holds as long as each is awaited in place and
        // not detached.
        const RequestClock clock(&localClock);
        const Caller caller = m_guard.caller(request);
        if (open && m_sqlite)
            co_return co_await openInChunks(*open, clock, caller, chunks);
        if (open)
            co_return co_await run(*open, clock, caller, chunks);
        if (const auto* execute = std::get_if<protocol::ExecuteRequest>(&request.body))
            co_return co_await run(*execute, clock, caller);
        co_return co_await run(std::get<protocol::BatchRequest>(request.body), clock, caller);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failed(failure);
}

protocol::Response QueryService::failed(std::exception_ptr failure) {
    try {
        // Throwing again lets the handlers sort the failure by its type. The first match wins, so
        // the specific types must stay ahead of std::exception.
        std::rethrow_exception(failure);
    } catch (const BadService&) {
        logLine(kLog, "refused a request for an unknown service or version");
        return errorAnswer(protocol::ErrorCode::BadService, "this server runs the service " +
                                                                std::string(protocol::kServiceName) + " version " +
                                                                std::string(protocol::kServiceVersion));
    } catch (const GateRefusal& e) {
        logLine(kLog, std::string("refused a statement: ") + e.what());
        return errorAnswer(protocol::ErrorCode::Refused, e.what());
    } catch (const FailedStatement& f) {
        // Only the code and the shape are logged, since a database's message can quote values from
        // the statement; the message itself goes to the client.
        logLine(kLog, "database error " + f.error.code() + " in " + oneLine(f.shapeKey));
        return errorAnswer(protocol::ErrorCode::Database, f.error.what());
    } catch (const PoolExhausted& e) {
        logLine(kLog, e.what());
        return errorAnswer(protocol::ErrorCode::Busy, e.what());
    } catch (const DatabaseError& e) {
        // Opening a connection or beginning a transaction failed.
        logLine(kLog, "database error " + e.code() + ": " + oneLine(e.what()));
        return errorAnswer(protocol::ErrorCode::Database, e.what());
    } catch (const std::exception& e) {
        logLine(kLog, std::string("internal error: ") + e.what());
        return errorAnswer(protocol::ErrorCode::Internal, "the query service failed: " + std::string(e.what()));
    } catch (...) {
        logLine(kLog, "internal error of an unknown kind");
        return errorAnswer(protocol::ErrorCode::Internal, "the query service failed");
    }
}

} // namespace server
