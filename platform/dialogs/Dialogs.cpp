/*
 * Routes message boxes and file dialogs to whichever Dialogs object is in use. plainBox, infoBox
 * and errorReport look it up through dialogs() on each call, so a swap by setDialogs takes effect
 * from the next box. WidgetDialogs asks the user through Qt, RecordingDialogs stores requests and
 * replies from queues, and AnsweredBoxDialogs hands its requests to a recorder but also runs a
 * real message box.
 */
#include "platform/dialogs/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace platform {

namespace {

// The installed object must stay alive until setDialogs replaces it or resets it to nullptr.
Dialogs* g_installed = nullptr;
// Empty until setApplicationTitle is called; boxes shown before that have no title to use.
QString g_applicationTitle;

} // namespace

void setApplicationTitle(const QString& title) {
    g_applicationTitle = title;
}

Dialogs& dialogs() {
    static WidgetDialogs real;
    return g_installed ? *g_installed : real;
}

void setDialogs(Dialogs* d) {
    g_installed = d;
}

void plainBox(const QString& text) {
    dialogs().showBox(g_applicationTitle, text, BoxIcon::None);
}

void infoBox(const QString& caption, const QString& text) {
    dialogs().showBox(caption, text, BoxIcon::Information);
}

void errorReport(const QString& text) {
    dialogs().showBox(g_applicationTitle, text, BoxIcon::Error);
}

namespace {

std::unique_ptr<QMessageBox> messageBox(const QString& caption, const QString& text, BoxIcon icon) {
    const QMessageBox::Icon qtIcon = icon == BoxIcon::Information ? QMessageBox::Information
                                     : icon == BoxIcon::Error     ? QMessageBox::Critical
                                                                  : QMessageBox::NoIcon;
    // activeWindow() may be null, and the box then has no parent.
    return std::make_unique<QMessageBox>(qtIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
}

} // namespace

void WidgetDialogs::showBox(const QString& caption, const QString& text, BoxIcon icon) {
    messageBox(caption, text, icon)->exec();
}

std::optional<QString> WidgetDialogs::openFileName(QWidget* parent, const QString& filter) {
    const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    // Qt reports a cancelled dialog as an empty name.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void AnsweredBoxDialogs::showBox(const QString& caption, const QString& text, BoxIcon icon) {
    // Recorded before the box runs, so code handled in its event loop already finds the entry, and
    // a box opened from there is listed after it.
    recorder.showBox(caption, text, icon);
    const std::unique_ptr<QMessageBox> box = messageBox(caption, text, icon);
    QMessageBox* const shown = box.get();
    // Queued before exec(), which blocks until the box closes: the zero timer fires once that loop
    // runs, and the click ends it. With the box as context, the call is dropped if the box is
    // destroyed first.
    QTimer::singleShot(0, shown, [shown] { shown->button(QMessageBox::Ok)->click(); });
    box->exec();
}

std::optional<QString> AnsweredBoxDialogs::openFileName(QWidget* parent, const QString& filter) {
    return recorder.openFileName(parent, filter);
}

std::optional<QString> AnsweredBoxDialogs::saveFileName(QWidget* parent, const QString& proposedPath,
                                                        const QString& filter) {
    return recorder.saveFileName(parent, proposedPath, filter);
}

std::optional<QString> Dialogs::saveFileName(QWidget*, const QString&, const QString&) {
    return std::nullopt;
}

std::optional<QString> WidgetDialogs::saveFileName(QWidget* parent, const QString& proposedPath,
                                                   const QString& filter) {
    const QString name = QFileDialog::getSaveFileName(parent, QString(), proposedPath, filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

namespace {

// The next queued answer (none left: cancelled). Swapped out rather than copied: GCC 12 takes the
// copy of an optional QString for possibly uninitialised.
std::optional<QString> takeNext(std::deque<std::optional<QString>>& answers) {
    std::optional<QString> answer;
    if (!answers.empty()) {
        // A queued nullopt is a cancel that uses up its place: {"a", nullopt, "b"} gives a, a
        // cancel, then b.
        answer.swap(answers.front());
        answers.pop_front();
    }
    return answer;
}

} // namespace

void RecordingDialogs::showBox(const QString& caption, const QString& text, BoxIcon icon) {
    boxes.push_back({caption, text, icon});
}

std::optional<QString> RecordingDialogs::openFileName(QWidget*, const QString& filter) {
    // The request is kept even when the answer is a cancel.
    fileRequests.push_back({filter});
    return takeNext(nextFileNames);
}

std::optional<QString> RecordingDialogs::saveFileName(QWidget*, const QString& proposedPath, const QString& filter) {
    saveRequests.push_back({proposedPath, filter});
    return takeNext(nextSaveNames);
}

} // namespace platform
