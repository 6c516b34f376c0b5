// faxdbd on PostgreSQL when the database misbehaves: a statement stuck behind a lock, a server that
// stops answering, a server restarted while faxdbd holds connections. Each on a private cluster,
// since the shared one must keep serving the other tests.

#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/PostgresServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>

namespace {

using testsupport::errorOf;
using testsupport::FaxdbdClient;
using testsupport::FaxdbdProcess;

const std::string kSettingsRead = "Select * From SYSDB";
const std::string kCounterUpdate =
    "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = 1)";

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

} // namespace
