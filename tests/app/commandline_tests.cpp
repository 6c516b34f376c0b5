// Command-line sending during start-up: the saved login, the fax through the send handler and the
// stand-in gateway, the charge and the send row, and the start-ups that do not send.
#include "shell/AutoLoginFile.h"
#include "shell/PageCount.h"
#include "tests/app/ProgramFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <variant>

namespace apptest {
namespace {

const Box kSent{QStringLiteral("전송완료"), QStringLiteral("[성공] 인터넷팩스를 발송완료 했습니다.."),
                platform::BoxIcon::Information};
const Box kRefused{QStringLiteral("전송실패"),
                   QStringLiteral("[실패] 인터넷팩스를 서버 장애가 생겼습니다.. 잠시후에 다시 사용하시기바랍니다."),
                   platform::BoxIcon::Information};

class ProgramCommandLine : public ProgramFixture {
protected:
    ProgramCommandLine() {
        seed("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_PAY, G_FAX_DANGA) VALUES (1, 'member01', 'pass01', "
             "15000, 100);");
        QFile login(QDir(programFolder()).filePath(shell::autoLoginFileName()));
        EXPECT_TRUE(login.open(QIODevice::WriteOnly));
        login.write("ID=member01\r\nPW=pass01\r\n");
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        EXPECT_TRUE(picture.save(image, "BMP"));
    }

    double balance() { return std::get<double>(rows("Select G_PAY From GOGAEK Where G_COUNT = 1").value(0, 0)); }
    std::size_t sendRows() { return rows("Select SF_COUNT From SF_DB").rowCount(); }

