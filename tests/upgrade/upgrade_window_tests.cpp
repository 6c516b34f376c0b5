// The component with the real progress window, against a real web server on loopback: what is
// shown, what is downloaded, what is installed and restarted, and every refusal.
#include "platform/upgrader/AutoUpgrader.h"
#include "platform/upgrader/ProgramFolder.h"
#include "tests/ui/TestMainForm.h"
#include "tests/upgrade/UpgradeFixture.h"
#include "ui/Auto_UpGrade_Prg.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace upgradetest {
namespace {

using namespace std::chrono_literals;
using upgrader::AutoUpgrader;
using upgrader::Release;
using upgrader::UpgradeOutcome;
using upgrader::UpgradeResult;

const QString kInstalledVersion = QStringLiteral("208012501");

const std::vector<FileSpec> kOldRelease = {{"faxclient", "old program\n", true},
                                           {"libx_msggate_r.so", "old library\n"}};

std::vector<FileSpec> newRelease() {
    // Big enough that the download reports more than its first and last percent.
    return {{"faxclient", QByteArray(3 << 20, 'P'), true}, {"libx_msggate_r.so", QByteArray(2 << 20, 'L')}};
}

Release describeRelease(const QString& version, const std::vector<FileSpec>& files, std::int64_t expires = inDays(30)) {
    Release release{version.toStdString(), expires, {}};
    for (const FileSpec& f : files)
        release.files.push_back(describe(f));
    return release;
}

// A program folder with the old release, a web server with the release folder, and the
// component wired to the process-wide window as the program wires it.
class UpgradeWindow : public ::testing::Test {
protected:
    UpgradeWindow()
        : server(folders.release()) {
        folders.install(kOldRelease);
        restartProbe = QDir(probeFolder.path()).filePath(QStringLiteral("restart"));
        // The "program" that is started again records its arguments.
        writeFile(restartProbe, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.args'\n").arg(restartProbe).toUtf8());
        QFile::setPermissions(restartProbe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        component.setProgramFolder(folders.program());
        component.setExecutable(restartProbe);
        component.setTimeouts(5s, 60s);
        component.setEndProgram([this] { ++programEnded; });
        before = snapshot(folders.program());
    }

    // observe connects what a test watches; it runs after the window has been made the
    // component's handler, so it sees each report after the window has handled it.
    UpgradeResult check(const QString& url, const QString& version = kInstalledVersion,
                        const std::function<void()>& observe = {}) {
        QSignalSpy finished(&component, &AutoUpgrader::finished);
        StartAutoUpgrade(component, url, version);
        EXPECT_TRUE(component.isChecking()); // returned at once, the check goes on
        if (observe)
            observe();
        if (!finished.wait(60000))
            return {UpgradeOutcome::Refused, QStringLiteral("the check did not end"), {}};
        return finished.first().first().value<UpgradeResult>();
    }

    UpgradeResult checkServer(const std::function<void()>& observe = {}) {
        return check(server.url(QStringLiteral("faxclient_AU.inf")), kInstalledVersion, observe);
    }

    QString restartArguments() const { return QString::fromUtf8(readFile(restartProbe + ".args")).trimmed(); }

    void expectUntouched(const UpgradeResult& result) {
        EXPECT_EQ(snapshot(folders.program()), before) << result.detail.toStdString();
        EXPECT_FALSE(Auto_UpGrade_Form->isVisible()); // hidden again after a refused download
        EXPECT_TRUE(folders.stateClean());
        EXPECT_EQ(programEnded, 0);
        EXPECT_FALSE(QFileInfo::exists(restartProbe + ".args"));
    }

    UpgradeFolders folders;
    WebServer server;
    QTemporaryDir probeFolder;
    QString restartProbe;
    AutoUpgrader component;
    int programEnded = 0;
    QMap<QString, QByteArray> before;
};

TEST_F(UpgradeWindow, EqualVersionDownloadsNothingAndShowsNothing) {
    folders.publish(describeRelease(kInstalledVersion, newRelease()), newRelease());
    QSignalSpy reports(&component, &AutoUpgrader::progress);
    const UpgradeResult result = checkServer();
    EXPECT_EQ(result.outcome, UpgradeOutcome::NoUpgrade) << result.detail.toStdString();
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/faxclient_AU.inf")});
    EXPECT_EQ(reports.count(), 0);
    ASSERT_TRUE(Auto_UpGrade_Form);
    EXPECT_FALSE(Auto_UpGrade_Form->isVisible());
    expectUntouched(result);
}

TEST_F(UpgradeWindow, UnreachableServerOrMissingKeyEndSilently) {
    folders.publish(describeRelease(QStringLiteral("208012502"), newRelease()), newRelease());
    const UpgradeResult unreachable = check(QStringLiteral("http://127.0.0.1:%1/faxclient_AU.inf").arg(closedPort()));
    EXPECT_EQ(unreachable.outcome, UpgradeOutcome::Refused);
    EXPECT_FALSE(Auto_UpGrade_Form->isVisible());
    expectUntouched(unreachable);

    // Without the public key beside the program nothing is even asked.
    QFile::remove(QDir(folders.program()).filePath(QStringLiteral("upgrade-key.pub")));
    before = snapshot(folders.program());
    const UpgradeResult keyless = checkServer();
    EXPECT_EQ(keyless.outcome, UpgradeOutcome::NoUpgrade);
    EXPECT_TRUE(server.requests().isEmpty());
    expectUntouched(keyless);
}

// The first creation step only starts the check: with the server holding its answer back, the
// later steps (here up to the settings read, which fails against a closed data server) are done
// while the check still waits.
TEST_F(UpgradeWindow, TheCreationStepsGoOnWhileTheCheckWaitsForTheServer) {
    folders.publish(describeRelease(QStringLiteral("208012502"), newRelease()), newRelease());
    folders.writeRelease(QStringLiteral("faxclient_AU.inf.stall"), {});
    shell::ClientSettings settings;
    const QUrl infoUrl(server.url(QStringLiteral("faxclient_AU.inf")));
    settings.upgradeHost = infoUrl.authority();
    settings.upgradePath = infoUrl.path();
    uitest::TestMainForm window(settings);
    QSignalSpy finished(&component, &AutoUpgrader::finished);
    window.form.setAutoUpgradeStarter(
        [this](const QUrl& url, const QString& version) { StartAutoUpgrade(component, url.toString(), version); });
    component.setTimeouts(1s, 60s);
    window.form.FormCreate();
    EXPECT_TRUE(component.isChecking());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(window.form.ui()->DateEdit1->date(), QDate::currentDate());
    EXPECT_FALSE(window.dialogs.recorder.boxes.empty()); // the failed settings read came after it

    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.first().first().value<UpgradeResult>().outcome, UpgradeOutcome::Refused);
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/faxclient_AU.inf")});
    expectUntouched(finished.first().first().value<UpgradeResult>());
}

TEST_F(UpgradeWindow, TwoFilesRunTheMeterTwiceThenInstallRestartAndEnd) {
    folders.publish(describeRelease(QStringLiteral("208012502"), newRelease()), newRelease());
    // What the meter shows, change by change, and the file of each report.
    QList<int> meter;
    QStringList urls;
    const UpgradeResult result = checkServer([&] {
        QObject::connect(Auto_UpGrade_Form->ui()->RzMeter1, &QProgressBar::valueChanged, &component,
                         [&](int value) { meter << value; });
        QObject::connect(
            &component, &AutoUpgrader::progress, &component,
            [&](QObject* sender, const QString& url, qint64, qint64, qint64, qint64, quint8, quint8, double) {
                EXPECT_EQ(sender, &component);
                EXPECT_TRUE(Auto_UpGrade_Form->isVisible());
                if (urls.isEmpty() || urls.last() != url)
                    urls << url;
            });
    });
    ASSERT_EQ(result.outcome, UpgradeOutcome::Installed) << result.detail.toStdString();
    EXPECT_EQ(result.version, QStringLiteral("208012502"));

    EXPECT_EQ(urls, QStringList({server.url("faxclient"), server.url("libx_msggate_r.so")}));
    // Up to 100, back to 0 for the second file, up to 100 again (the steps in between depend on
    // how the bytes arrive).
    const qsizetype reset = meter.indexOf(0);
    ASSERT_GT(reset, 0) << QTest::toString(meter);
    for (const QList<int>& run : {meter.mid(0, reset), meter.mid(reset + 1)}) {
        EXPECT_TRUE(std::is_sorted(run.begin(), run.end())) << QTest::toString(meter);
        EXPECT_EQ(run.last(), 100) << QTest::toString(meter);
    }

    // Every file replaced, executable where it was marked so; the version recorded.
    for (const FileSpec& f : newRelease()) {
        const QString path = QDir(folders.program()).filePath(f.name);
        EXPECT_EQ(readFile(path), f.content) << f.name.toStdString();
        EXPECT_EQ(QFileInfo(path).isExecutable(), f.executable) << f.name.toStdString();
    }
    EXPECT_TRUE(folders.stateClean());
    EXPECT_EQ(readFile(QDir(folders.program()).filePath(".upgrade/installed-version")), "208012502\n");
    // Started again with the switch, and this program ended.
    QTRY_COMPARE_WITH_TIMEOUT(restartArguments(), QStringLiteral("/afterupgrade"), 10000);
    EXPECT_EQ(programEnded, 1);

    // The next start still says 208012501 itself, but the recorded release counts: no loop.
    const QStringList requested = server.requests();
    AutoUpgrader next;
    next.setProgramFolder(folders.program());
    next.setExecutable(restartProbe);
    QSignalSpy finished(&next, &AutoUpgrader::finished);
    StartAutoUpgrade(next, server.url(QStringLiteral("faxclient_AU.inf")), kInstalledVersion);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.first().first().value<UpgradeResult>().outcome, UpgradeOutcome::NoUpgrade);
    EXPECT_EQ(server.requests(), requested + QStringList{QStringLiteral("/faxclient_AU.inf")});
}

// A command-line send's program: the release goes in, but nothing is started and nothing ended.
TEST_F(UpgradeWindow, WithoutARestartTheInstalledReleaseWaitsForTheNextStart) {
    folders.publish(describeRelease(QStringLiteral("208012502"), newRelease()), newRelease());
    component.setRestartAfterInstall(false);
    const UpgradeResult result = checkServer();
    ASSERT_EQ(result.outcome, UpgradeOutcome::Installed) << result.detail.toStdString();
    for (const FileSpec& f : newRelease())
        EXPECT_EQ(readFile(QDir(folders.program()).filePath(f.name)), f.content) << f.name.toStdString();
    EXPECT_EQ(programEnded, 0);
    // The restart would have been started before finished; its probe writes its arguments.
    QTest::qWait(300);
    EXPECT_FALSE(QFileInfo::exists(restartProbe + ".args"));
}

// A folder the package manager installed (its marker) is never upgraded by the program, even
// for a user who could write it (root): nothing is asked, one line says why, however often.
TEST_F(UpgradeWindow, APackagedProgramFolderIsNeverCheckedAndTheLogSaysSoOnce) {
    folders.publish(describeRelease(QStringLiteral("208012502"), newRelease()), newRelease());
    writeFile(QDir(folders.program()).filePath(QString::fromLatin1(upgrader::kPackagedInstallMarker)), "");
    before = snapshot(folders.program());
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QLatin1String(context.category) == QLatin1String("fax.upgrade"))
                logged << text;
        });
    for (int start = 0; start < 2; ++start) {
        QSignalSpy finished(&component, &AutoUpgrader::finished);
        StartAutoUpgrade(component, server.url(QStringLiteral("faxclient_AU.inf")), kInstalledVersion);
        EXPECT_FALSE(component.isChecking());
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(finished.first().first().value<UpgradeResult>().outcome, UpgradeOutcome::NoUpgrade);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().join(' ').toStdString();
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.front().contains(QStringLiteral("package manager"))) << logged.front().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.program()).filePath(QLatin1String(upgrader::kStateFolderName))));
    expectUntouched({});
}

