// The faxdbd program itself, as a child process on loopback with a temporary database: the member
// lookup the client makes, bad input, limits, time-outs, a graceful stop and the counter under load.

#include "tests/server_net/BadInputs.h"
#include "tests/server_net/SocketQueues.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/PostgresServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace {

using testsupport::errorOf;
using testsupport::expectErrorThenClose;
using testsupport::FaxdbdClient;
using testsupport::FaxdbdProcess;

// Expects a connection that has already said hello. A failed ASSERT here returns from this helper
// only: the calling test carries on, with the failure recorded.
void expectDemoMember(FaxdbdClient& client) {
    const auto answer = client.open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT");
    ASSERT_FALSE(errorOf(answer).has_value()) << errorOf(answer)->message;
    const auto& rows = std::get<protocol::ResultSet>(answer.body);
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(std::get<std::string_view>(rows.value(0, *rows.columnIndex("G_NAME"))), "데모회원");
    EXPECT_EQ(std::get<double>(rows.value(0, *rows.columnIndex("G_PAY"))), 15000.0);
}

TEST(Faxdbd, GreetsAndLooksUpTheDemoMember) {
    FaxdbdProcess server;
    FaxdbdClient client(server.host(), server.port());
    const protocol::HelloAck ack = client.hello("Main_K1");
    EXPECT_EQ(ack.version, protocol::kProtocolVersion);
    EXPECT_EQ(ack.server, "faxdbd");
    expectDemoMember(client);
    // The exit status is part of the test: a server that answered correctly but ended with another
    // status still fails, and its log is printed.
    EXPECT_EQ(server.terminate(), 0) << server.log();
}

// All cases share one server process, started before the first and stopped after the last. Each
// bad input must therefore leave it fit for the cases that follow.
class FaxdbdBadInput : public ::testing::TestWithParam<testsupport::BadInput> {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<FaxdbdProcess>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    static std::unique_ptr<FaxdbdProcess> s_server;
};
std::unique_ptr<FaxdbdProcess> FaxdbdBadInput::s_server;

TEST_P(FaxdbdBadInput, AnswersAnErrorClosesAndKeepsServingOthers) {
    FaxdbdClient bad(s_server->host(), s_server->port());
    // Some inputs are only wrong once the greeting is done; the others must be the first bytes on
    // the connection.
    if (GetParam().helloFirst)
        bad.hello();
    bad.sendRaw(GetParam().bytes);
    expectErrorThenClose(bad, GetParam().code);

    // A new connection is needed because the bad one has been closed. Its lookup shows that the
    // shared process and its database access survived.
    FaxdbdClient good(s_server->host(), s_server->port());
    good.hello();
    expectDemoMember(good);
}

