/*
 * Runs SQL statements for the coroutine interface on pooled SQLite connections. Each call leases a
 * connection for its whole run and lets it go when the coroutine ends. A query passes full chunks
 * to the sink and returns the remainder itself, while a batch runs in one transaction and reports
 * a database failure with its position.
 */
#include "server/db/SqliteBackend.h"

#include <cstdint>

// GCC 12 takes the coroutine frames' own operator delete for a mismatch with the aligned allocation
// it inlined from their operator new, depending on how much of this file it inlines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace server {

SqliteBackend::SqliteBackend(std::string url, std::size_t maxConnections, std::chrono::milliseconds maxWait)
    : m_pool(std::move(url), maxConnections, maxWait) {}

asio::awaitable<protocol::ResultSet> SqliteBackend::query(Statement statement, std::uint32_t fetchLimit,
                                                          const RowChunkSink& chunks) {
    const auto db = m_pool.acquire();
    const std::unique_ptr<RowCursor> cursor = db->select(statement.sql, statement.params, fetchLimit);
    // Without a sink the limit is SIZE_MAX, so fill() reads to the end and the empty function is
    // not called.
    const std::size_t chunkBytes = chunks ? kRowChunkBytes : SIZE_MAX;
    for (;;) {
        protocol::ResultSet rows = cursor->emptySet();
        // False means no row is left, so the last, possibly partial, set is returned and does not
        // go through the sink.
        if (!cursor->fill(rows, chunkBytes))
            co_return rows;
        if (!co_await chunks(rows))
            co_return cursor->emptySet();
    }
}

asio::awaitable<std::int64_t> SqliteBackend::execute(Statement statement) {
    const auto db = m_pool.acquire();
    co_return db->execute(statement.sql, statement.params);
}

asio::awaitable<std::vector<std::int64_t>> SqliteBackend::executeAll(const std::vector<Statement>& statements) {
    const auto db = m_pool.acquire();
    std::vector<std::int64_t> counts;
    // Declared after the lease, so the transaction is destroyed while the connection is still
    // held.
    Transaction tx(*db);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        try {
            counts.push_back(db->execute(statements[i].sql, statements[i].params));
        } catch (const DatabaseError& e) {
            throw BatchFailure(i, e);
        }
    }
    try {
        tx.commit();
    } catch (const DatabaseError& e) {
        // An index one past the last statement marks the commit: with 3 statements, 0 to 2 name a
        // statement and 3 the commit.
        throw BatchFailure(statements.size(), e); // the commit's
    }
    co_return counts;
}

} // namespace server
