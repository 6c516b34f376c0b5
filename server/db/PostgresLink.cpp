#include "server/db/PostgresLink.h"

#include "server/db/Database.h"
#include "server/db/PostgresHosts.h"
#include "server/db/PostgresWatchdog.h"
#include "server/db/ResultValues.h"

#include <algorithm>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <libpq-fe.h>
#include <optional>
#include <sys/socket.h>

namespace server {

namespace {

constexpr std::size_t kMaxPreparedStatements = 256;
const std::string kReadOnlyTransaction = "25006";
// A statement the server ends at its time-out answers with an error; one that has no answer this
// much later means the server itself has stopped answering.
constexpr std::chrono::seconds kAnswerGrace{5};

// Type OIDs of pg_type that the result sets map; everything else travels as text.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700,
              kDate = 1082, kTime = 1083;

protocol::ColumnType columnType(Oid type) {
    switch (type) {
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid:
        return protocol::ColumnType::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return protocol::ColumnType::Float;
    case kDate:
        return protocol::ColumnType::Date;
    case kTime:
        return protocol::ColumnType::Time;
    default:
        return protocol::ColumnType::Text;
    }
}

// Dates and times are typed so that they bind wherever they stand; other values are left for the
// server to infer from the column they meet (a quoted '7' may go into an integer column).
Oid parameterType(ParamKind kind) {
    switch (kind) {
    case ParamKind::Date:
        return kDate;
    case ParamKind::Time:
        return kTime;
    default:
        return 0;
    }
}

std::string firstLine(const char* message) {
    std::string s = message ? message : "";
    if (const auto end = s.find('\n'); end != std::string::npos)
        s.resize(end);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool succeeded(const pg_result* r) {
    const auto status = PQresultStatus(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

DatabaseError errorOf(const pg_result* r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return DatabaseError(state ? state : "XX000", "PostgreSQL: " + firstLine(PQresultErrorMessage(r)));
}

protocol::ResultSet emptySetOf(const pg_result* r) {
    const int width = PQnfields(r);
    std::vector<protocol::Column> columns;
    columns.reserve(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i)
        columns.push_back({resultColumnName(PQfname(r, i)), columnType(PQftype(r, i))});
    return protocol::ResultSet(std::move(columns));
}

// Appends the result's rows, at most `room` of them when room is not 0, and takes them from room.
void appendRowsOf(protocol::ResultSet& rows, const pg_result* r, std::uint32_t& room, bool limited) {
    const auto& columns = rows.columns();
    const int width = static_cast<int>(columns.size());
    int height = PQntuples(r);
    if (limited && static_cast<std::uint32_t>(height) > room)
        height = static_cast<int>(room);
    for (int row = 0; row < height; ++row) {
        for (int i = 0; i < width; ++i) {
            if (PQgetisnull(r, row, i)) {
                rows.appendNull();
                continue;
            }
            const std::string_view text(PQgetvalue(r, row, i), static_cast<std::size_t>(PQgetlength(r, row, i)));
            const auto& column = columns[static_cast<std::size_t>(i)];
            appendTextForm(rows, column.type, text, column.name);
        }
        rows.endRow();
    }
    if (limited)
        room -= static_cast<std::uint32_t>(height);
}

std::int64_t changedRows(const pg_result* r) {
    const std::string count = PQcmdTuples(const_cast<pg_result*>(r));
    return count.empty() ? 0 : std::stoll(count);
}

void ignoreNotice(void*, const pg_result*) {}

// libpq owns the socket and closes it in PQfinish; asio only waits on it, so it lets go of it
// without closing it.
class BorrowedSocket {
public:
    BorrowedSocket(const asio::any_io_executor& executor, int fd)
        : m_socket(executor, fd) {}
    ~BorrowedSocket() { m_socket.release(); }
    BorrowedSocket(const BorrowedSocket&) = delete;
    BorrowedSocket& operator=(const BorrowedSocket&) = delete;
    asio::posix::stream_descriptor& get() { return m_socket; }

private:
    asio::posix::stream_descriptor m_socket;
};

} // namespace

void PostgresLink::ConnectionDeleter::operator()(pg_conn* c) const {
    PQfinish(c);
}

void PostgresLink::ResultDeleter::operator()(pg_result* r) const {
    PQclear(r);
}

PostgresLink::PostgresLink(pg_conn* conn, std::size_t host, std::chrono::seconds statementTimeout)
    : m_conn(conn)
    , m_host(host)
    , m_statementTimeout(statementTimeout) {}

PostgresLink::~PostgresLink() {
    unbind();
    if (m_watchdog)
        m_watchdog->forget(*this);
}

void PostgresLink::watchedBy(PostgresWatchdog& watchdog) {
    m_watchdog = &watchdog;
    watchdog.watch(*this);
}

void PostgresLink::abandon() {
    // A plain system call on the socket, safe from the watchdog's thread: the wait in flight wakes
    // to an ended connection.
    m_abandoned = true;
    m_deadline = kNoDeadline;
    ::shutdown(PQsocket(m_conn.get()), SHUT_RDWR);
}

// A statement in flight, for the watchdog: its answer is due at the time-out plus a grace.
class PostgresLink::InFlight {
public:
    explicit InFlight(PostgresLink& link)
        : m_link(link) {
        if (!m_link.m_watchdog)
            return;
        m_link.m_deadline = (Clock::now() + m_link.m_statementTimeout + kAnswerGrace).time_since_epoch().count();
        m_link.m_watchdog->statementBegun();
    }
    ~InFlight() { m_link.m_deadline = kNoDeadline; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    PostgresLink& m_link;
};

asio::awaitable<std::unique_ptr<PostgresLink>> PostgresLink::connect(PostgresHosts& hosts,
                                                                     std::chrono::seconds statementTimeout) {
    std::string failures;
    for (const std::size_t host : hosts.order()) {
        std::unique_ptr<PostgresLink> link;
        try {
            link = co_await connectTo(hosts, host, statementTimeout);
        } catch (const DatabaseError& e) {
            failures += (failures.empty() ? "" : "; ") + std::string(e.what());
        }
        if (link) {
            hosts.connected(host);
            co_return link;
        }
    }
    throw DatabaseError("08001", "cannot connect to PostgreSQL: " + failures);
}

asio::awaitable<std::unique_ptr<PostgresLink>> PostgresLink::connectTo(const PostgresHosts& hosts, std::size_t host,
                                                                       std::chrono::seconds statementTimeout) {
    // Settings go with the start-up packet: no round trips for them after connecting.
    const std::string options =
        "-c DateStyle=ISO -c statement_timeout=" + std::to_string(statementTimeout.count() * 1000);
    const PostgresHosts::Parameters parameters = hosts.parametersFor(
        host, {{"client_encoding", "UTF8"}, {"options", options}, {"fallback_application_name", "faxdbd"}});
    std::vector<const char*> keys, values;
    for (const auto& [keyword, value] : parameters) {
        keys.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    std::unique_ptr<PostgresLink> link(
        new PostgresLink(PQconnectStartParams(keys.data(), values.data(), 0), host, statementTimeout));
    pg_conn* conn = link->m_conn.get();
    if (conn == nullptr)
        throw DatabaseError("08001", "out of memory while connecting to PostgreSQL");
    const auto cannotConnect = [&](const std::string& why) {
        return DatabaseError("08001", hosts.nameOf(host) + ": " + why);
    };
    if (PQstatus(conn) == CONNECTION_BAD)
        throw cannotConnect(firstLine(PQerrorMessage(conn)));
    // libpq's own connect_timeout applies to blocking connects only.
    const auto deadline = Clock::now() + hosts.connectTimeout();
    for (auto state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK; state = PQconnectPoll(conn)) {
        if (state == PGRES_POLLING_FAILED)
            throw cannotConnect(firstLine(PQerrorMessage(conn)));
        const bool ready = co_await link->waitForSocket(state == PGRES_POLLING_WRITING, deadline);
        if (!ready)
            throw cannotConnect("no answer within " + std::to_string(hosts.connectTimeout().count()) + " s");
    }
    PQsetNoticeReceiver(conn, &ignoreNotice, nullptr);
    if (PQsetnonblocking(conn, 1) != 0 || PQenterPipelineMode(conn) != 1)
        throw cannotConnect(firstLine(PQerrorMessage(conn)));
    co_return link;
}

bool PostgresLink::lost() const {
    return m_lost || m_abandoned || PQstatus(m_conn.get()) != CONNECTION_OK;
}

void PostgresLink::failLost(const std::string& what) {
    if (m_abandoned)
        failUnresponsive("gave no answer");
    m_lost = true;
    // libpq may have closed the socket already: a registration kept would outlive it, and its end
    // would unregister whatever connection is given the same descriptor next.
    unbind();
    throw DatabaseError("08006", "the connection to PostgreSQL was lost " + what + ": " +
                                     firstLine(PQerrorMessage(m_conn.get())));
}

void PostgresLink::failUnresponsive(const std::string& what) {
    m_lost = true;
    unbind();
    m_unresponsive = true;
    throw DatabaseError("08006", "PostgreSQL " + what + " within " +
                                     std::to_string((m_statementTimeout + kAnswerGrace).count()) +
                                     " s; the connection was given up");
}

asio::awaitable<bool> PostgresLink::waitForSocket(bool writable, Clock::time_point deadline) {
    const auto executor = co_await asio::this_coro::executor;
    // Registered with the caller's event loop for this wait only: connecting happens before the
    // connection is anyone's.
    BorrowedSocket borrowed(executor, PQsocket(m_conn.get()));
    asio::posix::stream_descriptor& socket = borrowed.get();
    // The deadline's timer cancels the wait. Its handler may still be queued when the wait is over
    // (and this connection in other hands): it touches the socket only while the wait is on, and
    // runs on this coroutine's executor, so never at the same time as the wait's own end.
    struct Watch {
        Watch(const asio::any_io_executor& e, Clock::time_point at)
            : timer(e, at) {}
        asio::steady_timer timer;
        bool over = false;
        bool late = false;
    };
    const auto watch = std::make_shared<Watch>(executor, deadline);
    watch->timer.async_wait([watch, s = &socket](const std::error_code& ec) {
        if (ec || watch->over)
            return;
        watch->late = true;
        std::error_code ignored;
        s->cancel(ignored);
    });
    std::error_code ec;
    co_await socket.async_wait(writable ? asio::posix::stream_descriptor::wait_write
                                        : asio::posix::stream_descriptor::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
    watch->over = true;
    watch->timer.cancel();
    co_return !watch->late;
}

asio::awaitable<void> PostgresLink::waitForSocket(bool writable) {
    if (lost())
        failLost("while waiting");
    const auto type = writable ? asio::posix::stream_descriptor::wait_write : asio::posix::stream_descriptor::wait_read;
    std::error_code ec;
    if (!m_bound) {
        BorrowedSocket socket(co_await asio::this_coro::executor, PQsocket(m_conn.get()));
        co_await socket.get().async_wait(type, asio::redirect_error(asio::use_awaitable, ec));
        co_return;
    }
    // A kept registration is edge-triggered, and an edge that came while nobody waited is gone: the
    // answer of a lookup submitted in turn may already be in the socket, or its end (the server
    // closed). Only a socket with nothing to read is waited on.
    if (!writable) {
        char next = 0;
        if (::recv(PQsocket(m_conn.get()), &next, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 ||
            (errno != EAGAIN && errno != EWOULDBLOCK))
            co_return;
    }
    co_await m_bound->async_wait(type, asio::redirect_error(asio::use_awaitable, ec));
}

bool PostgresLink::answerArrived() {
    // What an earlier read brought is looked at first: the socket is read only when that is not enough.
    return !PQisBusy(m_conn.get()) || !PQconsumeInput(m_conn.get()) || !PQisBusy(m_conn.get());
}

void PostgresLink::bindTo(const asio::any_io_executor& executor) {
    unbind();
    m_bound.emplace(executor, PQsocket(m_conn.get()));
}

void PostgresLink::unbind() {
    if (m_bound)
        m_bound->release(); // libpq's socket: libpq closes it
    m_bound.reset();
}

asio::awaitable<void> PostgresLink::flush() {
    for (;;) {
        const int left = PQflush(m_conn.get());
        if (left == 0)
            co_return;
        if (left < 0 || m_abandoned)
            failLost("while sending");
        co_await waitForSocket(true);
    }
}

asio::awaitable<PostgresLink::ResultPtr> PostgresLink::nextResult() {
    while (PQisBusy(m_conn.get())) {
        co_await waitForSocket(false);
        if (!PQconsumeInput(m_conn.get()) || m_abandoned)
            failLost("while reading the answer");
    }
    co_return ResultPtr(PQgetResult(m_conn.get()));
}

struct PostgresLink::RowStream {
    const RowChunkSink& chunks; // empty: the rows are wanted whole
    const bool limited;
    std::uint32_t room;                       // rows still wanted, when limited
    std::optional<protocol::ResultSet> empty; // with the result's columns
    std::optional<protocol::ResultSet> rows;
    std::optional<DatabaseError> error;
    bool stopped = false; // the sink took no more; the rest is dropped
};

asio::awaitable<void> PostgresLink::streamRows(RowStream& stream) {
    // Until the end of this statement's results: single rows, then an empty set that ends them (or
    // the whole set, when the mode could not be set), or an error after some rows.
    if (stream.chunks)
        PQsetSingleRowMode(m_conn.get());
    for (;;) {
        const ResultPtr result = co_await nextResult();
        if (!result)
            co_return;
        const auto status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_ABORTED)
            continue;
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            if (!stream.error)
                stream.error = errorOf(result.get());
            continue;
        }
        if (!stream.rows) {
            stream.empty = emptySetOf(result.get());
            stream.rows = stream.empty;
        }
        if (stream.stopped || stream.error || (stream.limited && stream.room == 0))
            continue;
        try {
            appendRowsOf(*stream.rows, result.get(), stream.room, stream.limited);
        } catch (const DatabaseError& e) {
            stream.error = e; // a value that does not fit its column; the rest is still read
            continue;
        }
        if (stream.chunks && stream.rows->rowBytes() >= kRowChunkBytes) {
            const bool taken = co_await stream.chunks(*stream.rows);
            stream.stopped = !taken;
            stream.rows = stream.empty; // the sink may have taken the set apart
        }
    }
}

PostgresLink::Sent PostgresLink::send(const std::vector<Statement>& statements) {
    pg_conn* conn = m_conn.get();
    Sent sent;
    sent.statements = statements.size();
    if (m_prepared.size() + statements.size() > kMaxPreparedStatements) {
        // Statements sent before and not yet answered have run by the time this does: they are
        // answered in order.
        if (!PQsendQueryParams(conn, "DEALLOCATE ALL", 0, nullptr, nullptr, nullptr, nullptr, 0))
            failLost("while sending");
        m_prepared.clear();
        sent.steps.push_back({0, {}, {}, true});
    }
    std::vector<const char*> values;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        auto found = m_prepared.find(statement.sql);
        if (found == m_prepared.end()) {
            // A statement text always comes with the same kinds of parameters, so the first call's hold.
            std::vector<Oid> types;
            types.reserve(statement.params.size());
            for (const BoundParam& p : statement.params)
                types.push_back(parameterType(p.kind));
            found = m_prepared.emplace(statement.sql, "faxdb_" + std::to_string(m_nextName++)).first;
            if (!PQsendPrepare(conn, found->second.c_str(), statement.sql.c_str(), static_cast<int>(types.size()),
                               types.data()))
                failLost("while sending");
            sent.steps.push_back({i, found->first, found->second});
        }
        values.clear();
        for (const BoundParam& p : statement.params)
            values.push_back(p.value.c_str());
        if (!PQsendQueryPrepared(conn, found->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                 nullptr, 0))
            failLost("while sending");
        sent.steps.push_back({i, {}, {}});
    }
    if (!PQpipelineSync(conn))
        failLost("while sending");
    return sent;
}

asio::awaitable<std::vector<PostgresLink::ResultPtr>> PostgresLink::receive(const Sent& sent, RowStream* stream) {
    std::vector<ResultPtr> results(sent.statements);
    std::optional<DatabaseError> firstError;
    std::size_t failedStatement = 0;
    std::vector<const Sent::Step*> failedPreparations;
    for (const Sent::Step& step : sent.steps) {
        const bool preparation = !step.preparedName.empty();
        if (stream && !preparation && !step.housekeeping) {
            co_await streamRows(*stream);
            if (stream->error && !firstError) {
                firstError = stream->error;
                failedStatement = step.statement;
            }
            continue;
        }
        ResultPtr result = co_await nextResult();
        if (!result)
            failLost("in the middle of an answer");
        // Each command's results end with a null.
        for (;;) {
            const ResultPtr more = co_await nextResult();
            if (!more)
                break;
        }
        if (PQresultStatus(result.get()) == PGRES_PIPELINE_ABORTED)
            continue; // an earlier command failed; this one did not run
        if (!succeeded(result.get())) {
            if (preparation)
                failedPreparations.push_back(&step);
            if (!firstError && !step.housekeeping) {
                firstError = errorOf(result.get());
                failedStatement = step.statement;
            }
            continue;
        }
        if (!preparation && !step.housekeeping)
            results[step.statement] = std::move(result);
    }
    const ResultPtr sync = co_await nextResult();
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
        failLost("at the end of an answer");
    for (const Sent::Step* step : failedPreparations)
        if (const auto found = m_prepared.find(step->preparedText);
            found != m_prepared.end() && found->second == step->preparedName)
            m_prepared.erase(found); // not one prepared again since
    if (firstError)
        throw BatchFailure(failedStatement, *firstError);
    co_return results;
}

asio::awaitable<protocol::ResultSet> PostgresLink::rowsFrom(const Sent& sent, RowStream& stream) {
    co_await receive(sent, &stream);
    if (!stream.rows)
        failLost("in the middle of an answer");
    co_return std::move(*stream.rows);
}

asio::awaitable<protocol::ResultSet> PostgresLink::query(Statement statement, std::uint32_t fetchLimit,
                                                         const RowChunkSink& chunks) {
    // A few rows (a lookup) come whole, one result as before: single-row mode costs a result per row.
    static const RowChunkSink whole;
    const bool inParts = !isLookup(fetchLimit);
    RowStream stream{inParts ? chunks : whole, fetchLimit != 0, fetchLimit, std::nullopt, std::nullopt, std::nullopt};
    const Sent sent = send({statement});
    const InFlight inFlight(*this);
    co_await flush();
    co_return co_await rowsFrom(sent, stream);
}

asio::awaitable<std::int64_t> PostgresLink::execute(Statement statement) {
    const std::vector<Statement> one{statement};
    const std::vector<std::int64_t> counts = co_await executeAll(one);
    co_return counts.front();
}

asio::awaitable<std::vector<std::int64_t>> PostgresLink::executeAll(const std::vector<Statement>& statements) {
    const Sent sent = send(statements);
    const InFlight inFlight(*this);
    co_await flush();
    std::vector<ResultPtr> results;
    std::exception_ptr failure;
    try {
        results = co_await receive(sent);
    } catch (const DatabaseError& e) {
        m_lost = m_lost || e.code() == kReadOnlyTransaction;
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    std::vector<std::int64_t> counts;
    counts.reserve(results.size());
    for (const ResultPtr& r : results)
        counts.push_back(changedRows(r.get()));
    co_return counts;
}

asio::awaitable<protocol::ResultSet> PostgresLink::rowsOf(const Sent& sent, std::uint32_t fetchLimit) {
    static const RowChunkSink whole;
    RowStream stream{whole, fetchLimit != 0, fetchLimit, std::nullopt, std::nullopt, std::nullopt};
    const InFlight inFlight(*this);
    co_return co_await rowsFrom(sent, stream);
}

asio::awaitable<void> PostgresLink::script(const std::string& sql) {
    pg_conn* conn = m_conn.get();
    // Several statements in one text need the simple query protocol, which pipeline mode does not
    // speak; the connection is idle between calls, so it can leave the mode for this one.
    if (PQexitPipelineMode(conn) != 1 || !PQsendQuery(conn, sql.c_str()))
        failLost("while sending");
    const InFlight inFlight(*this);
    co_await flush();
    std::optional<DatabaseError> firstError;
    for (;;) {
        const ResultPtr result = co_await nextResult();
        if (!result)
            break;
        if (!succeeded(result.get()) && !firstError)
            firstError = errorOf(result.get());
    }
    if (lost())
        failLost("during a script");
    if (PQenterPipelineMode(conn) != 1)
        failLost("after a script");
    if (firstError)
        throw *firstError;
}

namespace {

DatabaseError lostBeforeTheAnswer() {
    return DatabaseError("08006", "the connection to PostgreSQL was lost before the answer of a statement sent on it");
}

} // namespace

// A lookup from being sent until its answer is read, by itself or by one before it. One destroyed
// unanswered (its loop ends) leaves its answer unread on the wire: no later reader can tell whose
// answer comes next, so the connection is given up.
struct PostgresLink::Submission {
    Submission(PostgresLink& on, Sent queued, std::uint32_t limit)
        : link(on)
        , sent(std::move(queued))
        , fetchLimit(limit) {
        link.m_submitted.push_back(this);
    }
    ~Submission() {
        if (done)
            return;
        link.m_lost = true;
        link.m_submitted.erase(std::find(link.m_submitted.begin(), link.m_submitted.end(), this));
        if (!link.m_submitted.empty())
            link.m_submitted.front()->wake();
    }
    Submission(const Submission&) = delete;
    Submission& operator=(const Submission&) = delete;

    void wake() {
        if (waiting)
            waiting->cancel();
    }

    PostgresLink& link;
    const Sent sent;
    const std::uint32_t fetchLimit;
    protocol::ResultSet rows;
    std::exception_ptr failure;
    bool done = false;
    std::optional<asio::steady_timer> waiting; // cancelled to wake it
};

asio::awaitable<void> PostgresLink::answer(Submission& submission) {
    if (lost()) {
        submission.failure = std::make_exception_ptr(lostBeforeTheAnswer());
    } else {
        try {
            submission.rows = co_await rowsOf(submission.sent, submission.fetchLimit);
        } catch (const DatabaseError&) {
            submission.failure = std::current_exception();
        }
    }
    submission.done = true;
    m_submitted.erase(std::find(m_submitted.begin(), m_submitted.end(), &submission));
}

asio::awaitable<protocol::ResultSet> PostgresLink::submit(Statement statement, std::uint32_t fetchLimit) {
    // Answers read by one lookup beyond its own before it lets the next resume.
    constexpr int kMoreAnswersRead = 64;
    if (lost()) {
        unbind();
        throw lostBeforeTheAnswer();
    }
    Submission mine(*this, send({statement}), fetchLimit);
    std::exception_ptr failure;
    try {
        co_await flush();
    } catch (const DatabaseError&) {
        failure = std::current_exception();
    }
    // Sent or not, it waits for its turn: the answers before it are read in order all the same.
    while (!mine.done && (m_reading || m_submitted.front() != &mine)) {
        mine.waiting.emplace(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
        std::error_code ec;
        co_await mine.waiting->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (!mine.done) {
        // Its own answer, then those of the lookups after it that have arrived with it, so that the
        // connection's answers do not wait for each coroutine to be resumed.
        struct Reading {
            explicit Reading(PostgresLink& l)
                : link(l) {
                link.m_reading = true;
            }
            ~Reading() {
                link.m_reading = false;
                if (!link.m_submitted.empty())
                    link.m_submitted.front()->wake();
            }
            PostgresLink& link;
        } reading(*this);
        co_await answer(mine);
        for (int more = 0; more < kMoreAnswersRead && !m_submitted.empty() && answerArrived(); ++more) {
            Submission& next = *m_submitted.front();
            co_await answer(next);
            next.wake();
        }
    }
    if (failure)
        mine.failure = failure; // why it could not be sent says more than what that did to the connection
    if (mine.failure)
        std::rethrow_exception(mine.failure);
    co_return std::move(mine.rows);
}

} // namespace server