// A check killed between making and removing its write probe left the probe behind; the next
// check removes it, and nothing that only looks like one.
TEST_F(UpgradeWindow, AProbeAKilledCheckLeftIsRemovedAtTheNextCheckAndNothingElse) {
    folders.publish(describeRelease(kInstalledVersion, newRelease()), newRelease());
    const QDir program(folders.program());
    const QString stale = program.filePath(QStringLiteral(".write-probe-3141592653"));
    ASSERT_TRUE(writeFile(stale, {}));
    const QStringList kept = {
        QStringLiteral(".write-probe-"),  QStringLiteral(".write-probe-12a"), QStringLiteral(".write-probe-77.bak"),
        QStringLiteral("write-probe-5"),
        QStringLiteral(".write-probe-8"), // not empty: not one the check made
        QStringLiteral("notes.txt")};
    for (const QString& name : kept)
        ASSERT_TRUE(writeFile(program.filePath(name), name == QStringLiteral(".write-probe-8") ? "member's" : ""));
    ASSERT_TRUE(program.mkdir(QStringLiteral(".write-probe-9")));
    ASSERT_TRUE(program.mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(writeFile(program.filePath(QStringLiteral("sub/.write-probe-10")), {}));
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral(".write-probe-11"));
    ASSERT_TRUE(writeFile(target, {}));
    ASSERT_TRUE(QFile::link(target, program.filePath(QStringLiteral(".write-probe-11"))));

    const UpgradeResult result = checkServer();
    EXPECT_EQ(result.outcome, UpgradeOutcome::NoUpgrade) << result.detail.toStdString();
    EXPECT_FALSE(QFileInfo::exists(stale));
    for (const QString& name :
         kept + QStringList{QStringLiteral(".write-probe-9"), QStringLiteral("sub/.write-probe-10"),
                            QStringLiteral(".write-probe-11")})
        EXPECT_TRUE(QFileInfo(program.filePath(name)).exists() || QFileInfo(program.filePath(name)).isSymLink())
            << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(target));
    // Its own probe goes as well: nothing new is left.
    const QStringList probes =
        program.entryList({QStringLiteral(".write-probe-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    EXPECT_EQ(probes.size(), 6) << probes.join(' ').toStdString();
}

TEST_F(UpgradeWindow, ClosedDuringTheDownloadTheWindowComesBackWithTheNextReport) {
    folders.publish(describeRelease(QStringLiteral("208012502"), newRelease()), newRelease());
    int reports = 0;
    bool closedShownAgain = false;
    const UpgradeResult result = checkServer([&] {
        QObject::connect(&component, &AutoUpgrader::progress, &component, [&] {
            ++reports;
            if (reports == 1) {
                ASSERT_TRUE(Auto_UpGrade_Form->isVisible());
                Auto_UpGrade_Form->close(); // the user's close box
                EXPECT_FALSE(Auto_UpGrade_Form->isVisible());
            } else if (reports == 2) {
                closedShownAgain = Auto_UpGrade_Form->isVisible();
            }
        });
    });
    EXPECT_EQ(result.outcome, UpgradeOutcome::Installed) << result.detail.toStdString();
    EXPECT_GE(reports, 2);
    EXPECT_TRUE(closedShownAgain);
}

QRect globalRect(const QWidget& widget) {
    return {widget.mapToGlobal(QPoint(0, 0)), widget.size()};
}

// A server that keeps sending, a byte at a time, within every stall time-out: the window shows
// clear of the main window's send controls wherever that window stands, and the download is
// refused once a whole window of time brought too few bytes; the program runs on unchanged.
TEST_F(UpgradeWindow, ATricklingDownloadShowsClearOfTheSendControlsAndIsRefusedForItsRate) {
    const std::vector<FileSpec> files = newRelease();
    folders.publish(describeRelease(QStringLiteral("208012502"), files), files);
    folders.writeRelease(QStringLiteral("faxclient.trickle"), {});
    uitest::TestMainForm window;
    window.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.form));
    const QRect screen = window.form.screen()->availableGeometry();
    const QSize mainSize = window.form.frameGeometry().size();
    const QPoint corners[] = {screen.center() - QPoint(mainSize.width(), mainSize.height()) / 2, screen.topLeft(),
                              screen.bottomRight() - QPoint(mainSize.width(), mainSize.height()) + QPoint(1, 1)};
    component.setTimeouts(5s, 10min); // a trickle never stalls: only its rate ends it early
    component.setMinimumRate(1024, 2s);
    for (const QPoint& corner : corners) {
        const std::unique_ptr<char[]> where(QTest::toString(corner)); // Qt's text is ours to free
        SCOPED_TRACE(where.get());
        window.form.move(corner);
        QTRY_COMPARE_WITH_TIMEOUT(window.form.frameGeometry().topLeft(), corner, 5000);
        QRect shownAt;
        const UpgradeResult result = checkServer([&] {
            QObject::connect(&component, &AutoUpgrader::progress, &component, [&] {
                if (shownAt.isNull())
                    shownAt = Auto_UpGrade_Form->frameGeometry();
            });
        });
        EXPECT_EQ(result.outcome, UpgradeOutcome::Refused);
        EXPECT_TRUE(result.detail.contains(QStringLiteral("fewer than 1024"))) << result.detail.toStdString();
        ASSERT_FALSE(shownAt.isNull()) << "the download never showed the window";
        EXPECT_TRUE(screen.contains(shownAt)) << QTest::toString(shownAt);
        const Ui::TMain_Form& controls = *window.form.ui();
        for (const QWidget* control :
             {static_cast<const QWidget*>(controls.eFax), static_cast<const QWidget*>(controls.eFile),
              static_cast<const QWidget*>(controls.btSend)})
            EXPECT_FALSE(shownAt.intersects(globalRect(*control)))
                << control->objectName().toStdString() << " at " << QTest::toString(globalRect(*control))
                << ", the window at " << QTest::toString(shownAt);
        // The screen has room beside the main window: none of it is covered.
        EXPECT_FALSE(shownAt.intersects(window.form.frameGeometry())) << QTest::toString(shownAt);
        expectUntouched(result);
    }
}

