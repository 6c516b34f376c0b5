// The data modules against a real faxdbd that speaks TLS: with the right key pin the client works;
// with a pin of another key it refuses the server, the flows of a lost connection run as they do
// for any broken line, and what the member is told says that the server's key is not the expected
// one and whom to call.
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/remotequery/QueryError.h"
#include "protocol/KeyPin.h"
#include "tests/support/ClientConnection.h"
#include "tests/support/FaxdbdProcess.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using remotequery::QueryError;

namespace {

const QString kOpenTableFailed =
    QStringLiteral("[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");

// A self-signed certificate for loopback and its key, valid for a day, in a folder of its own.
struct SelfSigned {
    SelfSigned() {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                       certificate});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl req failed: " + openssl.readAllStandardError().toStdString());
    }
    QTemporaryDir folder;
    const QString certificate = folder.filePath(QStringLiteral("server.pem"));
    const QString key = folder.filePath(QStringLiteral("server.key"));
};

class PinnedDataServer : public testing::Test {
protected:
    ~PinnedDataServer() override {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    remotequery::ConnectionSettings pinned(const std::string& pin) const {
        remotequery::ConnectionSettings settings = testsupport::clientConnectionTo(server);
        settings.tls = remotequery::TlsMode::On;
        settings.certificatePin = QString::fromStdString(pin);
        return settings;
    }

    const SelfSigned tls;
    testsupport::FaxdbdProcess server{
        testsupport::withFlags({"--tls-cert", tls.certificate.toStdString(), "--tls-key", tls.key.toStdString()})};
    platform::ScopedRecordingDialogs dialogs;
};

TEST_F(PinnedDataServer, TheRightPinReadsTheSettings) {
    TDM0 dm0(pinned(protocol::keyPinOfFile(tls.certificate.toStdString())));
    TDM1 dm1(dm0);
    OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
    EXPECT_TRUE(dm1.SVQ1.isOpen()) << server.log();
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
}

TEST_F(PinnedDataServer, AnotherKeyIsRefusedAndTheMemberIsToldTheKeyIsNotTheExpectedOne) {
    TDM0 dm0(pinned(std::string(64, '0')));
    TDM1 dm1(dm0);
    std::vector<std::string> events;
    dm0.setConnectionLostHandler([&events] { events.push_back("connection lost"); });

    // The settings read: the connection-lost flow, then OpenTable's own box; nothing read.
    OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
    EXPECT_FALSE(dm1.SVQ1.isOpen());
    EXPECT_EQ(events, std::vector<std::string>{"connection lost"});
    ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(dialogs.recorder.boxes.front().text, kOpenTableFailed);

    // A statement passes its error on: the text the top-level error report shows.
    try {
        ExecSql(QStringLiteral("Update GOGAEK Set G_PAY = G_PAY Where G_COUNT = 1"));
        ADD_FAILURE() << "the client talked to a server with another key";
    } catch (const QueryError& e) {
        EXPECT_EQ(e.kind(), QueryError::Kind::Transport);
        const QString told = QString::fromUtf8(e.what());
        EXPECT_TRUE(told.contains(QStringLiteral("서버의 보안 키가"))) << e.what();
        EXPECT_TRUE(told.contains(QStringLiteral("운영자(고객지원센터)에게 연락"))) << e.what();
        EXPECT_TRUE(e.detail().contains(QStringLiteral("does not have the pinned key"))) << e.detail().toStdString();
    }
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(dm0.pool().connectionCount(), 0) << "no connection to that server is kept";
}

} // namespace
