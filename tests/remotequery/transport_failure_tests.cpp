// Requests that fail for a transport reason: the connection-lost event comes first, then the
// request throws; the connection leaves the pool.
#include "platform/remotequery/Query.h"
#include "platform/remotequery/QueryError.h"
#include "tests/remotequery/LoopbackPeers.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using remotequery::ConnectionPool;
using remotequery::ConnectionSettings;
using remotequery::Query;
using remotequery::QueryError;
using remotequery::Session;
using testpeers::closedPort;
using testpeers::ScriptedPeer;

namespace {

// The request timeout of 300 ms is far below the seconds a ScriptedPeer stays silent, so the
// client gives up first and the test stays quick.
ConnectionSettings shortTimeouts(std::uint16_t port) {
    ConnectionSettings s;
    s.port = port;
    s.connectTimeout = 2000ms;
    s.requestTimeout = 300ms;
    return s;
}

// The events are in the order they happened; kind stays empty when nothing was thrown.
struct Outcome {
    std::vector<std::string> events;
    std::optional<QueryError::Kind> kind;
};

// Opens a query through a fresh pool and records the order of the event and the error.
Outcome openAgainst(std::uint16_t port, int& connectionsAfter) {
    ConnectionPool pool(shortTimeouts(port));
    Session session(pool, QStringLiteral("Main_K1"));
    Outcome out;
    session.setConnectionLostHandler([&] { out.events.push_back("connection lost"); });
    Query query(session);
    query.setSql(QStringLiteral("Select * From SYSDB"));
    try {
        query.open();
        out.events.push_back("opened");
    } catch (const QueryError& e) {
        out.events.push_back("thrown");
        out.kind = e.kind();
    }
    EXPECT_FALSE(query.isOpen());
    // Read while the pool still exists; it is local and gone once this function returns.
    connectionsAfter = pool.connectionCount();
    return out;
}

// The first four bytes are the length, 1, lowest byte first, and 0x7f is the one-byte payload. The
// size 5 is passed because the literal contains zero bytes, at which the string would otherwise
// end.
std::string garbageFrame() {
    // A well-framed payload whose message type does not exist.
    return std::string("\x01\x00\x00\x00\x7f", 5);
}

TEST(TransportFailure, ConnectionLostRunsBeforeTheRequestThrows) {
    struct Case {
        const char* what;
        // An empty string is a different case: the peer accepts and reads but sends nothing.
        std::optional<std::string> reply; // nullopt: nobody listens
    };
    const Case cases[] = {
        {"server down", std::nullopt},
        {"accepts and never answers", std::string()},
        {"answers garbage", garbageFrame()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built in place because a ScriptedPeer can be neither copied nor moved. It is destroyed
        // at the end of each pass, which stops and joins its thread.
        std::optional<ScriptedPeer> peer;
        if (c.reply)
            peer.emplace(*c.reply);
        // Starts at -1 so that the 0 expected below must have been written by openAgainst.
        int connectionsAfter = -1;
        const Outcome out = openAgainst(peer ? peer->port() : closedPort(), connectionsAfter);
        EXPECT_EQ(out.events, (std::vector<std::string>{"connection lost", "thrown"}));
        EXPECT_EQ(out.kind, QueryError::Kind::Transport);
        EXPECT_EQ(connectionsAfter, 0);
    }
}

TEST(ConnectionPoolWait, LimitedWaitGivesUpWithoutConnectionLost) {
    ConnectionSettings s = shortTimeouts(closedPort());
    s.maxConnections = 1;
    ConnectionPool pool(s);
    Session session(pool, QStringLiteral("Main_K1"));
    bool lost = false;
    session.setConnectionLostHandler([&] { lost = true; });
    // Holds the only connection allowed, so the query below has to wait. Nothing listens on the
    // port, so getting a lease does not depend on reaching a server.
    auto busy = pool.acquire("Main_K1", std::nullopt);

    Query scratch(session);
    scratch.setConnectionWaitLimit(10ms);
    scratch.setSql(QStringLiteral("Select * From GOGAEK"));
    try {
        scratch.open();
        ADD_FAILURE() << "open succeeded with every connection busy";
    } catch (const QueryError& e) {
        EXPECT_EQ(e.kind(), QueryError::Kind::NoFreeConnection);
    }
    // A full pool is not a transport failure, so the handler must not have run.
    EXPECT_FALSE(lost);
}

TEST(ConnectionPoolWait, UnlimitedWaitTakesTheConnectionGivenBack) {
    ConnectionSettings s = shortTimeouts(closedPort());
    s.maxConnections = 1;
    ConnectionPool pool(s);
    // Kept in an optional so that reset can give the lease back at a chosen moment.
    std::optional<ConnectionPool::Lease> busy(pool.acquire("Main_K1", std::nullopt));
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        // Signals only that the thread has started, not that it is already blocked in acquire. The
        // test holds either way: the waiter gets the connection whether it asks before or after
        // the reset.
        waiting.set_value();
        return pool.acquire("Main_K1", std::nullopt).connection().session();
    });
    waiting.get_future().wait();
    busy.reset();
    ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), "Main_K1");
    // Still one: the waiter was given the released connection, not a second one beside it.
    EXPECT_EQ(pool.connectionCount(), 1);
}

} // namespace