    const QString image = workFile("scan page.bmp");
};

TEST_F(ProgramCommandLine, SendsWithTheSavedLoginChargesThePagesAndEnds) {
    const struct {
        const char* name;
        int gateLevel;
        std::string gatewayPassword;
        std::vector<Box> before; // the boxes of the gate and the bind before the send's
        Box sendBox;
        std::vector<Box> atShow;
        double balanceAfter;
    } cases[] = {
        {"open gate", 0, "demo-fax-2008", {}, kSent, {}, 14800},
        // A gate stop does not keep the fax from being sent and charged.
        {"gate stops at creation", 1, "demo-fax-2008", {gateBox("점검")}, kSent, {}, 14600},
        {"gate stops at show", 2, "demo-fax-2008", {}, kSent, {gateBox("점검")}, 14400},
        {"gate stops at both", 3, "demo-fax-2008", {gateBox("점검")}, kSent, {gateBox("점검")}, 14200},
        // After a failed bind the send is still attempted; the gateway refuses it, nothing is charged.
        {"failed bind", 0, "wrong", {bindFailureBox()}, kRefused, {}, 14200},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed("DELETE FROM SYSDB;" + settingsRow(c.gateLevel, "점검", c.gatewayPassword));
        PageCount = 0;
        Program program(connection(), {"02-123-4567", image, "2"}, programFolder());
        const StartupRun run = start(program);
        std::vector<Box> expected = c.before;
        expected.push_back(c.sendBox);
        EXPECT_EQ(run.atCreation, expected);
        EXPECT_EQ(run.atShow, c.atShow);
        EXPECT_TRUE(run.endedByItself);
        EXPECT_EQ(PageCount, 2);
        EXPECT_EQ(balance(), c.balanceAfter);
        sent += c.sendBox == kSent ? 1 : 0;
        EXPECT_EQ(sendRows(), sent);
    }
}

// The first argument takes several numbers as the fax number box does: one job with every
// recipient, and a charge and a send row for each.
TEST_F(ProgramCommandLine, SeveralNumbersAreOneJobChargedAndRecordedForEachRecipient) {
    seed(settingsRow(0, ""));
    PageCount = 0;
    Program program(connection(), {"021,031", image, "2"}, programFolder());
    const StartupRun run = start(program);
    EXPECT_EQ(run.atCreation, std::vector{kSent});
    EXPECT_TRUE(run.endedByItself);
    EXPECT_EQ(balance(), 15000 - 2 * 2 * 100);
    const protocol::ResultSet sent = rows("Select SF_YOU_HDP, FAX_DANGA From SF_DB Order By SF_COUNT");
    ASSERT_EQ(sent.rowCount(), 2u);
    EXPECT_EQ(std::get<std::string_view>(sent.value(0, 0)), "021");
    EXPECT_EQ(std::get<std::string_view>(sent.value(1, 0)), "031");
    for (std::size_t r = 0; r < 2; ++r)
        EXPECT_EQ(std::get<double>(sent.value(r, 1)), 200);
    // The gateway library took one job for both.
    const QDir outbox(QFileInfo(QString::fromLocal8Bit(qgetenv("MSGGATE_INI"))).dir().filePath("outbox"));
    std::vector<QByteArray> jobs; // the jobs to 021: only this test sends there
    for (const QString& job : outbox.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile metadata(QDir(outbox.filePath(job)).filePath("job.txt"));
        ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
        if (const QByteArray text = metadata.readAll(); text.contains("recipient=member01:021\n"))
            jobs.push_back(text);
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs.front().contains("recipient=member01:031\n")) << jobs.front().toStdString();
}

TEST_F(ProgramCommandLine, UnreachableDataServerSendsNothingAndEnds) {
    seed(settingsRow(0, ""));
    stopServer();
    Program program(connection(), {"02-123-4567", image, "2"}, programFolder());
    const StartupRun run = start(program);
    // The settings row cannot be read: the send is never attempted; each read says so twice.
    const std::vector<Box> read{connectionLostBox(), openTableFailedBox()};
    EXPECT_EQ(run.atCreation, read);
    EXPECT_EQ(run.atShow, read);
    EXPECT_EQ(run.shows, 1);
    EXPECT_TRUE(run.endedByItself);
}

TEST_F(ProgramCommandLine, BadPageCountReportsTheErrorAndOpensTheWindowFilledIn) {
    seed(settingsRow(0, ""));
    const struct {
        const char* name;
        QStringList arguments;
    } cases[] = {{"two arguments", {"02-123-4567", image}}, {"letters", {"02-123-4567", image, "two"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageCount = 0;
        Program program(connection(), c.arguments, programFolder());
        const StartupRun run = start(program);
        ASSERT_EQ(run.atCreation.size(), 1u);
        EXPECT_EQ(run.atCreation[0].icon, platform::BoxIcon::Error);
        EXPECT_FALSE(run.endedByItself); // runs on interactively
        EXPECT_EQ(program.form.ui()->eFax->text(), "02-123-4567");
        EXPECT_EQ(program.form.ui()->eFile->text(), image);
        EXPECT_EQ(PageCount, 0);
    }
    EXPECT_EQ(balance(), 15000);
    EXPECT_EQ(sendRows(), 0u);
}

// An empty argument keeps its place and is reported as what it is; the text "" does not count;
// empty arguments at the end are no arguments.
TEST_F(ProgramCommandLine, EmptyArgumentsKeepTheirPlace) {
    seed(settingsRow(0, ""));
    const Box noFile{QStringLiteral("자료입력요망"), QStringLiteral("첨부파일을 지정하시기바랍니다..."),
                     platform::BoxIcon::Information};
    const Box noFaxNumber{QStringLiteral("자료입력요망"), QStringLiteral("받는팩스 번호를 입력하시기바랍니다."),
                          platform::BoxIcon::Information};
    const QString quotes = QStringLiteral("\"\"");
    const struct {
        const char* name;
        QStringList arguments;
        std::vector<Box> boxes;
        bool endedByItself;
        QString fax, file;
        std::size_t sendRowsAfter;
    } cases[] = {
        {"empty file", {"02-123-4567", "", "2"}, {noFile}, true, "02-123-4567", "", 0},
        {"empty fax number", {"", image, "2"}, {noFaxNumber}, true, "", image, 0},
        {"empty file and fax number", {"", "", "2"}, {noFaxNumber}, true, "", "", 0},
        {"the text \"\" before the file", {"02-123-4567", quotes, image, "2"}, {kSent}, true, "02-123-4567", image, 1},
        {"three empty arguments", {"", "", ""}, {}, false, "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageCount = 0;
        Program program(connection(), c.arguments, programFolder());
        const StartupRun run = start(program);
        EXPECT_EQ(run.atCreation, c.boxes);
        EXPECT_TRUE(run.atShow.empty());
        EXPECT_EQ(run.endedByItself, c.endedByItself);
        EXPECT_EQ(program.form.ui()->eFax->text(), c.fax);
        EXPECT_EQ(program.form.ui()->eFile->text(), c.file);
        EXPECT_EQ(sendRows(), c.sendRowsAfter);
    }
    EXPECT_EQ(balance(), 14800);
}

TEST_F(ProgramCommandLine, SwitchAsFirstArgumentIsAnInteractiveStart) {
    seed(settingsRow(0, ""));
    Program program(connection(), {"/afterupgrade"}, programFolder());
    const StartupRun run = start(program);
    EXPECT_TRUE(run.atCreation.empty());
    EXPECT_FALSE(run.endedByItself);
    EXPECT_EQ(program.form.ui()->eFax->text(), "");
    EXPECT_EQ(program.form.ui()->eFile->text(), "");
    EXPECT_EQ(program.form.ui()->eID->text(), "member01"); // the auto-login still fills the login
    EXPECT_EQ(sendRows(), 0u);
}

TEST_F(ProgramCommandLine, SendButtonRunsTheSendHandler) {
    seed(settingsRow(0, ""));
    Program program(connection(), {}, programFolder());
    start(program);
    program.form.show();
    program.form.ui()->eFax->setText("02-123-4567");
    program.form.ui()->eFile->setText(image);
    program.form.ui()->btSend->click();
    EXPECT_EQ(sendRows(), 1u);
    EXPECT_EQ(balance(), 14900); // an interactive send is one page
}

} // namespace
} // namespace apptest
