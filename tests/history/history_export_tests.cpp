// The export of the shown list: files read back by an independent reader (python3 with zipfile and
// the sheet XML), the proposed name, the nothing-to-export and failure boxes, cancelling, and a
// reload while the file is written.
#include "tests/history/HistoryFixture.h"
#include "tests/ui/QtPrinters.h"
#include "ui/ListExport.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using historytest::HistoryWindow;
using testsupport::Backend;

const QString kCaption = QStringLiteral("엑셀보내기");
const QString kNothingToExport =
    QStringLiteral("내보낼 목록이 없습니다. 기간을 정하고 [확인]을 눌러 목록을 먼저 불러오시기바랍니다.");

QDate day(int month, int d) {
    return QDate(2026, month, d);
}

QString inFolder(const HistoryWindow& w, const QString& name) {
    return QDir(QString::fromStdString(w.folder().string())).filePath(name);
}

// The reader's view of the file; with `ends`, of its first two rows and its last one only.
QJsonObject readBack(const QString& file, bool ends = false) {
    QProcess reader;
    QStringList arguments{QStringLiteral(READ_XLSX_SCRIPT), file};
    if (ends)
        arguments << QStringLiteral("--ends");
    reader.start(QStringLiteral("python3"), arguments);
    // Covers a reader that did not start, ran over a minute, crashed or returned an error. The
    // empty object then makes the callers' checks fail in the normal way.
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        ADD_FAILURE() << "the reader failed on " << file.toStdString() << ": "
                      << reader.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// Clicks the export button with the save dialog answered by `answer` and waits for the end.
void exportTo(HistoryWindow& w, const std::optional<QString>& answer) {
    // The answer has to be queued before the click, because the save dialog is answered during it.
    // An empty optional stands for a cancelled dialog.
    w.dialogs().nextSaveNames.push_back(answer);
    w.clickExport();
    // No running export also describes a cancelled dialog, so the wait then ends at once. A failed
    // wait leaves this helper only, not the calling test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form().runningExport() == nullptr; }, 60000));
}

// Every name under a folder, recursively, with the content of each file.
std::map<std::string, std::string> snapshotOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string content;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Folders are entered with empty content, so a folder that appears or vanishes changes the
        // snapshot just as a file does.
        files[fs::relative(entry.path(), folder).string()] = content;
    }
    return files;
}

struct SheetLook {
    int sheet;
    QStringList types;         // as the reader tells them, column by column
    std::vector<bool> grouped; // numbers in thousands, as the deposit amounts' display format has it
};

const SheetLook kLooks[] = {
    {0, {"text", "date", "text", "text", "text", "time", "text"}, {false, false, false, false, false, false, false}},
    {1, {"date", "number", "number"}, {false, false, false}},
    {2, {"date", "text", "number"}, {false, false, true}},
};

class ListExports : public testing::TestWithParam<Backend> {};

TEST_P(ListExports, HoldTheGridsRowsTitlesWidthsAndTypes) {
    HistoryWindow w(GetParam());
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 1), day(12, 20));
    for (const SheetLook& look : kLooks) {
        SCOPED_TRACE(look.sheet);
        w.load(look.sheet);
        QTableView& grid = w.grid(look.sheet);
        grid.horizontalHeader()->resizeSection(0, 123); // a width the member dragged
        const QAbstractItemModel& model = *grid.model();
        ASSERT_GT(model.rowCount(), 1);
        const QString file = inFolder(w, QStringLiteral("sheet%1.xlsx").arg(look.sheet));
        w.dialogs().boxes.clear();
        exportTo(w, file);
        ASSERT_EQ(w.dialogs().boxes.size(), 1u);
        EXPECT_EQ(w.dialogs().boxes[0],
                  (platform::RecordingDialogs::Box{kCaption,
                                                   QStringLiteral("%1건을 엑셀 파일로 저장했습니다.\n%2")
                                                       .arg(model.rowCount())
                                                       .arg(QDir::toNativeSeparators(file)),
                                                   platform::BoxIcon::Information}));

        const QJsonObject book = readBack(file);
        EXPECT_EQ(book["sheet"].toString(), w.form().ui()->PC_List->tabText(look.sheet));
        EXPECT_EQ(book["frozenRows"].toInt(), 1);
        const QJsonArray columns = book["columns"].toArray();
        const QJsonArray rows = book["rows"].toArray();
        ASSERT_EQ(columns.size(), model.columnCount());
        ASSERT_EQ(rows.size(), model.rowCount() + 1);
        for (int c = 0; c < model.columnCount(); ++c) {
            SCOPED_TRACE(c);
            EXPECT_NEAR(columns[c].toObject()["pixels"].toInt(), grid.horizontalHeader()->sectionSize(c), 1);
            const QJsonObject title = rows[0].toArray()[c].toObject();
            EXPECT_EQ(title["value"].toString(), model.headerData(c, Qt::Horizontal).toString());
            EXPECT_TRUE(title["bold"].toBool());
            for (int r = 0; r < model.rowCount(); ++r) {
                const QJsonObject cell = rows[r + 1].toArray()[c].toObject();
                EXPECT_EQ(cell["type"].toString(), look.types[c]);
                EXPECT_EQ(cell["shown"].toString(), w.shownText(look.sheet, r, c));
                EXPECT_FALSE(cell["bold"].toBool());
                if (look.grouped[static_cast<std::size_t>(c)]) {
                    EXPECT_TRUE(cell["format"].toString().startsWith(QStringLiteral("#,##0")))
                        << cell["format"].toString().toStdString();
                }
            }
        }
    }
}

