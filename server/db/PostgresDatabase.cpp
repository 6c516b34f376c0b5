/*
 * Turns each blocking Database call into a coroutine of the PostgresLink, which run() drives to
 * its end on the caller's thread before returning.
 */
#include "server/db/PostgresDatabase.h"

#include "server/db/RunToEnd.h"

namespace server {

template <typename T>
T PostgresDatabase::run(asio::awaitable<T> work) {
    return runToEnd(m_io, std::move(work));
}

// run() already needs m_io here, so m_io must stay declared before m_link; destruction in reverse
// order then ends the link before its loop.
PostgresDatabase::PostgresDatabase(const std::string& connectionString)
    : m_hosts(connectionString)
    , m_link(run(PostgresLink::connect(m_hosts, kDefaultStatementTimeout))) {}

PostgresDatabase::~PostgresDatabase() = default;

void PostgresDatabase::executeScript(const std::string& sql) {
    run(m_link->script(sql));
}

protocol::ResultSet PostgresDatabase::query(const std::string& sql, const std::vector<BoundParam>& params,
                                            std::uint32_t fetchLimit) {
    return run(m_link->query({sql, params}, fetchLimit));
}

std::int64_t PostgresDatabase::execute(const std::string& sql, const std::vector<BoundParam>& params) {
    return run(m_link->execute({sql, params}));
}

// Both names are lowered because PostgreSQL folds unquoted ones: GOGAEK is stored as gogaek.
// count(*) yields one row even without a match, so cell (0, 0) exists.
bool PostgresDatabase::hasTable(std::string_view name) {
    const auto rows = query("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                            "AND lower(table_name) = lower($1)",
                            {textParam(std::string(name))}, 0);
    return std::get<std::int64_t>(rows.value(0, 0)) > 0;
}

void PostgresDatabase::begin() {
    executeScript("BEGIN");
}

} // namespace server
