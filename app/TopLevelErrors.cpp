/*
 * Turns exceptions that escape a handler or a Qt event into an error box, so that the program can
 * carry on. Both catching places take their wording from currentErrorText().
 */
#include "app/TopLevelErrors.h"

#include "app/ClientSettings.h"
#include "platform/dialogs/Dialogs.h"

#include <exception>

namespace app {

QString currentErrorText() {
    try {
        // Rethrows the exception being handled to learn its type; outside a catch block this would
        // end in std::terminate.
        throw;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        // An exception with an empty message falls through to the general text below.
        if (!text.isEmpty())
            return text;
    } catch (...) {
    }
    return QStringLiteral("알 수 없는 오류가 발생했습니다 (an unknown error occurred).");
}

bool runHandler(const std::function<void()>& handler, QString* errorText) {
    try {
        handler();
        return true;
    } catch (...) {
        const QString text = currentErrorText();
        if (errorText)
            *errorText = text;
        platform::errorReport(text);
        return false;
    }
}

FaxApplication::FaxApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    // Set before any window exists: the caption of every plain box and of the error report.
    platform::setApplicationTitle(applicationTitle());
}

bool FaxApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        platform::errorReport(currentErrorText());
        // Tells Qt that the event was not handled.
        return false;
    }
}

} // namespace app
