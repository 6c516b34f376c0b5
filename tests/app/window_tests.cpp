// The main window's own features, wired to its controls: the auto-login box and file through the
// creation steps and clicks, and the balance button against the member table.
#include "platform/protect/Protect.h"
#include "shell/AutoLoginFile.h"
#include "shell/ClientFolders.h"
#include "tests/app/ProgramFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace apptest {
namespace {

// A file that can't be opened reads as empty bytes, the same as an empty file. A test about a file
// that must not exist therefore checks QFileInfo::exists instead.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly cuts off any earlier content, and the file is closed on return, so a window created
// afterwards reads the whole text. A failed ASSERT leaves just this helper; the calling test is
// marked failed but runs on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Tests of the auto-login file in the program folder. The seeded settings row has level 0, so the
// service gate shows no box and an empty box list can be expected after start-up.
class AutoLoginWindow : public ProgramFixture {
protected:
    AutoLoginWindow() { seed(settingsRow(0, "")); }

    QString configPath() const { return QDir(programFolder()).filePath(shell::autoLoginFileName()); }
    // The file as the ticked box writes it: the ID and the password in protected form, nothing else.
    void expectTickedFile(const QString& id, const QString& password) {
        // The file is read back through the program's own reader, so the password can be compared
        // in the clear although it is stored protected. mid(3) skips the "PW=" before the form
        // check. The last check goes to the raw bytes, because the loaded lines no longer show how
        // they were ended.
        const shell::AutoLoginFile file(shell::ClientFolders(programFolder(), shell::defaultUserFolder(), {}));
        const QStringList lines = file.load();
        ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
        EXPECT_EQ(lines[0], "ID=" + id);
        EXPECT_TRUE(platform::isProtectedForm(lines[1].mid(3))) << lines[1].toStdString();
        EXPECT_EQ(file.savedLogin(lines).password, password);
        EXPECT_TRUE(readBytes(configPath()).endsWith("\r\n"));
    }
};

// Each case puts a file in place, starts a new window and compares the two edits, the box and the
// file afterwards. A non-empty ID ticks the box, and the file is then rewritten: "PW=pass 01" in
// the clear comes back in protected form, and a file with a TEL line comes back with two lines.
// With an empty ID the box stays clear and the file keeps its bytes.
TEST_F(AutoLoginWindow, StartUpFillsTheLoginAndTheTickRewritesTheFile) {
    const platform::PasswordProtection mine;
    // Same machine id file but another key file, so the text has the protected form and yet does
    // not open with this user's key. The case that uses it expects the ID filled, the password
    // empty and the box ticked.
    const platform::PasswordProtection otherUser(
        {workFile("other-user.key"), platform::defaultProtectStore().machineIdFile});
    const struct {
        const char* name;
        std::optional<QByteArray> file; // nullopt: no file
        QString id, password;
        bool ticked;
    } cases[] = {
        {"no file", std::nullopt, "", "", false},
        {"lower-case name", "id=member01\r\n", "member01", "", true},
        {"protected password and TEL", ("ID=member01\r\nPW=" + mine.protect("pass01") + "\r\nTEL=\r\n").toLatin1(),
         "member01", "pass01", true},
        {"password in the clear", "ID=member01\nPW=pass 01\n", "member01", "pass 01", true},
        {"another user's password", ("ID=member01\r\nPW=" + otherUser.protect("theirs") + "\r\n").toLatin1(),
         "member01", "", true},
        {"ID with a leading blank", "ID= member01\r\nPW=x\r\n", " member01", "x", true},
        {"empty ID", "ID=\r\nPW=secret\r\nTEL=\r\n", "", "secret", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a file, which would make the "no file" case start with a
        // saved login.
        QFile::remove(configPath());
        if (c.file)
            writeBytes(configPath(), *c.file);
        Program program(connection(), {}, programFolder());
        start(program);
        EXPECT_EQ(program.form.ui()->eID->text(), c.id);
        EXPECT_EQ(program.form.ui()->ePW->text(), c.password);
        EXPECT_EQ(program.form.ui()->Login_ck->isChecked(), c.ticked);
        // Three outcomes: no file must stay no file, a ticked box leaves the rewritten form, and
        // an unticked box leaves the stored bytes untouched.
        if (!c.file)
            EXPECT_FALSE(QFileInfo::exists(configPath()));
        else if (c.ticked)
            expectTickedFile(c.id, c.password);
        else
            EXPECT_EQ(readBytes(configPath()), *c.file);
    }
    // The unreadable password of another user is dropped without a box, as are the other odd
    // files.
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
}

TEST_F(AutoLoginWindow, EveryChangeOfTheBoxRewritesTheWholeFile) {
    Program program(connection(), {}, programFolder());
    Ui::TMain_Form& ui = *program.form.ui();
    program.form.show();
    // The login controls are on this page, so it is brought to the front before they are clicked.
    ui.PC->setCurrentWidget(ui.tb_hw);
    ui.eID->setText("member01");
    ui.ePW->setText("pass01");

    QTest::mouseClick(ui.Login_ck, Qt::LeftButton);
    expectTickedFile("member01", "pass01");
    QTest::mouseClick(ui.Login_ck, Qt::LeftButton);
    // Clearing the box does not delete the file: it leaves the three names with empty values,
    // whereas the ticked form has two lines.
    EXPECT_EQ(readBytes(configPath()), "ID=\r\nPW=\r\nTEL=\r\n");
    // A tick the program makes is a change like the user's.
    ui.Login_ck->setChecked(true);
    expectTickedFile("member01", "pass01");
    EXPECT_EQ(program.form.configLines().size(), 2);
}

TEST_F(AutoLoginWindow, FileThatCannotBeWrittenGoesToTheErrorReportAndTheBoxKeepsItsState) {
    // No program folder, so the file goes to the user's folder, where a folder holds its name.
    const QString blocked = QDir(shell::defaultUserFolder()).filePath(shell::autoLoginFileName());
    // A folder under the file's name makes opening it for writing fail whatever the user's rights
    // are. The guard is declared before the program, so the folder goes after the window does,
    // also when an ASSERT leaves the test early.
    ASSERT_TRUE(QDir().mkpath(blocked));
    const auto unblock = qScopeGuard([&] { QDir(blocked).removeRecursively(); });
    Program program(connection(), {}, workFile("no-such-folder"));
    program.form.show();
    program.form.ui()->PC->setCurrentWidget(program.form.ui()->tb_hw);
    QTest::mouseClick(program.form.ui()->Login_ck, Qt::LeftButton);
    EXPECT_TRUE(program.form.ui()->Login_ck->isChecked());
    // back() on an empty vector is undefined, so the test has to stop here if no box was shown.
    ASSERT_FALSE(dialogs.recorder.boxes.empty());
    const Box& report = dialogs.recorder.boxes.back();
    EXPECT_EQ(report.icon, platform::BoxIcon::Error);
    EXPECT_EQ(report.caption, gateBox("").caption);
    EXPECT_TRUE(report.text.contains("qv_fax_config.txt")) << report.text.toStdString();
}

TEST_F(AutoLoginWindow, FailedRewriteAtStartUpEndsTheCreationSteps) {
    // Replaces the level 0 row of the fixture's constructor. Level 3 stops at both checks, so a
    // missing gate box at creation shows that the steps after the failed rewrite were skipped.
    seed("DELETE FROM SYSDB;" + settingsRow(3, "점검"));
    // A byte that begins no code page 949 character reads as U+FFFD, which cannot be written back.
    const QByteArray stored = "ID=\x80\r\nPW=pw\r\n";
    writeBytes(configPath(), stored);
    Program program(connection(), {}, programFolder());
    const StartupRun run = start(program);
    ASSERT_EQ(run.atCreation.size(), 1u);
    EXPECT_EQ(run.atCreation[0].icon, platform::BoxIcon::Error);
    // The later steps did not run: no dates, no creation-time gate; the show-time gate did.
    EXPECT_NE(program.form.ui()->DateEdit1->date(), QDate::currentDate());
    EXPECT_EQ(run.atShow, std::vector{gateBox("점검")});
    EXPECT_TRUE(program.form.ui()->Login_ck->isChecked());
    // The rewrite that failed must not have cut the file short or emptied it.
    EXPECT_EQ(readBytes(configPath()), stored);
}

class Balance : public ProgramFixture {
protected:
    Balance()
        : program(connection(), {}, programFolder()) {
        // The expected texts have a comma between thousands and a point before decimals; a fixed
        // locale keeps them independent of the machine. The destructor puts the system's locale
        // back for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
        program.form.show();
        ui.PC->setCurrentWidget(ui.tb_hw);
    }
    ~Balance() override { QLocale::setDefault(QLocale::system()); }

    // The click runs the button's handler before mouseClick returns, so the label can be read at
    // once. Each call also checks that the member query was closed again, after a failure too.
    QString balanceOf(const QString& id, const QString& password) {
        ui.eID->setText(id);
        ui.ePW->setText(password);
        QTest::mouseClick(ui.btpay, Qt::LeftButton);
        EXPECT_FALSE(program.dm1.GoQ.isOpen());
        return ui.Pay_Lavel->text();
    }

    // Declared before ui, which refers into it: members are initialised in the order of their
    // declaration.
    Program program;
    Ui::TMain_Form& ui = *program.form.ui();
};

TEST_F(Balance, ShowsTheMembersBalanceFormattedWithOneBlank) {
    const struct {
        double pay;
        const char* shown;
    } balances[] = {{15000, "15,000 "}, {1234.5, "1,234.5 "}, {0.456, "0.46 "}, {999.999, "1,000 "},
                    {0, "0 "},          {-2500, "-2,500 "}};
    int member = 0;
    for (const auto& b : balances) {
        ++member;
        seed("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_PAY) VALUES (" + std::to_string(member) + ", 'm" +
             std::to_string(member) + "', 'pw', " + std::to_string(b.pay) + ");");
        EXPECT_EQ(balanceOf(QString("m%1").arg(member), "pw"), b.shown) << b.pay;
    }
    // The doubled quotes are SQL escapes; the stored ID is o'neil and the password it's. Typed
    // with single quotes into the window, they must still find the row.
    seed("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_PAY) VALUES (99, 'o''neil', 'it''s', 77);");
    EXPECT_EQ(balanceOf("o'neil", "it's"), "77 ");
    // A wrong password reads like an empty balance, without a word.
    EXPECT_EQ(balanceOf("o'neil", "its"), "0 ");
    EXPECT_EQ(balanceOf("", ""), "0 ");
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
}

TEST_F(Balance, FailedQueryShowsItsBoxThenTheErrorReportAndLeavesTheLabel) {
    seed("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_PAY) VALUES (1, 'member01', 'pass01', 15000);");
    // A first successful query gives the label a known text, so the same text after the failure
    // shows that the label was left alone.
    ASSERT_EQ(balanceOf("member01", "pass01"), "15,000 ");
    stopServer();
    EXPECT_EQ(balanceOf("member01", "pass01"), "15,000 ");
    const std::vector<Box>& boxes = dialogs.recorder.boxes;
    // The order matters: the lost connection is told first, then the failed open, and the error
    // report comes last.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], connectionLostBox());
    EXPECT_EQ(boxes[1], openTableFailedBox());
    EXPECT_EQ(boxes[2].icon, platform::BoxIcon::Error);
    EXPECT_TRUE(program.termination.isRequested());
}

// Uses no fixture, so it records dialogs and starts a server itself. The login is typed key by
// key, through the edits' own input handling, where the other tests set the text directly.
TEST(DemoDatabase, DemoMemberSeesTheDemoBalance) {
    const platform::ScopedRecordingDialogs dialogs;
    const testsupport::FaxdbdProcess server; // faxdb init --demo
    const QTemporaryDir folder;
    Program program(testsupport::clientConnectionTo(server), {}, folder.path());
    Ui::TMain_Form& ui = *program.form.ui();
    program.form.show();
    ui.PC->setCurrentWidget(ui.tb_hw);
    QTest::keyClicks(ui.eID, "member01");
    QTest::keyClicks(ui.ePW, "pass01");
    QTest::mouseClick(ui.btpay, Qt::LeftButton);
    EXPECT_EQ(ui.Pay_Lavel->text(), "15,000 ");
    EXPECT_TRUE(dialogs.recorder.boxes.empty());
}

} // namespace
} // namespace apptest
