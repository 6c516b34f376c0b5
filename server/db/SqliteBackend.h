#pragma once
// SQLite behind the Backend interface: a connection leased from the pool for each call. SQLite
// blocks, so every call completes on the thread the caller runs on, before it returns; the network
// front chooses that thread (see server/net/StatementRunner.h). The rows of an open are stepped a
// chunk at a time.

#include "server/backend/Backend.h"
#include "server/db/ConnectionPool.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace server {

class SqliteBackend final : public Backend {
public:
    // Opens the first connection at once, so a wrong path fails here.
    SqliteBackend(std::string url, std::size_t maxConnections, std::chrono::milliseconds maxWait);

    asio::awaitable<protocol::ResultSet> query(Statement statement, std::uint32_t fetchLimit,
                                               const RowChunkSink& chunks = {}) override;
    asio::awaitable<std::int64_t> execute(Statement statement) override;
    asio::awaitable<std::vector<std::int64_t>> executeAll(const std::vector<Statement>& statements) override;

private:
    ConnectionPool m_pool;
};

} // namespace server
