#pragma once
// The query service "KBMMW_QUERY" / "kbmMW_1.0": takes the client's SQL text, lets only what the
// statement gate admits run (as prepared statements with the literals bound) and answers with a
// typed result set, affected-row counts or an error.

#include "protocol/Messages.h"
#include "server/backend/Backend.h"
#include "server/db/LargeOpenShares.h"
#include "server/gate/StatementGate.h"
#include "server/guard/MemberGuard.h"
#include "server/handler/RequestHandler.h"

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // Large opens (more rows than a lookup's) under way at once, which hold a database connection
    // each while their rows go out: in all (0: half the database connections, at least one, so
    // lookups and changes always find the rest), per member and per client address. More wait
    // their turn.
    std::size_t maxLargeOpens = 0;
    std::size_t maxLargeOpensPerMember = 2;
    std::size_t maxLargeOpensPerAddress = 4;
    // New members taken within an hour, from one address and in all.
    RegistrationLimits registrations{};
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
    // Each request reads the same way on both backends: checked, every statement admitted (the
    // gate, then the guard's authorisation), run by the backend or by the guard (a login, a stored
    // password), then the guard's after-step. On SQLite the coroutine blocks its thread while the
    // database works (blocks() says so; the network front chooses the thread); on PostgreSQL it
    // suspends. With chunks, the rows of an open go there as they are read, a chunk at a time (the
    // login's one row excepted), and the answer holds the last of them.
    asio::awaitable<protocol::Response> answer(const protocol::Request& request, const RowChunkSink& chunks = {});
    bool blocks() const { return m_blocks; }
    // The same for callers without an event loop (faxdb, tests, benchmarks): waits for the answer.
    protocol::Response handle(const protocol::Request& request);

private:
    asio::awaitable<protocol::Response> open(const protocol::OpenRequest& open, const RequestClock& clock,
                                             const Caller& caller, const RowChunkSink& chunks);
    asio::awaitable<protocol::Response> execute(const protocol::ExecuteRequest& execute, const RequestClock& clock,
                                                const Caller& caller);
    asio::awaitable<protocol::Response> batch(const protocol::BatchRequest& batch, const RequestClock& clock,
                                              const Caller& caller);
    AdmittedStatement admit(const std::string& sql, bool wantRows, const RequestClock& clock,
                            const Caller& caller) const;
    // A place among the large opens, unless the open is a lookup.
    asio::awaitable<std::optional<LargeOpenShares::Place>>
    placeFor(const protocol::OpenRequest& open, const AdmittedStatement& statement, const Caller& caller);
    // The chunks of a statement's rows as the caller may see them.
    RowChunkSink shownChunks(const AdmittedStatement& statement, const Caller& caller,
                             const RowChunkSink& chunks) const;
    static protocol::Response failed(std::exception_ptr failure);

    StatementGate m_gate;
    Dialect m_dialect;
    bool m_blocks;
    std::unique_ptr<Backend> m_backend;
    LargeOpenShares m_largeOpens;
    MemberGuard m_guard;
};

} // namespace server
