#include "server/db/QueryService.h"

#include "server/common/Log.h"
#include "server/db/LocalClock.h"
#include "server/db/PasswordMigration.h"

#include <chrono>

namespace server {

namespace {

constexpr std::string_view kLog = "query";
// A request waits at most this long for a free database connection (the client waits 30 s in all).
constexpr std::chrono::seconds kMaxConnectionWait{20};

protocol::Response errorAnswer(protocol::ErrorCode code, std::string message) {
    return protocol::Response{protocol::ErrorAnswer{code, std::move(message)}};
}

// Shapes carry no literal values, so they are safe to log; one line each.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

// An admitted statement that fails in the database, with the shape to log.
struct FailedStatement {
    std::string shapeKey;
    DatabaseError error;
};

TicketKey ticketKey(const std::string& file) {
    if (!file.empty())
        return TicketKey::fromFile(file);
    logLine(kLog, "no --ticket-key: member tickets use a random key of this process; they end with it and no "
                  "other faxdbd accepts them");
    return TicketKey::random();
}

} // namespace

QueryService::QueryService(const ServiceOptions& options)
    // The zone is set before anything else runs, and before the network front starts its threads.
    : m_gate((useTimeZone(options.timezone), AllowList::fromFile(options.allowListPath)))
    , m_pool(options.database, options.maxDatabaseConnections, kMaxConnectionWait)
    , m_guard(ticketKey(options.ticketKeyFile), options.ticketLifetime) {
    auto db = m_pool.acquire();
    if (!db->hasTable("GOGAEK"))
        throw std::runtime_error("the database has no fax tables (GOGAEK, SYSDB, ...): create them first with "
                                 "faxdb init --database <the same database URL>");
    if (const std::int64_t clear = clearPasswordCount(*db); clear > 0)
        throw std::runtime_error("the database holds " + std::to_string(clear) +
                                 " member password(s) in clear text; hash them once with "
                                 "faxdb migrate-passwords --database <the same database URL>, then start faxdbd again");
}

QueryService::~QueryService() = default;

AdmittedStatement QueryService::admit(const std::string& sql, bool wantRows, const ServerClock& clock,
                                      const Caller& caller) const {
    AdmittedStatement statement = m_gate.admit(sql, m_pool.dialect(), clock);
    if (statement.returnsRows != wantRows)
        throw GateRefusal(wantRows ? "only a Select can be opened; run this statement as an execute"
                                   : "a Select is opened, not executed");
    m_guard.authorize(statement, caller);
    return statement;
}

protocol::Response QueryService::run(const protocol::OpenRequest& open, const ServerClock& clock,
                                     const Caller& caller) {
    const AdmittedStatement statement = admit(open.sql, true, clock, caller);
    m_guard.slowDownGuessing(statement, caller); // before it holds a database connection
    auto db = m_pool.acquire();
    try {
        protocol::Response answer;
        answer.body = m_guard.open(*db, statement, open.fetchLimit, caller, answer.tickets);
        return answer;
    } catch (const DatabaseError& e) {
        throw FailedStatement{statement.shapeKey, e};
    }
}

protocol::Response QueryService::run(const protocol::ExecuteRequest& execute, const ServerClock& clock,
                                     const Caller& caller) {
    AdmittedStatement statement = admit(execute.sql, false, clock, caller);
    m_guard.hashStoredPassword(statement);
    auto db = m_pool.acquire();
    try {
        const std::int64_t changed = db->execute(statement.sql, statement.params);
        protocol::Response answer{protocol::AffectedRows{{changed}}};
        m_guard.afterExecute(statement, changed, caller, answer.tickets);
        return answer;
    } catch (const DatabaseError& e) {
        throw FailedStatement{statement.shapeKey, e};
    }
}

protocol::Response QueryService::run(const protocol::BatchRequest& batch, const ServerClock& clock,
                                     const Caller& caller) {
    // Every statement passes the gate and the guard before the first one runs.
    std::vector<AdmittedStatement> statements;
    statements.reserve(batch.statements.size());
    for (const std::string& sql : batch.statements) {
        statements.push_back(admit(sql, false, clock, caller));
        m_guard.hashStoredPassword(statements.back());
    }

    auto db = m_pool.acquire();
    protocol::AffectedRows counts;
    Transaction tx(*db);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        try {
            counts.counts.push_back(db->execute(statements[i].sql, statements[i].params));
        } catch (const DatabaseError& e) {
            throw FailedStatement{statements[i].shapeKey,
                                  DatabaseError(e.code(), "statement " + std::to_string(i + 1) +
                                                              " of the batch failed, " +
                                                              "so none of the batch was applied: " + e.what())};
        }
    }
    try {
        tx.commit();
    } catch (const DatabaseError& e) {
        throw FailedStatement{"(commit of a batch)", e};
    }
    protocol::Response answer;
    for (std::size_t i = 0; i < statements.size(); ++i)
        m_guard.afterExecute(statements[i], counts.counts[i], caller, answer.tickets);
    if (answer.tickets.size() > protocol::kMaxTickets)
        answer.tickets.resize(protocol::kMaxTickets);
    answer.body = std::move(counts);
    return answer;
}

protocol::Response QueryService::handle(const protocol::Request& request) {
    if (request.service != protocol::kServiceName || request.serviceVersion != protocol::kServiceVersion) {
        logLine(kLog, "refused a request for an unknown service or version");
        return errorAnswer(protocol::ErrorCode::BadService, "this server runs the service " +
                                                                std::string(protocol::kServiceName) + " version " +
                                                                std::string(protocol::kServiceVersion));
    }
    try {
        const ServerClock clock = localClock();
        const Caller caller = m_guard.caller(request);
        return std::visit([&](const auto& body) { return run(body, clock, caller); }, request.body);
    } catch (const GateRefusal& e) {
        logLine(kLog, std::string("refused a statement: ") + e.what());
        return errorAnswer(protocol::ErrorCode::Refused, e.what());
    } catch (const FailedStatement& f) {
        logLine(kLog, "database error " + f.error.code() + " in " + oneLine(f.shapeKey));
        return errorAnswer(protocol::ErrorCode::Database, f.error.what());
    } catch (const PoolExhausted& e) {
        logLine(kLog, e.what());
        return errorAnswer(protocol::ErrorCode::Busy, e.what());
    } catch (const DatabaseError& e) {
        // Opening a connection or beginning a transaction failed.
        logLine(kLog, "database error " + e.code() + ": " + oneLine(e.what()));
        return errorAnswer(protocol::ErrorCode::Database, e.what());
    } catch (const std::exception& e) {
        logLine(kLog, std::string("internal error: ") + e.what());
        return errorAnswer(protocol::ErrorCode::Internal, "the query service failed: " + std::string(e.what()));
    } catch (...) {
        logLine(kLog, "internal error of an unknown kind");
        return errorAnswer(protocol::ErrorCode::Internal, "the query service failed");
    }
}

} // namespace server
