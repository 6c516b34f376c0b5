// Renders the file-open dialog of the fax tab into a PNG for the docs:
// file_dialog_screenshot <file.png>. The program's own application object (Korean texts and
// locale) over a folder of sample pictures.
#include "platform/dialogs/Dialogs.h"
#include "shell/TopLevelErrors.h"
#include "ui/Main_Prg.h"
#include "ui/Style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    shell::FaxApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: file_dialog_screenshot <file.png>\n");
        return 2;
    }
    faxui::installKoreanFontFallbacks();
    const QString target = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    const struct {
        const char* name;
        int size;
    } pictures[] = {{"견적서.jpg", 184'320}, {"도면.gif", 12'288}, {"사업자등록증.bmp", 1'440'054}};
    for (const auto& picture : pictures) {
        QFile file(QDir(folder.path()).filePath(QString::fromUtf8(picture.name)));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(picture.size))
            return 1;
    }
    QDir(folder.path()).mkdir(QStringLiteral("보관함"));

    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (QDir(dialog->directory()) != QDir(folder.path())) {
            dialog->setDirectory(folder.path());
            return;
        }
        // The list fills on a worker thread: give it a moment, then take the picture.
        QTimer::singleShot(500, dialog, [&saved, dialog, &target] {
            saved = dialog->grab().save(target);
            dialog->reject();
        });
        poll.stop();
    });
    poll.start(20);
    (void)platform::WidgetDialogs().openFileName(nullptr, TMain_Form::kPictureFilter);
    if (!saved)
        std::fprintf(stderr, "file_dialog_screenshot: cannot write %s\n", qPrintable(target));
    return saved ? 0 : 1;
}
