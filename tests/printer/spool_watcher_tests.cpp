/*
 * Runs the spool watcher, its list model and the removal of jobs against real folders below a
 * temporary path. Jobs are put there with the same writer function the spool uses, the watcher
 * finds them on start, on rescan or at its next timed look, and its signals are collected in the
 * fixture for the tests to compare. The folder has to be made before a job can be spooled, though
 * the watcher may be started before either. Folders that other users could change, and files that
 * are not complete jobs, are tested as well.
 */
#include "SpoolTestFiles.h"
#include "printer/SpoolJobModel.h"
#include "printer/SpoolWatcher.h"
#include "printer/SpoolWriter.h"
#include "printer/UniqueFd.h"

#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using printer::JobTicket;
using printer::SpoolJob;
using printer::SpoolJobModel;
using printer::SpoolWatcher;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A member's spool folder and a watcher on it that looks again every 50 ms.
class SpoolWatcherFixture : public testing::Test {
protected:
    // The signals are connected before any test can call start(), so what the first look reports
    // is recorded too.
    SpoolWatcherFixture() {
        QObject::connect(&m_watcher, &SpoolWatcher::jobArrived,
                         [this](const SpoolJob& job) { m_arrived.push_back(job); });
        QObject::connect(&m_watcher, &SpoolWatcher::folderRefused, [this](const QString& text) { m_refusals << text; });
    }

    fs::path folder() const { return m_temp.path() / "member"; }

    // The mode is set explicitly because create_directory leaves it to the umask, and a folder
    // that its group may write is refused by the watcher.
    void makeFolder() {
        fs::create_directory(folder());
        fs::permissions(folder(), fs::perms(0700));
    }

    // Spools a job as the backend does; its stem.
    std::string spool(const JobTicket& ticket) {
        // The input lies beside the spool folder, not in it, so listings of the folder show only
        // what the writer made. The folder is opened here and not created, so makeFolder() has to
        // come first.
        const fs::path input = m_temp.path() / "input.pdf";
        printertest::writeFile(input, printertest::pdfBytes());
        const printer::UniqueFd pdf(::open(input.c_str(), O_RDONLY));
        const printer::UniqueFd dir(::open(folder().c_str(), O_RDONLY | O_DIRECTORY));
        return printer::writeSpoolJob(dir.get(), pdf.get(), ticket);
    }

    bool waitForArrivals(std::size_t count) {
        // qWaitFor keeps the event loop running, without which the watcher's timed looks would not
        // happen. It returns as soon as enough jobs are there, or false after 10 seconds. Because
        // more than the wanted count also satisfies it, tests compare the exact ids afterwards.
        return QTest::qWaitFor([&] { return m_arrived.size() >= count; }, 10000);
    }

    std::vector<qint64> arrivedIds() const {
        std::vector<qint64> ids;
        for (const SpoolJob& job : m_arrived)
            ids.push_back(job.cupsJobId);
        return ids;
    }

    // Must be declared before m_watcher: members are built in order of declaration, and the
    // watcher's initializer calls folder(), which reads this path.
    printertest::TempFolder m_temp;
    SpoolWatcher m_watcher{QString::fromStdString(folder().string()), 50ms};
    std::vector<SpoolJob> m_arrived;
    QStringList m_refusals;
};

using SpoolWatcherJobs = SpoolWatcherFixture;

// The later job is written first, so the expected order 8, 9 can only come from the tickets and
// not from the order of writing. The ids are checked right after start() with no event loop in
// between, so the first look has to happen inside that call.
TEST_F(SpoolWatcherJobs, JobsPresentAtStartArriveOnStartOldestFirst) {
    makeFolder();
    const std::string later = spool({"0311112222", "둘째", 9, 2000});
    const std::string earlier = spool({"0212345678", "첫째", 8, 1000});
    m_watcher.start();
    ASSERT_EQ(arrivedIds(), (std::vector<qint64>{8, 9}));
    const SpoolJob& first = m_arrived[0];
    EXPECT_EQ(first.stem.toStdString(), earlier);
    EXPECT_EQ(first.number, "0212345678");
    EXPECT_EQ(first.title, "첫째");
    EXPECT_EQ(first.createdAt.toSecsSinceEpoch(), 1000);
    EXPECT_EQ(first.pdfPath.toStdString(), (folder() / (earlier + ".pdf")).string());
    EXPECT_EQ(m_arrived[1].stem.toStdString(), later);

    m_watcher.rescan();
    EXPECT_EQ(m_arrived.size(), 2u) << "a job is handed over once";
    EXPECT_TRUE(m_refusals.isEmpty());
}

