// Loading the three lists of the history tab: the texts sent, what each list holds on both
// backends, which sheet loads when, and the failures.
#include "tests/history/HistoryFixture.h"
#include "tests/ui/QtPrinters.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using historytest::HistoryWindow;
using testsupport::Backend;

// Compared whole with the box's text in the failure tests below, so its doubled full stop and its
// spelling count too.
const QString kOpenTableFailed =
    QStringLiteral("[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요...");

// Month first, then the day, always in 2026: day(12, 19) is 2026-12-19.
QDate day(int month, int d) {
    return QDate(2026, month, d);
}

TEST(HistoryTexts, TheThreeListsSendTheirTextsByteForByte) {
    HistoryWindow w(Backend::SQLite);
    w.login(QStringLiteral("abc"), QStringLiteral("abc"));
    // A period of one day shows both bounds at once: the comparisons are strict, so each date is
    // moved one day outwards. First day 25 gives > '2008-01-24' and last day 25 gives <
    // '2008-01-26', which leaves just the 25th.
    w.setPeriod(QDate(2008, 1, 25), QDate(2008, 1, 25));
    // OK loads the history, and showing sheets 1 and 2 loads the summary and the deposits. All
    // three must have run before their last texts are read below.
    w.clickOk();
    w.showSheet(1);
    w.showSheet(2);

    TDM1& dm1 = w.dm1();
    // The comparison is exact, including the missing blank between a closing quote and the next
    // "and", and the line break at the end.
    EXPECT_EQ(dm1.SF_DBQ.lastSentSql(),
              "Select * From SF_DB\n"
              "Where SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > '2008-01-24'and SF_DATE < '2008-01-26' And "
              "G_ID='abc'\n"
              "Order By SF_DATE Desc,SF_TIME Desc\n");
    // The history leaves out only waiting rows, while the summary takes only sent ones. A failed
    // fax therefore shows in the first list and is not counted in the second.
    EXPECT_EQ(dm1.SF_DBQ2.lastSentSql(),
              "Select SF_DATE,Count(SF_YN),sum(FAX_DANGA) From SF_DB\n"
              "Where SF_GUBUN = 'FAX' and SF_YN = '전송'and SF_DATE > '2008-01-24'and SF_DATE < '2008-01-26' And "
              "G_ID='abc' group By SF_DATE\n"
              "Order By SF_DATE Desc\n");
    // Deposits have no kind or state to filter by: only the period and the member select them.
    EXPECT_EQ(dm1.PAYQ.lastSentSql(), "Select * From SF_PAY\n"
                                      "Where P_DATE > '2008-01-24'and P_DATE < '2008-01-26' And G_ID='abc'\n"
                                      "Order By P_DATE Desc,P_TIME Desc\n");
    // The member check is the balance lookup, closed again afterwards.
    EXPECT_EQ(dm1.GoQ.lastSentSql(), "Select G_PAY From GOGAEK\nWhere G_ID = 'abc' and G_PASS = 'abc'\n");
    EXPECT_FALSE(dm1.GoQ.isOpen());

    // The entries hold references, so the loop looks at the data module's own queries in the state
    // the loads left them in.
    const struct {
        remotequery::Query& query;
        const char* table;
        const char* keys;
    } loaded[] = {
        {dm1.SF_DBQ, "SF_DB", "SF_COUNT"}, {dm1.SF_DBQ2, "SF_DB", "SF_COUNT"}, {dm1.PAYQ, "SF_PAY", "P_COUNT"}};
    for (const auto& l : loaded) {
        SCOPED_TRACE(l.table);
        EXPECT_TRUE(l.query.isOpen()); // the server took every text
        EXPECT_EQ(l.query.tableName(), l.table);
        EXPECT_EQ(l.query.keyFields(), l.keys);
        EXPECT_EQ(l.query.fetchLimit(), 0);
    }
    EXPECT_TRUE(w.dialogs().boxes.empty());
}

