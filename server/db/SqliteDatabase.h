#pragma once
// SQLite backend: one connection to a database file in WAL mode, waiting for a busy writer instead
// of failing at once. Dates and times are stored as 'YYYY-MM-DD' and 'HH:MM:SS' text, so a quoted
// date compares correctly with a date column.

#include "server/db/Database.h"

#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::string& path, OpenMode mode);
    ~SqliteDatabase() override;

    Dialect dialect() const override { return Dialect::SQLite; }
    void executeScript(const std::string& sql) override;
    protocol::ResultSet query(const std::string& sql, const std::vector<BoundParam>& params,
                              std::uint32_t fetchLimit) override;
    // Rows are stepped a part at a time; the connection serves nothing else until the cursor is gone.
    std::unique_ptr<RowCursor> select(const std::string& sql, const std::vector<BoundParam>& params,
                                      std::uint32_t fetchLimit) override;
    std::int64_t execute(const std::string& sql, const std::vector<BoundParam>& params) override;
    bool hasTable(std::string_view name) override;
    void begin() override;

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* s) const;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
    struct ConnectionDeleter {
        void operator()(sqlite3* db) const;
    };

    // A prepared statement with the parameters bound, reset when the caller is done with it.
    class BoundStatement;
    class Cursor;
    BoundStatement prepare(const std::string& sql, const std::vector<BoundParam>& params);
    [[noreturn]] void fail(int rc) const;

    std::unique_ptr<sqlite3, ConnectionDeleter> m_db;
    std::unordered_map<std::string, StatementPtr> m_prepared;
};

} // namespace server
