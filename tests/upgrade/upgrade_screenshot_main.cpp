// Renders the upgrade progress window during a download into a PNG for the docs:
//   upgrade_screenshot FILE   (under xvfb-run for the real window system, offscreen otherwise)
#include "ui/Auto_UpGrade_Prg.h"
#include "ui/Style.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: upgrade_screenshot FILE\n");
        return 2;
    }
    faxui::installKoreanFontFallbacks();
    TAuto_UpGrade_Form window;
    window.AutoUpgraderPro1Progress(nullptr, QStringLiteral("http://update.tavrel.local/faxclient"), 3145728, 1321206,
                                    900, 1200, 42, 25, 1.4e6);
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "upgrade_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
