#pragma once
// The termination request. It interrupts nothing: the handler that makes it, and the handlers
// that called it, run to their end, message boxes and their own event loops included; the event
// loop ends when it next takes control. A request made before the loop runs is kept (Qt forgets a
// quit() made before exec()), so the loop still shows the main window once and then ends without
// waiting for the user, whatever boxes the show handler raised.

class QEventLoop;
class QWidget;

namespace shell {

class TerminationRequest {
public:
    TerminationRequest() = default;
    TerminationRequest(const TerminationRequest&) = delete;
    TerminationRequest& operator=(const TerminationRequest&) = delete;

    // Asks the event loop to end; repeated requests change nothing.
    void request();
    bool isRequested() const { return m_requested; }
    // True while the loop of runEventLoop runs, that is after the main window's show.
    bool isLoopRunning() const { return m_running != nullptr; }

    // Shows the main window (its show handler runs now; a window set to start minimized shows
    // minimized) and handles events until termination is requested or the main window is closed.
    void runEventLoop(QWidget& mainWindow);

private:
    bool m_requested = false;
    QEventLoop* m_running = nullptr; // the main loop while it runs
};

} // namespace shell
