// Every text the client can show a member is Korean, whatever the user's locale (ctest runs these
// under C.UTF-8): Qt's own texts (standard buttons, the file dialog) through its Korean
// translations; the dates, month and weekday names and file types of the Korean locale that the
// application sets (the date boxes' calendar, the file dialog's columns); the main window's
// controls; the boxes and error-report texts of real failures (a data server that is down, one that refuses a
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
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

namespace {

bool hasHangul(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
}

// Web addresses, file patterns and units of file sizes (2.00 KiB) are not words.
QString withoutAddressesAndPatterns(QString text) {
    static const QRegularExpression address(
        QStringLiteral("\\S*[A-Za-z]\\.[A-Za-z]\\S*|\\*\\.?\\w+|(?<=\\d )[KMGTPE]i?B\\b"));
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

// The titles and cells of a list, a table or a tree (its top level under the root).
QStringList itemTexts(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    if (!model)
        return {};
    QStringList texts;
    const QModelIndex root = view.rootIndex();
    for (int column = 0; column < model->columnCount(root); ++column)
        texts << model->headerData(column, Qt::Horizontal).toString();
    for (int row = 0; row < model->rowCount(root); ++row) {
        for (int column = 0; column < model->columnCount(root); ++column) {
            const QModelIndex cell = model->index(row, column, root);
            texts << cell.data(Qt::DisplayRole).toString() << cell.data(Qt::ToolTipRole).toString();
        }
    }
    return texts;
}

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
        if (const auto* menu = qobject_cast<const QMenu*>(w)) {
            for (const QAction* action : menu->actions())
                texts << action->text() << action->toolTip();
        }
        if (const auto* view = qobject_cast<const QAbstractItemView*>(w))
            texts << itemTexts(*view);
    };
    add(&root);
    for (const QWidget* w : root.findChildren<QWidget*>())
        add(w);
    texts.removeAll(QString());
    return texts;
}

// Runs inspect on the program's real file-open dialog while it is shown on folder, once its list
// holds every entry of folder with a type and a date, then cancels it. Bounded: a dialog that does
// not appear or fill fails the test and is closed.
void inspectOpenDialog(const QString& folder, const std::function<void(QFileDialog&)>& inspect) {
    const int entries = static_cast<int>(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    const QDeadlineTimer deadline(10'000);
    bool inspected = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (deadline.hasExpired())
                poll.stop(); // nothing to close; the failure is reported below
            return;
        }
        if (QDir(dialog->directory()) != QDir(folder))
            dialog->setDirectory(folder); // the last folder the user visited otherwise
        const auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        const QAbstractItemModel* model = list ? list->model() : nullptr;
        const QModelIndex root = list ? list->rootIndex() : QModelIndex();
        bool filled = model && model->rowCount(root) == entries;
        for (int row = 0; filled && row < entries; ++row)
            filled = !model->index(row, 2, root).data().toString().isEmpty() &&
                     !model->index(row, 3, root).data().toString().isEmpty();
        if (filled) {
            inspect(*dialog);
            inspected = true;
        }
        if (filled || deadline.hasExpired())
            dialog->reject();
    });
    poll.start(20);
    EXPECT_EQ(platform::WidgetDialogs().openFileName(nullptr, TMain_Form::kPictureFilter), std::nullopt);
    EXPECT_TRUE(inspected) << "the dialog did not show the folder's entries with their types and dates";
}

// A folder as a member's pictures folder looks: the three kinds of picture and a subfolder.
class PicturesFolder {
public:
    PicturesFolder() {
        const struct {
            const char* name;
            int size;
        } pictures[] = {{"도면.gif", 12}, {"사진.jpg", 2048}, {"스캔.bmp", 3'000'000}};
        for (const auto& picture : pictures) {
            QFile file(m_dir.filePath(QString::fromUtf8(picture.name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            EXPECT_TRUE(file.resize(picture.size));
        }
        EXPECT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("보관함")));
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

TEST(KoreanTexts, QtsOwnButtonsAndFileDialogReadKoreanWhateverTheLocale) {
    EXPECT_NE(QLocale::system().language(), QLocale::Korean) << "meant to run under a non-Korean locale (C.UTF-8)";
    QMessageBox box(QMessageBox::Information, QStringLiteral("서버에러"), QStringLiteral("본문"), QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("확인"));
    for (const QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No})
        EXPECT_KOREAN(QMessageBox(QMessageBox::NoIcon, QString(), QString(), b).button(b)->text(), "standard button");

    const PicturesFolder folder;
    inspectOpenDialog(folder.path(), [](QFileDialog& dialog) {
        const QStringList texts = visibleTexts(dialog);
        EXPECT_TRUE(texts.contains(QStringLiteral("열기")) || texts.contains(QStringLiteral("열기(&O)")))
            << texts.join(u'|').toStdString();
        bool cancel = false;
        for (const QString& text : texts) {
            cancel = cancel || text.startsWith(QStringLiteral("취소"));
            // Names of folders (the home folder in the folder bar, the path in the folder box)
            // are the user's own.
            if (text == QDir::home().dirName() || QFileInfo::exists(text))
                continue;
            EXPECT_KOREAN(text, "file dialog");
        }
        EXPECT_TRUE(cancel) << texts.join(u'|').toStdString();
        // The type and date columns: the kinds of picture and a date with its hour in Korean.
        const auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            SCOPED_TRACE(list->model()->index(row, 0, root).data().toString().toStdString());
            const QString type = list->model()->index(row, 2, root).data().toString();
            const QString date = list->model()->index(row, 3, root).data().toString();
            EXPECT_TRUE(hasHangul(type)) << type.toStdString();
            EXPECT_TRUE(date.contains(QStringLiteral("오전")) || date.contains(QStringLiteral("오후")))
                << date.toStdString();
        }
    });
}

// The question box (the offer of a send's report) asks in Korean and gives the member's answer.
TEST(KoreanTexts, TheQuestionBoxHasKoreanButtonsAndGivesTheAnswer) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "예" : "아니요");
        QStringList buttons;
        bool question = false;
        QTimer poll;
        const QDeadlineTimer deadline(10000);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                EXPECT_FALSE(deadline.hasExpired()) << "the box did not show";
                return;
            }
            poll.stop();
            for (const QAbstractButton* button : box->buttons())
                buttons << button->text();
            question = box->icon() == QMessageBox::Question && box->defaultButton() == box->button(QMessageBox::Yes);
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        poll.start(20);
        EXPECT_EQ(platform::WidgetDialogs().askQuestion(QStringLiteral("전송완료"), QStringLiteral("보시겠습니까?")),
                  yes);
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("아니요"), QStringLiteral("예")}));
        EXPECT_TRUE(question) << "the question icon, 예 the default";
    }
}

