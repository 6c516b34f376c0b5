// Renders the page preview of a three-page PDF, its pages made by the real faxrender, into a PNG for
// the docs: preview_screenshot <file.png>
#include "tests/document/FaxDocuments.h"
#include "ui/PagePreviewDialog.h"
#include "ui/RenderedPageSource.h"
#include "ui/Style.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// A letter: a heading, lines of text, a framed table and a gray disc that the fax dithers.
QString letterPage(int number) {
    QString body = QStringLiteral("/Helvetica-Bold findfont 28 scalefont setfont 72 760 moveto (Quarterly report) show "
                                  "/Helvetica findfont 12 scalefont setfont ");
    for (int line = 0; line < 14; ++line)
        body += QStringLiteral("72 %1 moveto (Line %2 of page %3: the figures below are in thousands of won.) show ")
                    .arg(720 - line * 18)
                    .arg(line + 1)
                    .arg(number);
    body += QStringLiteral("2 setlinewidth 72 300 450 140 rectstroke 72 370 moveto 522 370 lineto stroke "
                           "297 300 moveto 297 440 lineto stroke 0.6 setgray 430 180 60 0 360 arc fill");
    return doctest::psPage(595, 842, body);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_screenshot <file.png>\n");
        return 2;
    }
    faxui::installKoreanFontFallbacks();
    QTemporaryDir scratch;
    const QString pdf = scratch.filePath("report.pdf");
    doctest::writePdf(pdf, letterPage(1) + letterPage(2) + letterPage(3));
    faxui::RenderedPageSource source(pdf, 3, document::defaultFaxRenderProgram());
    faxui::PagePreviewDialog dialog(source);
    dialog.resize(560, 720);
    dialog.show();
    dialog.showPage(1);
    if (!QTest::qWaitFor([&] { return !dialog.ui()->lbImage->pixmap().isNull(); }, 30000)) {
        std::fprintf(stderr, "preview_screenshot: the page did not come\n");
        return 1;
    }
    QApplication::processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "preview_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
