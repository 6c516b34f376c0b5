// Runs the upgrade tests on real widgets; the offscreen platform unless the caller chose another.
#include "platform/upgrader/AutoUpgrader.h"
#include "ui/Style.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    faxui::installKoreanFontFallbacks();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