// One load of one sheet: who is logged in, the period, the sheet (0 history, 1 summary, 2
// deposits) and the rows the grid must then show, top to bottom, with the cells of a row joined by
// " | ".
struct ListCase {
    const char* what;
    const char* id;
    const char* password;
    // The first day may lie after the last. From the 20th to the 19th the bounds become > 19th and
    // < 20th, which no date meets, so the list is empty without an error.
    QDate first, last;
    int sheet;
    QStringList shown;
    bool timeOfDay = false; // the date boxes also hold a time of day
};

// Newest day first, and the latest time first within a day. The order matters to the users of this
// list: mid(2) cuts off the two rows of the 20th and leaves those of the 19th.
const QStringList kHistory19To20{
    "전송 | 2026-12-20 | 051-555-5555 | /home/m/견적서.jpg | FAX | 11:00:00 | FAX",
    "실패 | 2026-12-20 | 031-444-4444 | /home/m/failed.bmp | FAX | 10:00:00 | FAX",
    "전송 | 2026-12-19 | 02-222-2222 | /home/m/b.gif | FAX | 15:30:00 | FAX",
    "전송 | 2026-12-19 | 02-111-1111 | /home/m/a.jpg | FAX | 09:00:00 | FAX",
};
// The amounts carry thousands separators and only the decimals they need: 1,234.5 but 10,000. Here
// mid(1, 2) is the two deposits of December 5, and mid(0, 3) is all but that of December 1.
const QStringList kDeposits1To10{
    "2026-12-10 | 입금 | 1,500",
    "2026-12-05 | 입금 | 0.5",
    "2026-12-05 | 카드 | 1,234.5",
    "2026-12-01 | 입금 | 10,000",
};

// The cases run in this order on one window, so a case that expects no rows also proves that the
// rows of the case before it are gone. Moving or removing a case can weaken its neighbour.
const ListCase kListCases[] = {
    // Waiting rows, other kinds, other members and days outside the range never show.
    {"history over two days", "member01", "pass01", day(12, 19), day(12, 20), 0, kHistory19To20},
    {"history of one day", "member01", "pass01", day(12, 19), day(12, 19), 0, kHistory19To20.mid(2)},
    {"history with times of day in the boxes", "member01", "pass01", day(12, 19), day(12, 19), 0, kHistory19To20.mid(2),
     true},
    {"history, first day after the last", "member01", "pass01", day(12, 20), day(12, 19), 0, {}},
    {"history of a quoted member",
     "o'brien",
     "pw'1",
     day(12, 19),
     day(12, 19),
     0,
     {"전송 | 2026-12-19 | 02-123-4567 | /home/o/quote's.jpg | FAX | 13:00:00 | FAX"}},
    {"history, empty member ID", "", "", day(11, 1), day(12, 31), 0, {}},
    {"history, wrong password", "member01", "pass02", day(11, 1), day(12, 31), 0, {}},
    // Only sent rows count: the failed fax of the 20th is not in its day's count or sum.
    {"summary over two days",
     "member01",
     "pass01",
     day(12, 19),
     day(12, 20),
     1,
     {"2026-12-20 | 1 | 120.5", "2026-12-19 | 2 | 200"}},
    {"summary over the whole month and its edges",
     "member01",
     "pass01",
     day(11, 30),
     day(12, 21),
     1,
     {"2026-12-21 | 1 | 100", "2026-12-20 | 1 | 120.5", "2026-12-19 | 2 | 200", "2026-11-30 | 1 | 100"}},
    {"summary, first day after the last", "member01", "pass01", day(12, 20), day(12, 19), 1, {}},
    {"summary, wrong password", "member01", "x", day(11, 1), day(12, 31), 1, {}},
    {"deposits in the thousands format", "member01", "pass01", day(12, 1), day(12, 10), 2, kDeposits1To10},
    {"deposits of one day, times of day in the boxes", "member01", "pass01", day(12, 5), day(12, 5), 2,
     kDeposits1To10.mid(1, 2), true},
    {"deposits, first day after the last", "member01", "pass01", day(12, 10), day(12, 1), 2, {}},
    {"deposits again: formatted after every open",
     "member01",
     "pass01",
     day(11, 30),
     day(12, 1),
     2,
     {"2026-12-01 | 입금 | 10,000", "2026-11-30 | 입금 | 7,000"}},
};

