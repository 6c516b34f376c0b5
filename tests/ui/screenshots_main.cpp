// Renders each tab of the main window into a PNG for the docs: screenshots <folder>
#include "tests/ui/TestMainForm.h"
#include "ui/Main_Prg.h"
#include "ui/Style.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshots <folder>\n");
        return 2;
    }
    faxui::installKoreanFontFallbacks();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    uitest::TestMainForm window;
    TMain_Form& form = window.form;
    // Start-up puts today into the period; do the same so the picture looks like the program.
    form.ui()->DateEdit1->setDate(QDate::currentDate());
    form.ui()->DateEdit2->setDate(QDate::currentDate());
    form.show();
    const struct {
        QWidget* tab;
        const char* file;
    } shots[] = {
        {form.ui()->tb_sp, "tab-fax.png"}, {form.ui()->tb_jn, "tab-history.png"}, {form.ui()->tb_hw, "tab-member.png"}};
    bool ok = true;
    for (const auto& shot : shots) {
        form.ui()->PC->setCurrentWidget(shot.tab);
        QApplication::processEvents();
        const QString path = dir.filePath(QString::fromLatin1(shot.file));
        if (!form.grab().save(path)) {
            std::fprintf(stderr, "ui_screenshots: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
