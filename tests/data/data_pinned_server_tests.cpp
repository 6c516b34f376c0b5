// The data modules against a real faxdbd that speaks TLS: with the right key pin the client works;
// with a pin of another key it refuses the server, the flows of a lost connection run as they do
// for any broken line, and what the member is told says that the server's key is not the expected
// one and whom to call.
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/remotequery/QueryError.h"
#include "tests/data/TlsDataServer.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using remotequery::QueryError;

namespace {

const QString kOpenTableFailed =
    QStringLiteral("[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");

using TransportFailure = remotequery::Session::TransportFailure;

class PinnedDataServer : public testing::Test {
protected:
    ~PinnedDataServer() override {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    const datatest::TlsDataServer server;
    platform::ScopedRecordingDialogs dialogs;
};

TEST_F(PinnedDataServer, TheRightPinReadsTheSettings) {
    TDM0 dm0(server.pinnedTo(server.pin()));
    TDM1 dm1(dm0);
    OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
    EXPECT_TRUE(dm1.SVQ1.isOpen()) << server.process().log();
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
    EXPECT_FALSE(dm0.session().lastTransportFailure());
}

TEST_F(PinnedDataServer, AnotherKeyIsRefusedAndTheMemberIsToldTheKeyIsNotTheExpectedOne) {
    TDM0 dm0(server.pinnedTo(datatest::kForeignPin));
    TDM1 dm1(dm0);
    std::vector<std::string> events;
    // The handler already learns why: the program shell shows the key's message instead of the
    // box for a lost connection.
    std::vector<std::optional<TransportFailure>> failures;
    dm0.setConnectionLostHandler([&] {
        events.push_back("connection lost");
        failures.push_back(dm0.session().lastTransportFailure());
    });

    // The settings read: the connection-lost flow, then OpenTable's own box; nothing read.
    OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
    EXPECT_FALSE(dm1.SVQ1.isOpen());
    EXPECT_EQ(events, std::vector<std::string>{"connection lost"});
    ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(dialogs.recorder.boxes.front().text, kOpenTableFailed);
    ASSERT_TRUE(failures.front());
    EXPECT_EQ(failures.front()->cause, TransportFailure::Cause::ForeignServerKey);
    EXPECT_TRUE(failures.front()->message.contains(QStringLiteral("서버의 보안 키가")));
    // Still known after OpenTable's box, for the reason of a command-line start.
    ASSERT_TRUE(dm0.session().lastTransportFailure());
    EXPECT_EQ(dm0.session().lastTransportFailure()->cause, TransportFailure::Cause::ForeignServerKey);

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
        ASSERT_TRUE(dm0.session().lastTransportFailure());
        EXPECT_EQ(dm0.session().lastTransportFailure()->message, e.message());
    }
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(dm0.pool().connectionCount(), 0) << "no connection to that server is kept";
}

} // namespace
