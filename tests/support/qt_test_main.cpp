// The main of every test that needs a Qt application object. It is the program's own
// (shell::FaxApplication: the application title, Qt's Korean texts, the top-level error report)
// with the Korean font fallbacks the program's entry installs, so that windows, boxes and handlers
// are tested as members see them; on the offscreen platform unless the caller chose another.
#include "shell/TopLevelErrors.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    shell::FaxApplication application(argc, argv);
    faxui::installKoreanFontFallbacks();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
