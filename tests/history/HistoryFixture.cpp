/*
 * Puts the main window in front of a test database with known members, sends and deposits, and
 * works it through simulated mouse clicks. The rows are written before the form is created and
 * shown, and the constructor returns only once the window is exposed, because the clicks need
 * widgets that are on screen. After that, tests set the login and period, load a sheet and read
 * the grids back as text. One sheet number stands for both the tab and its grid.
 */
#include "tests/history/HistoryFixture.h"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <stdexcept>

namespace historytest {

namespace {

// The second member has a quote in the id, password and name, doubled here for SQL: the id is
// o'brien and the password pw'1. The third has the same text as id and password.
constexpr const char* kSettingsAndMembers = R"sql(
INSERT INTO SYSDB VALUES ('TVRL', 'tavrel_fax', 'demo-fax-2008', 20, 0, 100, 0, 0, '');
INSERT INTO GOGAEK VALUES (1, 'member01', 'pass01', '홍길동', '', '', '', 15000, 20, 100, '2026-01-05');
INSERT INTO GOGAEK VALUES (2, 'o''brien', 'pw''1', 'O''Brien', '', '', '', 100, 20, 100, '2026-01-05');
INSERT INTO GOGAEK VALUES (3, 'abc', 'abc', 'ABC', '', '', '', 100, 20, 100, '2026-01-05');
)sql";

} // namespace

HistoryWindow::HistoryWindow(testsupport::Backend backend, shell::ClientSettings settings)
    : DataServerWindow(backend, kSettingsAndMembers, std::move(settings)) {
    // The form does not exist yet, so it can never see a half-filled table.
    for (const Send& s : kSends)
        addSend(s);
    for (const Deposit& d : kDeposits)
        addDeposit(d);
    MainFormContext context = m_window.context();
    // Reads m_viewerPresent at the time of the call, so a test can take the viewer away after
    // construction. Without one, nothing is recorded and the form is told false.
    context.openDocument = [this](const QUrl& report) {
        if (m_viewerPresent)
            m_opened << report.toLocalFile();
        return m_viewerPresent;
    };
    m_form = std::make_unique<TMain_Form>(std::move(context));
    // The page is chosen before the window is shown, so that its widgets are laid out when the
    // clicks come.
    m_form->ui()->PC->setCurrentWidget(m_form->ui()->tb_jn);
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        throw std::runtime_error("the main window was not shown");
}

HistoryWindow::~HistoryWindow() = default;

// The count column is 1 whatever the member is; a send belongs to its member by G_ID.
void HistoryWindow::addSend(const Send& s) {
    using testsupport::textParam;
    m_db.execute("INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, "
                 "SMS_DANGA, FAX_DANGA, G_COUNT) VALUES ($1, $2, $3, $4, 'FAX', $5, $6, $7, 0, $8, 1)",
                 {textParam(s.member), textParam(s.kind), textParam(s.date), textParam(s.time), textParam(s.to),
                  textParam(s.memo), textParam(s.status), testsupport::decimalParam(s.price)});
}

void HistoryWindow::addDeposit(const Deposit& d) {
    using testsupport::textParam;
    m_db.execute("INSERT INTO SF_PAY (G_ID, P_DATE, P_TIME, P_GUBUN, P_NAME, P_PAY, G_COUNT) "
                 "VALUES ($1, $2, $3, $4, '', $5, 1)",
                 {textParam(d.member), textParam(d.date), textParam(d.time), textParam(d.kind),
                  testsupport::decimalParam(d.amount)});
}

