// Every text the client can show a member is Korean: Qt's own texts (standard buttons, the file
// dialog) through its Korean translations, whatever the locale; the main window's controls; the
// boxes and error-report texts of real failures (a data server that is down, one that refuses a
// statement, closed queries, missing fields, bad command lines, unusable files and keys). A text
// with a Latin word must hold Hangul, and no run of English words may ride along as a gloss.
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/protect/Protect.h"
#include "shell/AutoLoginFile.h"
#include "shell/CommandLine.h"
#include "shell/ShellStops.h"
#include "shell/Termination.h"
#include "shell/TopLevelErrors.h"
#include "tests/support/ClientConnection.h"
#include "tests/support/FaxdbdProcess.h"
#include "ui/Auto_UpGrade_Prg.h"
#include "ui/Main_Prg.h"
#include "ui/Member_Prg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// An English locale from the start, before the shared test main makes the application object: the
// translations do not wait for a Korean locale. (Set as GoogleTest registers its tests, before main.)
[[maybe_unused]] const bool kEnglishLocale = qputenv("LANG", "en_US.UTF-8");

bool hasHangul(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

// Web addresses and file patterns are not words.
QString withoutAddressesAndPatterns(QString text) {
    static const QRegularExpression address(QStringLiteral("\\S*[A-Za-z]\\.[A-Za-z]\\S*|\\*\\.?\\w+"));
    return text.replace(address, QStringLiteral(" "));
}

// Why a text would not read as Korean to a member; empty when it does. "E-Mail" is the caption
// of the registration window's mail box as the system has always written it.
std::string notKorean(const QString& text) {
    if (text == QStringLiteral("E-Mail"))
        return {};
    const QString words = withoutAddressesAndPatterns(text);
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression gloss(QStringLiteral("[A-Za-z]{2,}[ ,;:-]+[A-Za-z]{2,}[ ,;:-]+[A-Za-z]{2,}"));
    if (latinWord.match(words).hasMatch() && !hasHangul(text))
        return "a Latin word and no Hangul";
    if (gloss.match(words).hasMatch())
        return "English words: " + gloss.match(words).captured().toStdString();
    if (!text.isEmpty() && !hasHangul(text) && !words.trimmed().isEmpty() && text.size() > 12)
        return "no Hangul";
    return {};
}

#define EXPECT_KOREAN(text, where) EXPECT_EQ(notKorean(text), std::string()) << (where) << ": " << (text).toStdString()

// The texts a person sees on a widget and on everything inside it.
QStringList visibleTexts(const QWidget& root) {
    QStringList texts{root.windowTitle(), root.toolTip()};
    const auto add = [&texts](const QWidget* w) {
        texts << w->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(w))
            texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            texts << button->text();
        if (const auto* group = qobject_cast<const QGroupBox*>(w))
            texts << group->title();
        if (const auto* edit = qobject_cast<const QLineEdit*>(w))
            texts << edit->placeholderText();
        if (const auto* tabs = qobject_cast<const QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i) << tabs->tabToolTip(i);
        }
    };
    add(&root);
    for (const QWidget* w : root.findChildren<QWidget*>())
        add(w);
    texts.removeAll(QString());
    return texts;
}

TEST(KoreanTexts, QtsOwnButtonsAndFileDialogReadKoreanWhateverTheLocale) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QMessageBox box(QMessageBox::Information, QStringLiteral("서버에러"), QStringLiteral("본문"), QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("확인"));
    for (const QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No})
        EXPECT_KOREAN(QMessageBox(QMessageBox::NoIcon, QString(), QString(), b).button(b)->text(), "standard button");

    QTemporaryDir folder;
    QFileDialog dialog(nullptr, QString(), folder.path(), TMain_Form::kPictureFilter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.show();
    const QStringList texts = visibleTexts(dialog);
    EXPECT_TRUE(texts.contains(QStringLiteral("열기")) || texts.contains(QStringLiteral("열기(&O)")))
        << texts.join(u'|').toStdString();
    bool cancel = false;
    for (const QString& text : texts) {
        cancel = cancel || text.startsWith(QStringLiteral("취소"));
        EXPECT_KOREAN(text, "file dialog");
    }
    EXPECT_TRUE(cancel) << texts.join(u'|').toStdString();
    dialog.reject();
    QLocale::setDefault(QLocale::system());
}

