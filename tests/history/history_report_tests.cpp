// The transmission report of a send row, reached from the history tab's button and the grid's
// context menu: written by the report writer, its first page rendered by the real faxrender, read
// back with pdftotext and pdfimages; the desktop's viewer is a recorder.
#include "shell/ClientSettings.h"
#include "tests/history/HistoryFixture.h"
#include "tests/report/PdfReadBack.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using historytest::HistoryWindow;
using testsupport::Backend;

// Title shared by the report's message boxes: the saved notice, the request to choose a row and
// the missing viewer.
const QString kCaption = QStringLiteral("전송보고서");

QDate day(int month, int d) {
    return QDate(2026, month, d);
}

// The caption and value lines of a report as pdftotext reads them, blanks collapsed.
QStringList detailLines(const QString& recipient, const QString& sentAt, const QString& pages, const QString& charge,
                        const QString& result) {
    // The member line is fixed because the fixture logs in as member01 and no test here changes
    // that. Each entry joins caption and value with one blank, so a value found under another
    // caption does not match.
    return {QStringLiteral("회원 ID member01"),   QStringLiteral("수신번호 ") + recipient,
            QStringLiteral("전송일시 ") + sentAt, QStringLiteral("페이지 수 ") + pages,
            QStringLiteral("요금 ") + charge,     QStringLiteral("결과 ") + result};
}

// Checks one report PDF through its extracted text and its embedded images. The lines are looked
// up one by one, so their order is not checked, and a failure prints the whole text.
void expectReport(const QString& pdf, const QStringList& lines, int pictures) {
    const QString text = reporttest::pdfText(pdf);
    for (const QString& line : QStringList{shell::applicationTitle(), QStringLiteral("팩스 전송 보고서")} + lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " not in:\n" << text.toStdString();
    // Being the last text and reading 1 / 1, the footer also proves that the report takes a single
    // page.
    EXPECT_TRUE(text.endsWith(QStringLiteral("Tavrel 1 / 1 페이지"))) << text.toStdString();
    // Compares two booleans, so the notice must be there when no picture is expected and must be
    // absent when one is.
    EXPECT_EQ(text.contains(QStringLiteral("첫 페이지 이미지가 없습니다.")), pictures == 0) << text.toStdString();
    EXPECT_EQ(reporttest::pdfImageCount(pdf), pictures);
}

// Each test gets its own window, logged in and with the period set to 19 and 20 December, but with
// no list loaded. A test calls load(0) itself, and one of them relies on the state before that.
class HistoryReport : public testing::Test {
protected:
    HistoryReport() {
        m_history.login(QStringLiteral("member01"), QStringLiteral("pass01"));
        m_history.setPeriod(day(12, 19), day(12, 20));
    }

    // A picture in the test's folder, for a send row whose file is still there.
    QString pictureFile() const {
        const QString path = QString::fromStdString((m_history.folder() / "sent page.bmp").string());
        QImage page(400, 300, QImage::Format_RGB32);
        page.fill(Qt::white);
        // An ASSERT_ macro cannot stand here, since it returns without a value and this function
        // returns a QString.
        EXPECT_TRUE(page.save(path, "BMP"));
        return path;
    }

    HistoryWindow m_history{Backend::SQLite};
};

// Each row of the shown history (newest first) gives its own fields; the pages are the charge over
// the member's price of 100 where it divides evenly. No row's file exists: no picture.
TEST_F(HistoryReport, EachRowsReportHoldsThatRowsFieldsAndNoPictureWhenItsFileIsGone) {
    // The index in this table is the grid row. Of member01's six rows on these two days four are
    // listed: the waiting fax and the SMS are not. 120.5 over 100 leaves a remainder, so that
    // row's page count is unknown.
    const struct {
        QStringList lines;
    } rows[] = {
        {detailLines("051-555-5555", "2026-12-20 11:00:00", "알 수 없음", "120.5원", "전송")},
        {detailLines("031-444-4444", "2026-12-20 10:00:00", "1페이지", "100원", "실패")},
        {detailLines("02-222-2222", "2026-12-19 15:30:00", "1페이지", "100원", "전송")},
        {detailLines("02-111-1111", "2026-12-19 09:00:00", "1페이지", "100원", "전송")},
    };
    m_history.load(0);
    ASSERT_EQ(m_history.shownRows(0).size(), std::ssize(rows));
    for (int row = 0; row < std::ssize(rows); ++row) {
        SCOPED_TRACE(row);
        m_history.chooseSendRow(row);
        m_history.clickReport();
        // Opened reports pile up over the loop, so the count must grow by one per click before
        // back() can be taken as this row's report.
        ASSERT_EQ(m_history.openedReports().size(), row + 1);
        expectReport(m_history.openedReports().back(), rows[row].lines, 0);
    }
    EXPECT_TRUE(m_history.dialogs().boxes.empty());
}

// With a price of 100, a charge of 300 gives 3 pages, while 250 and 100.5 leave a remainder and
// give none. A charge of 0 divides evenly too, yet it must read as unknown rather than as zero
// pages.
TEST_F(HistoryReport, PagesComeFromTheChargeOverThePriceOnlyWhenItDividesEvenly) {
    const struct {
        double charge;
        const char* pages;
    } cases[] = {{300, "3페이지"}, {250, "알 수 없음"}, {0, "알 수 없음"}, {100.5, "알 수 없음"}};
    // No starting row of member01 falls on 18 December, so the list holds just the rows added
    // below.
    m_history.setPeriod(day(12, 18), day(12, 18));
    int second = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charge);
        // Each a second later than the one before, so that it is the newest, the first row.
        const std::string time = QTime(8, 0, second++).toString(QStringLiteral("HH:mm:ss")).toStdString();
        // Send holds bare pointers, so the string behind time.c_str() has to live in a named
        // variable until the call is over.
        m_history.addSend({"member01", "FAX", "2026-12-18", time.c_str(), "02-1", "/gone.gif", "전송", c.charge});
        // The new row shows up only after a reload, and the row has to be chosen again in the
        // reloaded list.
        m_history.load(0);
        m_history.chooseSendRow(0);
        m_history.clickReport();
        ASSERT_FALSE(m_history.openedReports().isEmpty());
        EXPECT_TRUE(reporttest::pdfText(m_history.openedReports().back())
                        .contains(QStringLiteral("페이지 수 ") + QString::fromUtf8(c.pages)));
    }
}

