#include "server/db/PostgresDatabase.h"

#include "server/db/ResultValues.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <libpq-fe.h>
#include <poll.h>
#include <thread>

namespace server {

namespace {

constexpr std::size_t kMaxPreparedStatements = 256;
constexpr auto kPollForAnswer = std::chrono::microseconds(300);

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

// Counts the threads polling for an answer, up to a quarter of the cores.
class PollingSlot {
public:
    PollingSlot()
        : m_granted(s_polling.fetch_add(1, std::memory_order_relaxed) < limit()) {}
    ~PollingSlot() { s_polling.fetch_sub(1, std::memory_order_relaxed); }
    PollingSlot(const PollingSlot&) = delete;
    PollingSlot& operator=(const PollingSlot&) = delete;
    bool granted() const { return m_granted; }

private:
    static int limit() {
        static const int cores = static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
        return cores / 4;
    }
    static inline std::atomic<int> s_polling{0};
    const bool m_granted;
};

bool readable(int socket) {
    pollfd p{socket, POLLIN, 0};
    return socket >= 0 && poll(&p, 1, 0) > 0;
}

std::string firstLine(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

void PostgresDatabase::ConnectionDeleter::operator()(pg_conn* c) const {
    PQfinish(c);
}

void PostgresDatabase::ResultDeleter::operator()(pg_result* r) const {
    PQclear(r);
}

PostgresDatabase::PostgresDatabase(const std::string& connectionString)
    : m_conn(PQconnectdb(connectionString.c_str())) {
    if (!m_conn)
        throw DatabaseError("connect", "out of memory while connecting to PostgreSQL");
    if (PQstatus(m_conn.get()) != CONNECTION_OK)
        throw DatabaseError("connect", "cannot connect to PostgreSQL: " + firstLine(PQerrorMessage(m_conn.get())));
    PQsetNoticeReceiver(m_conn.get(), &PostgresDatabase::receiveNotice, this);
    if (PQsetClientEncoding(m_conn.get(), "UTF8") != 0)
        throw DatabaseError("connect", "PostgreSQL refused the UTF8 client encoding");
    // ISO dates whatever the server's default; the text forms are parsed as YYYY-MM-DD.
    executeScript("SET DateStyle TO ISO");
}

PostgresDatabase::~PostgresDatabase() = default;

// Notices are not passed on (libpq would print them on stderr; the service logs its own lines
// only), but a FATAL one is the server ending this connection: it closes the socket next.
void PostgresDatabase::receiveNotice(void* self, const pg_result* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && std::string_view(severity) == "FATAL")
        static_cast<PostgresDatabase*>(self)->m_serverEnded = true;
}

void PostgresDatabase::reconnectIfLost() {
    // An idle connection has nothing to read unless the server sent a notice or closed it (a
    // restart, an administrator ending it); reading notices the close, so the request goes to a
    // new connection.
    for (int i = 0; i < 4 && PQstatus(m_conn.get()) == CONNECTION_OK && readable(PQsocket(m_conn.get())); ++i)
        if (!PQconsumeInput(m_conn.get()))
            break;
    if (PQstatus(m_conn.get()) == CONNECTION_OK && !m_serverEnded)
        return;
    if (m_inTransaction)
        throw DatabaseError("08006", "the connection to PostgreSQL was lost during a transaction: " +
                                         firstLine(PQerrorMessage(m_conn.get())));
    PQreset(m_conn.get());
    m_prepared.clear();
    m_serverEnded = false;
    if (PQstatus(m_conn.get()) != CONNECTION_OK)
        throw DatabaseError("08006",
                            "the connection to PostgreSQL is lost: " + firstLine(PQerrorMessage(m_conn.get())));
    executeScript("SET DateStyle TO ISO");
}

PostgresDatabase::ResultPtr PostgresDatabase::checked(ResultPtr result) const {
    if (!result)
        throw DatabaseError("08006", "PostgreSQL: " + firstLine(PQerrorMessage(m_conn.get())));
    const auto status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    throw DatabaseError(state ? state : "pg", "PostgreSQL: " + firstLine(PQresultErrorMessage(result.get())));
}

void PostgresDatabase::executeScript(const std::string& sql) {
    reconnectIfLost();
    checked(ResultPtr(PQexec(m_conn.get(), sql.c_str())));
}

const std::string& PostgresDatabase::preparedName(const std::string& sql, const std::vector<BoundParam>& params) {
    if (const auto found = m_prepared.find(sql); found != m_prepared.end())
        return found->second;
    if (m_prepared.size() >= kMaxPreparedStatements) {
        executeScript("DEALLOCATE ALL");
        m_prepared.clear();
    }
    std::string name = "faxdb_" + std::to_string(m_nextName++);
    // A statement text always comes with the same kinds of parameters, so the first call's kinds hold.
    std::vector<Oid> types;
    types.reserve(params.size());
    for (const BoundParam& p : params)
        types.push_back(parameterType(p.kind));
    checked(
        ResultPtr(PQprepare(m_conn.get(), name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data())));
    return m_prepared.emplace(sql, std::move(name)).first->second;
}

PostgresDatabase::ResultPtr PostgresDatabase::run(const std::string& sql, const std::vector<BoundParam>& params) {
    reconnectIfLost();
    const std::string& name = preparedName(sql, params);
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const BoundParam& p : params)
        values.push_back(p.value.c_str());
    if (!PQsendQueryPrepared(m_conn.get(), name.c_str(), static_cast<int>(params.size()), values.data(), nullptr,
                             nullptr, 0))
        throw DatabaseError("08006", "PostgreSQL: " + firstLine(PQerrorMessage(m_conn.get())));
    awaitAnswer();
    ResultPtr result(PQgetResult(m_conn.get()));
    // One statement gives one result; libpq wants the rest read up to the end marker.
    while (ResultPtr rest{PQgetResult(m_conn.get())})
        ;
    return checked(std::move(result));
}

void PostgresDatabase::awaitAnswer() {
    // The answer of a short statement comes within a fraction of a millisecond: looking for it on the
    // way saves the wake-up of a sleeping thread, which costs more than the statement on a busy machine.
    // Only a few threads look at once; more would take the cores the database itself needs.
    const PollingSlot slot;
    const auto pollUntil =
        slot.granted() ? std::chrono::steady_clock::now() + kPollForAnswer : std::chrono::steady_clock::time_point{};
    while (PQisBusy(m_conn.get())) {
        if (std::chrono::steady_clock::now() >= pollUntil) {
            pollfd p{PQsocket(m_conn.get()), POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                break; // PQgetResult reports the broken connection
        }
        if (!PQconsumeInput(m_conn.get()))
            break;
    }
}

protocol::ResultSet PostgresDatabase::query(const std::string& sql, const std::vector<BoundParam>& params,
                                            std::uint32_t fetchLimit) {
    const ResultPtr result = run(sql, params);
    pg_result* r = result.get();
    const int width = PQnfields(r);
    std::vector<protocol::Column> columns;
    columns.reserve(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i)
        columns.push_back({resultColumnName(PQfname(r, i)), columnType(PQftype(r, i))});
    protocol::ResultSet rows(columns);
    int height = PQntuples(r);
    if (fetchLimit != 0 && static_cast<std::uint32_t>(height) > fetchLimit)
        height = static_cast<int>(fetchLimit);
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
    return rows;
}

std::int64_t PostgresDatabase::execute(const std::string& sql, const std::vector<BoundParam>& params) {
    const ResultPtr result = run(sql, params);
    const std::string count = PQcmdTuples(result.get());
    return count.empty() ? 0 : std::stoll(count);
}

bool PostgresDatabase::hasTable(std::string_view name) {
    const auto rows = query("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                            "AND lower(table_name) = lower($1)",
                            {textParam(std::string(name))}, 0);
    return std::get<std::int64_t>(rows.value(0, 0)) > 0;
}

void PostgresDatabase::begin() {
    executeScript("BEGIN");
    m_inTransaction = true;
}

namespace {

// Whatever COMMIT or ROLLBACK answer, the transaction is over afterwards.
class EndOfTransaction {
public:
    explicit EndOfTransaction(bool& open)
        : m_open(open) {}
    ~EndOfTransaction() { m_open = false; }
    EndOfTransaction(const EndOfTransaction&) = delete;
    EndOfTransaction& operator=(const EndOfTransaction&) = delete;

private:
    bool& m_open;
};

} // namespace

void PostgresDatabase::commit() {
    const EndOfTransaction end(m_inTransaction);
    Database::commit();
}

void PostgresDatabase::rollback() {
    const EndOfTransaction end(m_inTransaction);
    Database::rollback();
}

} // namespace server
