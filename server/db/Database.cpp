#include "server/db/Database.h"

#include "server/db/PostgresDatabase.h"
#include "server/db/SqliteDatabase.h"

#include <charconv>

namespace server {

DatabaseError::DatabaseError(std::string code, const std::string& message)
    : std::runtime_error(message)
    , m_code(std::move(code)) {}

Database::~Database() = default;

Transaction::Transaction(Database& db)
    : m_db(db) {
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
    m_open = false;
}

std::unique_ptr<Database> openDatabase(const std::string& url, OpenMode mode) {
    constexpr std::string_view sqlitePrefix = "sqlite:";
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
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return {ParamKind::Decimal, std::string(buf, end)};
}

} // namespace server
