/*
 * Runs the termination request against a real Qt event loop and a real window, and checks when the
 * loop ends and what it lets finish first. Each test builds a window, a hang guard and a request,
 * then calls runEventLoop, which shows the window and blocks until a request or the closing of the
 * window ends it. Work that must happen inside the loop is queued beforehand, through the window's
 * show hook or a zero timer, because the test's own code stands still while the loop runs.
 */
#include "app/Termination.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

using app::TerminationRequest;

// A main window that counts how often its show handler runs and can run a step of its own there.
class MainWindow : public QWidget {
public:
    int shows = 0;
    bool refuseClose = false;
    std::function<void()> onShow;

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Counted before the hook runs, so a hook that asks for termination cannot hide this show
        // from the count.
        ++shows;
        if (onShow)
            onShow();
    }
    void closeEvent(QCloseEvent* event) override {
        if (refuseClose)
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
};

// Keeps a broken loop from hanging the run: after a long while it closes the window and fails.
class HangGuard {
public:
    explicit HangGuard(MainWindow& window) {
        m_timer.setSingleShot(true);
        // The window is the context object, so the connection goes with it. The guard is declared
        // after the window in each test and is destroyed first, which stops the timer.
        QObject::connect(&m_timer, &QTimer::timeout, &window, [&window] {
            ADD_FAILURE() << "the event loop did not end";
            // With the flag still set, closeEvent would ignore the close and the loop would go on
            // hanging.
            window.refuseClose = false;
            window.close();
        });
        m_timer.start(20000);
    }

private:
    QTimer m_timer;
};

TEST(Termination, RequestBeforeTheLoopShowsTheWindowOnceThenEnds) {
    // One request and three in a row must have the same effect: they do not add up to extra shows
    // or end anything twice.
    for (const int requests : {1, 3}) {
        SCOPED_TRACE(requests);
        MainWindow window;
        const HangGuard guard(window);
        TerminationRequest termination;
        for (int i = 0; i < requests; ++i)
            termination.request();
        EXPECT_TRUE(termination.isRequested());

        termination.runEventLoop(window);

        EXPECT_EQ(window.shows, 1);
        EXPECT_TRUE(window.isVisible()) << "nobody closed it; the loop ended by itself";
    }
}

TEST(Termination, RequestInTheShowHandlerEndsTheLoopWithoutWaiting) {
    MainWindow window;
    const HangGuard guard(window);
    TerminationRequest termination;
    bool showHandlerFinished = false;
    // The flag after two requests proves that request() returns to its caller and does not break
    // out of the handler.
    window.onShow = [&] {
        termination.request();
        termination.request();
        showHandlerFinished = true;
    };

    termination.runEventLoop(window);

    EXPECT_EQ(window.shows, 1);
    EXPECT_TRUE(showHandlerFinished);
}

TEST(Termination, RequestInAHandlerLetsItAndNestedLoopsRunToTheirEnd) {
    MainWindow window;
    const HangGuard guard(window);
    TerminationRequest termination;
    bool nestedLoopEndedByItself = false;
    bool handlerFinished = false;

    // A zero timer fires only once a loop is running, so this request arrives from inside
    // runEventLoop, with the window already shown.
    QTimer::singleShot(0, &window, [&] {
        termination.request();
        // Stands for a message box raised after the request: its own loop is not cut short.
        QEventLoop nested;
        // Two timers deep, so the nested loop has to turn again after its first event. Had the
        // request ended it early, the inner step would not have run and the flag would still be
        // false.
        QTimer::singleShot(0, &nested, [&] {
            QTimer::singleShot(0, &nested, [&] {
                nestedLoopEndedByItself = true;
                nested.quit();
            });
        });
        nested.exec();
        termination.request();
        handlerFinished = true;
    });

    termination.runEventLoop(window);

    EXPECT_TRUE(nestedLoopEndedByItself);
    EXPECT_TRUE(handlerFinished);
    EXPECT_EQ(window.shows, 1);
}

TEST(Termination, WithoutARequestTheLoopRunsUntilTheMainWindowCloses) {
    MainWindow window;
    const HangGuard guard(window);
    TerminationRequest termination;
    window.refuseClose = true;
    int turnsAfterRefusedClose = 0;

    QTimer::singleShot(0, &window, [&] {
        window.close(); // refused: the program goes on
        // Queued after the refused close, so it runs only if the loop outlives that attempt.
        QTimer::singleShot(0, &window, [&] {
            ++turnsAfterRefusedClose;
            window.refuseClose = false;
            window.close();
        });
    });

    termination.runEventLoop(window);

    EXPECT_EQ(turnsAfterRefusedClose, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(termination.isRequested());
}

TEST(Termination, ALaterRequestAfterTheLoopChangesNothing) {
    MainWindow window;
    const HangGuard guard(window);
    TerminationRequest termination;
    QTimer::singleShot(0, &window, [&] { termination.request(); });
    termination.runEventLoop(window);
    // The loop has already returned: the request stays recorded, but the window is not shown a
    // second time.
    termination.request();
    EXPECT_TRUE(termination.isRequested());
    EXPECT_EQ(window.shows, 1);
}

} // namespace