// Adds rows on a single day for tests that need many; each row differs in its number and file
// name.
void HistoryWindow::addManySends(int count) {
    using testsupport::textParam;
    std::vector<testsupport::SqlParams> rows;
    for (int i = 0; i < count; ++i) {
        // A day has 86400 seconds, so the time starts again at 00:00:00 after that many rows: row
        // 3661 gets 01:01:01, and row 86400 the same time as row 0.
        const QString time = QTime(0, 0).addSecs(i % 86400).toString(QStringLiteral("HH:mm:ss"));
        rows.push_back({textParam(time.toStdString()), textParam("02-" + std::to_string(1000000 + i)),
                        textParam("/home/m/문서_" + std::to_string(i) + ".jpg")});
    }
    m_db.executeForEach("INSERT INTO SF_DB (G_ID, SF_GUBUN, SF_DATE, SF_TIME, SF_MY_HDP, SF_YOU_HDP, SF_MEMO, SF_YN, "
                        "SMS_DANGA, FAX_DANGA, G_COUNT) VALUES ('member01', 'FAX', '2026-12-15', $1, 'FAX', $2, $3, "
                        "'전송', 0, 100, 1)",
                        rows);
}

// A table name cannot be passed as a parameter, so it is joined into the statement.
void HistoryWindow::dropTable(const char* table) {
    m_db.runScript(std::string("DROP TABLE ") + table);
}

void HistoryWindow::login(const QString& id, const QString& password) const {
    m_form->ui()->eID->setText(id);
    m_form->ui()->ePW->setText(password);
}

void HistoryWindow::setPeriod(QDate first, QDate last) const {
    m_form->ui()->DateEdit1->setDate(first);
    m_form->ui()->DateEdit2->setDate(last);
}

// Clicks the tab itself instead of setting the index, so the form goes through the same steps as
// for a user.
void HistoryWindow::showSheet(int index) const {
    QTabBar& tabs = *m_form->ui()->PC_List->tabBar();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(index).center());
}

void HistoryWindow::clickOk() const {
    QTest::mouseClick(m_form->ui()->Ok_Button, Qt::LeftButton);
}

// A click on the tab that is already current changes nothing, so that sheet is loaded with the OK
// button; for another sheet the change of tab does it.
void HistoryWindow::load(int sheet) const {
    if (m_form->ui()->PC_List->currentIndex() == sheet)
        clickOk();
    else
        showSheet(sheet);
}

void HistoryWindow::clickExport() const {
    QTest::mouseClick(m_form->ui()->AdvGlowButton4, Qt::LeftButton);
}

void HistoryWindow::clickReport() const {
    QTest::mouseClick(m_form->ui()->btReport, Qt::LeftButton);
}

void HistoryWindow::chooseSendRow(int row) const {
    // The click goes to the place where the row is painted, so the row must exist and be scrolled
    // into view.
    QTableView& sends = grid(0);
    QTest::mouseClick(sends.viewport(), Qt::LeftButton, {}, sends.visualRect(sends.model()->index(row, 0)).center());
}

// The grids' own numbers do not follow the order of the tabs, which is why this table exists. The
// sheet must be 0, 1 or 2, as the index is not checked.
QTableView& HistoryWindow::grid(int sheet) const {
    QTableView* grids[] = {m_form->ui()->RzDBGrid4, m_form->ui()->RzDBGrid2, m_form->ui()->RzDBGrid3};
    return *grids[sheet];
}

QString HistoryWindow::shownText(int sheet, int row, int column) const {
    const QTableView& view = grid(sheet);
    const QModelIndex index = view.model()->index(row, column);
    // The text the grid paints: its delegate's, which lays out numbers and dates in its own way.
    const auto* delegate = qobject_cast<const QStyledItemDelegate*>(view.itemDelegateForIndex(index));
    // With a delegate of another type there is no such text to ask for, and the model's value is
    // turned into a string directly.
    return delegate ? delegate->displayText(index.data(), view.locale()) : index.data().toString();
}

// Walks the model and not the screen, so rows scrolled out of view are included. The cells of a
// row are joined in column order, as in "a | b | c"; an empty model gives an empty list.
QStringList HistoryWindow::shownRows(int sheet) const {
    const QAbstractItemModel& model = *grid(sheet).model();
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << shownText(sheet, r, c);
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

} // namespace historytest
