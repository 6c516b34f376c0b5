/*
 * Holds what the database backends share: the choice of backend by URL, a scoped transaction, a
 * default row cursor and the building of parameters. The default select runs query and wraps the
 * finished result in HeldRows, so a backend without its own cursor still works with code that
 * reads in parts. Parameters carry their value as text beside a kind.
 */
#include "server/db/Database.h"

#include "server/db/PostgresDatabase.h"
#include "server/db/SqliteDatabase.h"

#include <charconv>

namespace server {

DatabaseError::DatabaseError(std::string code, const std::string& message)
    : std::runtime_error(message)
    , m_code(std::move(code)) {}

RowCursor::~RowCursor() = default;

namespace {

// A result read whole, handed out in one part.
class HeldRows final : public RowCursor {
public:
    explicit HeldRows(protocol::ResultSet rows)
        : m_rows(std::move(rows)) {}
    protocol::ResultSet emptySet() const override { return protocol::ResultSet(m_rows.columns()); }
    bool fill(protocol::ResultSet& rows, std::size_t) override {
        rows = std::move(m_rows);
        // Leaves an empty set with the same columns behind, so emptySet() still works and another
        // fill yields no rows.
        m_rows = protocol::ResultSet(rows.columns());
        return false;
    }

private:
    protocol::ResultSet m_rows;
};

} // namespace

Database::~Database() = default;

std::unique_ptr<RowCursor> Database::select(const std::string& sql, const std::vector<BoundParam>& params,
                                            std::uint32_t fetchLimit) {
    return std::make_unique<HeldRows>(query(sql, params, fetchLimit));
}

Transaction::Transaction(Database& db)
    : m_db(db) {
    // If begin throws, the destructor does not run and no rollback is sent.
    m_db.begin();
}

Transaction::~Transaction() {
    if (!m_open)
        return;
    try {
        m_db.rollback();
    } catch (const DatabaseError&) {
        // The connection is gone; the database drops the transaction itself.
    }
}

void Transaction::commit() {
    m_db.commit();
    // Cleared only once the commit has succeeded; after a failed one the destructor still rolls
    // back.
    m_open = false;
}

std::unique_ptr<Database> openDatabase(const std::string& url, OpenMode mode) {
    constexpr std::string_view sqlitePrefix = "sqlite:";
    // "sqlite:/a.db" opens "/a.db"; mode matters for SQLite only.
    if (url.starts_with(sqlitePrefix))
        return std::make_unique<SqliteDatabase>(url.substr(sqlitePrefix.size()), mode);
    return std::make_unique<PostgresDatabase>(url);
}

BoundParam textParam(std::string value) {
    return {ParamKind::Text, std::move(value)};
}

BoundParam integerParam(std::int64_t value) {
    return {ParamKind::Integer, std::to_string(value)};
}

BoundParam decimalParam(double value) {
    char buf[32];
    // to_chars writes the shortest text that reads back as the same double, whatever the locale:
    // 12.5 becomes "12.5".
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return {ParamKind::Decimal, std::string(buf, end)};
}

} // namespace server