TEST_F(SpoolWatcherJobs, TwoJobsAtOnceBothArriveInOrderInAFolderMadeAfterStart) {
    m_watcher.start();
    // Gives the watcher time to look while the folder does not exist yet; that must neither stop
    // it nor keep it from finding the folder later.
    QTest::qWait(100);
    makeFolder(); // the backend makes it with the member's first job
    // Both tickets carry the time 1000, so time alone cannot order them, and job 3 is still
    // expected before job 4.
    spool({"0212345678", "a", 3, 1000});
    spool({"0212345678", "b", 4, 1000});
    ASSERT_TRUE(waitForArrivals(2));
    // Three more looks' worth of time: a job handed over a second time would show up now, whereas
    // waitForArrivals stopped at the second arrival.
    QTest::qWait(150);
    EXPECT_EQ(arrivedIds(), (std::vector<qint64>{3, 4}));
}

// Each bad entry lacks one thing: gone has a ticket but no PDF, planted has a ticket without the
// required first line, huge has a ticket of 1 MiB, and orphan has no ticket. They must not hold up
// the good job beside them, nor be reported as a refused folder.
TEST_F(SpoolWatcherJobs, AJobWhosePdfVanishedOrWhoseTicketIsNoneIsSkippedWithoutError) {
    makeFolder();
    const std::string gone = spool({"0212345678", "gone", 1, 1000});
    fs::remove(folder() / (gone + ".pdf"));
    printertest::writeFile(folder() / "planted.job", "number=0600000000\n");
    printertest::writeFile(folder() / "planted.pdf", printertest::pdfBytes());
    printertest::writeFile(folder() / "huge.job", std::string(1 << 20, 'x'));
    printertest::writeFile(folder() / "huge.pdf", printertest::pdfBytes());
    printertest::writeFile(folder() / "orphan.pdf", printertest::pdfBytes());
    spool({"0212345678", "kept", 2, 2000});
    m_watcher.start();
    EXPECT_EQ(arrivedIds(), (std::vector<qint64>{2}));
    EXPECT_TRUE(m_refusals.isEmpty());
}

// One way to make the folder unfit. The function gets the member's folder and the temporary folder
// around it, and must leave an intact copy as member-saved in the latter, because the test moves
// that back at the end.
struct UnsafeFolder {
    const char* what;
    void (*make)(const fs::path& folder, const fs::path& base);
    bool needsRoot;
};

// WithParamInterface is used because the fixture already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class SpoolWatcherRefusal : public SpoolWatcherFixture, public testing::WithParamInterface<UnsafeFolder> {};

// The job is spooled while the folder is still good, so it is complete, and the state of the
// folder is the only reason not to take it.
TEST_P(SpoolWatcherRefusal, TakesNoJobFromItAndSaysSoOnceUntilItIsSafe) {
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    makeFolder();
    spool({"0212345678", "planted", 5, 1000});
    GetParam().make(folder(), m_temp.path());
    m_watcher.start();
    // About four looks at 50 ms each. The folder is found unfit each time, yet one message is
    // expected, so a lasting fault does not flood whoever listens.
    QTest::qWait(200);
    EXPECT_TRUE(m_arrived.empty());
    ASSERT_EQ(m_refusals.size(), 1);
    EXPECT_TRUE(m_refusals[0].contains(QString::fromStdString(folder().string())));
    EXPECT_TRUE(m_refusals[0].contains("다른 사용자가 쓸 수 있어")) << m_refusals[0].toStdString();

    // Made safe again, the folder's jobs are taken.
    fs::remove_all(folder());
    // remove_all deletes a link itself and not the folder it points to, so in the link case the
    // job in member-saved is still there to be moved back. The watcher is not restarted; a later
    // look must find the good folder by itself.
    fs::rename(m_temp.path() / "member-saved", folder());
    ASSERT_TRUE(waitForArrivals(1));
    EXPECT_EQ(arrivedIds(), (std::vector<qint64>{5}));
}