// Only this suite runs on both databases; the other export tests in this group name SQLite
// themselves.
INSTANTIATE_TEST_SUITE_P(Backends, ListExports, testing::Values(Backend::SQLite, Backend::PostgreSQL));

// Amounts with more digits than a short number display holds: the summary shows them in general
// form with all their digits, the deposits in their thousands format, and the sheet shows each
// cell as the grid does, as a number.
TEST(ListExportAmounts, EveryDigitShowsInTheGridAndTheSheetAlike) {
    HistoryWindow w(Backend::SQLite);
    w.addSend({"member01", "FAX", "2026-10-01", "09:00:00", "02-100-0001", "", "전송", 1234567});
    w.addSend({"member01", "FAX", "2026-10-02", "09:00:00", "02-100-0002", "", "전송", 123456.7});
    w.addSend({"member01", "FAX", "2026-10-03", "09:00:00", "02-100-0003", "", "전송", 1200});
    w.addSend({"member01", "FAX", "2026-10-03", "10:00:00", "02-100-0004", "", "전송", 1200});
    w.addSend({"member01", "FAX", "2026-10-04", "09:00:00", "02-100-0005", "", "전송", 0.1});
    w.addSend({"member01", "FAX", "2026-10-04", "10:00:00", "02-100-0006", "", "전송", 0.2});
    w.addDeposit({"member01", "2026-10-01", "10:00:00", "입금", 1234567.25});
    w.addDeposit({"member01", "2026-10-02", "10:00:00", "입금", 123456.7});
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(10, 1), day(10, 4));
    const struct {
        int sheet;
        QStringList shown;
    } cases[] = {
        {1, {"2026-10-04 | 2 | 0.3", "2026-10-03 | 2 | 2400", "2026-10-02 | 1 | 123456.7", "2026-10-01 | 1 | 1234567"}},
        {2, {"2026-10-02 | 입금 | 123,456.7", "2026-10-01 | 입금 | 1,234,567.25"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        w.load(c.sheet);
        EXPECT_EQ(w.shownRows(c.sheet), c.shown);
        const QString file = inFolder(w, QStringLiteral("amounts%1.xlsx").arg(c.sheet));
        exportTo(w, file);
        const QJsonArray rows = readBack(file)["rows"].toArray();
        ASSERT_EQ(rows.size(), c.shown.size() + 1);
        for (qsizetype r = 0; r < c.shown.size(); ++r) {
            const QJsonArray cells = rows[r + 1].toArray();
            QStringList shown;
            for (const QJsonValue& cell : cells)
                shown << cell.toObject()["shown"].toString();
            EXPECT_EQ(shown.join(QStringLiteral(" | ")), c.shown[r]);
            EXPECT_EQ(cells[2].toObject()["type"].toString(), QStringLiteral("number"));
        }
    }
}

TEST(ListExportNames, TheProposalNamesTheSheetAndTheLoadedPeriodAndTheChosenFolderIsKept) {
    HistoryWindow w(Backend::SQLite);
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 1), day(12, 20));
    // Loads sheet 0 for December. The period is then changed without a load, so the first proposal
    // must still name December.
    w.clickOk();
    w.setPeriod(day(11, 1), day(11, 30)); // not loaded: the list still holds December
    exportTo(w, std::nullopt);            // cancelled
    // A click on the tab loads the sheet with the period now in the fields, so sheets 1 and 2 are
    // proposed under November.
    w.showSheet(1);
    exportTo(w, std::nullopt);
    w.showSheet(2);
    exportTo(w, inFolder(w, QStringLiteral("입금"))); // no suffix typed
    exportTo(w, std::nullopt);

    const auto& asked = w.dialogs().saveRequests;
    ASSERT_EQ(asked.size(), 4u);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Until a file has been saved, the proposal starts in the documents folder if there is one
    // that exists, and in the home folder otherwise.
    const QString firstFolder = !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
    // The two cancelled dialogs choose no folder, so the third proposal still starts where the
    // first did. The third is answered with a path in the test's folder, and the fourth proposal
    // has moved there.
    const QString expected[] = {QDir(firstFolder).filePath(QStringLiteral("전송내역_2026-12-01_2026-12-20.xlsx")),
                                QDir(firstFolder).filePath(QStringLiteral("전송집계_2026-11-01_2026-11-30.xlsx")),
                                QDir(firstFolder).filePath(QStringLiteral("입금내역_2026-11-01_2026-11-30.xlsx")),
                                inFolder(w, QStringLiteral("입금내역_2026-11-01_2026-11-30.xlsx"))};
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].proposedPath, expected[i]);
        EXPECT_TRUE(asked[i].filter.contains(QStringLiteral("(*.xlsx)")));
    }
    // The name was given without a suffix, and the file on disk has one.
    EXPECT_TRUE(QFileInfo::exists(inFolder(w, QStringLiteral("입금.xlsx"))));
    ASSERT_EQ(w.dialogs().boxes.size(), 1u);                                    // only the written file was reported
    EXPECT_TRUE(w.dialogs().boxes[0].text.startsWith(QStringLiteral("1건을"))); // the deposit of 30 November
}

