#include "server/db/SqliteDatabase.h"

#include "server/db/ResultValues.h"

#include <charconv>
#include <cstdlib>
#include <sqlite3.h>
#include <utility>

namespace server {

namespace {

// A writer waits this long for another connection's write to finish before the statement fails.
constexpr int kBusyTimeoutMs = 10'000;
// Only the allow-list's shapes reach a connection, so this bound is never reached in service.
constexpr std::size_t kMaxPreparedStatements = 256;

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// The declared type of a table column, by SQLite's own affinity rules plus our DATE and TIME.
protocol::ColumnType declaredType(const char* decltype_) {
    std::string t(decltype_);
    // Only ASCII letters change, whatever the locale, so "integer" and "Integer" are treated alike
    // below.
    for (char& c : t)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // Looked for first and anywhere in the name, so BIGINT gives Integer. DATE and TIME below must
    // match whole: DATETIME passes every test and ends as Text.
    if (contains(t, "INT"))
        return protocol::ColumnType::Integer;
    if (t == "DATE")
        return protocol::ColumnType::Date;
    if (t == "TIME")
        return protocol::ColumnType::Time;
    // NUMERIC and DECIMAL(10,2) count as Float even where SQLite has stored a whole number;
    // appendCell then reads that number as a double.
    if (contains(t, "REAL") || contains(t, "FLOA") || contains(t, "DOUB") || contains(t, "NUMERIC") ||
        contains(t, "DECIMAL"))
        return protocol::ColumnType::Float;
    return protocol::ColumnType::Text;
}

// Judges by the value in the current row, so it needs a statement whose last step gave SQLITE_ROW.
// NULL and blobs give Text.
protocol::ColumnType storedType(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return protocol::ColumnType::Integer;
    case SQLITE_FLOAT:
        return protocol::ColumnType::Float;
    default:
        return protocol::ColumnType::Text;
    }
}

std::string_view textOf(sqlite3_stmt* s, int column) {
    // The text must be fetched before its length: the first call may convert the value, and
    // sqlite3_column_bytes then counts the converted form. The view points into SQLite's memory
    // and ends with the next step or reset.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string_view{};
}

void appendCell(protocol::ResultSet& rows, const protocol::Column& column, sqlite3_stmt* s, int i) {
    // Read before textOf, because SQLite leaves the reported type undefined once a value has been
    // converted.
    const int stored = sqlite3_column_type(s, i);
    if (stored == SQLITE_NULL) {
        rows.appendNull();
        return;
    }
    // SQLite columns can hold values of another type than declared. A number is converted to the
    // column's type (3 in a Float column becomes 3.0, 2.7 in an Integer column becomes 2);
    // anything else goes through its text form, which may throw.
    const bool numeric = stored == SQLITE_INTEGER || stored == SQLITE_FLOAT;
    if (column.type == protocol::ColumnType::Integer && numeric)
        rows.appendInteger(sqlite3_column_int64(s, i));
    else if (column.type == protocol::ColumnType::Float && numeric)
        rows.appendFloat(sqlite3_column_double(s, i));
    else
        appendTextForm(rows, column.type, textOf(s, i), column.name);
}

// SQLite's own mutexes, with a short spin before a wait: every read transaction takes the one
// mutex of a database's WAL index that all connections of the process share, twice, for a few
// instructions each time; with many threads reading at once, sleeping on it in the kernel and
// being woken cost far more than the work it guards.
sqlite3_mutex_methods g_sqliteMutexes{};

void enterSpinning(sqlite3_mutex* mutex) {
    constexpr int kTries = 64;
    for (int i = 0; i < kTries; ++i) {
        if (g_sqliteMutexes.xMutexTry(mutex) == SQLITE_OK)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    g_sqliteMutexes.xMutexEnter(mutex);
}

// Before SQLite's first use in the process (otherwise SQLite refuses these and keeps its own):
// no memory counts (they are kept under one process-wide mutex on every allocation, which
// serialises the statements of all connections, and nothing here reads them), and the spinning
// mutexes above around SQLite's own.
void configureSqliteOnce() {
    static const bool configured = [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
            return false; // SQLite is in use already
        // SQLite chooses its mutex methods when it starts, and hands them out only while stopped.
        if (sqlite3_initialize() != SQLITE_OK || sqlite3_shutdown() != SQLITE_OK)
            return false;
        if (sqlite3_config(SQLITE_CONFIG_GETMUTEX, &g_sqliteMutexes) == SQLITE_OK && g_sqliteMutexes.xMutexTry) {
            sqlite3_mutex_methods spinning = g_sqliteMutexes;
            spinning.xMutexEnter = &enterSpinning;
            sqlite3_config(SQLITE_CONFIG_MUTEX, &spinning);
        }
        return true;
    }();
    (void)configured;
}

} // namespace

void SqliteDatabase::StatementDeleter::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

void SqliteDatabase::ConnectionDeleter::operator()(sqlite3* db) const {
    // Unlike sqlite3_close, this does not refuse while statements are still unfinalized; the
    // connection then goes away with the last of them.
    sqlite3_close_v2(db);
}

// Borrows a statement that m_prepared owns: destroying it hands the statement back ready for the
// next use and does not finalize it.
class SqliteDatabase::BoundStatement {
public:
    explicit BoundStatement(sqlite3_stmt* s)
        : m_s(s) {}
    // The source is left null, so just one of the two objects resets the statement.
    BoundStatement(BoundStatement&& other) noexcept
        : m_s(std::exchange(other.m_s, nullptr)) {}
    BoundStatement& operator=(BoundStatement&&) = delete;
    ~BoundStatement() {
        if (!m_s)
            return;
        // The reset ends the statement's hold on the database; it keeps the bindings, so they are
        // cleared separately, as they may point into the caller's strings.
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    sqlite3_stmt* get() const { return m_s; }

private:
    sqlite3_stmt* m_s;
};

SqliteDatabase::SqliteDatabase(const std::string& path, OpenMode mode) {
    // SQLite would take an empty path as a request for a temporary database that vanishes on
    // close.
    if (path.empty())
        throw DatabaseError("open",
                            "an SQLite database needs a file path, for example sqlite:/var/lib/faxdb/fax.sqlite3");
    configureSqliteOnce();
    // NOMUTEX turns off SQLite's own locking of the connection, so one thread at a time may use
    // this object.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::Create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands out a connection even when opening fails. Taking it over before the
    // check lets the throw below close it; raw is null only when there was no memory for it.
    m_db.reset(raw);
    if (rc != SQLITE_OK) {
        const std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        throw DatabaseError(std::to_string(rc),
                            "cannot open the SQLite database " + path + ": " + why +
                                (mode == OpenMode::Existing
                                     ? " (create it first with: faxdb init --database sqlite:" + path + ")"
                                     : ""));
    }
    // Error codes then carry the detail: a broken unique constraint is reported as 2067 instead of
    // the general 19.
    sqlite3_extended_result_codes(m_db.get(), 1);
    sqlite3_busy_timeout(m_db.get(), kBusyTimeoutMs);
    executeScript("PRAGMA journal_mode=WAL");
}

SqliteDatabase::~SqliteDatabase() {
    m_prepared.clear(); // statements before the connection
}

// sqlite3_errmsg describes the latest call on the connection, so this must run before any other
// call is made on it.
void SqliteDatabase::fail(int rc) const {
    throw DatabaseError("sqlite " + std::to_string(rc), std::string("SQLite: ") + sqlite3_errmsg(m_db.get()));
}

// Runs each statement in the text, without the cache or parameters, and stops at the first
// failure; what ran before it is undone only if a surrounding transaction is rolled back.
void SqliteDatabase::executeScript(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // Copied first, because the next line frees SQLite's own message.
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw DatabaseError("sqlite " + std::to_string(rc), "SQLite: " + message);
    }
}

SqliteDatabase::BoundStatement SqliteDatabase::prepare(const std::string& sql, const std::vector<BoundParam>& params) {
    auto found = m_prepared.find(sql);
    if (found == m_prepared.end()) {
        // Clearing finalizes the cached statements, so no BoundStatement may be alive at this
        // point.
        if (m_prepared.size() >= kMaxPreparedStatements)
            m_prepared.clear();
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v3(m_db.get(), sql.c_str(), static_cast<int>(sql.size() + 1),
                                          SQLITE_PREPARE_PERSISTENT, &raw, &tail);
        StatementPtr prepared(raw);
        if (rc != SQLITE_OK)
            fail(rc);
        // Text of nothing but blanks or comments compiles without an error and without a
        // statement.
        if (!prepared)
            throw DatabaseError("prepare", "the statement text is empty");
        // SQLite compiles the first statement and leaves tail at the rest. "SELECT 1; " passes,
        // while "SELECT 1; SELECT 2" is refused here, before it reaches the cache.
        for (; tail && *tail; ++tail)
            if (*tail != ' ' && *tail != '\n' && *tail != '\r' && *tail != '\t')
                throw DatabaseError("prepare", "only one statement can run at a time");
        found = m_prepared.emplace(sql, std::move(prepared)).first;
    }
    // Wrapped before binding starts, so a throw halfway clears the values already bound.
    BoundStatement bound(found->second.get());
    sqlite3_stmt* s = bound.get();
    const int count = sqlite3_bind_parameter_count(s);
    for (int i = 1; i <= count; ++i) {
        // "?N" and "$N" both name parameter N; a bare "?" takes its position.
        std::size_t number = static_cast<std::size_t>(i);
        // SQLite numbers "$N" names by first appearance: in "a = $2 AND b = $1" the name $2 has
        // index 1. The digits in the name therefore choose the value, here params[1], while i
        // stays the index to bind to.
        if (const char* name = sqlite3_bind_parameter_name(s, i)) {
            const std::string_view digits(name + 1);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (ec != std::errc{} || end != digits.data() + digits.size())
                throw DatabaseError("bind", std::string("the placeholder ") + name + " is not numbered");
        }
        // Catches $0 as well as a number past the end. Surplus values go unnoticed.
        if (number < 1 || number > params.size())
            throw DatabaseError("bind", "the statement has a placeholder without a value");
        const BoundParam& p = params[number - 1];
        int rc = SQLITE_OK;
        if (p.kind == ParamKind::Integer) {
            std::int64_t v = 0;
            const auto [end, ec] = std::from_chars(p.value.data(), p.value.data() + p.value.size(), v);
            // Digits that do not fit 64 bits, or other text, are bound as text instead of failing.
            // SQLITE_STATIC makes SQLite keep a pointer, so params must stay alive and unchanged
            // until the statement is released; after select() that means until the cursor is gone.
            rc = (ec == std::errc{} && end == p.value.data() + p.value.size())
                     ? sqlite3_bind_int64(s, i, v)
                     : sqlite3_bind_text(s, i, p.value.data(), static_cast<int>(p.value.size()), SQLITE_STATIC);
        } else if (p.kind == ParamKind::Decimal) {
            rc = sqlite3_bind_double(s, i, std::strtod(p.value.c_str(), nullptr));
        } else {
            rc = sqlite3_bind_text(s, i, p.value.data(), static_cast<int>(p.value.size()), SQLITE_STATIC);
        }
        if (rc != SQLITE_OK)
            fail(rc);
    }
    return bound;
}

// Steps the statement a part at a time; resets it when destroyed.
class SqliteDatabase::Cursor final : public RowCursor {
public:
    Cursor(const SqliteDatabase& db, BoundStatement bound, std::uint32_t fetchLimit)
        : m_db(db)
        , m_bound(std::move(bound))
        , m_left(fetchLimit) {
        sqlite3_stmt* s = m_bound.get();
        // The first row is fetched here because the column types may depend on it, so an error in
        // the first step comes out of the constructor. fill() starts with that row already
        // current.
        step();
        // Declared types first; an expression has none, so an aggregate goes by its name and
        // anything else by what the first row holds.
        const int width = sqlite3_column_count(s);
        m_columns.reserve(static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i) {
            protocol::Column c{resultColumnName(sqlite3_column_name(s, i)), protocol::ColumnType::Text};
            if (const char* declared = sqlite3_column_decltype(s, i))
                c.type = declaredType(declared);
            else if (const auto aggregate = aggregateType(c.name))
                c.type = *aggregate;
            else if (m_rc == SQLITE_ROW)
                c.type = storedType(s, i);
            m_columns.push_back(std::move(c));
        }
    }