// The parameter is the database behind the window. Each test builds its own window and data from
// it, so nothing carries over from one backend to the other.
class HistoryLists : public testing::TestWithParam<Backend> {};

TEST_P(HistoryLists, HoldWhatTheirFiltersSelect) {
    // Shared by all cases on purpose: a login, a period or rows left over from one case would show
    // up in the next.
    HistoryWindow w(GetParam());
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.what);
        w.login(QString::fromUtf8(c.id), QString::fromUtf8(c.password));
        if (c.timeOfDay) {
            // The latest time on the first day and the earliest on the last. For a single day the
            // first box is then later than the second, so a bound that took the time into account
            // could lose the day; both faxes of the 19th must still show.
            w.form().ui()->DateEdit1->setDateTime(QDateTime(c.first, QTime(23, 59, 59)));
            w.form().ui()->DateEdit2->setDateTime(QDateTime(c.last, QTime(0, 0, 1)));
        } else {
            w.setPeriod(c.first, c.last);
        }
        w.load(c.sheet);
        EXPECT_EQ(w.shownRows(c.sheet), c.shown);
    }
    // Checked once after all cases: wrong passwords, an empty member ID and reversed dates give
    // empty lists without a message.
    EXPECT_TRUE(w.dialogs().boxes.empty());
}

// GoogleTest expands this when the program starts, so it also covers the HistoryLists tests
// written further down.
INSTANTIATE_TEST_SUITE_P(Backends, HistoryLists, testing::Values(Backend::SQLite, Backend::PostgreSQL));

// A list of several parts of an answer (about 100 bytes a row) arrives whole and in order:
// every sent fax once, newest first, as stored.
TEST_P(HistoryLists, ALargeListArrivesWholeInItsOrder) {
    HistoryWindow w(GetParam());
    constexpr int kMany = 10000;
    w.addManySends(kMany);
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 15), day(12, 15));
    w.load(0);
    std::vector<int> numbers; // of the faxes addManySends stored, as the grid shows them
    for (const QString& row : w.shownRows(0)) {
        // Finds the fax number in the joined row text; a row without this beginning is skipped.
        // Skipping "02-" and reading seven digits turns "02-1000042" into 1000042, and taking off
        // 1000000 gives the running number 42.
        const auto at = row.indexOf(QStringLiteral("02-10"));
        if (at >= 0)
            numbers.push_back(row.mid(at + 3, 7).toInt() - 1000000);
    }
    // Must stop the test on a difference, because the loop below reads kMany entries and would run
    // past the end of a shorter list.
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kMany));
    // The highest running number comes first: row 0 holds 9999 and the last row 0. With the size
    // checked above, this rules out lost, doubled and swapped rows alike.
    for (int k = 0; k < kMany; ++k)
        ASSERT_EQ(numbers[static_cast<std::size_t>(k)], kMany - 1 - k) << "row " << k;
    EXPECT_TRUE(w.dialogs().boxes.empty());
}

// A value the server cannot send, in the oldest row, fails the list after most of its rows went out:
// the member sees OpenTable's message and none of the rows.
TEST_P(HistoryLists, AListThatFailsHalfWayShowsTheMessageAndNoRows) {
    HistoryWindow w(GetParam());
    w.addManySends(10000); // on December 15, about 1 MB
    // 24:00:00 lies past the last time of day, 23:59:59. The earlier date puts this row behind all
    // those of the 15th, so the failure comes at the end of the answer.
    w.addSend({"member01", "FAX", "2026-12-14", "24:00:00", "02-999-0000", "", "전송", 100});
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    // The period must reach back to the 14th, or the bad row would be filtered out and the list
    // would load.
    w.setPeriod(day(12, 14), day(12, 15));
    w.load(0);
    // An assertion that ends the test, since the next line reads the first box.
    ASSERT_EQ(w.dialogs().boxes.size(), 1u);
    EXPECT_EQ(w.dialogs().boxes[0].text, kOpenTableFailed);
    EXPECT_FALSE(w.dm1().SF_DBQ.isOpen());
    EXPECT_TRUE(w.shownRows(0).isEmpty());
}