TEST(ListExportEmpty, ANeverLoadedListSaysSoAndAnEmptyOneExportsItsTitles) {
    HistoryWindow w(Backend::SQLite);
    w.clickExport(); // never loaded
    w.login(QStringLiteral("member01"), QStringLiteral("nope"));
    w.clickOk();
    w.clickExport(); // emptied by the member check
    const platform::RecordingDialogs::Box nothing{kCaption, kNothingToExport, platform::BoxIcon::Information};
    EXPECT_EQ(w.dialogs().boxes, (std::vector<platform::RecordingDialogs::Box>{nothing, nothing}));
    // With nothing loaded the notice comes instead of the save dialog, so no name was asked for.
    EXPECT_TRUE(w.dialogs().saveRequests.empty());

    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    // The period ends a day before it starts, so the load succeeds and finds no rows. Such a list
    // counts as loaded and can be exported, unlike the two above.
    w.setPeriod(day(12, 20), day(12, 19));
    w.clickOk();
    const QString file = inFolder(w, QStringLiteral("empty.xlsx"));
    exportTo(w, file);
    const QJsonArray rows = readBack(file)["rows"].toArray();
    // The single row is the title row; its seven cells match the seven columns of sheet 0.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toArray().size(), 7);
    EXPECT_EQ(rows[0].toArray()[3].toObject()["value"].toString(), QStringLiteral("내용"));
}

// Ignores SIGXFSZ and lowers the file-size limit for its lifetime: writes beyond the limit fail
// with EFBIG, as writes on a full disk fail with ENOSPC.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, because SIGXFSZ ends the process by default.
    // The limit holds for the whole process, every thread included, but not for a server process
    // that is already running.
    explicit FileSizeLimit(rlim_t bytes)
        : m_previous(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in reverse order: the old limit comes back before the signal gets its old handling,
    // so no write can meet the low limit with the signal active.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }

private:
    rlimit m_saved{};
    void (*m_previous)(int);
};

