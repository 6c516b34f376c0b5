// The protocol client against small misbehaving peers and the real faxdbd: the read time-out is the
// longest silence, not a deadline for the whole answer; every failure says what went wrong; the
// member tickets go where the caller puts them.

#include "protocol/Client.h"
#include "protocol/Messages.h"
#include "tests/protocol/ScriptedServer.h"
#include "tests/support/FaxdbdProcess.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using protocoltest::PeerConnection;
using protocoltest::ScriptedServer;

namespace {

// The connect time-out is fixed, while the read time-out is a parameter, so that tests about
// silence can shorten it and need not wait the full 2 s.
protocol::ClientOptions to(std::uint16_t port, std::chrono::milliseconds readTimeout = 2000ms) {
    protocol::ClientOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.connectTimeout = 2000ms;
    o.readTimeout = readTimeout;
    return o;
}

// With the default the client accepts the session. Another number makes a well-formed
// acknowledgement that differs in nothing but the version.
std::string helloAck(std::uint16_t version = protocol::kProtocolVersion) {
    return protocol::encodeFrame(protocol::HelloAck{version, "peer"});
}

// Acknowledges the hello and takes the request, as any server does.
void greetAndTakeRequest(PeerConnection& c) {
    // The order is that of the protocol: hello, acknowledgement, request. Taking the request
    // before a script answers matters, because bytes sent earlier would count as ones nobody asked
    // for. A frame that does not come within 5 s throws and ends up in the peer's failure().
    c.readFrame();
    c.send(helloAck());
    c.readFrame();
}

// An answer of `rows` rows of 1 KiB each.
std::string largeAnswer(std::size_t rows) {
    protocol::ResultSet set({{"T", protocol::ColumnType::Text}});
    for (std::size_t i = 0; i < rows; ++i) {
        // The letter changes from row to row and repeats after 26, so a row out of place shows in
        // its text.
        set.appendText(std::string(1024, static_cast<char>('a' + i % 26)));
        set.endRow();
    }
    return protocol::encodeFrame(protocol::Response{set});
}

// The scripted peers read this frame but never look at its content, so any request would do for
// them.
const protocol::Request kAnyRequest = protocol::ExecuteRequest{"Select 1"};

TEST(ProtocolClient, AnAnswerThatKeepsArrivingIsReadPastTheReadTimeout) {
    // 1 MiB in 12 pieces 100 ms apart: over a second in all, never silent for the 400 ms allowed.
    const std::string answer = largeAnswer(1024);
    // The script runs on the peer's thread and refers to the answer, which is declared before the
    // peer and so outlives it. The client is declared after the peer and is destroyed first. That
    // order matters, as the peer's destructor joins a thread that waits for the client to go.
    ScriptedServer peer([&](PeerConnection& c) {
        greetAndTakeRequest(c);
        // Adding one after the division keeps the count at 12 pieces. An answer of exactly 1048576
        // bytes would give pieces of 87382, the last one shorter, where plain division would leave
        // a small thirteenth.
        const std::size_t piece = answer.size() / 12 + 1;
        for (std::size_t at = 0; at < answer.size(); at += piece) {
            // The pause stands before the first piece too, so the answer takes at least 1.2 s
            // while a single gap stays far below 400 ms.
            std::this_thread::sleep_for(100ms);
            c.send(std::string_view(answer).substr(at, piece));
        }
    });
    protocol::Client client(to(peer.port(), 400ms));
    client.hello("Main_K1");
    // Started after the hello, so the time measured is that of the request and its answer alone.
    const auto started = std::chrono::steady_clock::now();
    const protocol::Response response = client.request(kAnyRequest);
    const auto* rows = std::get_if<protocol::ResultSet>(&response.body);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rowCount(), 1024u);
    // The last row shows that the end of the answer arrived intact: 1023 % 26 is 9, so its text is
    // all 'j'.
    EXPECT_EQ(std::get<std::string_view>(rows->value(1023, 0)), std::string(1024, 'a' + 1023 % 26));
    // The fixture really was slower than the whole time-out, or the test shows nothing.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 400ms);
    EXPECT_EQ(peer.failure(), "");
}

