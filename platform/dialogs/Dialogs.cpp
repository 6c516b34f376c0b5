#include "platform/dialogs/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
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

bool questionBox(const QString& caption, const QString& text) {
    return dialogs().askQuestion(caption, text);
}

bool Dialogs::askQuestion(const QString&, const QString&) {
    return false;
}

namespace {

std::unique_ptr<QMessageBox> messageBox(const QString& caption, const QString& text, BoxIcon icon) {
    const QMessageBox::Icon qtIcon = icon == BoxIcon::Information ? QMessageBox::Information
                                     : icon == BoxIcon::Error     ? QMessageBox::Critical
                                     : icon == BoxIcon::Question  ? QMessageBox::Question
                                                                  : QMessageBox::NoIcon;
    return std::make_unique<QMessageBox>(qtIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
}

// Yes and No in Korean of their own: Qt's words them in Korean only where its translation was found.
std::unique_ptr<QMessageBox> questionMessageBox(const QString& caption, const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                                             QApplication::activeWindow());
    box->button(QMessageBox::Yes)->setText(QStringLiteral("예"));
    box->button(QMessageBox::No)->setText(QStringLiteral("아니요"));
    box->setDefaultButton(QMessageBox::Yes);
    return box;
}

} // namespace

void WidgetDialogs::showBox(const QString& caption, const QString& text, BoxIcon icon) {
    messageBox(caption, text, icon)->exec();
}

bool WidgetDialogs::askQuestion(const QString& caption, const QString& text) {
    return questionMessageBox(caption, text)->exec() == QMessageBox::Yes;
}

namespace {

// The file list's columns as the program's locale writes them: the file system model gives sizes
// and dates in the system's locale and a folder's type in English.
class ProgramLocaleFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn:
            return files->isDir(file) ? QString() : QLocale().formattedDataSize(files->size(file));
        case kTypeColumn:
            return files->isDir(file) ? QStringLiteral("파일 폴더") : files->type(file);
        case kDateColumn:
            return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

private:
    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;
};

// Qt's own dialog, when the platform has no native one: its detail list opened wider than the
// dialog, so the type and the date were cut off. Each column gets the width of a long text of its
// kind, and the list room for all four. Done as the dialog is first shown: where the platform
// offers a native dialog, Qt builds its own widgets only once the native one has failed.
class FitFileList final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QFileDialog*>(watched);
            if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
                fit(*dialog, *list);
            dialog->removeEventFilter(this);
        }
        return false;
    }

private:
    static void fit(QFileDialog& dialog, QTreeView& list) {
        dialog.setProxyModel(new ProgramLocaleFileColumns(&dialog));
        const QFontMetrics metrics(list.font());
        const QLocale locale;
        const QString longest[] = {
            QStringLiteral("가나다라마바사아자차.jpeg"),
            locale.formattedDataSize(999'999'999),
            QStringLiteral("Windows BMP 그림"),
            locale.toString(QDateTime(QDate(2008, 12, 28), QTime(12, 59)), QLocale::ShortFormat),
        };
        QHeaderView& header = *list.header();
        header.setStretchLastSection(false);
        int listWidth = 0;
        for (int column = 0; column < 4; ++column) {
            const int width = metrics.horizontalAdvance(longest[column]) + 4 * metrics.averageCharWidth() +
                              (column == 0 ? list.iconSize().width() + list.indentation() : 0);
            header.resizeSection(column, width);
            listWidth += width;
        }
        // Room for a vertical scroll bar too: a long folder shows one.
        list.setMinimumWidth(listWidth + 2 * list.frameWidth() + list.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        dialog.resize(dialog.size().expandedTo(dialog.minimumSizeHint()));
    }
};

std::unique_ptr<QFileDialog> fileDialog(QWidget* parent, const QString& folderOrPath, const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), folderOrPath, filter);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->installEventFilter(new FitFileList(dialog.get()));
    return dialog;
}

std::optional<QString> chosenFile(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> WidgetDialogs::openFileName(QWidget* parent, const QString& filter) {
    const std::unique_ptr<QFileDialog> dialog = fileDialog(parent, QString(), filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return chosenFile(*dialog);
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

bool AnsweredBoxDialogs::askQuestion(const QString& caption, const QString& text) {
    const bool answer = recorder.askQuestion(caption, text);
    const std::unique_ptr<QMessageBox> box = questionMessageBox(caption, text);
    QMessageBox* const shown = box.get();
    QTimer::singleShot(0, shown,
                       [shown, answer] { shown->button(answer ? QMessageBox::Yes : QMessageBox::No)->click(); });
    return box->exec() == QMessageBox::Yes;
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
    const std::unique_ptr<QFileDialog> dialog = fileDialog(parent, proposedPath, filter);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    return chosenFile(*dialog);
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

bool RecordingDialogs::askQuestion(const QString& caption, const QString& text) {
    boxes.push_back({caption, text, BoxIcon::Question});
    if (nextAnswers.empty())
        return false;
    const bool answer = nextAnswers.front();
    nextAnswers.pop_front();
    return answer;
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
