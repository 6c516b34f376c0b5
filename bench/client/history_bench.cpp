// What the history tab costs on top of the query it runs, against a real faxdbd on loopback with a
// 100,000-row send history:
//  1. time from a click on Ok_Button to the rows painted in the grid, side by side with the bare
//     OpenTable of the same rows (interleaved, alternating which side goes first), bound +10 %;
//  2. heap held by the loaded grid (query, models, view) against the bare query's, bound 1.5x;
//  3. the export of those rows to an .xlsx file, from the click to the report, bound 3 s, with
//     the longest pause of the window's event loop meanwhile.
// Prints medians, ranges, p50/p99 and the CPU each side spent; exits 1 when a bound is missed.
#include "BenchDatabase.h"
#include "BenchStats.h"
#include "data/DB_Utils.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "shell/ClientSettings.h"
#include "shell/CommandLine.h"
#include "shell/Termination.h"
#include "tests/support/FaxdbdProcess.h"
#include "ui/ListExport.h"
#include "ui/Main_Prg.h"
#include "ui/Style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::median;
using bench::percentile;
using bench::processCpuMs;

constexpr int kRows = bench::kSendRows;
// An even count of rounds, so each side goes first equally often: 15 times each in 30.
constexpr int kRounds = 30;
// Odd, so the median is the true middle run: rank ceil(0.5 * 7) = 4, the fourth fastest.
constexpr int kExports = 7;

// Handed to seededSqliteDatabase as its extra rows, which go in after the schema and the member,
// and before migratePasswords runs.
const char* const kGatewayAccount =
    "INSERT INTO SYSDB VALUES ('TVRL', 'tavrel_fax', 'demo-fax-2008', 20, 0, 100, 0, 0, '');";

// The filter Ok_ButtonClick writes for sheet 0, 2026-01-01 to 2026-12-31, member01.
const char* const kHistoryWhere = "SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > '2025-12-31'and SF_DATE < "
                                  "'2027-01-01' And G_ID='member01'";

// The cost of one run. The CPU figures are differences between two readings, not process totals.
struct Sample {
    double wallMs = 0;
    double cpuMs = 0;       // this process, all threads
    double serverCpuMs = 0; // faxdbd
};

// CPU time the process has used so far, user plus system, from /proc/PID/stat. The kernel counts
// it in clock ticks, so at 100 ticks a second 250 + 50 ticks give 3000 ms and steps under 10 ms
// don't show. The process must still be running.
double serverCpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program's name in parentheses and may itself hold spaces or
    // parentheses, so counting starts after the last ')'. The + 2 also skips the blank, which
    // leaves the state as the first field.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) // state .. cmajflt
        fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU readings stand outside the wall clock's span, so reading /proc does not lengthen wallMs.
// An exception from run passes through and no sample is made of a failed run.
Sample measure(pid_t server, const std::function<void()>& run) {
    const double cpu = processCpuMs();
    const double serverCpu = serverCpuMs(server);
    const auto start = Clock::now();
    run();
    Sample s;
    s.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    s.cpuMs = processCpuMs() - cpu;
    s.serverCpuMs = serverCpuMs(server) - serverCpu;
    return s;
}

// Needs at least one sample. With nearest rank, p99 of 30 samples is rank ceil(29.7) = 30, so for
// series this short it equals the top of the range.
void print(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu, server;
    for (const Sample& s : samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
        server.push_back(s.serverCpuMs);
    }
    std::printf("  %-22s median %7.1f ms  range %7.1f .. %7.1f  p50 %7.1f  p99 %7.1f  | CPU median: client %6.1f ms, "
                "faxdbd %6.1f ms\n",
                name, percentile(wall, 50), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), percentile(wall, 50), percentile(wall, 99),
                percentile(cpu, 50), percentile(server, 50));
}