TEST(ListExportFailures, AFileThatCannotBeWrittenIsNamedAndLeavesTheFolderAsItWas) {
    HistoryWindow w(Backend::SQLite);
    // Enough rows for the workbook to outgrow the 64 KB limit of the last case.
    w.addManySends(20000);
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 15), day(12, 15));
    w.clickOk();
    ASSERT_EQ(w.grid(0).model()->rowCount(), 20000);

    const fs::path folder = w.folder() / "exports";
    // Creates a folder under the very name the export will be given, with a file inside so that it
    // is not empty.
    fs::create_directories(folder / "taken.xlsx");
    std::ofstream(folder / "taken.xlsx" / "inside.txt") << "kept";
    // This older file must survive the failed export that was to replace it.
    std::ofstream(folder / "full.xlsx") << "an older list";
    const QString base = QString::fromStdString(folder.string());
    const struct {
        const char* what;
        QString target;
        rlim_t sizeLimit; // 0: none
        QString advice;
    } cases[] = {
        {"folder gone", base + "/gone/목록.xlsx", 0,
         QStringLiteral("저장할 폴더가 없습니다. 다른 폴더를 골라 다시 저장하시기바랍니다.")},
        {"name taken by a folder", base + "/taken.xlsx", 0,
         QStringLiteral("파일을 쓰는 중에 문제가 생겼습니다. 다른 이름이나 폴더로 다시 저장하시기바랍니다.")},
        {"out of space", base + "/full.xlsx", 64 * 1024,
         QStringLiteral("디스크 공간이 부족합니다. 공간을 비우거나 다른 디스크에 다시 저장하시기바랍니다.")},
    };
    // Taken once before all cases, so whatever any of them leaves behind also shows in the cases
    // after it.
    const auto before = snapshotOf(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.dialogs().boxes.clear();
        {
            // Set only for the case that has a limit, and lifted at the end of this block.
            // exportTo waits for the export to end, so all of the writing happens under it.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit)
                limit.emplace(c.sizeLimit);
            exportTo(w, c.target);
        }
        ASSERT_EQ(w.dialogs().boxes.size(), 1u);
        EXPECT_EQ(w.dialogs().boxes[0],
                  (platform::RecordingDialogs::Box{kCaption,
                                                   QStringLiteral("엑셀 파일을 저장하지 못했습니다.\n%1\n\n%2")
                                                       .arg(QDir::toNativeSeparators(c.target), c.advice),
                                                   platform::BoxIcon::Information}));
        // Equal snapshots mean no partial or temporary file, and the older list still with its old
        // content.
        EXPECT_EQ(snapshotOf(folder), before);
    }
}

// Holds the export's writer at its n-th arrival at one of its points until released (at the
// latest when the hold ends, or after a minute), so that a test acts while the writer is known to
// stand there. The state is shared with the hook: the writer may outlive a failed test's hold.
class WriterHold {
public:
    explicit WriterHold(faxui::ExportPoint at, int arrival = 1)
        : m_state(std::make_shared<State>(at, arrival)) {}
    ~WriterHold() { release(); }
    WriterHold(const WriterHold&) = delete;
    WriterHold& operator=(const WriterHold&) = delete;

    faxui::ExportHook hook() const {
        return [state = m_state](faxui::ExportPoint point) { state->arrive(point); };
    }
    // Runs the event loop until the writer stands at the point.
    bool waitHeld() const {
        return QTest::qWaitFor(
            [&] {
                const std::lock_guard lock(m_state->mutex);
                return m_state->held;
            },
            60000);
    }
    void release() const {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->wake.notify_all();
    }

private:
    struct State {
        State(faxui::ExportPoint at_, int arrival)
            : at(at_)
            , arrivalsLeft(arrival) {}
        void arrive(faxui::ExportPoint point) {
            std::unique_lock lock(mutex);
            if (point != at || arrivalsLeft == 0 || --arrivalsLeft > 0)
                return;
            held = true;
            wake.wait_for(lock, std::chrono::minutes(1), [&] { return released; });
        }
        const faxui::ExportPoint at;
        int arrivalsLeft;
        std::mutex mutex;
        std::condition_variable wake;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

// Clicks the export button with the save dialog answered by `target`; the job's writer gets the
// hold's hook before it starts. Returns false when no export started.
bool clickExportHeld(HistoryWindow& w, const QString& target, const WriterHold& hold) {
    w.dialogs().nextSaveNames.push_back(target);
    w.clickExport();
    faxui::ListExportJob* job = w.form().runningExport(); // the click returned while the file is written
    if (!job)
        return false;
    job->setHook(hold.hook());
    return true;
}

TEST(ListExportRunning, TheWindowWorksMeanwhileACancelLeavesNothingAndAReloadDoesNotChangeTheFile) {
    HistoryWindow w(Backend::SQLite);
    w.addManySends(100000);
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 15), day(12, 15));
    w.clickOk();
    ASSERT_EQ(w.grid(0).model()->rowCount(), 100000);
    const fs::path folder = w.folder() / "exports";
    fs::create_directories(folder);
    const QString base = QString::fromStdString(folder.string());