// Each moves the member's folder (with its job) aside as member-saved and puts the unsafe one in
// its place, so that the test can put it back.
void othersMayWrite(const fs::path& folder, const fs::path& base) {
    // Without options, copy takes the files directly in the folder but no subfolders, which is
    // enough for a job of two files.
    fs::copy(folder, base / "member-saved");
    fs::permissions(base / "member-saved", fs::perms(0700));
    fs::permissions(folder, fs::perms(0777));
}
void groupMayWrite(const fs::path& folder, const fs::path& base) {
    fs::copy(folder, base / "member-saved");
    fs::permissions(base / "member-saved", fs::perms(0700));
    fs::permissions(folder, fs::perms(0770));
}
void ownedBySomeoneElse(const fs::path& folder, const fs::path& base) {
    fs::copy(folder, base / "member-saved");
    fs::permissions(base / "member-saved", fs::perms(0700));
    // A failed ASSERT returns only from this helper, and the test that called it goes on; gtest
    // allows it here because the function returns void.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
}
// The folder behind the link keeps its owner and mode 0700, so the link alone has to be the reason
// for the refusal.
void aLink(const fs::path& folder, const fs::path& base) {
    fs::rename(folder, base / "member-saved");
    fs::create_directory_symlink(base / "member-saved", folder);
}

std::string caseName(const testing::TestParamInfo<UnsafeFolder>& row) {
    return "Case" + std::to_string(row.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoolWatcherRefusal,
                         testing::Values(UnsafeFolder{"others may write", othersMayWrite, false},
                                         UnsafeFolder{"its group may write", groupMayWrite, false},
                                         UnsafeFolder{"owned by someone else", ownedBySomeoneElse, true},
                                         UnsafeFolder{"a link", aLink, false}),
                         caseName);

using SpoolJobList = SpoolWatcherFixture;

// The model is built before start() because it learns of jobs from the watcher. Removing row 0
// must delete both files of that job and leave the two of the other, and a further rescan must not
// bring the removed job back.
TEST_F(SpoolJobList, HoldsEachJobUntilItIsRemovedWhichDeletesItFromTheSpool) {
    SpoolJobModel model(m_watcher);
    makeFolder();
    const std::string first = spool({"0212345678", "보고서", 1, 1000});
    spool({"", "", 2, 2000});
    m_watcher.start();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0)).toString(), "보고서 (0212345678)");
    EXPECT_EQ(model.data(model.index(1)).toString(), "제목 없음 (번호 없음)");
    EXPECT_EQ(model.data(model.index(0), SpoolJobModel::NumberRole).toString(), "0212345678");
    EXPECT_EQ(model.data(model.index(0), SpoolJobModel::PdfPathRole).toString().toStdString(),
              (folder() / (first + ".pdf")).string());
    EXPECT_EQ(model.jobAt(1).cupsJobId, 2);

    // A send cancelled leaves the job listed; the list changes only when a job is removed.
    m_watcher.rescan();
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_TRUE(model.removeJob(0));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.jobAt(0).cupsJobId, 2);
    EXPECT_EQ(printertest::namesIn(folder()).size(), 2u);
    EXPECT_FALSE(printertest::namesIn(folder()).contains(first + ".pdf"));
    m_watcher.rescan();
    EXPECT_EQ(model.rowCount(), 1);
    // One row is left, so 1 is just past the end; an invalid row gives false and changes nothing.
    EXPECT_FALSE(model.removeJob(1));
    EXPECT_FALSE(model.removeJob(-1));
}

