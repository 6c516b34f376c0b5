#include "app/Termination.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace app {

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
                        m_loop.quit();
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
    if (m_requested)
        return;
    m_requested = true;
    if (m_loop)
        quitAtNextTurn();
}

void TerminationRequest::quitAtNextTurn() {
    // Queued, because a quit() before exec() is forgotten and a direct one would also be taken
    // while the show handler is still running.
    QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

void TerminationRequest::runEventLoop(QWidget& mainWindow) {
    QEventLoop loop;
    m_loop = &loop;
    const MainWindowCloseWatch watch(mainWindow, loop);
    if (m_requested)
        quitAtNextTurn();
    mainWindow.show();
    loop.exec();
    m_loop = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace app
