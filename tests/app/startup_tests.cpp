// Start-up as the program runs it: the creation steps, the event loop's first show, the service
// gate at both checks, the gateway bind and the failures on the way.
#include "gateway/GatewayClient.h"
#include "shell/TopLevelErrors.h"
#include "tests/app/ProgramFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace apptest {

void PrintTo(const Box& box, std::ostream* os) {
    *os << '[' << box.caption.toStdString() << "] " << box.text.toStdString() << " icon " << static_cast<int>(box.icon);
}

namespace {

using Startup = ProgramFixture;

TEST_F(Startup, ServiceGateStopsAtCreationAtShowOrBoth) {
    const QString message = QStringLiteral("서비스 점검 중입니다. 잠시 후 다시 이용하십시오.");
    const struct {
        int level;
        bool atCreation;
        bool atShow;
    } levels[] = {{-1, false, false}, {0, false, false}, {1, true, false},
                  {2, false, true},   {3, true, true},   {4, true, true}};
    for (const auto& l : levels) {
        SCOPED_TRACE(l.level);
        seed("DELETE FROM SYSDB;" + settingsRow(l.level, message.toStdString()));
        const StartupRun run = start();
        EXPECT_EQ(run.atCreation, l.atCreation ? std::vector{gateBox(message)} : std::vector<Box>{});
        EXPECT_EQ(run.atShow, l.atShow ? std::vector{gateBox(message)} : std::vector<Box>{});
        EXPECT_EQ(run.shows, 1);
        // A stop ends the program by itself once the window was shown; otherwise it keeps running.
        EXPECT_EQ(run.endedByItself, l.atCreation || l.atShow);
        // The bind went ahead after a creation-time stop (a failure would have shown its box).
        EXPECT_EQ(gatewaySession().AccountId, "tavrel_fax");
    }
}

TEST_F(Startup, EmptyOperatorMessageStillShowsItsBox) {
    seed(settingsRow(1, ""));
    EXPECT_EQ(start().atCreation, std::vector{gateBox(QString())});
}

TEST_F(Startup, WithoutSettingsRowNoGateStopsAndTheBindTriesAnEmptyAccount) {
    const StartupRun run = start();
    EXPECT_EQ(run.atCreation, std::vector{bindFailureBox()});
    EXPECT_TRUE(run.atShow.empty());
    EXPECT_EQ(gatewaySession().AccountId, "");
    EXPECT_EQ(gatewaySession().HostName, "fax.tavrel.local");
    EXPECT_TRUE(run.endedByItself);
}

TEST_F(Startup, FailedBindShowsServerErrorAndEndsAfterOneShow) {
    seed(settingsRow(0, "", "not-the-password"));
    const StartupRun run = start();
    EXPECT_EQ(run.atCreation, std::vector{bindFailureBox()});
    EXPECT_TRUE(run.atShow.empty());
    EXPECT_EQ(run.shows, 1);
    EXPECT_TRUE(run.endedByItself);
}

TEST_F(Startup, DataServerDownSkipsTheStepsThatNeedTheRowAndEnds) {
    seed(settingsRow(3, "점검"));
    stopServer();
    const StartupRun run = start();
    // Each settings read: the connection-lost box, then OpenTable's own; no gate, no bind.
    const std::vector<Box> read{connectionLostBox(), openTableFailedBox()};
    EXPECT_EQ(run.atCreation, read);
    EXPECT_EQ(run.atShow, read);
    EXPECT_EQ(run.shows, 1);
    EXPECT_TRUE(run.endedByItself);
}

TEST_F(Startup, RunningProgramEndsWhenItsWindowIsClosed) {
    seed(settingsRow(0, ""));
    const StartupRun run = start();
    EXPECT_TRUE(run.atCreation.empty());
    EXPECT_TRUE(run.atShow.empty());
    EXPECT_FALSE(run.endedByItself); // the test closed it, as its user would
}

TEST_F(Startup, WindowStartedMinimizedRunsItsShowStepsWhenFirstRestored) {
    seed(settingsRow(2, "닫습니다"));
    Program program(connection(), {}, programFolder());
    program.form.setWindowState(Qt::WindowMinimized);
    shell::runHandler([&program] { program.form.FormCreate(); });
    std::size_t boxesWhileMinimized = 99;
    QTimer::singleShot(0, &program.form, [&] {
        boxesWhileMinimized = dialogs.recorder.boxes.size();
        program.form.setWindowState(Qt::WindowNoState);
    });
    bool guardFired = false;
    QTimer::singleShot(std::chrono::seconds(20), &program.form, [&] {
        guardFired = true;
        program.form.close();
    });
    program.termination.runEventLoop(program.form);
    EXPECT_EQ(boxesWhileMinimized, 0u);
    EXPECT_EQ(dialogs.recorder.boxes, std::vector{gateBox("닫습니다")});
    EXPECT_FALSE(guardFired);
}

} // namespace
} // namespace apptest