TEST(HistorySheets, AChangeOfSheetLoadsThatSheetOnlyAndDatesLoadNothing) {
    HistoryWindow w(Backend::SQLite);
    TDM1& dm1 = w.dm1();
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 19), day(12, 20));
    w.clickOk();
    ASSERT_EQ(w.shownRows(0), kHistory19To20);
    // The other two sheets have not been shown yet, so their queries must still be closed.
    EXPECT_FALSE(dm1.SF_DBQ2.isOpen());
    EXPECT_FALSE(dm1.PAYQ.isOpen());

    // New rows and new dates show nothing until a list is loaded again.
    w.addSend({"member01", "FAX", "2026-12-18", "07:00:00", "02-000-0000", "/home/m/new.jpg", "전송", 100});
    // Kept before the dates change. A reload would send > '2026-12-04' in place of > '2026-12-18',
    // so an unchanged text proves that no history statement followed.
    const QString historyText = dm1.SF_DBQ.lastSentSql();
    w.setPeriod(day(12, 5), day(12, 20));
    // Gives queued events their turn, so that a load triggered late by the date boxes would be
    // noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.shownRows(0), kHistory19To20);

    w.showSheet(2);
    EXPECT_EQ(w.shownRows(2), kDeposits1To10.mid(0, 3)); // the deposits of the dates now in the boxes
    EXPECT_EQ(dm1.SF_DBQ.lastSentSql(), historyText);
    EXPECT_EQ(w.shownRows(0), kHistory19To20);
    EXPECT_FALSE(dm1.SF_DBQ2.isOpen());

    // Going back to a sheet loads it again although it already holds rows. The period now starts
    // on the 5th, so the fax of the 18th joins the list, at the end as the oldest.
    w.showSheet(0);
    EXPECT_EQ(w.shownRows(0), kHistory19To20 + QStringList{"전송 | 2026-12-18 | 02-000-0000 | /home/m/new.jpg | FAX | "
                                                           "07:00:00 | FAX"});
    EXPECT_EQ(w.shownRows(2), kDeposits1To10.mid(0, 3));
    EXPECT_TRUE(w.dialogs().boxes.empty());
}

TEST(HistoryFailures, AFailedListIsEmptyAfterOneMessageAndTheOthersKeepTheirRows) {
    HistoryWindow w(Backend::SQLite);
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 1), day(12, 20));
    // OK and the two changes of sheet leave the history and the deposits both filled, which the
    // checks after the failure need.
    w.clickOk();
    w.showSheet(2);
    w.showSheet(0);
    ASSERT_EQ(w.shownRows(0).size(), 4);
    ASSERT_EQ(w.shownRows(2), kDeposits1To10);

    w.dropTable("SF_DB"); // the server refuses the next history statement
    w.clickOk();
    ASSERT_EQ(w.dialogs().boxes.size(), 1u);
    EXPECT_EQ(w.dialogs().boxes[0].text, kOpenTableFailed);
    EXPECT_EQ(w.dialogs().boxes[0].icon, platform::BoxIcon::None);
    EXPECT_FALSE(w.dm1().SF_DBQ.isOpen());
    EXPECT_TRUE(w.shownRows(0).isEmpty());
    // The lists have separate queries, so closing the failed one must not touch the deposits.
    EXPECT_EQ(w.shownRows(2), kDeposits1To10);
}

TEST(HistoryFailures, NoMemberEmptiesTheShownListOnlyAndSaysNothing) {
    HistoryWindow w(Backend::SQLite);
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 1), day(12, 20));
    w.showSheet(2);
    w.showSheet(0);
    ASSERT_EQ(w.shownRows(0).size(), 4);
    // Kept to show later that the wrong password stopped the load before a list statement was
    // sent.
    const QString historyText = w.dm1().SF_DBQ.lastSentSql();

    w.login(QStringLiteral("member01"), QStringLiteral("wrong"));
    w.clickOk();
    EXPECT_TRUE(w.shownRows(0).isEmpty());
    EXPECT_FALSE(w.dm1().SF_DBQ.isOpen());
    EXPECT_EQ(w.dm1().SF_DBQ.lastSentSql(), historyText); // no list query was run
    EXPECT_EQ(w.shownRows(2), kDeposits1To10);
    EXPECT_TRUE(w.dialogs().boxes.empty());
}