// The in-process tests pass their maxRequest here. This server is a separate process, so the size
// is written out and has to agree with the request limit it runs with.
INSTANTIATE_TEST_SUITE_P(Cases, FaxdbdBadInput, ::testing::ValuesIn(testsupport::badInputs(1024 * 1024)),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Faxdbd, RefusesAStatementOffTheListButKeepsTheConnection) {
    FaxdbdProcess server;
    FaxdbdClient client(server.host(), server.port());
    client.hello();
    const auto refused = errorOf(client.execute("Delete From GOGAEK"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, protocol::ErrorCode::Refused);
    // The lookup goes over the same connection, which shows that a refusal, unlike malformed
    // input, does not close it.
    expectDemoMember(client);
}

TEST(Faxdbd, CutsOffAClientThatStopsInTheMiddleOfAFrame) {
    FaxdbdProcess server(testsupport::withFlags({"--io-timeout", "1"}));
    FaxdbdClient stalled(server.host(), server.port());
    stalled.hello();
    protocol::Request request;
    request.body = protocol::OpenRequest{testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT"};
    // Only the first 20 bytes go out and the rest never follows, so the server is left with a
    // frame that has begun. That puts it under the I/O time-out of one second rather than the idle
    // time-out.
    stalled.sendRaw(protocol::encodeFrame(request).substr(0, 20));
    expectErrorThenClose(stalled, protocol::ErrorCode::Protocol);

    FaxdbdClient good(server.host(), server.port());
    good.hello();
    expectDemoMember(good);
    EXPECT_NE(server.log().find("time-out in the middle of a message"), std::string::npos);
}

TEST(Faxdbd, AnswersBusyBeyondItsConnectionLimitAndClosesIdleConnections) {
    FaxdbdProcess server(testsupport::withFlags({"--max-connections", "1", "--idle-timeout", "1"}));
    FaxdbdClient first(server.host(), server.port());
    // The finished greeting shows that the first client holds the only place before the second one
    // connects.
    first.hello();
    FaxdbdClient second(server.host(), server.port());
    // The second client has sent nothing: the Busy answer comes without waiting for a hello.
    expectErrorThenClose(second, protocol::ErrorCode::Busy);
    // The first one goes quiet and is closed after its idle time, without an answer.
    EXPECT_FALSE(first.readFrame().has_value());
    EXPECT_NE(server.log().find("idle time-out"), std::string::npos);
}

// Every refused or broken connection is worth a line, but a flood of them must not flood the log:
// beyond a few lines a second the rest are counted.
TEST(Faxdbd, AFloodOfBadConnectionsGivesAFewLogLinesAndACount) {
    FaxdbdProcess server;
    for (int i = 0; i < 300; ++i) {
        FaxdbdClient bad(server.host(), server.port());
        bad.sendRaw("GET / HTTP/1.1\r\n\r\n");
        // Waits for the reply or the close, so the connections come one after another instead of
        // piling up.
        bad.readFrame();
    }
    // The count is written with the first line of the next second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    FaxdbdClient last(server.host(), server.port());
    last.sendRaw("GET / HTTP/1.1\r\n\r\n");
    last.readFrame();
    EXPECT_TRUE(last.waitForClose());

    const std::string log = server.log();
    const auto lines = std::count(log.begin(), log.end(), '\n');
    // One line for each connection would give at least 300. The bound of 100 leaves room for
    // start-up lines and for a few lines in each second the loop takes.
    EXPECT_LT(lines, 100) << log;
    EXPECT_NE(log.find("more connection events were not logged"), std::string::npos) << log;
    FaxdbdClient good(server.host(), server.port());
    good.hello();
    expectDemoMember(good);
}

TEST(Faxdbd, OnSigtermAnswersTheRequestUnderWayThenExitsZero) {
    FaxdbdProcess server;
    FaxdbdClient idle(server.host(), server.port());
    idle.hello();
    FaxdbdClient busy(server.host(), server.port());
    busy.hello();

    // Hold the database's write lock so the counter update stays under way while the stop comes.
    const std::string path = server.databaseUrl().substr(std::string("sqlite:").size());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until a statement
    // needed it, and the server's update could slip through.
    ASSERT_EQ(sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    protocol::Request update;
    update.body = protocol::ExecuteRequest{
        "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and (MAX_COUNT = 1)"};
    busy.sendRaw(protocol::encodeFrame(update));
    // Without this wait the signal could overtake the request, and the server would have nothing
    // under way to answer.
    ASSERT_TRUE(testsupport::waitUntilServerHasRead(busy, server.port()));

    // The signal is sent directly because terminate() reports the exit status, and the process
    // cannot finish while the test still holds the lock.
    ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
    // Checked before the rollback, so the idle connection must close while the other request is
    // still waiting.
    EXPECT_TRUE(idle.waitForClose());
    ASSERT_EQ(sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto answer = busy.readFrame();
    ASSERT_TRUE(answer.has_value()) << server.log();
    const auto response = protocol::decodeResponse(*answer);
    ASSERT_FALSE(errorOf(response).has_value()) << errorOf(response)->message;
    // One statement gives one count. It is 1 because the demo counter starts at 1 and so meets the
    // condition MAX_COUNT = 1.
    EXPECT_EQ(std::get<protocol::AffectedRows>(response.body).counts, std::vector<std::int64_t>{1});
    EXPECT_TRUE(busy.waitForClose());
    EXPECT_EQ(server.terminate(), 0) << server.log();
}

// The client's counter: read MAX_COUNT, then move it on only if nobody else did; retry otherwise.
std::int64_t nextCounter(FaxdbdClient& client) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const auto read = client.open("Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'");
        const auto& rows = std::get<protocol::ResultSet>(read.body);
        // If the read was answered with an error, std::get throws, and the calling thread records
        // that as its failure.
        const std::int64_t current = std::get<std::int64_t>(rows.value(0, 0));
        // The condition on the value just read makes this a compare-and-set. If two clients both
        // read 5, the first update changes one row and its client takes 6; the second matches no
        // row, so its client reads again.
        const auto moved =
            client.execute("Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') "
                           "and (MAX_COUNT = " +
                           std::to_string(current) + ")");
        if (const auto error = errorOf(moved))
            throw std::runtime_error(error->message);
        if (std::get<protocol::AffectedRows>(moved.body).counts.at(0) > 0)
            return current + 1;
    }
    throw std::runtime_error("the counter never moved");
}

class FaxdbdCounter : public ::testing::TestWithParam<const char*> {};

TEST_P(FaxdbdCounter, HandsOutEveryNumberExactlyOnceToManyClients) {
    std::string database;
    if (std::string(GetParam()) == "PostgreSQL") {
        // The database is created and filled before the server starts on it.
        database = testsupport::PostgresServer::shared().createDatabase();
        testsupport::initDatabase(database, true);
    }
    constexpr int kClients = 32;
    // All from one address, beyond its default share of connections.
    auto options = testsupport::onDatabase(database);
    options.extraArgs = {"--max-per-address", std::to_string(kClients)};
    FaxdbdProcess server(options);
    constexpr int kEach = 8;
    // Each thread writes only to its own slot, and the outer vectors never change size while
    // threads run, so no lock is needed. The results are read after the joins.
    std::vector<std::vector<std::int64_t>> taken(kClients);
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            // An exception leaving a thread would end the whole test program, so it is kept as
            // text and reported after the join.
            try {
                FaxdbdClient client(server.host(), server.port(), std::chrono::seconds(30));
                client.hello();
                for (int i = 0; i < kEach; ++i)
                    taken[c].push_back(nextCounter(client));
            } catch (const std::exception& e) {
                failures[c] = e.what();
            }
        });
    for (auto& t : clients)
        t.join();

    std::vector<std::int64_t> all;
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(failures[c], "") << "client " << c;
        all.insert(all.end(), taken[c].begin(), taken[c].end());
    }
    // The order in which clients get numbers is not fixed. Once sorted, a number handed out twice
    // or skipped shows up as a difference.
    std::sort(all.begin(), all.end());
    // 32 clients taking 8 each make 256 numbers. nextCounter returns the value after its update,
    // so they run from 2 to 257.
    std::vector<std::int64_t> expected(kClients * kEach);
    // The demo data starts the member counter at 1.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::int64_t>(i) + 2;
    EXPECT_EQ(all, expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, FaxdbdCounter, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& test) { return std::string(test.param); });

} // namespace
