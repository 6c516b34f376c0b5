/*
 * Turns one decoded request into one response: the SQL text is admitted, run on SQLite or
 * PostgreSQL, and the outcome or failure is put into the answer. answer() finds out who is
 * calling, then passes the request to open, execute or batch, which admit their statements before
 * the backend sees them and let the guard act on the result. Failures travel as exceptions up to
 * answer(), where failed() sorts them by type into a log line and an error code. The gate, the
 * backend, the shares of large opens and the guard are built once and serve all requests.
 */
#include "server/db/QueryService.h"

#include "server/common/Log.h"
#include "server/db/LocalClock.h"
#include "server/db/PasswordMigration.h"
#include "server/db/PostgresPool.h"
#include "server/db/RunToEnd.h"
#include "server/db/SqliteBackend.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <chrono>
#include <optional>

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
    // A "\r\n" becomes two blanks; the length stays the same.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

// An admitted statement that fails in the database, with the shape to log.
struct FailedStatement {
    // Goes to the log only; the client gets the text of the error.
    std::string shapeKey;
    DatabaseError error;
};

// A request for another service or version.
struct BadService {};

// Any other string, a libpq "host=... dbname=..." included, is taken as PostgreSQL.
bool isSqlite(const std::string& url) {
    return url.starts_with("sqlite:");
}

// The failure's index counts from 0, the message from 1: index 2 in a batch of five gives
// "statement 3 of the batch failed". An index at or past the end belongs to no statement and is
// reported as the commit, with the error's own text.
FailedStatement batchFailed(const std::vector<AdmittedStatement>& statements, const BatchFailure& failure) {
    if (failure.statement() >= statements.size())
        return {"(commit of a batch)", failure};
    return {
        statements[failure.statement()].shapeKey,
        DatabaseError(failure.code(), "statement " + std::to_string(failure.statement() + 1) +
                                          " of the batch failed, so none of the batch was applied: " + failure.what())};
}

// Keeps the order, because a failure's index and the counts of changed rows are matched to the
// admitted statements by position. It copies, as the admitted ones are still needed after the run.
std::vector<Statement> statementsOf(const std::vector<AdmittedStatement>& statements) {
    std::vector<Statement> out;
    out.reserve(statements.size());
    for (const AdmittedStatement& s : statements)
        out.push_back({s.sql, s.params});
    return out;
}

std::unique_ptr<Backend> backendFor(const ServiceOptions& options) {
    if (isSqlite(options.database))
        return std::make_unique<SqliteBackend>(options.database, options.maxDatabaseConnections, kMaxConnectionWait);
    return std::make_unique<PostgresPool>(options.database, options.maxDatabaseConnections, kMaxConnectionWait,
                                          options.statementTimeout);
}

// With the total left at 0, 16 connections give 8 large opens; a single connection gives 1 / 2 =
// 0, raised to 1 so that large opens can run at all. A total that was set is taken as it is,
// without comparing it to the connections.
LargeOpenLimits largeOpenLimits(const ServiceOptions& options) {
    const std::size_t total = options.maxLargeOpens != 0 ? options.maxLargeOpens
                                                         : std::max<std::size_t>(options.maxDatabaseConnections / 2, 1);
    return {total, options.maxLargeOpensPerMember, options.maxLargeOpensPerAddress};
}

TicketKey ticketKey(const std::string& file) {
    if (!file.empty())
        return TicketKey::fromFile(file);
    logLine(kLog, "no --ticket-key: member tickets use a random key of this process; they end with it and no "
                  "other faxdbd accepts them");
    return TicketKey::random();
}

} // namespace