// A figure for the whole process: only the difference between two calls tells what a step holds.
std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, whose constructor chooses the platform plugin. A value already
    // set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    faxui::installKoreanFontFallbacks();
    platform::ScopedRecordingDialogs dialogs;

    // Declared before the server and the form, so it is destroyed after them and the database file
    // outlives its users.
    QTemporaryDir folder;
    const std::string url = bench::seededSqliteDatabase(folder, kGatewayAccount);
    testsupport::FaxdbdProcess server(testsupport::onDatabase(url));

    shell::ClientSettings settings;
    settings.dataServerHost = QString::fromStdString(server.host());
    settings.dataServerPort = server.port();
    TDM0 dm0(settings.connectionSettings());
    TDM1 dm1(dm0);
    shell::TerminationRequest termination;
    TMain_Form form(MainFormContext{dm1, termination, shell::CommandLine({}), settings,
                                    shell::ClientFolders(folder.path(), folder.path(), folder.path())});
    // The tab must be the current one, or its button and grid would not be visible to click and
    // paint.
    form.ui()->PC->setCurrentWidget(form.ui()->tb_jn);
    form.show();
    // Exit code 2 means that no valid measurement was made; 1 is kept for a missed bound.
    if (!QTest::qWaitForWindowExposed(&form))
        return 2;
    form.ui()->eID->setText(QStringLiteral("member01"));
    form.ui()->ePW->setText(QStringLiteral("pass01"));
    // These dates must yield kHistoryWhere, whose strict comparisons name the day before and the
    // day after. The seeded rows run from 2026-01-02 to 299 days later, 2026-10-28, so all of them
    // fall inside.
    form.ui()->DateEdit1->setDate(QDate(2026, 1, 1));
    form.ui()->DateEdit2->setDate(QDate(2026, 12, 31));
    QTableView& grid = *form.ui()->RzDBGrid4;
    // Shares dm0's session with the data module behind the form, so both sides talk to the same
    // server under the same login.
    remotequery::Query bare(dm0.session());

    // The row count is checked on every run: a short or refused open would otherwise pass as a
    // fast one.
    const auto bareOpen = [&] {
        OpenTable(bare, "SF_DB", "SF_COUNT", "*", kHistoryWhere, "SF_DATE Desc,SF_TIME Desc", 0);
        if (!bare.isOpen() || bare.recordCount() != kRows)
            throw std::runtime_error("the bare open failed");
    };
    // The click runs its handler before returning, and repaint() draws at once where update()
    // would only schedule it, so the painting falls inside the measured time.
    const auto clickToRows = [&] {
        QTest::mouseClick(form.ui()->Ok_Button, Qt::LeftButton);
        QCoreApplication::processEvents(); // layout of the reset model
        grid.viewport()->repaint();        // the rows drawn
        if (grid.model()->rowCount() != kRows)
            throw std::runtime_error("the click did not list the rows");
    };
    // Brings both sides back to the same empty state, whichever ran last. Pending events are
    // handled here so that their work does not fall into the next sample.
    const auto closeBoth = [&] {
        bare.close();
        dm1.SF_DBQ.close();
        QCoreApplication::processEvents();
    };

    // The texts must be the same request, or the comparison means nothing.
    clickToRows();
    // Comes after the click because it makes no member lookup of its own, and a history open needs
    // the member's ticket.
    bareOpen();
    if (dm1.SF_DBQ.lastSentSql() != bare.lastSentSql()) {
        std::fprintf(stderr, "the two sides send different texts:\n%s\n%s\n", qPrintable(dm1.SF_DBQ.lastSentSql()),
                     qPrintable(bare.lastSentSql()));
        return 2;
    }
    // This first pair is not recorded, so it also serves as the warm-up for both sides.
    closeBoth();

    std::vector<Sample> bareSamples, clickSamples;
    std::vector<double> bareHeap, clickHeap;
    for (int round = 0; round < kRounds; ++round) {
        // The heap is read outside measure(), which keeps the trimming out of the times, and
        // before closeBoth(), while the rows are still held.
        const auto runBare = [&] {
            const std::size_t before = heapInUse();
            bareSamples.push_back(measure(server.pid(), bareOpen));
            bareHeap.push_back(static_cast<double>(heapInUse() - before));
            closeBoth();
        };
        // Same steps as runBare. What the form keeps between rounds is already in the first
        // reading and cancels out.
        const auto runClick = [&] {
            const std::size_t before = heapInUse();
            clickSamples.push_back(measure(server.pid(), clickToRows));
            clickHeap.push_back(static_cast<double>(heapInUse() - before));
            closeBoth();
        };
        if (round % 2 == 0) {
            runBare();
            runClick();
        } else {
            runClick();
            runBare();
        }
    }

    // The export through the button, the window's event loop watched by a 10 ms timer.
    clickToRows();
    // The rows loaded above stay open for all the exports, so no query is part of these times.
    std::vector<Sample> exportSamples;
    std::vector<double> handlerMs, longestPauseMs;
    for (int i = 0; i < kExports; ++i) {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("export%1.xlsx").arg(i));
        // Queued before the click, since the export asks for its file name while handling it.
        dialogs.recorder.nextSaveNames.push_back(file);
        double longest = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        // Records the gap between ticks, not the delay beyond the interval: an undisturbed loop
        // shows about 10 ms, and one blocked for 60 ms shows about 60.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        exportSamples.push_back(measure(server.pid(), [&] {
            const auto start = Clock::now();
            QTest::mouseClick(form.ui()->AdvGlowButton4, Qt::LeftButton);
            handlerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // The ticker starts only once the handler has returned; the time the handler itself
            // blocked the loop is added below from handlerMs.
            sinceTick.start();
            ticker.start(10);
            // With no job running there is nothing to wait for, and the check of the last box
            // below decides whether the export succeeded.
            if (faxui::ListExportJob* job = form.runningExport()) {
                QEventLoop untilReported;
                // Queued, so the loop quits in a later pass, after the slots that the signal calls
                // directly have finished.
                QObject::connect(job, &faxui::ListExportJob::finished, &untilReported, &QEventLoop::quit,
                                 Qt::QueuedConnection);
                untilReported.exec();
            }
            ticker.stop();
        }));
        // The handler blocks the window too: a 25 ms handler followed by gaps of at most 14 ms
        // counts as a 25 ms pause.
        longestPauseMs.push_back(std::max(longest, handlerMs.back()));
        const auto& box = dialogs.recorder.boxes.back();
        // The text carries the row count as a literal, so it must be changed together with
        // kSendRows.
        if (!box.text.startsWith(QStringLiteral("100000건"))) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(box.text));
            return 2;
        }
        QFile::remove(file);
    }

    std::vector<double> bareWall, clickWall;
    for (const Sample& s : bareSamples)
        bareWall.push_back(s.wallMs);
    for (const Sample& s : clickSamples)
        clickWall.push_back(s.wallMs);
    std::vector<double> exportWall;
    for (const Sample& s : exportSamples)
        exportWall.push_back(s.wallMs);
    // A ratio of two medians over all rounds, not a median of per-round ratios: 430 ms against 400
    // ms gives 1.075 and passes, 450 ms gives 1.125 and misses.
    const double timeRatio = median(clickWall) / median(bareWall);
    // The loaded grid's heap includes its own query's rows, so 1.0 would mean that models and view
    // add nothing.
    const double heapRatio = median(clickHeap) / median(bareHeap);
    const bool timeOk = timeRatio <= 1.10;
    const bool heapOk = heapRatio <= 1.5;
    const bool exportOk = median(exportWall) <= 3000;

    std::printf("send history of %d rows, %d rounds, sides interleaved (order alternating):\n", kRows, kRounds);
    print("bare OpenTable", bareSamples);
    print("click to rows painted", clickSamples);
    std::printf("  time ratio (medians)   %.3f  (bound 1.10) %s\n", timeRatio, timeOk ? "ok" : "MISSED");
    std::printf("heap held, medians: bare query %.1f MB, loaded grid %.1f MB (range %.1f .. %.1f)\n",
                median(bareHeap) / 1e6, median(clickHeap) / 1e6,
                *std::min_element(clickHeap.begin(), clickHeap.end()) / 1e6,
                *std::max_element(clickHeap.begin(), clickHeap.end()) / 1e6);
    std::printf("  heap ratio             %.3f  (bound 1.50) %s\n", heapRatio, heapOk ? "ok" : "MISSED");
    std::printf("export of %d rows to .xlsx, %d runs, click to report:\n", kRows, kExports);
    print("export", exportSamples);
    std::printf("  handler returned after  median %.1f ms; longest event-loop pause median %.1f ms (max %.1f)\n",
                median(handlerMs), median(longestPauseMs),
                *std::max_element(longestPauseMs.begin(), longestPauseMs.end()));
    std::printf("  export median %.0f ms  (bound 3000) %s\n", median(exportWall), exportOk ? "ok" : "MISSED");
    // Decided only after everything is printed, so a missed bound still leaves the full figures.
    return timeOk && heapOk && exportOk ? 0 : 1;
}