    protocol::ResultSet emptySet() const override { return protocol::ResultSet(m_columns); }

    // Appends the current row, then steps to the next, so true means that a row is waiting for
    // another call. The size is tested between rows: a set can pass the bound by its last row.
    bool fill(protocol::ResultSet& rows, std::size_t bytes) override {
        sqlite3_stmt* s = m_bound.get();
        const int width = static_cast<int>(m_columns.size());
        while (more() && rows.rowBytes() < bytes) {
            for (int i = 0; i < width; ++i)
                appendCell(rows, m_columns[static_cast<std::size_t>(i)], s, i);
            rows.endRow();
            // With a limit of 2 the first row leaves 1 and steps on; the second leaves 0 and ends
            // the reading. A limit of 0 fails the first test and is never counted down.
            if (m_left > 0 && --m_left == 0)
                m_rc = SQLITE_DONE; // the fetch limit: the rest is not read
            else
                step();
        }
        return more();
    }

private:
    bool more() const { return m_rc == SQLITE_ROW; }
    void step() {
        m_rc = sqlite3_step(m_bound.get());
        if (m_rc != SQLITE_ROW && m_rc != SQLITE_DONE)
            m_db.fail(m_rc);
    }

    const SqliteDatabase& m_db;
    BoundStatement m_bound;
    std::uint32_t m_left; // rows still wanted; 0: no limit
    // Result of the last step; SQLITE_ROW means that a row is current and not yet appended.
    int m_rc = SQLITE_DONE;
    std::vector<protocol::Column> m_columns;
};

std::unique_ptr<RowCursor> SqliteDatabase::select(const std::string& sql, const std::vector<BoundParam>& params,
                                                  std::uint32_t fetchLimit) {
    return std::make_unique<Cursor>(*this, prepare(sql, params), fetchLimit);
}

protocol::ResultSet SqliteDatabase::query(const std::string& sql, const std::vector<BoundParam>& params,
                                          std::uint32_t fetchLimit) {
    Cursor cursor(*this, prepare(sql, params), fetchLimit);
    protocol::ResultSet rows = cursor.emptySet();
    // The byte bound is out of reach, so one call reads everything up to the fetch limit.
    cursor.fill(rows, SIZE_MAX);
    return rows;
}

std::int64_t SqliteDatabase::execute(const std::string& sql, const std::vector<BoundParam>& params) {
    const BoundStatement bound = prepare(sql, params);
    int rc = SQLITE_ROW;
    // Rows the statement may return, as with RETURNING, are stepped over and dropped, so that it
    // runs to its end.
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(bound.get());
    if (rc != SQLITE_DONE)
        fail(rc);
    // Counts the rows of the latest INSERT, UPDATE or DELETE on this connection; another kind of
    // statement leaves the earlier count in place.
    return sqlite3_changes64(m_db.get());
}

bool SqliteDatabase::hasTable(std::string_view name) {
    // An aggregate without GROUP BY gives exactly one row, so value(0, 0) exists, and the result
    // name COUNT makes it an Integer, as std::get requires.
    const auto rows = query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = $1 COLLATE NOCASE",
                            {textParam(std::string(name))}, 0);
    return std::get<std::int64_t>(rows.value(0, 0)) > 0;
}

// IMMEDIATE takes the write lock at once, so a batch never fails half-way for a lock it could
// have waited for.
void SqliteDatabase::begin() {
    executeScript("BEGIN IMMEDIATE");
}

} // namespace server
