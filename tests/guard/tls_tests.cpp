// TLS between the clients and faxdbd: the remote-query layer and faxdb reach a TLS faxdbd with a
// pinned key, refuse any other key or an untrusted certificate, and a client without TLS is told
// why it is turned away. The member tickets ride inside TLS as they do outside.

#include "platform/remotequery/ConnectionPool.h"
#include "platform/remotequery/QueryError.h"
#include "platform/remotequery/Session.h"
#include "protocol/Client.h"
#include "protocol/KeyPin.h"
#include "server/db/Database.h"
#include "tests/guard/TestCertificates.h"
#include "tests/server_db/FaxdbRun.h"
#include "tests/support/ClientConnection.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/TestDatabases.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using remotequery::QueryError;
using remotequery::TlsMode;
using testsupport::FaxdbdProcess;

// Each test here starts its own server with the "server" certificate; what varies is how the
// client is set up to judge that certificate, or whether it speaks TLS at all.
class Tls : public ::testing::Test {
protected:
    FaxdbdProcess tlsServer() {
        return FaxdbdProcess(
            testsupport::withFlags({"--tls-cert", m_server.certificate.string(), "--tls-key", m_server.key.string()}));
    }
    // The pin is worked out from the certificate file, so the same helper gives the matching pin
    // for m_server and a well-formed but wrong one for m_other.
    std::string pin(const guardtest::CertificateFiles& files) const {
        return protocol::keyPinOfFile(files.certificate.string());
    }

    // Must stay declared before the two certificates: members are initialised in this order, and
    // both are made inside this folder.
    testsupport::TempFolder m_folder;
    guardtest::CertificateFiles m_server = guardtest::makeSelfSigned(m_folder.path(), "server");
    // Never given to a server; only its pin is used, to stand for a key the server does not have.
    guardtest::CertificateFiles m_other = guardtest::makeSelfSigned(m_folder.path(), "other");
};

// Runs the client's lookup and a charge through the remote-query layer; the charge needs the
// ticket the lookup earned.
void lookUpAndCharge(remotequery::ConnectionSettings settings) {
    // One pool and one session serve both statements, so the ticket from the lookup is at hand
    // when the charge is sent.
    remotequery::ConnectionPool pool(std::move(settings));
    remotequery::Session session(pool, QStringLiteral("Main_K1"));
    const auto rows = session.fetch(
        {"Select G_PAY From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'\n", 1, "GOGAEK", "G_COUNT"}, {});
    // A failed ASSERT leaves only this helper, not the test that called it; it keeps the charge
    // from being tried after a lookup that found nobody.
    ASSERT_EQ(rows.rowCount(), 1u);
    // One statement gives one count in the answer, and the count is 1 because a single row was
    // changed.
    EXPECT_EQ(session.run(protocol::ExecuteRequest{"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1"}, {}),
              std::vector<std::int64_t>{1});
}

TEST_F(Tls, PinnedServerWorksAndTicketsRideInside) {
    const FaxdbdProcess server = tlsServer();
    auto settings = testsupport::clientConnectionTo(server);
    settings.tls = TlsMode::On;
    settings.certificatePin = QString::fromStdString(pin(m_server)).toUpper(); // any letter case
    lookUpAndCharge(settings);

    // Runs after the charge on purpose: the 14900 expected below is 15000 less the 100 that
    // lookUpAndCharge took, so swapping the two steps would break the check.
    const auto faxdb =
        testsupport::runFaxdb({"--server", server.host() + ":" + std::to_string(server.port()), "--pin", pin(m_server),
                               "sql", "Select G_PAY From GOGAEK Where G_ID = 'member01' and G_PASS = 'pass01'"});
    EXPECT_EQ(faxdb.exitCode, 0) << faxdb.err;
    EXPECT_EQ(faxdb.out, "G_PAY\n14900\n");
}