QueryService::QueryService(const ServiceOptions& options)
    // The zone is set before anything else runs, and before the network front starts its threads.
    : m_gate((useTimeZone(options.timezone), AllowList::fromFile(options.allowListPath)))
    , m_dialect(isSqlite(options.database) ? Dialect::SQLite : Dialect::PostgreSQL)
    , m_blocks(m_dialect == Dialect::SQLite)
    , m_backend(backendFor(options))
    , m_largeOpens(largeOpenLimits(options), kMaxConnectionWait)
    , m_guard(ticketKey(options.ticketKeyFile), options.ticketLifetime, options.registrations) {
    // Used for the two start-up checks only; requests go through m_backend. A throw from here on
    // ends the construction, so no service exists on a database that fails them.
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

protocol::Response QueryService::handle(const protocol::Request& request) {
    // A loop of its own for each call, run by the calling thread until the answer is there, so the
    // request it refers to stays alive throughout. No chunks are passed: an open's rows all come
    // back in the answer.
    asio::io_context io(1);
    return runToEnd(io, answer(request));
}

// The coroutine keeps references to both parameters, so the caller must keep the request and the
// sink alive until it has finished.
asio::awaitable<protocol::Response> QueryService::answer(const protocol::Request& request, const RowChunkSink& chunks) {
    std::exception_ptr failure;
    try {
        if (!protocol::asksForOurService(request))
            throw BadService{};
        // One clock for the whole request, handed to each statement of a batch.
        const RequestClock clock(&localClock);
        const Caller caller = co_await m_guard.caller(*m_backend, request);
        if (const auto* open = std::get_if<protocol::OpenRequest>(&request.body))
            co_return co_await this->open(*open, clock, caller, chunks);
        if (const auto* execute = std::get_if<protocol::ExecuteRequest>(&request.body))
            co_return co_await this->execute(*execute, clock, caller);
        // A body of any kind not tested above would make std::get throw, which ends as an Internal
        // answer.
        co_return co_await batch(std::get<protocol::BatchRequest>(request.body), clock, caller);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failed(failure);
}

// Database errors are caught and thrown again after the handler, not from it: GCC 12 mishandles a
// throw from a handler whose try block holds a co_await.

asio::awaitable<protocol::Response> QueryService::open(const protocol::OpenRequest& open, const RequestClock& clock,
                                                       const Caller& caller, const RowChunkSink& chunks) {
    const AdmittedStatement statement = admit(open.sql, true, clock, caller);
    // Refers to the statement above, which therefore has to stay in this frame until the query is
    // done.
    const RowChunkSink shown = shownChunks(statement, caller, chunks);
    protocol::Response answer;
    std::optional<DatabaseError> failure;
    try {
        // A login is run by the guard instead of the backend query: it takes no place among the
        // large opens and sends nothing to the chunks.
        if (statement.rule == GuardRule::Login) {
            answer.body = co_await m_guard.login(*m_backend, statement, caller, answer.tickets);
        } else {
            // Taken before the query, so an open waiting its turn has not yet asked the backend
            // for a connection, and held until the rows are in. Empty for a lookup.
            const std::optional<LargeOpenShares::Place> place = co_await placeFor(open, statement, caller);
            protocol::ResultSet rows =
                co_await m_backend->query({statement.sql, statement.params}, open.fetchLimit, shown);
            // Rows that remain for the answer pass the guard here; those sent as chunks passed it
            // in the sink.
            answer.body = m_guard.shown(statement, caller, std::move(rows));
        }
    } catch (const DatabaseError& e) {
        failure = e;
    }
    if (failure)
        throw FailedStatement{statement.shapeKey, *failure};
    co_return answer;
}

asio::awaitable<protocol::Response> QueryService::execute(const protocol::ExecuteRequest& execute,
                                                          const RequestClock& clock, const Caller& caller) {
    // Not const: the guard gets it as a span it may write to, so the backend's copy of text and
    // parameters is made only after that step.
    AdmittedStatement statement = admit(execute.sql, false, clock, caller);
    // A single statement is checked as a request of one, by the same rules as a batch, and before
    // the guard's password step is awaited.
    StatementGate::checkRequest(std::span(&statement, 1));
    co_await m_guard.hashStoredPasswords(std::span(&statement, 1), caller);
    std::optional<DatabaseError> failure;
    std::int64_t changed = 0;
    try {
        changed = co_await m_backend->execute({statement.sql, statement.params});
    } catch (const DatabaseError& e) {
        failure = e;
    }
    if (failure)
        throw FailedStatement{statement.shapeKey, *failure};
    protocol::Response answer{protocol::AffectedRows{{changed}}};
    // Reached only when the statement succeeded; the guard sees how many rows changed and may add
    // tickets to the answer.
    m_guard.afterExecute(statement, changed, caller, answer.tickets);
    co_return answer;
}

asio::awaitable<protocol::Response> QueryService::batch(const protocol::BatchRequest& batch, const RequestClock& clock,
                                                        const Caller& caller) {
    // Every statement passes the gate and the guard before the first one runs.
    std::vector<AdmittedStatement> statements;
    statements.reserve(batch.statements.size());
    for (const std::string& sql : batch.statements)
        statements.push_back(admit(sql, false, clock, caller));
    // Looks at the statements together, after each has been admitted by itself.
    StatementGate::checkRequest(statements);
    co_await m_guard.hashStoredPasswords(statements, caller);
    // Built after the password step, so that what the guard changed is what runs.
    const std::vector<Statement> all = statementsOf(statements);
    std::optional<BatchFailure> failure;
    protocol::AffectedRows counts;
    try {
        counts.counts = co_await m_backend->executeAll(all);
    } catch (const BatchFailure& e) {
        // Only a failure tied to the batch is caught here; another database error, such as a
        // connection that cannot be opened, goes on to failed() without a shape.
        failure = e;
    }
    if (failure)
        throw batchFailed(statements, *failure);
    protocol::Response answer;
    // Needs one count per statement, in the batch's order; the counts are moved into the answer
    // only after this loop has read them.
    for (std::size_t i = 0; i < statements.size(); ++i)
        m_guard.afterExecute(statements[i], counts.counts[i], caller, answer.tickets);
    // The first kMaxTickets tickets stay, later ones are dropped.
    if (answer.tickets.size() > protocol::kMaxTickets)
        answer.tickets.resize(protocol::kMaxTickets);
    answer.body = std::move(counts);
    co_return answer;
}

// Gate first, then the kind of request, then the guard, which thus judges only statements that fit
// their request. A Select sent as an execute has returnsRows true against wantRows false and is
// refused; any refusal leaves by exception.
AdmittedStatement QueryService::admit(const std::string& sql, bool wantRows, const RequestClock& clock,
                                      const Caller& caller) const {
    AdmittedStatement statement = m_gate.admit(sql, m_dialect, clock);
    if (statement.returnsRows != wantRows)
        throw GateRefusal(wantRows ? "only a Select can be opened; run this statement as an execute"
                                   : "a Select is opened, not executed");
    m_guard.authorize(statement, caller);
    return statement;
}

asio::awaitable<std::optional<LargeOpenShares::Place>>
QueryService::placeFor(const protocol::OpenRequest& open, const AdmittedStatement& statement, const Caller& caller) {
    if (isLookup(open.fetchLimit))
        co_return std::nullopt;
    // The member whose rows the statement names, else the one whose ticket came with it.
    std::string member = statement.memberId.value_or(caller.members.empty() ? "" : caller.members.front().id);
    // With no member named and no ticket the id is empty, and the place is asked for under that
    // and the address.
    co_return co_await m_largeOpens.take(std::move(member), caller.address);
}

RowChunkSink QueryService::shownChunks(const AdmittedStatement& statement, const Caller& caller,
                                       const RowChunkSink& chunks) const {
    // An empty sink stays empty instead of being wrapped, so the backend can still tell that no
    // chunks are wanted.
    if (!chunks)
        return {};
    // Captures by reference: statement, caller and the caller's sink must outlive the returned
    // function, and that function must outlive each call still suspended in it. open() keeps it in
    // its frame for this.
    return [this, &statement, &caller, &chunks](protocol::ResultSet& chunk) -> asio::awaitable<bool> {
        // The backend's chunk is moved from, and the result of the client's sink is handed back to
        // the backend unchanged.
        protocol::ResultSet shown = m_guard.shown(statement, caller, std::move(chunk));
        co_return co_await chunks(shown);
    };
}

// Rethrows to let the handlers pick the type, so their order counts: the particular ones stand
// before DatabaseError and std::exception. BadService and FailedStatement are plain structs that
// only their own handlers or the last one would catch.
protocol::Response QueryService::failed(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BadService&) {
        logLine(kLog, "refused a request for an unknown service or version");
        return errorAnswer(protocol::ErrorCode::BadService, protocol::otherServiceRefusal());
    } catch (const GateRefusal& e) {
        logLine(kLog, std::string("refused a statement: ") + e.what());
        return errorAnswer(protocol::ErrorCode::Refused, e.what());
    } catch (const FailedStatement& f) {
        // The log gets the code and shape only, since a database's message can quote values; the
        // message goes to the client.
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
