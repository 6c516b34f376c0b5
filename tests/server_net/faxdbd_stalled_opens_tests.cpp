// Large opens whose clients never read: a member opens its long send history on many connections
// and reads nothing, while other clients look up. The lookups are answered at once on both
// backends, whether the stalled answers fit what the server makes ahead of a client (their
// database connections go back at once) or not (a member holds no more than its share).

#include "tests/server_net/SocketQueues.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TestDatabases.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using testsupport::Backend;
using testsupport::errorOf;
using testsupport::FaxdbdClient;
using testsupport::FaxdbdProcess;

constexpr std::size_t kMemoBytes = 4000;

// The demo member's send rows, each with a memo of 4,000 bytes, written straight into the database.
void seedSends(Backend backend, const std::string& url, int rows) {
    const std::string n = std::to_string(rows);
    const std::string columns = "INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, "
                                "SF_YN, SMS_DANGA, FAX_DANGA, G_COUNT) ";
    if (backend == Backend::SQLite) {
        const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") " +
                                columns + "SELECT 'member01', 'FAX', date('now'), '12:00:00', 'FAX', '02-123-4567', " +
                                "printf('%." + std::to_string(kMemoBytes) + "c', 'x'), '전송', 0, 100, 1 FROM n";
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(url.substr(std::string("sqlite:").size()).c_str(), &raw), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        return;
    }
    const std::string sql = columns + "SELECT 'member01', 'FAX', current_date, '12:00:00', 'FAX', '02-123-4567', " +
                            "repeat('x', " + std::to_string(kMemoBytes) +
                            "), '전송', 0, 100, 1 FROM generate_series(1, " + n + ")";
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(url.c_str()), &PQfinish);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    ASSERT_EQ(PQresultStatus(result.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
}

struct StalledCase {
    Backend backend;
    int rows; // of 4 KB each
    const char* name;
};

class FaxdbdStalledOpens : public ::testing::TestWithParam<StalledCase> {};

TEST_P(FaxdbdStalledOpens, LookupsOfOthersAreAnsweredWhileAMemberReadsNoneOfItsLargeOpens) {
    const StalledCase& c = GetParam();
    std::string database;
    if (c.backend == Backend::PostgreSQL) {
        database = testsupport::PostgresServer::shared().createDatabase();
        testsupport::initDatabase(database, true);
    }
    // Four database connections, twice as many stalled opens.
    testsupport::FaxdbdOptions options = testsupport::onDatabase(database);
    options.extraArgs = {"--max-db-connections", "4"};
    FaxdbdProcess server(options);

    FaxdbdClient login(server.host(), server.port());
    login.hello();
    const protocol::Response member = login.open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT");
    ASSERT_FALSE(errorOf(member).has_value()) << errorOf(member)->message;
    protocol::Request history;
    history.body = protocol::OpenRequest{testsupport::kDemoSendHistory, 0, "SF_DB", "SF_COUNT"};
    history.tickets = testsupport::ticketsOf(member);
    const std::size_t before = std::get<protocol::ResultSet>(login.request(history).body).rowCount();
    seedSends(c.backend, server.databaseUrl(), c.rows);

    std::vector<std::unique_ptr<FaxdbdClient>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port(), std::chrono::seconds(20)));
        stalled.back()->hello();
        stalled.back()->sendRaw(protocol::encodeFrame(history));
    }
    for (const auto& client : stalled)
        ASSERT_TRUE(testsupport::waitUntilServerHasRead(*client, server.port()));

    // Other clients, from another address, each waiting at most 5 s for its answer.
    for (int i = 0; i < 10; ++i) {
        FaxdbdClient other(server.host(), server.port(), std::chrono::seconds(5), "127.0.0.2");
        other.hello();
        const protocol::Response settings = other.open("Select * From SYSDB", 1, "SYSDB", "M_MM_ID");
        ASSERT_FALSE(errorOf(settings).has_value()) << errorOf(settings)->message;
        EXPECT_EQ(std::get<protocol::ResultSet>(settings.body).rowCount(), 1u);
        const protocol::Response counter =
            other.open("Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 1, "MAXTABLEDB", "");
        ASSERT_FALSE(errorOf(counter).has_value()) << errorOf(counter)->message;
    }

    // A stalled client that reads at last gets every row.
    const protocol::Response rows = stalled.front()->readAnswer();
    ASSERT_FALSE(errorOf(rows).has_value()) << errorOf(rows)->message;
    EXPECT_EQ(std::get<protocol::ResultSet>(rows.body).rowCount(), before + static_cast<std::size_t>(c.rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, FaxdbdStalledOpens,
                         ::testing::Values(StalledCase{Backend::SQLite, 2000, "SQLiteAnswersMadeAhead"},
                                           StalledCase{Backend::SQLite, 8000, "SQLiteAnswersBeyondWhatIsMadeAhead"},
                                           StalledCase{Backend::PostgreSQL, 2000, "PostgreSQLAnswersMadeAhead"},
                                           StalledCase{Backend::PostgreSQL, 8000,
                                                       "PostgreSQLAnswersBeyondWhatIsMadeAhead"}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