TEST(KoreanTexts, EveryControlOfEveryWindow) {
    const platform::ScopedRecordingDialogs boxes;
    remotequery::ConnectionSettings nowhere;
    nowhere.port = 1;
    TDM0 dm0(nowhere);
    TDM1 dm1(dm0);
    shell::TerminationRequest termination;
    QTemporaryDir folder;
    TMain_Form form(MainFormContext{dm1, termination, shell::CommandLine({}), shell::ClientSettings{},
                                    shell::ClientFolders(folder.path(), folder.path(), folder.path())});
    TMember_Form registration(MemberFormContext{dm1, {}});
    TAuto_UpGrade_Form upgrade;
    const struct {
        const char* name;
        const QWidget& window;
    } windows[] = {{"main window", form}, {"registration window", registration}, {"upgrade window", upgrade}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        const QStringList texts = visibleTexts(w.window);
        EXPECT_FALSE(texts.isEmpty());
        for (const QString& text : texts)
            EXPECT_KOREAN(text, w.name);
    }
}

// Runs what, and returns the text the top-level error report showed for it (empty: no error).
QString reportedError(const std::function<void()>& what) {
    const platform::ScopedRecordingDialogs boxes;
    shell::runHandler(what);
    return boxes.recorder.boxes.empty() ? QString() : boxes.recorder.boxes.back().text;
}

class KoreanFailures : public testing::Test {
protected:
    testsupport::FaxdbdProcess server; // a demo database
    TDM0 dm0{testsupport::clientConnectionTo(server)};
    TDM1 dm1{dm0};
    QTemporaryDir folder;
};

TEST_F(KoreanFailures, EveryBoxAndErrorReportOfRealFailures) {
    remotequery::ConnectionSettings nowhere;
    nowhere.port = 1;
    TDM0 downDm0(nowhere);
    TDM1 downDm1(downDm0);
    shell::TerminationRequest termination;
    downDm0.setConnectionLostHandler([&termination] { shell::stopForConnectionLoss(termination); });
    const QString file = folder.filePath(QStringLiteral("qv_fax_config.txt"));
    const auto unreadable = [&] {
        QFile(file).remove();
        QDir().mkpath(file); // a folder where the file should be
    };

    ScratchQuery = &dm1.Temp_Q1; // statements go to the server that is up
    const struct {
        const char* name;
        std::function<void()> failure;
    } failures[] = {
        {"data server down", [&] { OpenTable(downDm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1); }},
        {"fields of the query left closed", [&] { (void)downDm1.GoQ.recordCount(); }},
        {"a statement the server refuses", [&] { ExecSqlAtomic({QStringLiteral("Drop Table GOGAEK")}); }},
        {"an execute the server refuses", [&] { ExecSql(QStringLiteral("Delete From GOGAEK")); }},
        {"a field the answer lacks",
         [&] {
             OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
             (void)dm1.SVQ1.fieldByName(QStringLiteral("NO_SUCH_FIELD"));
         }},
        {"a field that is not a number",
         [&] {
             OpenTable(dm1.SVQ1, "SYSDB", "M_MM_ID", "*", "", "", 1);
             (void)dm1.SVQ1.fieldByName(QStringLiteral("M_MM_ID")).asInteger();
         }},
        {"page count missing",
         [] {
             (void)shell::CommandLine({"02", "a.gif"}).pageCount();
         }},
        {"page count of letters",
         [] {
             (void)shell::CommandLine({"02", "a.gif", "two"}).pageCount();
         }},
        {"page count below one",
         [] {
             (void)shell::CommandLine({"02", "a.gif", "0"}).pageCount();
         }},
        {"auto-login file unreadable",
         [&] {
             unreadable();
             (void)shell::AutoLoginFile(shell::ClientFolders(folder.path(), folder.path(), folder.path())).load();
         }},
        {"auto-login file unsaveable",
         [&] {
             unreadable();
             shell::AutoLoginFile(shell::ClientFolders(folder.path(), folder.path(), folder.path()))
                 .save({QStringLiteral("ID=a")});
         }},
        {"a character code page 949 lacks",
         [&] {
             QDir(file).removeRecursively();
             shell::AutoLoginFile(shell::ClientFolders(folder.path(), folder.path(), folder.path()))
                 .save({QStringLiteral("ID=\U0001F600")});
         }},
        {"password key folder unusable",
         [&] {
             QFile plain(folder.filePath(QStringLiteral("plain")));
             plain.open(QIODevice::WriteOnly);
             platform::PasswordProtection({folder.filePath(QStringLiteral("plain/protect.key")), QString()})
                 .protect(QStringLiteral("pw"));
         }},
        {"a library's English error", [] { throw std::out_of_range("vector::_M_range_check"); }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const platform::ScopedRecordingDialogs boxes;
        shell::runHandler(f.failure);
        EXPECT_FALSE(boxes.recorder.boxes.empty()) << "the failure shows something";
        for (const platform::RecordingDialogs::Box& box : boxes.recorder.boxes) {
            EXPECT_KOREAN(box.caption, "caption");
            EXPECT_KOREAN(box.text, "text");
        }
    }
    // The data module before its scratch query exists.
    ScratchQuery = nullptr;
    EXPECT_KOREAN(reportedError([] { ExecSqlAtomic({QStringLiteral("Select 1")}); }), "no scratch query");
}

} // namespace
