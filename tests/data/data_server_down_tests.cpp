// The helpers against a data server that cannot be reached: the connection-lost handler runs
// first, then each helper reports (or passes on) the failure in its own way.
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/remotequery/QueryError.h"
#include "tests/remotequery/LoopbackPeers.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString kOpenTableFailed =
    QStringLiteral("[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");
const QString kCounterFailed = QStringLiteral("자료(Data)서버 연결를 다시한번 확인하시기바랍니다...");

// Nothing listens on the port, so connecting fails; the short time-outs limit how long a test can
// wait for that.
remotequery::ConnectionSettings unreachable() {
    remotequery::ConnectionSettings s;
    s.port = testpeers::closedPort();
    s.connectTimeout = 2000ms;
    s.requestTimeout = 300ms;
    return s;
}

// Both data modules point at a server that can't be reached. The handler notes how many boxes had
// been shown and which cursor was set when the connection was lost, so a test can check the order
// of events afterwards.
class DataServerDown : public testing::Test {
protected:
    DataServerDown() {
        dm0.setConnectionLostHandler([this] {
            boxesWhenLost = dialogs.recorder.boxes.size();
            const QCursor* c = QGuiApplication::overrideCursor();
            // No value here means that no override cursor was set, or that the handler has not
            // run.
            cursorWhenLost = c ? std::optional(c->shape()) : std::nullopt;
        });
    }
    ~DataServerDown() override {
        // Override cursors form a stack in the application object that the tests share, so it is
        // emptied for the next test.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    // Declared first, so dialogs are recorded for the whole life of the data modules.
    platform::ScopedRecordingDialogs dialogs;
    TDM0 dm0{unreachable()};
    TDM1 dm1{dm0};
    std::optional<std::size_t> boxesWhenLost;
    std::optional<Qt::CursorShape> cursorWhenLost;
};

// With a pointing hand already set, OpenTable switches to the wait cursor before it connects and
// ends with no override at all. The failure stays inside it: one box, a closed query and no
// exception.
TEST_F(DataServerDown, OpenTableShowsItsMessageOnceAndLeavesTheQueryClosed) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    OpenTable(dm1.SVQ1, QStringLiteral("SYSDB"), QStringLiteral("M_MM_ID"), QStringLiteral("*"), QString(), QString(),
              1);

    EXPECT_EQ(boxesWhenLost, 0u) << "the connection-lost handler runs before the message";
    EXPECT_EQ(cursorWhenLost, Qt::WaitCursor);
    ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(dialogs.recorder.boxes[0].text, kOpenTableFailed);
    EXPECT_EQ(dialogs.recorder.boxes[0].icon, platform::BoxIcon::None);
    EXPECT_FALSE(dm1.SVQ1.isOpen());
    // A closed query throws when asked for its count, so a failed open can't pass for an empty
    // result.
    EXPECT_THROW(dm1.SVQ1.recordCount(), remotequery::QueryError);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "back to the default cursor, not the one shown before";
}

// The failure comes back as kNoCounterValue together with a box, not as an exception, so a caller
// has to compare the result before using it.
TEST_F(DataServerDown, NextCounterShowsTheThreePeriodMessage) {
    EXPECT_EQ(NextCounter(dm1.Temp_Q1, QStringLiteral("GOGAEK")), kNoCounterValue);
    EXPECT_EQ(boxesWhenLost, 0u);
    ASSERT_EQ(dialogs.recorder.boxes.size(), 1u);
    EXPECT_EQ(dialogs.recorder.boxes[0].text, kCounterFailed);
    EXPECT_EQ(cursorWhenLost, std::nullopt) << "only OpenTable changes the cursor";
}

// Both ways to run a statement throw to the caller and show no box themselves; the handler still
// runs first.
TEST_F(DataServerDown, ExecSqlPassesTheFailureOn) {
    const QString charge = QStringLiteral("Update GOGAEK Set G_PAY = G_PAY - 100 Where G_ID = 'member01'");
    for (const auto& run :
         {std::function<void()>([&] { ExecSql(charge); }), std::function<void()>([&] { ExecSqlAtomic({charge}); })}) {
        // Without the reset, the second run would pass the handler check on the value left by the
        // first.
        boxesWhenLost.reset();
        try {
            run();
            ADD_FAILURE() << "no error reached the caller";
        } catch (const remotequery::QueryError& e) {
            EXPECT_TRUE(e.isTransportFailure());
            // A lost connection, not a server without the pinned key: the shell keeps its own box.
            const auto& failure = dm0.session().lastTransportFailure();
            // Stops before the pointer-like access below, which needs a value.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->cause, remotequery::Session::TransportFailure::Cause::ConnectionLost);
            EXPECT_EQ(failure->message, e.message());
        }
        EXPECT_EQ(boxesWhenLost, 0u);
        EXPECT_TRUE(dialogs.recorder.boxes.empty());
    }
}

} // namespace
