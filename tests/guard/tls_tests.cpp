// TLS between the clients and faxdbd: the remote-query layer and faxdb reach a TLS faxdbd with a
// pinned key, refuse any other key or an untrusted certificate, and a client without TLS is told
// why it is turned away. The member tickets ride inside TLS as they do outside.

#include "platform/remotequery/ConnectionPool.h"
#include "platform/remotequery/QueryError.h"
#include "platform/remotequery/Session.h"
#include "protocol/KeyPin.h"
#include "tests/guard/TestCertificates.h"
#include "tests/server_db/FaxdbRun.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ClientConnection.h"
#include "tests/support/FaxdbdClient.h"
#include "tests/support/FaxdbdProcess.h"

#include <gtest/gtest.h>

namespace {

using remotequery::QueryError;
using remotequery::TlsMode;
using testsupport::FaxdbdProcess;

class Tls : public ::testing::Test {
protected:
    FaxdbdProcess tlsServer() {
        return FaxdbdProcess(
            testsupport::withFlags({"--tls-cert", m_server.certificate.string(), "--tls-key", m_server.key.string()}));
    }
    std::string pin(const guardtest::CertificateFiles& files) const {
        return protocol::keyPinOfFile(files.certificate.string());
    }

    testsupport::TempFolder m_folder;
    guardtest::CertificateFiles m_server = guardtest::makeSelfSigned(m_folder.path(), "server");
    guardtest::CertificateFiles m_other = guardtest::makeSelfSigned(m_folder.path(), "other");
};

// Runs the client's lookup and a charge through the remote-query layer; the charge needs the
// ticket the lookup earned.
void lookUpAndCharge(remotequery::ConnectionSettings settings) {
    remotequery::ConnectionPool pool(std::move(settings));
    remotequery::Session session(pool, QStringLiteral("Main_K1"));
    const auto rows = session.fetch(
        {"Select G_PAY From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'\n", 1, "GOGAEK", "G_COUNT"}, {});
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(session.run(protocol::ExecuteRequest{"Update GOGAEK Set G_PAY = G_PAY - (100) Where G_COUNT = 1"}, {}),
              std::vector<std::int64_t>{1});
}

TEST_F(Tls, PinnedServerWorksAndTicketsRideInside) {
    const FaxdbdProcess server = tlsServer();
    auto settings = testsupport::clientConnectionTo(server);
    settings.tls = TlsMode::On;
    settings.certificatePin = QString::fromStdString(pin(m_server)).toUpper(); // any letter case
    lookUpAndCharge(settings);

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
    const Case cases[] = {
        {"another key's pin", QString::fromStdString(pin(m_other)), "does not have the pinned key"},
        {"no pin, a certificate no authority signed", {}, "certificate is not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = testsupport::clientConnectionTo(server);
        settings.tls = TlsMode::On;
        settings.certificatePin = c.pin;
        remotequery::ConnectionPool pool(settings);
        remotequery::Session session(pool, QStringLiteral("Main_K1"));
        try {
            session.fetch({"Select * From SYSDB\n", 1, "SYSDB", "M_MM_ID"}, {});
            ADD_FAILURE() << "the client talked to the server";
        } catch (const QueryError& e) {
            EXPECT_EQ(e.kind(), QueryError::Kind::Transport);
            EXPECT_TRUE(e.detail().contains(QString::fromUtf8(c.says))) << e.detail().toStdString();
        }
    }
    const auto faxdb = testsupport::runFaxdb({"--server", server.host() + ":" + std::to_string(server.port()), "--pin",
                                              pin(m_other), "sql", "Select * From SYSDB"});
    EXPECT_EQ(faxdb.exitCode, 1);
    EXPECT_NE(faxdb.err.find("does not have the pinned key"), std::string::npos) << faxdb.err;
}

TEST_F(Tls, APlainClientOnTheTlsPortIsToldWhy) {
    const FaxdbdProcess server = tlsServer();
    testsupport::FaxdbdClient plain(server.host(), server.port());
    try {
        plain.hello();
        ADD_FAILURE() << "a plain hello was acknowledged";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("this data server speaks TLS only"), std::string::npos) << e.what();
    }
    // The remote-query layer with TLS off on loopback says the same.
    auto settings = testsupport::clientConnectionTo(server);
    settings.tls = TlsMode::Auto;
    remotequery::ConnectionPool pool(settings);
    remotequery::Session session(pool, QStringLiteral("Main_K1"));
    EXPECT_THROW(session.fetch({"Select * From SYSDB\n", 1, "SYSDB", "M_MM_ID"}, {}), QueryError);
    EXPECT_NE(server.log().find("a client without TLS; turned away"), std::string::npos) << server.log();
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
