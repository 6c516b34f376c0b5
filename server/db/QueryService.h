#pragma once
// The query service "KBMMW_QUERY" / "kbmMW_1.0": takes the client's SQL text, lets only what the
// statement gate admits run (as prepared statements with the literals bound) and answers with a
// typed result set, affected-row counts or an error.

#include "protocol/Messages.h"
#include "server/db/ConnectionPool.h"
#include "server/db/MemberGuard.h"
#include "server/db/PostgresPool.h"
#include "server/db/RowChunks.h"
#include "server/gate/StatementGate.h"

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <chrono>
#include <cstddef>
#include <string>

namespace server {

struct ServiceOptions {
    std::string database;      // "sqlite:PATH" or "postgresql://…" / any libpq connection string
    std::string timezone;      // IANA zone of the operator; empty: the system's
    std::string allowListPath; // the allow-list file
    std::size_t maxDatabaseConnections = 16;
    // The key the member tickets are authenticated with: a file of 64 hex digits shared by every
    // faxdbd of the operator; empty: a random key of this process (tickets die with it).
    std::string ticketKeyFile;
    std::chrono::seconds ticketLifetime = TicketBook::kDefaultLifetime;
    // PostgreSQL ends a statement that runs longer with an error.
    std::chrono::seconds statementTimeout{30};
};

class QueryService {
public:
    // Sets the process's time zone, reads the allow-list and opens the first database connection.
    // Throws std::runtime_error with a message for the operator.
    explicit QueryService(const ServiceOptions& options);
    ~QueryService();
    QueryService(const QueryService&) = delete;
    QueryService& operator=(const QueryService&) = delete;

    // Thread-safe and never throws: every failure is an ErrorAnswer (BadService, Refused, Database,
    // Busy). Logs one line per refusal and per error, with the statement's shape, never its values.
    // On SQLite the coroutine blocks its thread (blocks() says so; the network front chooses the
    // thread). On PostgreSQL it suspends while the database works, and the guard's password work
    // (a login's first verification, stored passwords) goes to threads of the service's own. With chunks, the rows of an
    // open go there as they are read, a chunk at a time (the login's one row excepted), and the
    // answer holds the last of them.
    asio::awaitable<protocol::Response> answer(const protocol::Request& request, const RowChunkSink& chunks = {});
    bool blocks() const { return m_sqlite.has_value(); }
    // The same for callers without an event loop: waits for the answer.
    protocol::Response handle(const protocol::Request& request);

private:
    // Blocking, on SQLite or on a leased PostgreSQL connection.
    protocol::Response runBlocking(const protocol::Request& request);
    protocol::Response openAdmitted(const AdmittedStatement& statement, std::uint32_t fetchLimit,
                                    const Caller& caller);
    protocol::Response executeAdmitted(AdmittedStatement statement, const Caller& caller);
    protocol::Response batchAdmitted(std::vector<AdmittedStatement> statements, const Caller& caller);
    void withDatabase(const std::function<void(Database&)>& use);
    // PostgreSQL without blocking.
    asio::awaitable<protocol::Response> run(const protocol::OpenRequest& open, const RequestClock& clock,
                                            const Caller& caller, const RowChunkSink& chunks);
    // SQLite: the rows stepped a chunk at a time on the calling thread.
    asio::awaitable<protocol::Response> openInChunks(const protocol::OpenRequest& open, const RequestClock& clock,
                                                     const Caller& caller, const RowChunkSink& chunks);
    // The chunks of a statement's rows as the caller may see them.
    RowChunkSink shownChunks(const AdmittedStatement& statement, const Caller& caller, const RowChunkSink& chunks) const;
    // A login on PostgreSQL: the member's row read without blocking, the password checked here when
    // its verification is remembered, else on the service's own threads.
    asio::awaitable<protocol::Response> login(const AdmittedStatement& statement, const Caller& caller);
    asio::awaitable<protocol::Response> run(const protocol::ExecuteRequest& execute, const RequestClock& clock,
                                            const Caller& caller);
    asio::awaitable<protocol::Response> run(const protocol::BatchRequest& batch, const RequestClock& clock,
                                            const Caller& caller);
    asio::awaitable<protocol::Response> onBlockingThread(std::function<protocol::Response()> work);

    AdmittedStatement admit(const std::string& sql, bool wantRows, const RequestClock& clock,
                            const Caller& caller) const;
    std::vector<AdmittedStatement> admitBatch(const protocol::BatchRequest& batch, const RequestClock& clock,
                                              const Caller& caller) const;
    protocol::Response executed(const AdmittedStatement& statement, std::int64_t changed, const Caller& caller) const;
    protocol::Response batchDone(const std::vector<AdmittedStatement>& statements, protocol::AffectedRows counts,
                                 const Caller& caller) const;
    static protocol::Response failed(std::exception_ptr failure);

    StatementGate m_gate;
    Dialect m_dialect;
    std::optional<ConnectionPool> m_sqlite;
    std::shared_ptr<PostgresPool> m_postgres;
    std::optional<asio::thread_pool> m_blockingThreads; // PostgreSQL only
    MemberGuard m_guard;
};

} // namespace server
