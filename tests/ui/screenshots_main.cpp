// Renders each tab of the main window into a PNG for the docs: screenshots <folder>. The fax tab
// shows a print job spooled into a private folder, its PDF looked at by the real faxrender, and a
// second shot a file that cannot be faxed.
#include "printer/SpoolWriter.h"
#include "printer/UniqueFd.h"
#include "tests/document/FaxDocuments.h"
#include "tests/ui/TestMainForm.h"
#include "ui/Main_Prg.h"
#include "ui/SendDocument.h"
#include "ui/Style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>

namespace {

// A job as the fax queue spools it: the PDF and its ticket in the member's folder.
void spoolJob(const QString& folder, const QString& pdf) {
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const printer::UniqueFd input(::open(QFile::encodeName(pdf).constData(), O_RDONLY));
    const printer::UniqueFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
    printer::writeSpoolJob(dir.get(), input.get(), {"02-1234-5678", "분기 보고서", 12, 1798861904});
}

bool waitForDocument(TMain_Form& form) {
    return QTest::qWaitFor([&] { return !form.sendDocument().isInspecting() && form.sendDocument().current(); }, 30000);
}

} // namespace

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
    QTemporaryDir scratch;
    const QString pdf = scratch.filePath("report.pdf");
    doctest::writePdf(pdf, doctest::a4TextPage(1) + doctest::a4TextPage(2) + doctest::a4TextPage(3));
    spoolJob(scratch.filePath("spool"), pdf);
    form.show();
    form.watchPrintJobs(scratch.filePath("spool"));
    if (!waitForDocument(form)) {
        std::fprintf(stderr, "ui_screenshots: the print job's document was not looked at\n");
        return 1;
    }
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
    // A file that cannot be faxed, on the same tab.
    const QString text = scratch.filePath("letter.pdf");
    QFile letter(text);
    if (!letter.open(QIODevice::WriteOnly) || letter.write("plain text\n") < 0)
        return 1;
    letter.close();
    form.ui()->PC->setCurrentWidget(form.ui()->tb_sp);
    form.openDocument(text);
    if (!waitForDocument(form))
        return 1;
    QApplication::processEvents();
    const QString refused = dir.filePath(QStringLiteral("tab-fax-refused.png"));
    if (!form.grab().save(refused)) {
        std::fprintf(stderr, "ui_screenshots: cannot write %s\n", qPrintable(refused));
        ok = false;
    }
    return ok ? 0 : 1;
}