TEST_F(HistoryReport, ARowWhoseFileIsThereShowsItsFirstPageRenderedByFaxrender) {
    const std::string file = pictureFile().toStdString();
    // The last second of the period's last day makes this the newest send, hence row 0. The charge
    // of 200 gives 2 pages although the file holds one image: the count comes from the charge, the
    // picture from the file.
    m_history.addSend({"member01", "FAX", "2026-12-20", "23:59:59", "02-6000-1234", file.c_str(), "전송", 200});
    m_history.load(0);
    m_history.chooseSendRow(0);
    m_history.clickReport();

    ASSERT_EQ(m_history.openedReports().size(), 1);
    expectReport(m_history.openedReports().front(),
                 detailLines("02-6000-1234", "2026-12-20 23:59:59", "2페이지", "200원", "전송"), 1);
    EXPECT_TRUE(m_history.form().ui()->btReport->isEnabled());
}

TEST_F(HistoryReport, TheContextMenuOpensAndSavesTheReportOfTheRowUnderThePointer) {
    m_history.load(0);
    // Row 0 is chosen first so that the menu has to follow the pointer: the reports below must be
    // those of row 2, sent to 02-222-2222.
    m_history.chooseSendRow(0);
    QTableView& grid = m_history.grid(0);
    // Right-clicks row 2 and picks the menu's item `item`.
    const auto pick = [&](const QString& item) {
        const QPoint at = grid.visualRect(grid.model()->index(2, 2)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
        // The menu is looked up right after this call, so the handler has to return with the menu
        // still open. One that ran the menu in its own event loop would block here.
        QApplication::sendEvent(grid.viewport(), &click);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // This leaves only the lambda, not the test; the count checks after each pick stop the
        // test if nothing happened.
        ASSERT_NE(menu, nullptr) << "no context menu";
        QStringList items;
        for (QAction* action : menu->actions())
            items << action->text();
        EXPECT_EQ(items, (QStringList{"전송 보고서 보기", "전송 보고서 저장..."}));
        for (QAction* action : menu->actions())
            if (action->text() == item)
                action->trigger();
        // Closed so that the next pick finds its own menu as the active popup, not this one.
        menu->close();
    };

    pick(QStringLiteral("전송 보고서 보기"));
    ASSERT_EQ(m_history.openedReports().size(), 1);
    expectReport(m_history.openedReports().front(),
                 detailLines("02-222-2222", "2026-12-19 15:30:00", "1페이지", "100원", "전송"), 0);

    // Saved under a name typed without its suffix; the dialog proposed the send's day and time.
    const QString target = QString::fromStdString((m_history.folder() / "보고서").string());
    m_history.dialogs().nextSaveNames.push_back(target);
    pick(QStringLiteral("전송 보고서 저장..."));
    ASSERT_EQ(m_history.dialogs().saveRequests.size(), 1u);
    // Only the end of the path is compared, as the folder depends on the machine. The time
    // 15:30:00 goes into the name without its colons, as 153000.
    EXPECT_TRUE(m_history.dialogs().saveRequests.front().proposedPath.endsWith(
        QStringLiteral("/전송보고서_2026-12-19_153000.pdf")))
        << m_history.dialogs().saveRequests.front().proposedPath.toStdString();
    EXPECT_EQ(m_history.dialogs().saveRequests.front().filter, QStringLiteral("PDF 문서 (*.pdf)"));
    const QString saved = target + QStringLiteral(".pdf");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << "the whole file";
    expectReport(saved, detailLines("02-222-2222", "2026-12-19 15:30:00", "1페이지", "100원", "전송"), 0);
    EXPECT_EQ(m_history.openedReports().size(), 1) << "a saved report is not opened";
    EXPECT_EQ(m_history.dialogs().boxes, (std::vector<platform::RecordingDialogs::Box>{
                                             {kCaption, QStringLiteral("전송 보고서를 저장했습니다.\n") + saved,
                                              platform::BoxIcon::Information}}));

    // A cancelled dialog writes nothing and says nothing.
    m_history.dialogs().boxes.clear();
    // No save name is queued this time, which stands for cancelling. The second save request below
    // shows that the dialog was really asked, so the silence is not due to a menu that did
    // nothing.
    pick(QStringLiteral("전송 보고서 저장..."));
    EXPECT_EQ(m_history.dialogs().saveRequests.size(), 2u);
    EXPECT_TRUE(m_history.dialogs().boxes.empty());
}

TEST_F(HistoryReport, NoChosenRowOtherSheetsAndAMissingViewerAreToldNotOpened) {
    const platform::RecordingDialogs::Box noRow{
        kCaption,
        QStringLiteral("보고서를 볼 전송내역을 목록에서 먼저 고르시기바랍니다. 목록이 비어 있으면 기간을 정하고 "
                       "[확인]을 누르시기바랍니다."),
        platform::BoxIcon::Information};
    // Nothing loaded yet, then loaded but no row chosen.
    m_history.clickReport();
    m_history.load(0);
    m_history.clickReport();
    // Both clicks must give the same notice, whether the list was never loaded or is loaded with
    // no row chosen.
    EXPECT_EQ(m_history.dialogs().boxes, (std::vector{noRow, noRow}));
    EXPECT_TRUE(m_history.openedReports().isEmpty());

    m_history.showSheet(1);
    // The button follows the shown sheet: off on the summary, on again when the send history
    // returns.
    EXPECT_FALSE(m_history.form().ui()->btReport->isEnabled()) << "the summary has no sends to report on";
    m_history.showSheet(0);
    EXPECT_TRUE(m_history.form().ui()->btReport->isEnabled());

    m_history.dialogs().boxes.clear();
    m_history.setViewerPresent(false);
    // A row must be chosen here, or the click would end in the earlier notice and never reach the
    // viewer.
    m_history.chooseSendRow(0);
    m_history.clickReport();
    ASSERT_EQ(m_history.dialogs().boxes.size(), 1u);
    EXPECT_EQ(m_history.dialogs().boxes.front().caption, kCaption);
    // Only the opening sentence is compared; the rest of the message is left open.
    EXPECT_TRUE(
        m_history.dialogs().boxes.front().text.startsWith(QStringLiteral("전송 보고서를 열 프로그램이 없습니다.")));
}

} // namespace