TEST_F(Tls, AnotherKeyOrAnUntrustedCertificateIsRefused) {
    const FaxdbdProcess server = tlsServer();
    struct Case {
        const char* name;
        QString pin;
        const char* says;
    };
    // The two cases fail for different reasons: with a pin the key is compared, and with an empty
    // pin the certificate has to be trusted by itself, which a self-signed one is not.
    const Case cases[] = {
        {"another key's pin", QString::fromStdString(pin(m_other)), "does not have the pinned key"},
        {"no pin, a certificate no authority signed", {}, "certificate is not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = testsupport::clientConnectionTo(server);
        settings.tls = TlsMode::On;
        settings.certificatePin = c.pin;
        // A new pool for each case, so that no connection or setting is carried over from the case
        // before.
        remotequery::ConnectionPool pool(settings);
        remotequery::Session session(pool, QStringLiteral("Main_K1"));
        try {
            session.fetch({"Select * From SYSDB\n", 1, "SYSDB", "M_MM_ID"}, {});
            // Records the failure without throwing, so the remaining case still runs.
            ADD_FAILURE() << "the client talked to the server";
        } catch (const QueryError& e) {
            // The refusal must come as a transport error, since the client gives up before any
            // query is answered.
            EXPECT_EQ(e.kind(), QueryError::Kind::Transport);
            EXPECT_TRUE(e.detail().contains(QString::fromUtf8(c.says))) << e.detail().toStdString();
        }
    }
    // The command-line program has to refuse the same wrong pin, with exit code 1 and the reason
    // on its error output.
    const auto faxdb = testsupport::runFaxdb({"--server", server.host() + ":" + std::to_string(server.port()), "--pin",
                                              pin(m_other), "sql", "Select * From SYSDB"});
    EXPECT_EQ(faxdb.exitCode, 1);
    EXPECT_NE(faxdb.err.find("does not have the pinned key"), std::string::npos) << faxdb.err;
}

// A TLS client with a small receive buffer that reads an answer only after a pause, so that the
// server's socket fills and the server has to wait for it part-way through a record. Every wait is
// bounded by the socket's time-outs.
class SlowTlsReader {
public:
    // Connects, completes the handshake and exchanges the hello, so that a constructed object is
    // ready for open().
    explicit SlowTlsReader(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect, because TCP settles the window scaling while the connection is being
        // made; a buffer changed later may not hold the server back in the same way.
        const int small = 32 * 1024;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Ten seconds and no microseconds. The limit holds for each single wait on the socket, not
        // for a whole answer.
        const timeval limit{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("cannot connect");
        m_context = SSL_CTX_new(TLS_client_method());
        // Nothing older than TLS 1.3 is accepted, so the handshake also shows that the server
        // offers it.
        SSL_CTX_set_min_proto_version(m_context, TLS1_3_VERSION);
        m_ssl = SSL_new(m_context); // no certificate check: the pinned client's tests do that
        SSL_set_fd(m_ssl, m_fd);
        // Only a return of 1 means a completed handshake; 0 and negative values are both failures.
        if (SSL_connect(m_ssl) != 1)
            throw std::runtime_error("no TLS handshake");
        // The hello goes first and its answer is read here, so that the next frame on the
        // connection belongs to the first open().
        send(protocol::encodeFrame(protocol::Hello{protocol::kProtocolVersion, "Main_K1"}));
        protocol::decodeHelloAck(readFrame());
    }
    // SSL_set_fd leaves the descriptor with its caller, so freeing m_ssl does not close it and it
    // needs a close of its own, after the TLS objects are gone.
    ~SlowTlsReader() {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
        ::close(m_fd);
    }
    // A copy would free the same TLS objects and close the same descriptor a second time.
    SlowTlsReader(const SlowTlsReader&) = delete;
    SlowTlsReader& operator=(const SlowTlsReader&) = delete;

    // Keeps the tickets the answers give and sends them with every request.
    protocol::Response open(const std::string& sql, std::chrono::milliseconds readAfter = {}) {
        protocol::Request request(protocol::OpenRequest{sql, 0, "T", ""});
        request.tickets = m_tickets;
        send(protocol::encodeFrame(request));
        // The pause lies between sending and reading: the server writes its answer while nobody
        // takes it, which fills the buffers on both sides.
        std::this_thread::sleep_for(readAfter);
        protocol::ResponseAssembler parts; // a large answer comes in parts
        std::optional<protocol::Response> whole;
        // take() yields nothing until the answer is complete, so the loop reads one frame after
        // another up to the last part.
        while (!whole)
            whole = parts.take(readFrame());
        protocol::Response answer = std::move(*whole);
        // Tickets are added and never removed, so a repeated login makes the list longer.
        for (const auto& t : answer.tickets)
            m_tickets.push_back(t.ticket);
        return answer;
    }

private:
    // On a blocking socket SSL_write by default returns only when everything is written, so any
    // other count is an error.
    void send(const std::string& bytes) {
        if (SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
            throw std::runtime_error("TLS write failed");
    }
    // SSL_read hands out at most one record at a time, so a frame usually takes several calls. The
    // cap of 1 << 20 bytes keeps the length within an int; with n of 0 nothing is read.
    void readExactly(char* out, std::size_t n) {
        for (std::size_t have = 0; have < n;) {
            const int got = SSL_read(m_ssl, out + have, static_cast<int>(std::min<std::size_t>(n - have, 1 << 20)));
            // Covers an orderly close, an error and the time-out alike; the message tells how far
            // the frame had come.
            if (got <= 0)
                throw std::runtime_error("TLS read failed after " + std::to_string(have) + " of " + std::to_string(n) +
                                         " bytes");
            have += static_cast<std::size_t>(got);
        }
    }
    // A frame is a header of fixed size that holds the payload's length, then the payload. Only
    // the payload is returned, and the length is decoded against the default frame limit before
    // the buffer is used.
    std::string readFrame() {
        std::array<char, protocol::kFrameHeaderSize> header{};
        readExactly(header.data(), header.size());
        std::string payload(protocol::decodeFrameLength(header, protocol::kDefaultMaxFrame), '\0');
        readExactly(payload.data(), payload.size());
        return payload;
    }

    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    std::vector<std::string> m_tickets;
};

// Answers far larger than the socket takes at once, to a client that reads late: the server goes
// on where the socket stopped it, and the connection serves the next request as before.
TEST_F(Tls, ALargeAnswerToALateReaderArrivesWholeAndTheConnectionGoesOn) {
    const FaxdbdProcess server = tlsServer();
    // With a memo of over 1000 characters in each row, 6000 rows make more than 6 MB, against a
    // receive buffer asked for at 32 KB.
    constexpr int kRows = 6000;
    {
        // This connection lives only in the inner block: the rows are committed and the connection
        // is gone before the client under test asks for them.
        const auto db = server::openDatabase(server.databaseUrl());
        // Removes the rows already there, so that the row count below is exactly kRows.
        db->executeScript("DELETE FROM SF_DB");
        server::Transaction tx(*db);
        // Each memo starts with its row number, which makes it unique: row 42 holds "42" and then
        // 1000 times the letter m, 1002 characters in all.
        for (int i = 0; i < kRows; ++i)
            db->execute("INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_YN, SF_MEMO, FAX_DANGA, G_COUNT) "
                        "VALUES ('member01', 'FAX', '2026-01-02', '10:00:00', '전송', $1, 100, 1)",
                        {server::textParam(std::to_string(i) + std::string(1000, 'm'))});
        tx.commit();
    }
    SlowTlsReader client(server.port());
    const std::string login = "Select * From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'\n";
    // The login has to come first, as the client keeps the tickets from its answer and sends them
    // along with the history request.
    ASSERT_EQ(std::get<protocol::ResultSet>(client.open(login).body).rowCount(), 1u);
    // The conditions let every inserted row through. All rows share one date and time, so the sort
    // leaves their order open and the check below must not depend on it.
    const std::string history = "Select * From SF_DB\nWhere SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > "
                                "'2000-01-01'and SF_DATE < '2100-01-01' And G_ID='member01'\nOrder By SF_DATE "
                                "Desc,SF_TIME Desc\n";
    // The first round makes the server wait; the second, on the same connection and without a
    // pause, shows that nothing was left out of step.
    for (const auto pause : {std::chrono::milliseconds(300), std::chrono::milliseconds(0)}) {
        SCOPED_TRACE(pause.count());
        const protocol::Response answer = client.open(history, pause);
        const auto* rows = std::get_if<protocol::ResultSet>(&answer.body);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->rowCount(), static_cast<std::size_t>(kRows));
        const std::size_t memo = rows->columnIndex("SF_MEMO").value();
        std::vector<bool> seen(kRows);
        for (std::size_t r = 0; r < rows->rowCount(); ++r) {
            const auto text = std::get<std::string_view>(rows->value(r, memo));
            // The number is what stands before the first m: in "42mmm..." find gives 2, and the
            // first two characters give 42.
            const int i = std::stoi(std::string(text.substr(0, text.find('m'))));
            // Compares the whole memo, so that bytes lost, doubled or mixed up in the middle of an
            // answer are noticed too.
            EXPECT_EQ(text, std::to_string(i) + std::string(1000, 'm'));
            seen.at(static_cast<std::size_t>(i)) = true;
        }
        // There are exactly kRows rows, and at() throws on a number out of range, so no gap here
        // means that each number came exactly once.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "rows missing";
        EXPECT_EQ(std::get<protocol::ResultSet>(client.open(login).body).rowCount(), 1u);
    }
}

TEST_F(Tls, APlainClientOnTheTlsPortIsToldWhy) {
    const FaxdbdProcess server = tlsServer();
    testsupport::FaxdbdClient plain(server.host(), server.port());
    try {
        // The plain client must get a readable reason, not just a dropped connection: the text
        // looked for below has to be in the exception.
        plain.hello();
        ADD_FAILURE() << "a plain hello was acknowledged";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("this data server speaks TLS only"), std::string::npos) << e.what();
    }
    // The remote-query layer with TLS off on loopback says the same.
    auto settings = testsupport::clientConnectionTo(server);
    // Auto means no TLS for a loopback host, so this pool also knocks in plain TCP.
    settings.tls = TlsMode::Auto;
    remotequery::ConnectionPool pool(settings);
    remotequery::Session session(pool, QStringLiteral("Main_K1"));
    EXPECT_THROW(session.fetch({"Select * From SYSDB\n", 1, "SYSDB", "M_MM_ID"}, {}), QueryError);
    EXPECT_NE(server.log().find("a client without TLS; turned away"), std::string::npos) << server.log();
}

// A pooled connection is checked before it is used again: one the server has closed while it sat
// idle must show it, in plain TCP and inside TLS alike, and a live one must not.
TEST_F(Tls, AnIdleConnectionTheServerClosedShowsItBeforeReuse) {
    // The same steps run without and with TLS, since a close looks different on the two: a bare
    // end of stream, or TLS data that announces it.
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain TCP");
        std::vector<std::string> flags{"--idle-timeout", "1"};
        if (tls)
            flags.insert(flags.end(),
                         {"--tls-cert", m_server.certificate.string(), "--tls-key", m_server.key.string()});
        const FaxdbdProcess server(testsupport::withFlags(flags));
        protocol::ClientOptions options;
        options.host = server.host();
        options.port = server.port();
        options.tls = tls;
        options.pin = pin(m_server);
        options.readTimeout = std::chrono::seconds(10);
        protocol::Client client(options);
        client.hello("Main_K1");
        ASSERT_TRUE(std::holds_alternative<protocol::ResultSet>(
            client.request(protocol::OpenRequest{"Select * From SYSDB\n", 1, "SYSDB", "M_MM_ID"}).body));
        // The counterpart of the last check: a connection that has just answered must not be taken
        // for a closed one.
        EXPECT_FALSE(client.peerHasClosed());

        // A close by the server makes the descriptor readable, so poll returns 1 for the one
        // descriptor, or 0 after 10 seconds. It takes no data away, which leaves the sign of the
        // close for peerHasClosed to find.
        pollfd closing{client.nativeHandle(), POLLIN, 0};
        ASSERT_EQ(::poll(&closing, 1, 10000), 1) << "the server kept the idle connection";
        EXPECT_TRUE(client.peerHasClosed());
    }
}

// Without a word in the settings a client speaks TLS to every host but a loopback one.
TEST(TlsChoice, OnForEveryHostButLoopbackUnlessSaidOtherwise) {
    const struct {
        const char* host;
        TlsMode mode;
        bool tls;
    } cases[] = {
        {"127.0.0.1", TlsMode::Auto, false},
        {"127.8.9.10", TlsMode::Auto, false},
        {"::1", TlsMode::Auto, false},
        {"LocalHost", TlsMode::Auto, false},
        {"10.0.0.5", TlsMode::Auto, true},
        {"fax.example.com", TlsMode::Auto, true},
        {"::ffff:127.0.0.1", TlsMode::Auto, true},
        {"127.0.0.1.example.com", TlsMode::Auto, true},
        {"fax.example.com", TlsMode::Off, false},
        {"127.0.0.1", TlsMode::On, true},
    };
    for (const auto& c : cases) {
        remotequery::ConnectionSettings s;
        s.address = QString::fromLatin1(c.host);
        s.tls = c.mode;
        EXPECT_EQ(s.usesTls(), c.tls) << c.host;
    }
}

} // namespace
