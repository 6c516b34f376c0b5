// The program's pieces in the program's own application object, on the offscreen platform, with
// the real gateway library reading private settings and the saved-password key in a private folder.
#include "shell/TopLevelErrors.h"
#include "gateway/GatewayClient.h"
#include "tests/app/ProgramFixture.h"

#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "shell_tests: no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    if (!apptest::writeGatewaySettings(home.path())) {
        std::fprintf(stderr, "shell_tests: cannot write the gateway settings\n");
        return 1;
    }
    qputenv("MSGGATE_INI", home.filePath("msggate.ini").toUtf8());

    shell::FaxApplication application(argc, argv);
    setGatewayFunctions(linkedGatewayFunctions());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