// The bounds follow the short-date setting; a text the server does not read as a date is a
// refusal with OpenTable's message, never a wrong comparison or a crash.
TEST(HistoryFailures, BoundsFollowTheShortDateSettingAndAnUnreadableOneIsRefused) {
    // The lower bound is the day before the first date, December 18, written in each format. The
    // accepted forms start with a four-digit year.
    const struct {
        const char* format;
        const char* lowerBound;
        bool accepted;
    } cases[] = {{"yyyy/MM/dd", "'2026/12/18'", true},
                 {"yyyy.MM.dd", "'2026.12.18'", true},
                 {"dd.MM.yyyy", "'18.12.2026'", false},
                 {"yy-M-d", "'26-12-18'", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The settings go in through the window's constructor, so each format needs a window of
        // its own.
        shell::ClientSettings settings;
        settings.shortDateFormat = QString::fromUtf8(c.format);
        HistoryWindow w(Backend::SQLite, settings);
        w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
        w.setPeriod(day(12, 19), day(12, 20));
        w.clickOk();
        // Holds for the refused formats too: the statement is sent as written, and it is the
        // server that turns it down.
        EXPECT_TRUE(w.dm1().SF_DBQ.lastSentSql().contains(QStringLiteral("SF_DATE > ") + c.lowerBound + "and"));
        EXPECT_EQ(w.dm1().SF_DBQ.isOpen(), c.accepted);
        EXPECT_EQ(w.shownRows(0).size(), c.accepted ? 4 : 0);
        EXPECT_EQ(w.dialogs().boxes.size(), c.accepted ? 0u : 1u);
        // The size check above does not end the test when it fails, so the first box is read only
        // if there is one.
        if (!c.accepted && !w.dialogs().boxes.empty()) {
            EXPECT_EQ(w.dialogs().boxes[0].text, kOpenTableFailed);
        }
    }
}

// No key or click of a grid edits or removes a row; the whole row stays selected without focus.
TEST(HistoryGrids, RowsCannotBeEditedOrRemovedAndTheSelectionOutlivesTheFocus) {
    HistoryWindow w(Backend::SQLite);
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 19), day(12, 20));
    w.clickOk();
    QTableView& grid = w.grid(0);
    ASSERT_EQ(grid.model()->rowCount(), 4);

    // Row 1 and not the first, so that the selection checked below must come from the click. The
    // rectangle is in viewport coordinates, which is why the clicks go to the viewport and the
    // keys to the grid.
    const QRect cell = grid.visualRect(grid.model()->index(1, 2));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    // A double click, like F2 below, is a usual way to open a cell editor in a Qt view.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    for (const int key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_F2, Qt::Key_X, Qt::Key_Return})
        QTest::keyClick(&grid, static_cast<Qt::Key>(key));
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(grid.viewport()->findChildren<QLineEdit*>().isEmpty()); // no cell editor opened
    EXPECT_EQ(w.shownRows(0), kHistory19To20);

    const QModelIndexList selected = grid.selectionModel()->selectedIndexes();
    // One index for each column, all in row 1: the click on a single cell selected its whole row
    // and nothing else.
    EXPECT_EQ(selected.size(), grid.model()->columnCount());
    for (const QModelIndex& i : selected)
        EXPECT_EQ(i.row(), 1);
    w.form().ui()->DateEdit1->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid.hasFocus());
    EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), grid.model()->columnCount());
    // Qt paints with the Inactive colours when the window is not the active one. With equal
    // highlights the selected row looks the same in both states.
    const QPalette palette = grid.palette();
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight),
              palette.color(QPalette::Active, QPalette::Highlight));
}

} // namespace