TEST(ProtocolClient, APeerThatStallsInTheMiddleOfAnAnswerTimesOut) {
    const std::string answer = largeAnswer(256);
    ScriptedServer peer([&](PeerConnection& c) {
        greetAndTakeRequest(c);
        // After this the script returns, but the peer keeps the socket open until the client goes.
        // The client therefore meets silence, not an end of the stream, which would be reported as
        // another error.
        c.send(std::string_view(answer).substr(0, answer.size() / 2));
        // ... and nothing more until the client gives up.
    });
    protocol::Client client(to(peer.port(), 300ms));
    client.hello("Main_K1");
    EXPECT_THROW(client.request(kAnyRequest), protocol::TransportTimeout);
}

TEST(ProtocolClient, MisbehavingPeersFailWithWhatWentWrong) {
    struct Case {
        const char* what;
        std::function<void(PeerConnection&)> script;
        // Tells which call has to throw. If the hello passes where it should fail, the test stops
        // there and does not blame the request.
        bool failsAtHello;
        const char* says; // part of the error's text
    };
    // An ordinary error answer, sent where the acknowledgement is expected. Its text has to reach
    // the caller unchanged, since it is the only reason the user gets.
    const std::string busy = protocol::encodeFrame(protocol::Response{
        protocol::ErrorAnswer{protocol::ErrorCode::Busy, "the data server is at its connection limit"}});
    const Case cases[] = {
        {"closes instead of answering the hello",
         [](PeerConnection& c) {
             c.readFrame();
             c.closeSending();
         },
         true, "closed the connection instead of answering the hello"},
        {"turns the session down with its reason",
         [&](PeerConnection& c) {
             c.readFrame();
             c.send(busy);
         },
         true, "the data server is at its connection limit"},
        {"speaks another protocol version",
         [](PeerConnection& c) {
             c.readFrame();
             c.send(helloAck(1));
         },
         true, "speaks protocol version 1"},
        {"never answers the hello", [](PeerConnection& c) { c.readFrame(); }, true, "within the time-out"},
        {"closes in the middle of the answer",
         [](PeerConnection& c) {
             greetAndTakeRequest(c);
             // The frame holds more than 4096 bytes and the client gets 100 of them, so the stream
             // ends inside a frame. The next case ends it before any byte of an answer, and the
             // two have different texts.
             c.send(largeAnswer(4).substr(0, 100));
             c.closeSending();
         },
         false, "in the middle of an answer"},
        {"closes instead of answering",
         [](PeerConnection& c) {
             greetAndTakeRequest(c);
             c.closeSending();
         },
         false, "closed the connection"},
        {"declares an answer beyond the limit",
         [](PeerConnection& c) {
             greetAndTakeRequest(c);
             // Nothing follows these five bytes, so the declared length alone has to be enough to
             // refuse. A client that waited for the rest would run into its time-out and report
             // that instead.
             c.send(std::string("\xff\xff\xff\x7f\x04", 5));
         },
         false, "larger than the limit"},
        {"answers with a message that is no answer",
         [](PeerConnection& c) {
             greetAndTakeRequest(c);
             // The frame is valid in itself and was right one step earlier. It is wrong only as
             // the answer to a request.
             c.send(helloAck());
         },
         false, "unexpected message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer peer(c.script);
        try {
            // Built inside the try block, so the client is gone when the block is left, by an
            // exception or not, and the peer need not sit out its 10 s. The 500 ms also bound the
            // case that never answers the hello.
            protocol::Client client(to(peer.port(), 500ms));
            client.hello("Main_K1");
            ASSERT_FALSE(c.failsAtHello) << "the hello was accepted";
            client.request(kAnyRequest);
            ADD_FAILURE() << "the request was answered";
        } catch (const std::runtime_error& e) {
            // The catch takes the common base class, so refusals, time-outs and decoding errors
            // all pass through here and are told apart by their text.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(peer.failure(), "");
    }
}

TEST(ProtocolClient, RefusalsOfTheHelloAreTheirOwnKind) {
    ScriptedServer peer([](PeerConnection& c) {
        c.readFrame();
        c.send(protocol::encodeFrame(
            protocol::Response{protocol::ErrorAnswer{protocol::ErrorCode::Protocol, "speaks TLS only"}}));
    });
    protocol::Client client(to(peer.port()));
    try {
        client.hello("Main_K1");
        ADD_FAILURE() << "the hello was accepted";
    } catch (const protocol::SessionRefused& e) {
        // Compares the whole text, so nothing may be put before or after the peer's reason. A
        // failure of another type is not caught here and fails the test.
        EXPECT_STREQ(e.what(), "speaks TLS only");
    }
}

// Bytes nobody asked for make a connection unfit for the next request, even when they came in
// the same read as the answer before them: the next answer would be taken for that one.
TEST(ProtocolClient, BytesAfterAnAnswerMakeTheConnectionUnfitForReuse) {
    ScriptedServer peer([](PeerConnection& c) {
        greetAndTakeRequest(c);
        // Both frames go out in one send, so the second can already be in the client's buffer when
        // the first is returned. Looking at the socket alone could miss it.
        c.send(protocol::encodeFrame(protocol::Response{protocol::AffectedRows{{1}}}) +
               protocol::encodeFrame(protocol::Response{protocol::AffectedRows{{2}}}));
    });
    protocol::Client client(to(peer.port()));
    client.hello("Main_K1");
    // Checked on a fresh session first, to show that the call does not simply answer true for
    // every connection.
    EXPECT_FALSE(client.peerHasClosed());
    const auto answer = client.request(kAnyRequest);
    EXPECT_EQ(std::get<protocol::AffectedRows>(answer.body).counts, std::vector<std::int64_t>{1});
    // The peer is in fact still connected and waiting. True here means that the connection must
    // not be used again, which leftover bytes cause as much as a close does.
    EXPECT_TRUE(client.peerHasClosed());
}

TEST(ProtocolClient, ConnectFailuresAreTransportErrors) {
    const struct {
        const char* what;
        protocol::ClientOptions options;
        const char* says;
    } cases[] = {
        {"nobody listens", to(1), "connection failed"},
        {"a source address this machine does not have",
         [] {
             auto o = to(1);
             // An address from a range reserved for documentation, which no machine should carry,
             // so it cannot serve as the local end.
             o.sourceAddress = "192.0.2.1";
             return o;
         }(),
         "cannot connect from 192.0.2.1"},
        {"a host name that does not resolve",
         [] {
             auto o = to(1);
             // The top-level name "invalid" is reserved and never resolves, with or without a
             // network.
             o.host = "no-such-host.invalid";
             return o;
         }(),
         "cannot resolve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The constructor itself connects, so the error comes from here and no hello is
            // needed.
            protocol::Client client(c.options);
            ADD_FAILURE() << "connected";
        } catch (const protocol::TransportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The real server: a login hands out a ticket, the caller attaches it to a change of that member's
// row, and the connection comes from the source address asked for.
TEST(ProtocolClientOnFaxdbd, TicketsGoWhereTheCallerPutsThem) {
    testsupport::FaxdbdProcess server;
    auto options = to(server.port(), 10000ms);
    // On Linux the whole 127 block is loopback, so this address needs no setup. It differs from
    // the address connected to, so the check at the end cannot pass by default.
    options.sourceAddress = "127.0.0.3";
    protocol::Client client(options);
    EXPECT_EQ(client.hello("Main_K1").server, "faxdbd");

    const protocol::Request charge =
        protocol::ExecuteRequest{"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1"};
    // Sent without a ticket first. The refusal shows that the later success is owed to the ticket
    // and not to a server that lets such changes through.
    const auto unproven = client.request(charge);
    ASSERT_TRUE(std::holds_alternative<protocol::ErrorAnswer>(unproven.body));
    EXPECT_EQ(std::get<protocol::ErrorAnswer>(unproven.body).code, protocol::ErrorCode::Refused);

    const auto login = client.request(protocol::OpenRequest{
        "Select * From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'", 1, "GOGAEK", "G_COUNT"});
    ASSERT_TRUE(std::holds_alternative<protocol::ResultSet>(login.body));
    // Must hold before front() is called below, which is undefined on an empty vector.
    ASSERT_EQ(login.tickets.size(), 1u);

    protocol::Request proven = charge;
    // The statement is a copy of the refused one and only the ticket is added. The client attaches
    // none by itself, so the caller decides which request carries it.
    proven.tickets = {login.tickets.front().ticket};
    const auto charged = client.request(proven);
    ASSERT_TRUE(std::holds_alternative<protocol::AffectedRows>(charged.body));
    EXPECT_EQ(std::get<protocol::AffectedRows>(charged.body).counts, std::vector<std::int64_t>{1});

    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Asks the system for the local end of the open connection, so the address is the one really
    // in use and not the one written in the options.
    ASSERT_EQ(::getsockname(client.nativeHandle(), reinterpret_cast<sockaddr*>(&local), &size), 0);
    char address[INET_ADDRSTRLEN] = {};
    // inet_ntop gives null on failure, which EXPECT_STREQ reports as a mismatch without reading
    // through it.
    EXPECT_STREQ(::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address), "127.0.0.3");
}

} // namespace
