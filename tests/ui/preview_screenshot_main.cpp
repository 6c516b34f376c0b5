// Renders the page preview over sample pages into a PNG for the docs: preview_screenshot <file.png>
#include "report/MemoryPageSource.h"
#include "tests/report/SampleFaxPages.h"
#include "ui/PagePreviewDialog.h"
#include "ui/Style.h"

#include <QApplication>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_screenshot <file.png>\n");
        return 2;
    }
    faxui::installKoreanFontFallbacks();
    std::vector<report::MemoryPageSource::Page> pages;
    for (int number = 1; number <= 3; ++number)
        pages.emplace_back(reporttest::sampleFaxPage(number, 3));
    report::MemoryPageSource source(std::move(pages));
    faxui::PagePreviewDialog dialog(source);
    dialog.resize(560, 720);
    dialog.show();
    dialog.showPage(1);
    if (!QTest::qWaitFor([&] { return !dialog.ui()->lbImage->pixmap().isNull(); }, 5000)) {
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
