#pragma once
// Direct access to one database connection: the query service's backends, the operator CLI and
// the test fixtures use it. Nothing here checks statements; the query service runs only what the
// statement gate has admitted.

#include "protocol/ResultSet.h"
#include "server/gate/StatementGate.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A statement the database failed. code() is the backend's own error code (PostgreSQL's SQLSTATE,
// SQLite's extended result code): safe to log, unlike the message, which may quote a value.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(std::string code, const std::string& message);
    const std::string& code() const { return m_code; }

private:
    std::string m_code;
};

// One of several statements run together failed, so none of them was applied. statement(): the
// position of the one that failed.
class BatchFailure : public DatabaseError {
public:
    BatchFailure(std::size_t statement, const DatabaseError& cause)
        : DatabaseError(cause)
        , m_statement(statement) {}
    std::size_t statement() const { return m_statement; }

private:
    std::size_t m_statement;
};

// The rows of one Select, read a part at a time. Holds its statement, and so the connection, until
// it is destroyed.
class RowCursor {
public:
    virtual ~RowCursor();
    // An empty set with the result's columns.
    virtual protocol::ResultSet emptySet() const = 0;
    // Fills `rows`, an emptySet(), until it holds at least `bytes` of row data or all rows are read;
    // false once they are. Throws DatabaseError.
    virtual bool fill(protocol::ResultSet& rows, std::size_t bytes) = 0;
};

class Database {
public:
    virtual ~Database();
    virtual Dialect dialect() const = 0;

    // Runs one or more statements separated by semicolons, without parameters (schema scripts).
    virtual void executeScript(const std::string& sql) = 0;

    // One statement with numbered placeholders ($1, $2, ... on both backends; SQLite also takes ?1).
    // Each connection prepares a statement text once and reuses it. A fetch limit of 0 fetches every row.
    virtual protocol::ResultSet query(const std::string& sql, const std::vector<BoundParam>& params,
                                      std::uint32_t fetchLimit = 0) = 0;
    // The same rows, to be read a part at a time. By default they are read whole at once.
    virtual std::unique_ptr<RowCursor> select(const std::string& sql, const std::vector<BoundParam>& params,
                                              std::uint32_t fetchLimit);
    // Returns the number of rows the statement changed.
    virtual std::int64_t execute(const std::string& sql, const std::vector<BoundParam>& params = {}) = 0;

    virtual bool hasTable(std::string_view name) = 0;

    // Each backend begins in its own way; COMMIT and ROLLBACK are the same on both.
    virtual void begin() = 0;
    virtual void commit() { executeScript("COMMIT"); }
    virtual void rollback() { executeScript("ROLLBACK"); }
};

// Rolls back unless commit() was called: all statements in its scope are applied or none.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_open = true;
};

enum class OpenMode { Existing, Create };

// "sqlite:PATH" opens an SQLite file; anything else is a libpq connection string or URL.
// Throws DatabaseError with a message an operator can act on.
std::unique_ptr<Database> openDatabase(const std::string& url, OpenMode mode = OpenMode::Existing);

BoundParam textParam(std::string value);
BoundParam integerParam(std::int64_t value);
BoundParam decimalParam(double value);

} // namespace server
