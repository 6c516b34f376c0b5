#pragma once
// The lookups of one event loop's requests on one PostgreSQL connection, pipelined:
// a request sends its statements as soon as it comes, without waiting for the answers of those
// sent before it; the first request not answered reads the answers off the connection, its own
// and those that came with it, and hands each to its request. Under load the server finds
// several statements at each wake-up and the answers come back together, so neither side wakes
// once per statement. Each is its own implicit transaction (its own sync), so requests do not see
// each other's failures. Reads only: a read waits for no lock, so none holds up those behind it.
//
// The loop leases the connection while it has statements in flight and gives it back, still
// registered with the loop, when the last is answered (PostgresPool gives it to the same loop
// again first). One pipeline per loop and pool; a loop is an io_context run by one thread.

#include "protocol/ResultSet.h"
#include "server/db/PostgresLink.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <vector>

namespace server {

class PostgresPool;

class PostgresPipeline {
public:
    // The pipeline of the calling coroutine's loop into the pool.
    static PostgresPipeline& of(const asio::any_io_executor& loop, PostgresPool& pool);

    PostgresPipeline(PostgresPool& pool, const asio::any_io_executor& loop);
    ~PostgresPipeline();
    PostgresPipeline(const PostgresPipeline&) = delete;
    PostgresPipeline& operator=(const PostgresPipeline&) = delete;

    // The rows read whole (a lookup's few). Repeated once on a new connection after its own was
    // lost under it.
    asio::awaitable<protocol::ResultSet> query(PostgresStatement statement, std::uint32_t fetchLimit);
    // The loop is ending: the connections in use give up their registration with it when done.
    void loopEnding();

private:
    struct Lane;
    class Turn;
    // Sends the statement on the current lane (leasing one when there is none); the turn then
    // waits for their answer. Throws when no connection can be had; a failure to send is the turn's.
    asio::awaitable<std::unique_ptr<Turn>> sendInTurn(PostgresStatement statement, std::uint32_t fetchLimit);
    // Sends the lane's turns not sent yet, in order; a failure to send is theirs.
    asio::awaitable<void> sendWaiting(std::shared_ptr<Lane> lane);

    PostgresPool& m_pool;
    const asio::any_io_executor m_loop;
    std::shared_ptr<Lane> m_lane; // where new statements go; null when the loop has none in flight
    bool m_loopEnding = false;
};

} // namespace server
