#pragma once
// A database as the query service and the member guard use it: admitted statements run as
// coroutines. Where a backend blocks (SQLite), its calls complete on the thread the caller runs
// on; where it does not (PostgreSQL), they suspend while the database works. Failures are thrown
// as the backend's own errors (server/db/Database.h).

#include "protocol/ResultSet.h"
#include "server/gate/GateTypes.h"
#include "server/handler/RequestHandler.h"

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace server {

// An admitted statement's SQL and parameters, borrowed for one call.
struct Statement {
    const std::string& sql;
    const std::vector<BoundParam>& params;
};

// An open with a fetch limit of up to this many rows is a lookup (a member, a setting, a counter):
// answered whole, and never made to wait behind the large opens (history, listings).
inline constexpr std::uint32_t kLookupRowsUpTo = 16;
inline bool isLookup(std::uint32_t fetchLimit) {
    return fetchLimit != 0 && fetchLimit <= kLookupRowsUpTo;
}

class Backend {
public:
    virtual ~Backend() = default;

    // A fetch limit of 0 fetches every row. With chunks, the rows go there as they are read and the
    // rest are returned; a sink that takes no more ends the reading (what is returned then goes
    // nowhere).
    virtual asio::awaitable<protocol::ResultSet> query(Statement statement, std::uint32_t fetchLimit,
                                                       const RowChunkSink& chunks = {}) = 0;
    // The number of rows the statement changed.
    virtual asio::awaitable<std::int64_t> execute(Statement statement) = 0;
    // In one transaction: all applied or none; a failure names the statement (BatchFailure).
    virtual asio::awaitable<std::vector<std::int64_t>> executeAll(const std::vector<Statement>& statements) = 0;
};

} // namespace server
