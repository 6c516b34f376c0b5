// The network front driven in-process with a stand-in service: framing, limits, time-outs, ordering
// and a graceful stop, over real loopback sockets.

#include "tests/server_net/BadInputs.h"
#include "tests/server_net/FakeService.h"
#include "tests/server_net/SocketQueues.h"
#include "tests/support/FaxdbdClient.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using testsupport::errorOf;
using testsupport::expectErrorThenClose;
using testsupport::FaxdbdClient;
using testsupport::InProcessServer;

server::NetOptions quickOptions() {
    server::NetOptions options;
    options.threads = 4;
    options.ioTimeout = std::chrono::seconds(1);
    // Clients that stop reading are cut after a second, as they were by the I/O time-out.
    options.readerWindow = std::chrono::seconds(1);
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

// Each connection on a loop of its own (the statement runs on its loop's thread), whether the
// loops start at once or as connections come; and connections that share their loops, connected
// before the slow statement begins (its statement must go to the pool).
struct Loops {
    unsigned threads;
    unsigned maxLoops;
    int earlierConnections;
};

class NetServerThreads : public ::testing::TestWithParam<Loops> {};

TEST_P(NetServerThreads, ASlowStatementDoesNotHoldUpOtherConnections) {
    auto options = quickOptions();
    options.threads = GetParam().threads;
    options.maxLoops = GetParam().maxLoops;
    InProcessServer server(options);
    std::vector<std::unique_ptr<FaxdbdClient>> others;
    for (int i = 0; i < GetParam().earlierConnections; ++i) {
        others.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
        others.back()->hello();
    }
    FaxdbdClient slow(server.host(), server.port());
    slow.hello();
    protocol::Request wait;
    wait.body = protocol::ExecuteRequest{"wait"};
    slow.sendRaw(protocol::encodeFrame(wait));
    ASSERT_TRUE(server.service().waitUntilHeld());

    others.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
    others.back()->hello();
    for (auto& other : others)
        EXPECT_EQ(textOf(other->open("meanwhile")), "meanwhile");

    server.service().release();
    const auto answer = protocol::decodeResponse(*slow.readFrame());
    EXPECT_EQ(std::get<protocol::AffectedRows>(answer.body).counts, std::vector<std::int64_t>{4});
}

INSTANTIATE_TEST_SUITE_P(IoThreads, NetServerThreads,
                         ::testing::Values(Loops{1, 512, 0}, Loops{4, 512, 0}, Loops{1, 1, 1}, Loops{2, 2, 3}),
                         [](const auto& param) {
                             return std::to_string(param.param.threads) + "Started" +
                                    std::to_string(param.param.maxLoops) + "AtMost" +
                                    std::to_string(param.param.earlierConnections) + "Earlier";
                         });

std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// With blocking statements a connection beyond the loops started gets one loop (one thread) more,
// no more than that; without, connections share the loops started.
TEST(NetServer, StartsOneLoopForEachConnectionBeyondThoseStartedOnlyForBlockingStatements) {
    for (const bool statementsBlock : {true, false}) {
        SCOPED_TRACE(statementsBlock ? "blocking" : "not blocking");
        auto options = quickOptions();
        options.threads = 1;
        InProcessServer server(options, statementsBlock);
        std::vector<std::unique_ptr<FaxdbdClient>> clients;
        clients.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
        clients.back()->hello();
        const std::size_t before = threadsOfThisProcess();
        for (int i = 0; i < 2; ++i) {
            clients.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
            clients.back()->hello();
        }
        EXPECT_EQ(threadsOfThisProcess() - before, statementsBlock ? 2u : 0u);
        for (auto& client : clients)
            EXPECT_EQ(textOf(client->open("answered")), "answered");
    }
}

// Two statements under way and an idle connection: the idle one closes at once, both statements
// are still answered when the stop comes.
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

namespace {

bool readableWithin(const FaxdbdClient& client, std::chrono::milliseconds wait) {
    pollfd p{client.nativeHandle(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

// What a client that read nothing so far receives until the server closes (bounded).
std::size_t bytesUntilClosed(const FaxdbdClient& client) {
    std::size_t received = 0;
    std::array<char, 64 * 1024> sink{};
    while (readableWithin(client, std::chrono::seconds(5))) {
        const ssize_t n = ::recv(client.nativeHandle(), sink.data(), sink.size(), 0);
        if (n <= 0)
            break;
        received += static_cast<std::size_t>(n);
    }
    return received;
}

void expectServing(InProcessServer& server) {
    FaxdbdClient other(server.host(), server.port());
    other.hello();
    EXPECT_EQ(textOf(other.open("after")), "after");
}

protocol::Request openOf(std::string sql) {
    protocol::Request r;
    r.body = protocol::OpenRequest{std::move(sql), 0, "T", "K"};
    return r;
}

// A hello that trickles in a byte every 150 ms is still arriving after the one-second limit: a
// begun frame must be whole within the I/O time-out, however many bytes keep it going.
TEST(NetServerHostile, AFrameTrickledInByteByByteIsCutOffAtItsDeadline) {
    InProcessServer server(quickOptions());
    FaxdbdClient slow(server.host(), server.port());
    const std::string hello = testsupport::helloFrame(protocol::kProtocolVersion, "Main_K1_trickling_in");
    for (const char byte : hello) {
        slow.sendRaw(std::string_view(&byte, 1));
        if (readableWithin(slow, std::chrono::milliseconds(150)))
            break;
    }
    expectErrorThenClose(slow, protocol::ErrorCode::Protocol);
}

// Large frames that never finish take their size from one budget for all connections: the one
// that does not fit is answered Busy, the others are still served once they arrive.
TEST(NetServerHostile, HalfSentLargeFramesShareOneMemoryBudget) {
    auto options = quickOptions();
    options.ioTimeout = std::chrono::seconds(10);
    options.requestMemory = 2u * 1024u * 1024u;
    InProcessServer server(options);
    const std::string big = protocol::encodeFrame(openOf(std::string(900 * 1024, 'x')));
    std::vector<std::unique_ptr<FaxdbdClient>> halfSent;
    for (int i = 0; i < 2; ++i) {
        halfSent.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
        halfSent.back()->hello();
        halfSent.back()->sendRaw(std::string_view(big).substr(0, 1000));
        // Their headers are read (and their memory taken) before the third frame comes.
        ASSERT_TRUE(testsupport::waitUntilServerHasRead(*halfSent.back(), server.port()));
    }
    FaxdbdClient third(server.host(), server.port());
    third.hello();
    // Sent whole: the budget is checked at the header, before anything is allocated.
    third.sendRaw(big);
    expectErrorThenClose(third, protocol::ErrorCode::Busy);

    for (auto& client : halfSent) {
        client->sendRaw(std::string_view(big).substr(1000));
        const auto answer = protocol::decodeResponse(*client->readFrame());
        EXPECT_EQ(textOf(answer).size(), 900u * 1024u);
    }
    FaxdbdClient later(server.host(), server.port());
    later.hello();
    EXPECT_EQ(textOf(later.request(openOf(std::string(900 * 1024, 'y')))).size(), 900u * 1024u);
}

TEST(NetServerHostile, OneAddressCannotTakeEveryPlace) {
    auto options = quickOptions();
    options.maxConnections = 8;
    options.maxPerAddress = 2;
    InProcessServer server(options);
    FaxdbdClient a(server.host(), server.port());
    a.hello();
    FaxdbdClient b(server.host(), server.port());
    b.hello();
    FaxdbdClient third(server.host(), server.port());
    third.sendRaw(testsupport::helloFrame(protocol::kProtocolVersion, "Main_K1"));
    expectErrorThenClose(third, protocol::ErrorCode::Busy);

    FaxdbdClient elsewhere(server.host(), server.port(), std::chrono::seconds(10), "127.0.0.2");
    elsewhere.hello();
    EXPECT_EQ(textOf(elsewhere.open("from another machine")), "from another machine");
}

// Connections that greet and then ask nothing hold every place, but only for the short time a new
// connection has for its first request; then the places are free for clients that work.
TEST(NetServerHostile, ConnectionsThatAskNothingMakeRoomSoon) {
    auto options = quickOptions();
    options.maxConnections = 4;
    options.firstRequestTimeout = std::chrono::seconds(1);
    InProcessServer server(options);
    std::vector<std::unique_ptr<FaxdbdClient>> quiet;
    for (int i = 0; i < 4; ++i) {
        quiet.push_back(std::make_unique<FaxdbdClient>(server.host(), server.port()));
        quiet.back()->hello();
    }
    FaxdbdClient turnedAway(server.host(), server.port());
    expectErrorThenClose(turnedAway, protocol::ErrorCode::Busy);

    for (auto& client : quiet)
        EXPECT_FALSE(client->readFrame().has_value()) << "closed without a word";
    FaxdbdClient worker(server.host(), server.port());
    worker.hello();
    EXPECT_EQ(textOf(worker.open("served")), "served");
    // A connection that has been served keeps the ordinary idle time.
    EXPECT_FALSE(readableWithin(worker, std::chrono::milliseconds(1500)));
    EXPECT_EQ(textOf(worker.open("still served")), "still served");
}

// Large answers waiting for clients that do not read share one budget: the one beyond it is an
// error, the connection stays open, and the memory is there again once the answers are taken.
TEST(NetServerHostile, LargeAnswersWaitingForTheirClientsShareOneBudget) {
    auto options = quickOptions();
    options.ioTimeout = std::chrono::seconds(10);
    options.readerWindow = std::chrono::seconds(10);
    options.answerMemory = 40u * 1024u * 1024u;
    InProcessServer server(options);
    constexpr std::size_t kAnswer = 24u * 1024u * 1024u;
    const std::string big = protocol::encodeFrame(openOf("bytes:" + std::to_string(kAnswer)));
    FaxdbdClient first(server.host(), server.port(), std::chrono::seconds(20));
    first.hello();
    first.sendRaw(big);
    ASSERT_TRUE(readableWithin(first, std::chrono::seconds(10))); // its answer is being held

    FaxdbdClient second(server.host(), server.port(), std::chrono::seconds(20));
    second.hello();
    const auto refused = errorOf(second.request(openOf("bytes:" + std::to_string(kAnswer))));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, protocol::ErrorCode::Internal);
    EXPECT_EQ(textOf(second.open("still open")), "still open");

    EXPECT_EQ(textOf(protocol::decodeResponse(*first.readFrame())).size(), kAnswer);
    EXPECT_EQ(textOf(second.request(openOf("bytes:" + std::to_string(kAnswer)))).size(), kAnswer);
}

// A 32 MiB answer to a client that reads nothing: the server writes what the socket takes, then
// cuts the client off after the I/O time-out instead of holding the rest for it.
TEST(NetServerHostile, AClientThatStopsReadingIsCutOff) {
    InProcessServer server(quickOptions());
    FaxdbdClient client(server.host(), server.port());
    client.hello();
    constexpr std::size_t kAnswer = 32u * 1024u * 1024u;
    client.sendRaw(protocol::encodeFrame(openOf("bytes:" + std::to_string(kAnswer))));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    const std::size_t received = bytesUntilClosed(client);
    EXPECT_LT(received, kAnswer);
    expectServing(server);
}

// Readers of one 8 MiB answer, each with a small receive buffer, judged by what they take in each
// window of a second (at least 256 KiB): one that takes 64 KiB every 20 ms is slow but steady and
// gets the whole answer, though it takes longer than the window; one that takes 4 KiB every 100 ms,
// and so keeps the socket writable now and then, is cut off.
struct PacedReader {
    const char* name;
    std::size_t piece;
    std::chrono::milliseconds pause;
    bool servedToTheEnd;
};

class NetServerReaders : public ::testing::TestWithParam<PacedReader> {};

TEST_P(NetServerReaders, AreCutOffOnlyWhenTheyTakeTooLittleInAWindow) {
    auto options = quickOptions();
    options.readerMinBytes = 256 * 1024;
    InProcessServer server(options);
    FaxdbdClient client(server.host(), server.port(), std::chrono::seconds(20));
    client.hello();
    const int small = 64 * 1024;
    ASSERT_EQ(::setsockopt(client.nativeHandle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    constexpr std::size_t kAnswer = 8u * 1024u * 1024u;
    client.sendRaw(protocol::encodeFrame(openOf("bytes:" + std::to_string(kAnswer))));

    const PacedReader& reader = GetParam();
    std::vector<char> piece(reader.piece);
    std::size_t received = 0;
    bool closed = false;
    // The trickler reads for three windows; by then it is cut off, and only what the sockets held
    // is left to read.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(reader.servedToTheEnd ? 15 : 3);
    while (received < kAnswer && !closed && std::chrono::steady_clock::now() < until) {
        if (!readableWithin(client, std::chrono::seconds(3)))
            break;
        const ssize_t n = ::recv(client.nativeHandle(), piece.data(), piece.size(), 0);
        closed = n <= 0;
        received += closed ? 0 : static_cast<std::size_t>(n);
        std::this_thread::sleep_for(reader.pause);
    }
    if (reader.servedToTheEnd) {
        EXPECT_GE(received, kAnswer);
        // The rest of the frame, then the connection serves the next request.
        while (readableWithin(client, std::chrono::milliseconds(300)) &&
               ::recv(client.nativeHandle(), piece.data(), piece.size(), 0) > 0) {
        }
        EXPECT_EQ(textOf(client.open("after")), "after");
    } else {
        EXPECT_LT(received + bytesUntilClosed(client), kAnswer);
        expectServing(server);
    }
}

INSTANTIATE_TEST_SUITE_P(Paces, NetServerReaders,
                         ::testing::Values(PacedReader{"SlowButSteady", 64 * 1024, std::chrono::milliseconds(20), true},
                                           PacedReader{"Trickling", 4 * 1024, std::chrono::milliseconds(100), false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A large open comes as a header, chunks of bounded size and an end, which together give every row.
TEST(NetServerParts, ALargeOpenComesInBoundedPartsThatGiveEveryRow) {
    InProcessServer server(quickOptions());
    FaxdbdClient client(server.host(), server.port());
    client.hello();
    constexpr std::size_t kRows = 10'000; // about 10 MiB
    client.sendRaw(protocol::encodeFrame(openOf("rows:" + std::to_string(kRows))));
    protocol::ResponseAssembler assembler;
    std::optional<protocol::Response> answer;
    std::vector<protocol::MessageType> kinds;
    while (!answer) {
        const auto payload = client.readFrame();
        ASSERT_TRUE(payload.has_value());
        EXPECT_LE(payload->size(), 300u * 1024u) << "a part larger than a chunk";
        kinds.push_back(protocol::messageType(*payload));
        answer = assembler.take(*payload);
    }
    ASSERT_GT(kinds.size(), 2u);
    EXPECT_EQ(kinds.front(), protocol::MessageType::RowsHeader);
    EXPECT_EQ(kinds.back(), protocol::MessageType::Response);
    const auto& rows = std::get<protocol::ResultSet>(answer->body);
    ASSERT_EQ(rows.rowCount(), kRows);
    for (std::size_t i = 0; i < kRows; ++i)
        ASSERT_EQ(std::get<std::int64_t>(rows.value(i, 0)), static_cast<std::int64_t>(i));
    // The connection goes on with whole answers.
    EXPECT_EQ(textOf(client.open("after")), "after");
}

// A failure after some chunks ends the answer with the error alone; the connection stays open.
TEST(NetServerParts, AFailureHalfWayEndsTheAnswerWithTheErrorAlone) {
    InProcessServer server(quickOptions());
    FaxdbdClient client(server.host(), server.port());
    client.hello();
    const auto answer = client.open("rows:5000:fail");
    const auto error = errorOf(answer);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, protocol::ErrorCode::Database);
    EXPECT_EQ(textOf(client.open("after")), "after");
}

// A client that stops reading an answer in parts holds back its producer: the server makes little
// more than the sockets and what it makes ahead of a client hold, not the whole answer, and cuts the
// client off after the I/O time-out.
TEST(NetServerParts, AClientThatStopsReadingHoldsBackTheRowsAndIsCutOff) {
    InProcessServer server(quickOptions());
    FaxdbdClient client(server.host(), server.port());
    client.hello();
    constexpr std::size_t kRows = 200'000; // about 200 MiB
    client.sendRaw(protocol::encodeFrame(openOf("rows:" + std::to_string(kRows))));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // past the I/O time-out of 1 s
    EXPECT_LT(server.service().rowsProduced(), kRows / 8);

    const std::size_t received = bytesUntilClosed(client);
    EXPECT_LT(received, kRows * 1024);
    EXPECT_LT(server.service().rowsProduced(), kRows / 8);
    expectServing(server);
}

// The chunk a client has not taken yet counts against the answer memory: with room for one, a
// second answer in parts ends in an error while the first client stalls, and is served once it reads.
TEST(NetServerParts, ChunksInFlightShareTheAnswerMemory) {
    auto options = quickOptions();
    options.ioTimeout = std::chrono::seconds(10);
    options.readerWindow = std::chrono::seconds(10);
    options.answerMemory = 400u * 1024u; // one chunk of the fake service's
    InProcessServer server(options);
    constexpr std::size_t kRows = 100'000; // far more than the sockets hold
    FaxdbdClient stalled(server.host(), server.port(), std::chrono::seconds(20));
    stalled.hello();
    stalled.sendRaw(protocol::encodeFrame(openOf("rows:" + std::to_string(kRows))));
    // Once the sockets are full, the producer waits with a chunk in flight.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t produced = 0;
    do {
        produced = server.service().rowsProduced();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (server.service().rowsProduced() != produced && std::chrono::steady_clock::now() < until);

    FaxdbdClient second(server.host(), server.port(), std::chrono::seconds(20));
    second.hello();
    const auto refused = errorOf(second.open("rows:" + std::to_string(kRows)));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, protocol::ErrorCode::Internal);
    EXPECT_EQ(textOf(second.open("still open")), "still open");

    EXPECT_EQ(std::get<protocol::ResultSet>(stalled.readAnswer().body).rowCount(), kRows);
    EXPECT_EQ(std::get<protocol::ResultSet>(second.open("rows:" + std::to_string(kRows)).body).rowCount(), kRows);
}

} // namespace
