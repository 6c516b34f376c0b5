// faxdbd on PostgreSQL when the database misbehaves: a statement stuck behind a lock, a server that
// stops answering, a server restarted while faxdbd holds connections. Each on a private cluster,
// since the shared one must keep serving the other tests.

#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/PostgresServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::errorOf;
using testsupport::FaxdbdClient;
using testsupport::FaxdbdProcess;

const std::string kSettingsRead = "Select * From SYSDB";
const std::string kCounterUpdate =
    "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = 1)";

// The client's charge-and-record of one sent fax, as it sends it: both or neither.
const std::vector<std::string> kChargeAndRecord = {
    "Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1",
    "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,FAX_DANGA) "
    "Values( '1','member01','FAX', current_date, current_Time,'FAX','02-555-0100','/home/demo/fax/a.jpg','전송', 0 "
    ",100)"};
const std::string kSendHistory =
    "Select * From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > "
    "'2000-01-01'and SF_DATE < '2100-01-01' And G_ID='member01'\nOrder By SF_DATE Desc,SF_TIME Desc";

using Libpq = std::unique_ptr<PGconn, decltype(&PQfinish)>;
Libpq connect(const std::string& url) {
    Libpq conn(PQconnectdb(url.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to the test cluster: " + std::string(PQerrorMessage(conn.get())));
    return conn;
}
// The first column of the first row of a query's answer.
std::string scalar(PGconn* conn, const std::string& sql) {
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn, sql.c_str()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        throw std::runtime_error(sql + ": " + PQerrorMessage(conn));
    return PQgetvalue(result.get(), 0, 0);
}

void expectRows(const protocol::Response& answer) {
    const auto error = errorOf(answer);
    ASSERT_FALSE(error.has_value()) << error->message;
    EXPECT_EQ(std::get<protocol::ResultSet>(answer.body).rowCount(), 1u);
}

class FaxdbdOnTroubledPostgres : public ::testing::Test {
protected:
    void SetUp() override {
        m_url = m_postgres.createDatabase();
        testsupport::initDatabase(m_url, true);
    }
    FaxdbdProcess start(std::vector<std::string> flags) {
        auto options = testsupport::onDatabase(m_url);
        options.extraArgs = std::move(flags);
        return FaxdbdProcess(options);
    }

    testsupport::PostgresServer m_postgres;
    std::string m_url;
};

// Another session holds the counter row; the update waits for it until the statement time-out ends
// it with an error. Meanwhile new clients are greeted and read the settings at once.
TEST_F(FaxdbdOnTroubledPostgres, AStuckStatementEndsAtItsTimeOutAndHoldsUpNobody) {
    FaxdbdProcess server = start({"--statement-timeout", "2"});
    const std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(m_url.c_str()), &PQfinish);
    PQclear(PQexec(holder.get(), "BEGIN"));
    PQclear(PQexec(holder.get(), "UPDATE MAXTABLEDB SET MAX_COUNT = MAX_COUNT"));

    FaxdbdClient stuck(server.host(), server.port());
    stuck.hello();
    protocol::Request update;
    update.body = protocol::ExecuteRequest{kCounterUpdate};
    stuck.sendRaw(protocol::encodeFrame(update));

    for (int i = 0; i < 3; ++i) {
        FaxdbdClient other(server.host(), server.port());
        other.hello();
        expectRows(other.open(kSettingsRead));
    }
    const auto payload = stuck.readFrame();
    ASSERT_TRUE(payload.has_value());
    const auto error = errorOf(protocol::decodeResponse(*payload));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, protocol::ErrorCode::Database);
    EXPECT_NE(server.log().find("database error 57014"), std::string::npos) << server.log();
    PQclear(PQexec(holder.get(), "ROLLBACK"));
    expectRows(stuck.open(kSettingsRead));
}

// A server that stops answering altogether cannot end the statement itself: faxdbd gives up on the
// connection a little after the statement time-out, answers an error, and greets new clients all
// the while. Once the server answers again, so does faxdbd.
TEST_F(FaxdbdOnTroubledPostgres, AFrozenServerGivesErrorsNotHangs) {
    FaxdbdProcess server = start({"--statement-timeout", "1"});
    FaxdbdClient client(server.host(), server.port(), std::chrono::seconds(20));
    client.hello();
    expectRows(client.open(kSettingsRead));

    m_postgres.freeze();
    const auto whileFrozen = client.open(kSettingsRead);
    FaxdbdClient newcomer(server.host(), server.port());
    EXPECT_EQ(newcomer.hello().server, "faxdbd");
    m_postgres.thaw();

    const auto error = errorOf(whileFrozen);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, protocol::ErrorCode::Database);
    EXPECT_NE(server.log().find("database error 08006"), std::string::npos) << server.log();
    expectRows(client.open(kSettingsRead));
}

