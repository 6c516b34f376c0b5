// The network front driven in-process with a stand-in service: framing, limits, time-outs, ordering
// and a graceful stop, over real loopback sockets.

#include "tests/server_net/BadInputs.h"
#include "tests/server_net/FakeService.h"
#include "tests/support/FaxdbdClient.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::errorOf;
using testsupport::expectErrorThenClose;
using testsupport::FaxdbdClient;
using testsupport::InProcessServer;

server::NetOptions quickOptions() {
    server::NetOptions options;
    options.threads = 4;
    options.ioTimeout = std::chrono::seconds(1);
    return options;
}

std::string textOf(const protocol::Response& response) {
    const auto& rows = std::get<protocol::ResultSet>(response.body);
    return std::string(std::get<std::string_view>(rows.value(0, 0)));
}

TEST(NetServer, AnswersRequestsInOrderEvenWhenSentTogether) {
    InProcessServer server(quickOptions());
    FaxdbdClient client(server.host(), server.port());
    EXPECT_EQ(client.hello().version, protocol::kProtocolVersion);

    protocol::Request first;
    first.body = protocol::OpenRequest{"first", 0, "T", "K"};
    protocol::Request second;
    second.body = protocol::OpenRequest{"second", 0, "T", "K"};
    client.sendRaw(protocol::encodeFrame(first) + protocol::encodeFrame(second));
    EXPECT_EQ(textOf(protocol::decodeResponse(*client.readFrame())), "first");
    EXPECT_EQ(textOf(protocol::decodeResponse(*client.readFrame())), "second");
}

TEST(NetServer, AcceptsARequestUpToTheLimitAndShrinksBackAfter) {
    InProcessServer server(quickOptions());
    FaxdbdClient client(server.host(), server.port());
    client.hello();
    const std::string big(900 * 1024, 'x');
    EXPECT_EQ(textOf(client.open(big)), big);
    EXPECT_EQ(textOf(client.open("small")), "small");
}

TEST(NetServer, ASlowStatementDoesNotHoldUpOtherConnections) {
    InProcessServer server(quickOptions());
    FaxdbdClient slow(server.host(), server.port());
    slow.hello();
    protocol::Request wait;
    wait.body = protocol::ExecuteRequest{"wait"};
    slow.sendRaw(protocol::encodeFrame(wait));
    ASSERT_TRUE(server.service().waitUntilHeld());

    FaxdbdClient other(server.host(), server.port());
    other.hello();
    EXPECT_EQ(textOf(other.open("meanwhile")), "meanwhile");

    server.service().release();
    const auto answer = protocol::decodeResponse(*slow.readFrame());
    EXPECT_EQ(std::get<protocol::AffectedRows>(answer.body).counts, std::vector<std::int64_t>{4});
}

// Two lanes: the statements run on both, and the idle connection shares its lane with one of them,
// so a rescuer has to close it. Both statements must still be answered when the stop comes.
TEST(NetServer, StopAnswersTheRequestsUnderWayThenCloses) {
    InProcessServer server(quickOptions());
    FaxdbdClient idle(server.host(), server.port());
    idle.hello();
    std::vector<std::unique_ptr<FaxdbdClient>> busy;
    protocol::Request wait;
    wait.body = protocol::ExecuteRequest{"wait"};
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
        busy.back()->hello();
        busy.back()->sendRaw(protocol::encodeFrame(wait));
    }
    ASSERT_TRUE(server.service().waitUntilHeld(2));

    server.server().stop();
    EXPECT_TRUE(idle.waitForClose());
    EXPECT_THROW(FaxdbdClient(server.host(), server.port()).hello(), std::runtime_error);

    server.service().release();
    for (auto& client : busy) {
        const auto answer = client->readFrame();
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(errorOf(protocol::decodeResponse(*answer)).has_value());
        EXPECT_TRUE(client->waitForClose());
    }
    EXPECT_TRUE(server.finished());
}

TEST(NetServer, BeyondTheConnectionLimitAnswersBusy) {
    auto options = quickOptions();
    options.maxConnections = 2;
    InProcessServer server(options);
    FaxdbdClient a(server.host(), server.port());
    a.hello();
    FaxdbdClient b(server.host(), server.port());
    b.hello();

    FaxdbdClient refused(server.host(), server.port());
    refused.sendRaw(testsupport::helloFrame(protocol::kProtocolVersion, "Main_K1"));
    expectErrorThenClose(refused, protocol::ErrorCode::Busy);
    EXPECT_EQ(textOf(a.open("still served")), "still served");
}

TEST(NetServer, ClosesAConnectionIdleBetweenRequests) {
    auto options = quickOptions();
    options.idleTimeout = std::chrono::seconds(1);
    InProcessServer server(options);
    FaxdbdClient client(server.host(), server.port());
    client.hello();
    EXPECT_FALSE(client.readFrame().has_value());
}

class NetServerBadInput : public ::testing::TestWithParam<testsupport::BadInput> {};

TEST_P(NetServerBadInput, AnswersAnErrorClosesAndKeepsServingOthers) {
    InProcessServer server(quickOptions());
    FaxdbdClient bad(server.host(), server.port());
    if (GetParam().helloFirst)
        bad.hello();
    bad.sendRaw(GetParam().bytes);
    expectErrorThenClose(bad, GetParam().code);

    FaxdbdClient good(server.host(), server.port());
    good.hello();
    EXPECT_EQ(textOf(good.open("after")), "after");
}

INSTANTIATE_TEST_SUITE_P(Cases, NetServerBadInput,
                         ::testing::ValuesIn(testsupport::badInputs(quickOptions().maxRequest)),
                         [](const auto& test) { return std::string(test.param.name); });

struct Stall {
    const char* name;
    bool helloFirst;
    std::string partial;
};

class NetServerStalledClient : public ::testing::TestWithParam<Stall> {};

TEST_P(NetServerStalledClient, IsCutOffWithAnError) {
    InProcessServer server(quickOptions());
    FaxdbdClient stalled(server.host(), server.port());
    if (GetParam().helloFirst)
        stalled.hello();
    stalled.sendRaw(GetParam().partial);
    expectErrorThenClose(stalled, protocol::ErrorCode::Protocol);

    FaxdbdClient good(server.host(), server.port());
    good.hello();
    EXPECT_EQ(textOf(good.open("after")), "after");
}

INSTANTIATE_TEST_SUITE_P(Cases, NetServerStalledClient,
                         ::testing::Values(Stall{"NoHello", false, ""},
                                           Stall{"InTheHeader", true, std::string("\x10\0", 2)},
                                           Stall{"InThePayload", true,
                                                 testsupport::requestFrame("KBMMW_QUERY", "kbmMW_1.0", 2,
                                                                           testsupport::executeBody("Select 1"))
                                                     .substr(0, 12)}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
