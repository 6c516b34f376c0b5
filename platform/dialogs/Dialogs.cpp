#include "platform/dialogs/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace platform {

namespace {

Dialogs* g_installed = nullptr;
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

void WidgetDialogs::showBox(const QString& caption, const QString& text, BoxIcon icon) {
    const QMessageBox::Icon qtIcon = icon == BoxIcon::Information ? QMessageBox::Information
                                     : icon == BoxIcon::Error     ? QMessageBox::Critical
                                                                  : QMessageBox::NoIcon;
    QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

std::optional<QString> WidgetDialogs::openFileName(QWidget* parent, const QString& filter) {
    const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void RecordingDialogs::showBox(const QString& caption, const QString& text, BoxIcon icon) {
    boxes.push_back({caption, text, icon});
}

std::optional<QString> RecordingDialogs::openFileName(QWidget*, const QString& filter) {
    fileRequests.push_back({filter});
    if (nextFileNames.empty())
        return std::nullopt;
    std::optional<QString> answer = nextFileNames.front();
    nextFileNames.pop_front();
    return answer;
}

} // namespace platform