// The file dialog opens wide enough for all four columns of its list, each wide enough for its
// longest text: no name, size, type or date is cut off, nothing needs scrolling sideways, and the
// dialog still fits on the screen.
TEST(FileDialog, ShowsNameSizeTypeAndDateOfEveryEntryInFull) {
    const PicturesFolder folder;
    inspectOpenDialog(folder.path(), [](QFileDialog& dialog) {
        const auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(list->isVisible());
        const QAbstractItemView& cells = *list; // the widest cell of a column, icon and indent included
        const QHeaderView& header = *list->header();
        const QStringList titles{"이름", "크기", "종류", "수정한 날짜"};
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(titles.value(column).toStdString());
            EXPECT_FALSE(header.isSectionHidden(column));
            EXPECT_GE(header.sectionSize(column), cells.sizeHintForColumn(column)) << "the longest text is cut off";
            EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column)) << "the title is cut off";
        }
        EXPECT_LE(header.sectionViewportPosition(3) + header.sectionSize(3), list->viewport()->width())
            << "the date lies beyond the list's right edge";
        EXPECT_EQ(header.offset(), 0);
        EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()))
            << dialog.frameGeometry().width() << " x " << dialog.frameGeometry().height();
    });
}

// The main window on a data server nobody answers, its files in a private folder, its boxes
// recorded.
struct OfflineMainWindow {
    static remotequery::ConnectionSettings nowhere() {
        remotequery::ConnectionSettings connection;
        connection.port = 1;
        return connection;
    }

    const platform::ScopedRecordingDialogs boxes;
    TDM0 dm0{nowhere()};
    TDM1 dm1{dm0};
    shell::TerminationRequest termination;
    QTemporaryDir folder;
    TMain_Form form{MainFormContext{dm1, termination, shell::CommandLine({}), shell::ClientSettings{},
                                    shell::ClientFolders(folder.path(), folder.path(), folder.path())}};
};

// The drop-down calendar of the history's date boxes: Korean month and weekday names, the week
// beginning on Sunday as Korean calendars (and the Korean desktop's date boxes) have it.
TEST(KoreanTexts, CalendarOfTheDateBoxes) {
    OfflineMainWindow window;
    TMain_Form& form = window.form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.ui()->PC->setCurrentWidget(form.ui()->tb_jn);
    QDateEdit& box = *form.ui()->DateEdit1;
    box.setDate(QDate(2008, 1, 25));
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 7, box.height() / 2)); // the arrow
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    const QCalendarWidget* calendar = popup->findChild<QCalendarWidget*>();
    ASSERT_EQ(calendar, box.calendarWidget());

    const QStringList texts = visibleTexts(*popup);
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    EXPECT_TRUE(texts.contains(korean.standaloneMonthName(1))) << texts.join(u'|').toStdString();
    for (int month = 1; month <= 12; ++month)
        EXPECT_TRUE(texts.contains(korean.standaloneMonthName(month))) << month << " in the month menu";
    for (const QString& text : texts)
        EXPECT_KOREAN(text, "calendar");
    // Row 0 of the calendar's table holds the weekday names.
    const auto* days = calendar->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday);
    QStringList weekdays;
    for (int column = 0; column < 7; ++column)
        weekdays << days->model()->index(0, column).data().toString();
    EXPECT_EQ(weekdays.join(u' '), QStringLiteral("일 월 화 수 목 금 토"));
    QTest::keyClick(popup, Qt::Key_Escape);
}

TEST(KoreanTexts, EveryControlOfEveryWindow) {
    OfflineMainWindow window;
    TMain_Form& form = window.form;
    TMember_Form registration(MemberFormContext{window.dm1, {}});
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