    // Cancelled from the progress dialog: no file, no box, whether the cancel comes while rows are
    // written or during the final write of the workbook, up to the rename.
    using faxui::ExportPoint;
    const struct {
        const char* when;
        ExportPoint at;
        int arrival;
    } cancels[] = {
        {"amid the rows", ExportPoint::RowStep, 10},
        {"after the last row", ExportPoint::RowsWritten, 1},
        {"the workbook packed", ExportPoint::Packed, 1},
        {"the sheet read back", ExportPoint::Checked, 1},
        {"the file on disk, before the rename", ExportPoint::Flushed, 1},
    };
    for (const auto& c : cancels) {
        SCOPED_TRACE(c.when);
        const WriterHold hold(c.at, c.arrival);
        ASSERT_TRUE(clickExportHeld(w, base + "/cancelled.xlsx", hold));
        ASSERT_TRUE(hold.waitHeld());
        QProgressDialog* progress = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                progress = w.form().findChild<QProgressDialog*>();
                return progress && progress->isVisible();
            },
            20000));
        EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        hold.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.form().runningExport() == nullptr; }, 60000));
        EXPECT_TRUE(w.dialogs().boxes.empty());
        EXPECT_TRUE(fs::is_empty(folder));
    }

    // The list reloaded (to nothing) while its export runs (its writer held amid the rows until
    // the reload is done): the file holds the rows of the click.
    const QString file = base + "/reloaded.xlsx";
    {
        const WriterHold hold(ExportPoint::RowStep, 10);
        ASSERT_TRUE(clickExportHeld(w, file, hold));
        w.setPeriod(day(12, 20), day(12, 19));
        w.clickOk();
        EXPECT_EQ(w.grid(0).model()->rowCount(), 0);
        EXPECT_NE(w.form().runningExport(), nullptr);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form().runningExport() == nullptr; }, 60000));
    ASSERT_EQ(w.dialogs().boxes.size(), 1u);
    EXPECT_TRUE(w.dialogs().boxes[0].text.startsWith(QStringLiteral("100000건을")));
    const QJsonObject book = readBack(file, true);
    EXPECT_EQ(book["rowCount"].toInt(), 100001);
    const QJsonArray rows = book["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].toArray()[5].toObject()["value"].toString(), QStringLiteral("23:59:59"));
    EXPECT_EQ(rows[2].toArray()[5].toObject()["value"].toString(), QStringLiteral("00:00:00"));
}

// The end of an export and the nothing-to-export notice as real modal boxes, each with its own
// event loop, answered by a person at once.
TEST(ListExportBoxes, TheReportsAreRealModalBoxes) {
    HistoryWindow w(Backend::SQLite);
    // Declared after the window, so it takes over from the window's own recorder until the test
    // ends. Save names must be queued on it, which is why exportTo is not used here.
    platform::ScopedAnsweredBoxDialogs real;
    w.clickExport();
    w.login(QStringLiteral("member01"), QStringLiteral("pass01"));
    w.setPeriod(day(12, 19), day(12, 20));
    w.clickOk();
    const QString file = inFolder(w, QStringLiteral("real.xlsx"));
    real.recorder.nextSaveNames.push_back(file);
    w.clickExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form().runningExport() == nullptr; }, 60000));
    ASSERT_EQ(real.recorder.boxes.size(), 2u);
    EXPECT_EQ(real.recorder.boxes[0].text, kNothingToExport);
    // Four of the seeded rows qualify: two faxes of 19 December, and the failed one and the sent
    // one of the 20th. The waiting fax and the text message of that day are not in the list.
    EXPECT_EQ(real.recorder.boxes[1].text,
              QStringLiteral("4건을 엑셀 파일로 저장했습니다.\n%1").arg(QDir::toNativeSeparators(file)));
    // Both boxes have been closed, so no modal window is left to block the application.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Four sends and the title row.
    EXPECT_EQ(readBack(file)["rows"].toArray().size(), 5);
}

} // namespace