// A restart ends every connection faxdbd holds. A read finds its connection lost and runs again on
// a new one; the other idle connections are dropped with it, so a change that follows is not sent
// into a dead connection either.
TEST_F(FaxdbdOnTroubledPostgres, AfterARestartTheNextRequestsSucceed) {
    FaxdbdProcess server = start({});
    std::vector<std::unique_ptr<FaxdbdClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
        clients.back()->hello();
        expectRows(clients.back()->open(kSettingsRead));
    }
    m_postgres.restart();

    expectRows(clients[0]->open(kSettingsRead));
    const auto changed = clients[1]->execute(kCounterUpdate);
    ASSERT_FALSE(errorOf(changed).has_value()) << errorOf(changed)->message;
    EXPECT_EQ(std::get<protocol::AffectedRows>(changed.body).counts, std::vector<std::int64_t>{1});
}

// A member's client: logged in, so that it may charge and read the member's history.
struct MemberClient {
    explicit MemberClient(const FaxdbdProcess& server)
        : connection(server.host(), server.port(), std::chrono::seconds(30)) {
        connection.hello();
        tickets = testsupport::ticketsOf(connection.open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT"));
        if (tickets.empty())
            throw std::runtime_error("the demo member's login gave no ticket");
    }
    std::string frame(protocol::Request::Body body) const {
        protocol::Request request(std::move(body));
        request.tickets = tickets;
        return protocol::encodeFrame(request);
    }
    std::string chargeFrame() const { return frame(protocol::BatchRequest{kChargeAndRecord}); }
    std::string historyFrame() const { return frame(protocol::OpenRequest{kSendHistory, 0, "SF_DB", "SF_COUNT"}); }
    protocol::Response answer() { return connection.readAnswer(); }

    FaxdbdClient connection;
    std::vector<std::string> tickets;
};

// The database connection is lost while a large history goes out in parts: the answer ends with
// the error alone, and the next request is served on a new connection.
TEST_F(FaxdbdOnTroubledPostgres, AConnectionLostHalfWayThroughALargeOpenEndsItWithTheErrorAlone) {
    // About 50 MB of rows: far more than the sockets between PostgreSQL, faxdbd and the client hold.
    scalar(connect(m_url).get(),
           "WITH added AS (INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, "
           "SMS_DANGA, FAX_DANGA, G_COUNT) SELECT 'member01', 'FAX', DATE '2026-12-15', TIME '00:00:00' + "
           "(i % 86400) * INTERVAL '1 second', 'FAX', '02-123-4567', '/home/demo/fax/quote_' || i || '.jpg', '전송', "
           "0, 100, 1 FROM generate_series(1, 500000) i RETURNING 1) SELECT count(*) FROM added");
    FaxdbdProcess server = start({});
    MemberClient member(server);
    member.connection.sendRaw(member.historyFrame());
    // The header is here; the rest of the rows wait for this client to read them.
    const auto header = member.connection.readFrame();
    ASSERT_TRUE(header.has_value());
    ASSERT_EQ(protocol::messageType(*header), protocol::MessageType::RowsHeader);
    scalar(connect(m_url).get(), "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                 "WHERE application_name = 'faxdbd'");

    protocol::ResponseAssembler parts;
    std::optional<protocol::Response> answer = parts.take(*header);
    while (!answer) {
        const auto payload = member.connection.readFrame();
        ASSERT_TRUE(payload.has_value()) << "closed in the middle of the answer";
        answer = parts.take(*payload);
    }
    const auto error = errorOf(*answer);
    ASSERT_TRUE(error.has_value()) << std::get<protocol::ResultSet>(answer->body).rowCount() << " rows came";
    EXPECT_EQ(error->code, protocol::ErrorCode::Database);
    expectRows(member.connection.open(kSettingsRead));
}

class FaxdbdOnRestartingPostgres : public FaxdbdOnTroubledPostgres,
                                   public ::testing::WithParamInterface<testsupport::PostgresServer::Stop> {};

// Charges and history opens are under way in PostgreSQL when it restarts: the charges hold the
// member row and wait to record their send, the opens wait to read. Each gets an answer (an error,
// or for an open its rows from a new connection), no charge is left half-applied, and the requests
// that follow all succeed.
TEST_P(FaxdbdOnRestartingPostgres, RequestsInFlightFailCleanlyAndTheNextSucceed) {
    FaxdbdProcess server = start({});
    std::vector<std::unique_ptr<MemberClient>> chargers, readers;
    for (int i = 0; i < 4; ++i)
        chargers.push_back(std::make_unique<MemberClient>(server));
    for (int i = 0; i < 2; ++i)
        readers.push_back(std::make_unique<MemberClient>(server));
    const Libpq watcher = connect(m_url);
    const double payBefore = std::stod(scalar(watcher.get(), "SELECT G_PAY FROM GOGAEK WHERE G_ID = 'member01'"));

    const Libpq holder = connect(m_url);
    PQclear(PQexec(holder.get(), "BEGIN"));
    PQclear(PQexec(holder.get(), "LOCK TABLE SF_DB IN ACCESS EXCLUSIVE MODE"));
    for (auto& c : chargers)
        c->connection.sendRaw(c->chargeFrame());
    for (auto& r : readers)
        r->connection.sendRaw(r->historyFrame());
    // Every request is in PostgreSQL, waiting for the lock, before the restart.
    const int inFlight = static_cast<int>(chargers.size() + readers.size());
    int waiting = 0;
    for (int i = 0; i < 200 && waiting < inFlight; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        waiting =
            std::stoi(scalar(watcher.get(), "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                            "AND backend_type = 'client backend'"));
    }
    ASSERT_EQ(waiting, inFlight) << server.log();
    m_postgres.restart(GetParam());

    int charged = 0;
    int failed = 0;
    for (auto& c : chargers) {
        const auto answer = c->answer();
        if (const auto error = errorOf(answer)) {
            EXPECT_EQ(error->code, protocol::ErrorCode::Database) << error->message;
            ++failed;
        } else {
            EXPECT_EQ(std::get<protocol::AffectedRows>(answer.body).counts, (std::vector<std::int64_t>{1, 1}));
            ++charged;
        }
    }
    for (auto& r : readers) {
        const auto answer = r->answer();
        if (const auto error = errorOf(answer))
            EXPECT_EQ(error->code, protocol::ErrorCode::Database) << error->message;
        else
            EXPECT_TRUE(std::holds_alternative<protocol::ResultSet>(answer.body));
    }

    for (auto& c : chargers) {
        c->connection.sendRaw(c->chargeFrame());
        const auto answer = c->answer();
        ASSERT_FALSE(errorOf(answer).has_value()) << errorOf(answer)->message << '\n' << server.log();
        ++charged;
    }
    for (auto& r : readers) {
        r->connection.sendRaw(r->historyFrame());
        const auto answer = r->answer();
        ASSERT_FALSE(errorOf(answer).has_value()) << errorOf(answer)->message << '\n' << server.log();
    }

    // Each charge is its send row and its 100 off the balance, or neither. A commit under way when
    // the connection went may have been applied though its answer was an error, never half of it.
    const Libpq after = connect(m_url);
    const int recorded = std::stoi(scalar(after.get(), "SELECT count(*) FROM SF_DB WHERE SF_YOU_HDP = '02-555-0100'"));
    const double payAfter = std::stod(scalar(after.get(), "SELECT G_PAY FROM GOGAEK WHERE G_ID = 'member01'"));
    EXPECT_DOUBLE_EQ(payBefore - payAfter, 100.0 * recorded);
    EXPECT_GE(recorded, charged);
    EXPECT_LE(recorded, charged + failed);
}

INSTANTIATE_TEST_SUITE_P(Stop, FaxdbdOnRestartingPostgres,
                         ::testing::Values(testsupport::PostgresServer::Stop::Fast,
                                           testsupport::PostgresServer::Stop::Immediate),
                         [](const auto& p) {
                             return p.param == testsupport::PostgresServer::Stop::Fast ? "Fast" : "Immediate";
                         });

} // namespace