// Where the window goes for main windows and screens of every kind: always on the screen and
// clear of the send controls, and beside the main window wherever the screen has room.
TEST(ProgressWindowPlace, StaysOnTheScreenAndClearOfTheSendControls) {
    const QSize frame(404, 120);
    const QSize mainFrame(461, 400);
    // The send controls' area inside the main frame (title bar and tab included).
    const QRect sendArea(QPoint(40, 110), QSize(370, 90));
    const struct {
        const char* what;
        QRect screen;
        QPoint main;
        bool roomBeside;
    } rows[] = {
        {"centred on a roomy screen", {0, 0, 1920, 1040}, {730, 320}, true},
        {"at the bottom: above it", {0, 0, 1280, 760}, {400, 360}, true},
        {"filling the height: beside it", {0, 0, 1366, 400}, {0, 0}, true},
        {"right edge, full height: left of it", {0, 0, 1000, 400}, {539, 0}, true},
        {"a second screen", {1920, 0, 1280, 1000}, {2300, 200}, true},
        {"no room around it: over its lower part", {0, 0, 480, 420}, {0, 0}, false},
        {"partly off the screen", {0, 0, 800, 600}, {-100, 300}, true},
        {"a screen just as big as the main window", {0, 0, 461, 400}, {0, 0}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QRect main(row.main, mainFrame);
        const QRect keepClear = sendArea.translated(row.main);
        const QRect window(progressWindowPlace(frame, row.screen, main, keepClear), frame);
        EXPECT_TRUE(row.screen.contains(window)) << QTest::toString(window);
        EXPECT_FALSE(window.intersects(keepClear)) << QTest::toString(window);
        if (row.roomBeside) {
            EXPECT_FALSE(window.intersects(main)) << QTest::toString(window);
        }
    }
}

// Each attack or fault: nothing installed, nothing left behind, nothing restarted, the program
// runs on. The window may have shown for a download that was then refused.
struct Refusal {
    const char* what;
    // Spoils the published release (the good one is published first).
    std::function<void(UpgradeFolders&, const std::vector<FileSpec>&)> spoil;
    UpgradeOutcome outcome = UpgradeOutcome::Refused;
    std::chrono::milliseconds deadline = 60s;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.what;
}

void republish(UpgradeFolders& f, const Release& release, const std::vector<FileSpec>& files,
               const upgrader::SecretKey& key = operatorKeys().secretKey) {
    f.publish(release, files, key);
}

const Refusal kRefusals[] = {
    {"signed with another key",
     [](UpgradeFolders& f, const auto& files) {
         republish(f, describeRelease("208012502", files), files, otherKeys().secretKey);
     }},
    {"changed after signing",
     [](UpgradeFolders& f, const auto&) {
         QByteArray info = readFile(QDir(f.release()).filePath("faxclient_AU.inf"));
         info.replace("version 208012502", "version 308012502");
         f.writeRelease("faxclient_AU.inf", info);
     }},
    {"older version (rollback)",
     [](UpgradeFolders& f, const auto& files) { republish(f, describeRelease("208012500", files), files); },
     UpgradeOutcome::NoUpgrade},
    {"expired (freeze)",
     [](UpgradeFolders& f, const auto& files) {
         republish(f, describeRelease("208012502", files, inDays(-1)), files);
     }},
    {"information file over 64 KiB",
     [](UpgradeFolders& f, const auto&) {
         QByteArray info = readFile(QDir(f.release()).filePath("faxclient_AU.inf"));
         f.writeRelease("faxclient_AU.inf", QByteArray(64 * 1024, '#') + info);
     }},
    {"information file missing",
     [](UpgradeFolders& f, const auto&) { QFile::remove(QDir(f.release()).filePath("faxclient_AU.inf")); }},
    {"listed file missing on the server",
     [](UpgradeFolders& f, const auto&) { QFile::remove(QDir(f.release()).filePath("libx_msggate_r.so")); }},
    {"file longer than declared",
     [](UpgradeFolders& f, const auto& files) { f.writeRelease("libx_msggate_r.so", files[1].content + "X"); }},
    {"file shorter than declared",
     [](UpgradeFolders& f, const auto& files) { f.writeRelease("libx_msggate_r.so", files[1].content.chopped(1)); }},
    {"hash mismatch",
     [](UpgradeFolders& f, const auto& files) {
         QByteArray changed = files[1].content;
         changed[1000] = 'X';
         f.writeRelease("libx_msggate_r.so", changed);
     }},
    {"endless answer", [](UpgradeFolders& f, const auto&) { f.writeRelease("libx_msggate_r.so.endless", {}); }},
    {"stalled answer", [](UpgradeFolders& f, const auto&) { f.writeRelease("faxclient.stall", {}); }},
    {"slow answer past the overall deadline",
     [](UpgradeFolders& f, const auto&) { f.writeRelease("faxclient.trickle", {}); }, UpgradeOutcome::Refused, 3s},
    {"absolute name",
     [](UpgradeFolders& f, const auto& files) {
         auto named = files;
         named[1].name = QDir(f.release()).filePath("escaped");
         republish(f, describeRelease("208012502", named), files);
     }},
    {"name with a path separator",
     [](UpgradeFolders& f, const auto& files) {
         auto named = files;
         named[1].name = "sub/libx_msggate_r.so";
         republish(f, describeRelease("208012502", named), files);
     }},
    {"name ..",
     [](UpgradeFolders& f, const auto& files) {
         auto named = files;
         named[1].name = "..";
         republish(f, describeRelease("208012502", named), files);
     }},
    {"name with a control character",
     [](UpgradeFolders& f, const auto& files) {
         auto named = files;
         named[1].name = QStringLiteral("libx\nfile 1 x");
         republish(f, describeRelease("208012502", named), files);
     }},
};

class UpgradeRefusal : public UpgradeWindow, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpgradeRefusal, LeavesTheInstalledFolderAsItWas) {
    const Refusal& refusal = GetParam();
    const std::vector<FileSpec> files = newRelease();
    folders.publish(describeRelease(QStringLiteral("208012502"), files), files);
    refusal.spoil(folders, files);
    component.setTimeouts(1s, refusal.deadline);
    const UpgradeResult result = checkServer();
    EXPECT_EQ(result.outcome, refusal.outcome) << result.detail.toStdString();
    expectUntouched(result);
    // An endless answer stopped at the declared size: nothing of it is kept anywhere.
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.program()).filePath(".upgrade/staging")));
}

INSTANTIATE_TEST_SUITE_P(Attacks, UpgradeRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& param) {
                             std::string name;
                             for (const char* c = param.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
} // namespace upgradetest