// A job the watcher never handed over (a command-line send of a spooled PDF) is removed by its
// PDF's path; every other file is left where it is.
TEST_F(SpoolJobList, AJobIsRemovedByItsPdfOnlyWhenItIsACompleteJobOfTheFolder) {
    makeFolder();
    const fs::path elsewhere = m_temp.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const QString folderText = QString::fromStdString(folder().string());
    const auto path = [](const fs::path& file) { return QString::fromStdString(file.string()); };
    // Each arrange function runs inside the loop below and not while the table is built, since it
    // creates files that the snapshots around it must see in the right order.
    const struct {
        const char* name;
        std::function<QString()> arrange; // the path the send was of
        bool removed;
    } cases[] = {
        {"a spooled job",
         [&] {
             return path(folder() / (spool({"0212345678", "", 1, 1000}) + ".pdf"));
         },
         true},
        {"the same through ..",
         [&] {
             // The path leaves the folder and comes back in, so it differs as text from the
             // folder's own path but names the same place. Comparing the strings alone would miss
             // the job.
             return path(folder() / ".." / "member" / (spool({"", "", 2, 1000}) + ".pdf"));
         },
         true},
        {"a PDF outside the folder with a ticket beside it",
         [&] {
             const std::string stem = spool({"", "", 3, 1000});
             fs::rename(folder() / (stem + ".pdf"), elsewhere / (stem + ".pdf"));
             fs::rename(folder() / (stem + ".job"), elsewhere / (stem + ".job"));
             return path(elsewhere / (stem + ".pdf"));
         },
         false},
        {"a PDF outside named like a job of the folder",
         [&] {
             // The real job stays in the folder under the same stem. Matching by file name only
             // would delete it although the PDF that was sent is another file.
             const std::string stem = spool({"", "", 4, 1000});
             printertest::writeFile(elsewhere / (stem + ".pdf"), printertest::pdfBytes());
             return path(elsewhere / (stem + ".pdf"));
         },
         false},
        {"a PDF without its ticket",
         [&] {
             printertest::writeFile(folder() / "orphan.pdf", printertest::pdfBytes());
             return path(folder() / "orphan.pdf");
         },
         false},
        {"a PDF whose ticket is none",
         [&] {
             printertest::writeFile(folder() / "planted.job", "number=0600000000\n");
             printertest::writeFile(folder() / "planted.pdf", printertest::pdfBytes());
             return path(folder() / "planted.pdf");
         },
         false},
        {"the ticket itself",
         [&] {
             return path(folder() / (spool({"", "", 5, 1000}) + ".job"));
         },
         false},
        {"a job of a folder others may write",
         [&] {
             // The folder is opened to others only after the job is written, so the job is
             // complete and only the folder's mode stands against removing it.
             const QString pdf = path(folder() / (spool({"", "", 6, 1000}) + ".pdf"));
             fs::permissions(folder(), fs::perms(0777));
             return pdf;
         },
         false},
        {"a job in a folder below it",
         [&] {
             fs::create_directory(folder() / "below");
             // PDF and ticket are both well formed here, which leaves the place as the reason:
             // jobs lie directly in the folder, not deeper.
             printertest::writeFile(folder() / "below" / "job-7-0.pdf", printertest::pdfBytes());
             printertest::writeFile(folder() / "below" / "job-7-0.job",
                                    "tvrlfax-job 1\njob-id=7\ntime=1\nnumber=\ntitle=\n");
             return path(folder() / "below" / "job-7-0.pdf");
         },
         false},
    };
    // Files of earlier cases stay behind, so the folder is compared with snapshots and not with an
    // empty set. A removed job must bring it back to the state before arrange, with PDF and ticket
    // both gone; otherwise it must look just as arrange left it. The mode is reset first because
    // one case sets it to 0777.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(folder(), fs::perms(0700));
        const std::set<std::string> before = printertest::namesIn(folder());
        const QString pdf = c.arrange();
        const std::set<std::string> arranged = printertest::namesIn(folder());
        const std::set<std::string> arrangedElsewhere = printertest::namesIn(elsewhere);
        EXPECT_EQ(SpoolWatcher::removeJobOfPdf(folderText, pdf), c.removed);
        EXPECT_EQ(printertest::namesIn(folder()), c.removed ? before : arranged);
        EXPECT_EQ(printertest::namesIn(elsewhere), arrangedElsewhere);
    }
}

TEST(SpoolWatcherFolder, OfTheCurrentUserIsTheirsUnderTheSpoolRoot) {
    const QString folder = SpoolWatcher::folderOfCurrentUser();
    EXPECT_TRUE(folder.startsWith("/var/spool/faxclient/")) << folder.toStdString();
    // The last part of the path is the name of the effective user, so the expected name depends on
    // who runs the test.
    EXPECT_EQ(folder.section('/', -1).toStdString(), ::geteuid() == 0 ? "root" : printertest::testUser().name);
}

} // namespace
