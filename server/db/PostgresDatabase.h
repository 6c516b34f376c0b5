#pragma once
// PostgreSQL behind the blocking Database interface (the operator CLI, the schema, the fixtures):
// each call drives the connection's coroutines to the end on the connection's own event loop, on
// the calling thread.

#include "server/db/Database.h"
#include "server/db/PostgresHosts.h"
#include "server/db/PostgresLink.h"

#include <asio/io_context.hpp>
#include <memory>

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

private:
    template <typename T>
    T run(asio::awaitable<T> work);

    asio::io_context m_io{1};
    PostgresHosts m_hosts;
    std::unique_ptr<PostgresLink> m_link;
};

// How long the server lets a statement run before it ends it, unless the caller says otherwise.
inline constexpr std::chrono::seconds kDefaultStatementTimeout{30};

} // namespace server
