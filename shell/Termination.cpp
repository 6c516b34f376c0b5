#include "shell/Termination.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace shell {

namespace {

// Ends the loop once the main window has been closed (a close the window refuses does not count).
class MainWindowCloseWatch final : public QObject {
public:
    MainWindowCloseWatch(QWidget& window, QEventLoop& loop)
        : m_window(&window)
        , m_loop(loop) {
        window.installEventFilter(this);
    }
    ~MainWindowCloseWatch() override {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            // The window decides about the close after the filters; look once it has.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_window || !m_window->isVisible())
                        m_loop.exit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QEventLoop& m_loop;
};

} // namespace

void TerminationRequest::request() {
    m_requested = true;
    // Only a loop that runs can be told to end: exec() starts by clearing what an earlier exit()
    // set, and a queued quit would be taken by whatever loop turns first (a message box's). Once
    // the loop runs, exit() only marks it: the handler that asked, and any box it still shows,
    // run to their end before the loop looks again.
    if (m_running)
        m_running->exit();
}

void TerminationRequest::runEventLoop(QWidget& mainWindow) {
    QEventLoop loop;
    const MainWindowCloseWatch watch(mainWindow, loop);
    // The show handler runs inside show(), with every box it raises; a request made before the
    // loop or during the show is looked at once the show is over.
    mainWindow.show();
    if (!m_requested && mainWindow.isVisible()) {
        m_running = &loop;
        loop.exec();
        m_running = nullptr;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace shell
