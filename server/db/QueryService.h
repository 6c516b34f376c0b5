#pragma once
// The query service "KBMMW_QUERY" / "kbmMW_1.0": takes the client's SQL text, lets only what the
// statement gate admits run (as prepared statements with the literals bound) and answers with a
// typed result set, affected-row counts or an error.

#include "protocol/Messages.h"
#include "server/db/ConnectionPool.h"
#include "server/db/MemberGuard.h"
#include "server/gate/StatementGate.h"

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
    protocol::Response handle(const protocol::Request& request);

private:
    protocol::Response run(const protocol::OpenRequest& open, const ServerClock& clock, const Caller& caller);
    protocol::Response run(const protocol::ExecuteRequest& execute, const ServerClock& clock, const Caller& caller);
    protocol::Response run(const protocol::BatchRequest& batch, const ServerClock& clock, const Caller& caller);
    AdmittedStatement admit(const std::string& sql, bool wantRows, const ServerClock& clock,
                            const Caller& caller) const;

    StatementGate m_gate;
    ConnectionPool m_pool;
    MemberGuard m_guard;
};

} // namespace server
