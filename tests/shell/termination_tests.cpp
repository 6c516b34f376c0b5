#include "platform/dialogs/Dialogs.h"
#include "shell/Termination.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using shell::TerminationRequest;

// A main window that counts how often its show handler runs and can run a step of its own there.
class MainWindow : public QWidget {
public:
    int shows = 0;
    // While true, a close is ignored and the window stays open.
    bool refuseClose = false;
    std::function<void()> onShow;

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Counted before onShow runs, since onShow may open a box and spin a loop of its own.
        ++shows;
        // Calling an empty std::function would throw, and several tests set no step.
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
    // The handler keeps references to both the guard and the window, so declare the guard after
    // the window. It is then destroyed first, and its timer can no longer fire into objects that
    // are gone.
    explicit HangGuard(MainWindow& window) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &window, [this, &window] {
            ADD_FAILURE() << "the event loop did not end";
            fired = true;
            // Must come before close(): a window that still refused would stay open and the loop
            // would go on.
            window.refuseClose = false;
            window.close();
        });
        m_timer.start(20000);
    }
    bool fired = false;

private:
    QTimer m_timer;
};

TEST(Termination, RequestBeforeTheLoopShowsTheWindowOnceThenEnds) {
    // Three requests must act like one, with no further show and no leftover effect.
    for (const int requests : {1, 3}) {
        SCOPED_TRACE(requests);
        MainWindow window;
        const HangGuard guard(window);
        TerminationRequest termination;
        for (int i = 0; i < requests; ++i)
            termination.request();
        EXPECT_TRUE(termination.isRequested());

        // The request was made before any loop ran. Qt forgets a quit that comes before exec(), so
        // the request has to be remembered and acted on once the loop has started.
        termination.runEventLoop(window);

        EXPECT_EQ(window.shows, 1);
        EXPECT_TRUE(window.isVisible()) << "nobody closed it; the loop ended by itself";
    }
}

// Real message boxes, each running its own event loop until it is answered: what the start-up
// shows at the gate, the bind and the send, before and while the loop runs.
TEST(Termination, EndsAfterOneShowWhateverBoxesAndRequestsCameBefore) {
    enum Request { BeforeLoop, InShowBeforeBox, InShowAfterBox, InsideBoxLoop, InAHandlerOfTheLoop };
    const struct {
        const char* name;
        // May hold the same moment several times; BeforeLoop listed three times means three
        // requests.
        std::vector<Request> requests;
        int boxesBeforeLoop;
        int boxesAtShow;
    } cases[] = {
        {"request before, box at show (gate 2 after a command-line send)", {BeforeLoop}, 0, 1},
        {"box and request before, box and request at show (gate 3)", {BeforeLoop, InShowAfterBox}, 1, 1},
        {"three boxes and requests before, none at show (gate 1, bind, send)",
         {BeforeLoop, BeforeLoop, BeforeLoop},
         3,
         0},
        {"request at show before its box", {InShowBeforeBox}, 0, 1},
        {"request from a timer inside the show handler's box", {InsideBoxLoop}, 0, 1},
        {"request before and again inside a box at show", {BeforeLoop, InsideBoxLoop}, 2, 2},
        {"request in a handler of the running loop that then shows a box", {InAHandlerOfTheLoop}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ScopedAnsweredBoxDialogs boxes;
        MainWindow window;
        HangGuard guard(window);
        TerminationRequest termination;
        // Returns a count, not a flag: the loop over BeforeLoop uses the number, the other places
        // only ask whether it is zero.
        const auto has = [&c](Request r) { return std::count(c.requests.begin(), c.requests.end(), r); };

        // The timer is set before the box opens, so it fires in the box's own loop and the request
        // arrives while that inner loop is running.
        const auto box = [&] {
            if (has(InsideBoxLoop))
                QTimer::singleShot(0, [&termination] { termination.request(); });
            platform::plainBox(QStringLiteral("안내"));
        };
        // Calls plainBox() directly and not box(), so a row with InsideBoxLoop makes no such
        // request before the main loop.
        for (int i = 0; i < c.boxesBeforeLoop; ++i)
            platform::plainBox(QStringLiteral("시작"));
        for (long i = 0; i < has(BeforeLoop); ++i)
            termination.request();
        window.onShow = [&] {
            if (has(InShowBeforeBox))
                termination.request();
            for (int i = 0; i < c.boxesAtShow; ++i)
                box();
            if (has(InShowAfterBox))
                termination.request();
        };
        // Starts as true in rows without such a handler, so the one check at the end fits each
        // row.
        bool handlerFinished = !has(InAHandlerOfTheLoop);
        // A zero timer needs a running loop, so this handler first gets its turn inside
        // runEventLoop(). Its box opens after the request and must still be answered before the
        // loop ends.
        if (has(InAHandlerOfTheLoop))
            QTimer::singleShot(0, &window, [&] {
                termination.request();
                platform::plainBox(QStringLiteral("끝"));
                handlerFinished = true;
            });

        termination.runEventLoop(window);

        EXPECT_FALSE(guard.fired);
        EXPECT_EQ(window.shows, 1);
        EXPECT_TRUE(window.isVisible()) << "nobody closed it; the loop ended by itself";
        EXPECT_TRUE(handlerFinished);
        // The row for gate 3 expects 1 + 1 = 2 boxes, the row with two before and two at show
        // expects 4, and the handler row 0 + 0 + 1 = 1.
        const std::size_t shown =
            static_cast<std::size_t>(c.boxesBeforeLoop + c.boxesAtShow) + (has(InAHandlerOfTheLoop) ? 1u : 0u);
        EXPECT_EQ(boxes.recorder.boxes.size(), shown) << "every box was shown and answered";
    }
}

TEST(Termination, RequestInTheShowHandlerEndsTheLoopWithoutWaiting) {
    MainWindow window;
    const HangGuard guard(window);
    TerminationRequest termination;
    bool showHandlerFinished = false;
    // Nothing else in this test would end the loop, so a request lost during the show would
    // surface through the guard's failure.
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

    QTimer::singleShot(0, &window, [&] {
        termination.request();
        // Stands for a message box raised after the request: its own loop is not cut short.
        QEventLoop nested;
        // Two timers, one inside the other, make the nested loop turn more than once after the
        // request. A request that also quit inner loops would end this one before the flag is set.
        QTimer::singleShot(0, &nested, [&] {
            QTimer::singleShot(0, &nested, [&] {
                nestedLoopEndedByItself = true;
                nested.quit();
            });
        });
        nested.exec();
        // A second request from the same handler, after the nested loop, must not keep the handler
        // from finishing.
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
        // Runs only if the loop outlives the refused close. It then allows closing, and the second
        // close() ends the loop.
        QTimer::singleShot(0, &window, [&] {
            ++turnsAfterRefusedClose;
            window.refuseClose = false;
            window.close();
        });
    });

    termination.runEventLoop(window);

    EXPECT_EQ(turnsAfterRefusedClose, 1);
    EXPECT_FALSE(window.isVisible());
    // Closing the window ends the loop without counting as a request.
    EXPECT_FALSE(termination.isRequested());
}

TEST(Termination, ALaterRequestAfterTheLoopChangesNothing) {
    MainWindow window;
    const HangGuard guard(window);
    TerminationRequest termination;
    QTimer::singleShot(0, &window, [&] { termination.request(); });
    termination.runEventLoop(window);
    // The loop has already returned, so this must neither show the window again nor clear the
    // request.
    termination.request();
    EXPECT_TRUE(termination.isRequested());
    EXPECT_EQ(window.shows, 1);
}

} // namespace
