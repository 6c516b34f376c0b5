// Start-up against a data server whose key is not the pinned one: each settings read says so in
// place of the lost-connection box, and a command-line start gives it as the reason it sent
// nothing.
#include "shell/SendOutcome.h"
#include "tests/app/ProgramFixture.h"
#include "tests/data/TlsDataServer.h"
#include "tests/ui/QtPrinters.h"

#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>

namespace apptest {
namespace {

class PinnedStartup : public ProgramFixture {
protected:
    const datatest::TlsDataServer tlsServer;
};

TEST_F(PinnedStartup, AnInteractiveStartShowsThatTheServersKeyIsNotTheExpectedOne) {
    Program program(tlsServer.pinnedTo(datatest::kForeignPin), {}, programFolder());
    const StartupRun run = start(program);
    const std::vector<Box> read{foreignServerKeyBox(), openTableFailedBox()};
    EXPECT_EQ(run.atCreation, read);
    EXPECT_EQ(run.atShow, read);
    EXPECT_EQ(run.shows, 1);
    EXPECT_TRUE(run.endedByItself);
}

TEST_F(PinnedStartup, ACommandLineSendGivesTheKeyAsItsReason) {
    const QString image = workFile(QStringLiteral("page.bmp"));
    QFile picture(image);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("BM\x36\x00\x00\x00 pixels");
    picture.close();
    Program program(tlsServer.pinnedTo(datatest::kForeignPin), {"02-123-4567", image, "1"}, programFolder());
    const StartupRun run = start(program);
    EXPECT_EQ(run.atCreation, (std::vector<Box>{foreignServerKeyBox(), openTableFailedBox()}));
    EXPECT_TRUE(run.endedByItself);
    EXPECT_EQ(program.form.lastSend().reason, foreignServerKeyBox().text);

    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(
        shell::commandLineExitStatus(program.form.context().commandLine, program.form.lastSend(), QString(), errors),
        shell::kExitNothingSent);
    std::rewind(errors);
    char line[1024] = {};
    ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
    std::fclose(errors);
    EXPECT_EQ(QString::fromUtf8(line),
              QStringLiteral("faxclient: 팩스를 보내지 않았습니다: ") + foreignServerKeyBox().text + u'\n');
}

// The right pin changes nothing of a start: the settings are read and the program runs.
TEST_F(PinnedStartup, TheRightPinStartsAsUsual) {
    Program program(tlsServer.pinnedTo(tlsServer.pin()), {}, programFolder());
    const StartupRun run = start(program);
    EXPECT_TRUE(run.atCreation.empty());
    EXPECT_TRUE(run.atShow.empty());
    EXPECT_FALSE(run.endedByItself);
}

} // namespace
} // namespace apptest
