#pragma once
// PostgreSQL backend through libpq: one connection, statements prepared once per connection under
// generated names, values exchanged in text form. Dates are PostgreSQL dates, times are times.

#include "server/db/Database.h"

#include <memory>
#include <unordered_map>

struct pg_conn;
struct pg_result;

namespace server {

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(const std::string& connectionString);
    ~PostgresDatabase() override;

    Dialect dialect() const override { return Dialect::PostgreSQL; }
    void executeScript(const std::string& sql) override;
    protocol::ResultSet query(const std::string& sql, const std::vector<BoundParam>& params,
                              std::uint32_t fetchLimit) override;
    std::int64_t execute(const std::string& sql, const std::vector<BoundParam>& params) override;
    bool hasTable(std::string_view name) override;
    void begin() override;
    void commit() override;
    void rollback() override;

private:
    struct ConnectionDeleter {
        void operator()(pg_conn* c) const;
    };
    struct ResultDeleter {
        void operator()(pg_result* r) const;
    };
    using ResultPtr = std::unique_ptr<pg_result, ResultDeleter>;

    static void receiveNotice(void* self, const pg_result* notice);
    void reconnectIfLost();
    ResultPtr run(const std::string& sql, const std::vector<BoundParam>& params);
    // Waits until the answer of the statement sent last has arrived whole.
    void awaitAnswer();
    ResultPtr checked(ResultPtr result) const;
    const std::string& preparedName(const std::string& sql, const std::vector<BoundParam>& params);

    std::unique_ptr<pg_conn, ConnectionDeleter> m_conn;
    std::unordered_map<std::string, std::string> m_prepared; // statement text -> prepared name
    std::size_t m_nextName = 0;
    // A connection lost inside a transaction is not silently replaced: the rest of the
    // transaction would run outside it.
    bool m_inTransaction = false;
    bool m_serverEnded = false; // the server said it ends the connection
};

} // namespace server
