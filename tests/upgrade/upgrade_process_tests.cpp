// The update check as a process of its own (upgrade_probe): killed at each step of installing, it
// leaves the old or the new release whole and the next start finishes or discards the rest; run
// by a user who cannot write the program folder, it changes nothing.
#include "tests/support/ChildProcess.h"
#include "tests/upgrade/UpgradeFixture.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace upgradetest {
namespace {

using namespace std::chrono_literals;

const std::vector<FileSpec> kOld = {
    {"faxclient", "old program\n", true}, {"libx_msggate_r.so", "old library\n"}, {"notes.txt", "old notes\n"}};
const std::vector<FileSpec> kNew = {{"faxclient", QByteArray(256 * 1024, 'P'), true},
                                    {"libx_msggate_r.so", QByteArray(64 * 1024, 'L')},
                                    {"notes.txt", "new notes\n"}};

upgrader::Release release(const std::vector<FileSpec>& files) {
    upgrader::Release r{"208012502", inDays(30), {}};
    for (const FileSpec& f : files)
        r.files.push_back(describe(f));
    return r;
}

// A folder's files as "name: size bytes, first bytes" lines, readable in a failure.
std::string summary(const QMap<QString, QByteArray>& files) {
    std::string text;
    for (auto it = files.begin(); it != files.end(); ++it)
        text += it.key().toStdString() + ": " + std::to_string(it.value().size()) + " bytes, " +
                it.value().left(12).toStdString() + "\n";
    return text;
}

std::string expected(const std::vector<FileSpec>& files) {
    QMap<QString, QByteArray> m;
    for (const FileSpec& f : files)
        m.insert(f.name, f.content);
    m.insert(QStringLiteral("upgrade-key.pub"),
             QByteArray::fromStdString(upgrader::publicKeyText(operatorKeys().publicKey)));
    return summary(m);
}

std::string installed(const QString& folder) {
    return summary(snapshot(folder));
}

QString installedVersion(const QString& folder) {
    return QString::fromUtf8(readFile(QDir(folder).filePath(".upgrade/installed-version"))).trimmed();
}

struct ProbeRun {
    int status = -1;
    QString out;
    QString err;
};

ProbeRun runProbe(const QString& folder, const QString& url, int killAt = 0,
                  const std::vector<std::string>& asUser = {}, const QString& probe = UPGRADE_PROBE_PATH) {
    QTemporaryDir logs;
    std::vector<std::string> argv = asUser;
    argv.insert(argv.end(), {probe.toStdString(), folder.toStdString(), url.toStdString(), "208012501"});
    if (killAt) {
        argv.push_back("--kill-at");
        argv.push_back(std::to_string(killAt));
    }
    testsupport::SpawnOptions options;
    options.stdoutFile = logs.filePath("out").toStdString();
    options.stderrFile = logs.filePath("err").toStdString();
    ProbeRun run;
    run.status = testsupport::waitOrKill(testsupport::spawnChild(argv, options), 90s);
    run.out = QString::fromUtf8(readFile(logs.filePath("out")));
    run.err = QString::fromUtf8(readFile(logs.filePath("err")));
    return run;
}

bool journalPresent(const QString& folder) {
    return QFileInfo::exists(QDir(folder).filePath(".upgrade/journal"));
}

TEST(InstallKill, AKillAtAnyStepLeavesOneWholeReleaseAndTheNextStartFinishesOrDiscards) {
    UpgradeFolders published;
    published.publish(release(kNew), kNew);
    WebServer server(published.release());
    const QString url = server.url("faxclient_AU.inf");
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/faxclient_AU.inf").arg(closedPort());

    QStringList killedBefore;
    bool finishedUnkilled = false;
    for (int step = 1; step <= 40 && !finishedUnkilled; ++step) {
        QTemporaryDir program;
        installInto(program.path(), kOld);
        const ProbeRun killed = runProbe(program.path(), url, step);
        if (killed.status == 0) {
            // Fewer steps than this: the install ran to its end.
            EXPECT_TRUE(killed.out.contains("outcome Installed")) << killed.out.toStdString();
            EXPECT_EQ(installed(program.path()), expected(kNew));
            finishedUnkilled = true;
            break;
        }
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err.toStdString();
        const QString stop = killed.err.mid(killed.err.indexOf("killed before:")).trimmed();
        killedBefore << stop;
        // Right after the kill: the old release whole, the new one whole (and recorded), or a
        // journal that says the new one is to be finished.
        const bool journal = journalPresent(program.path());
        const bool newRecorded = installedVersion(program.path()) == "208012502";
        SCOPED_TRACE(stop.toStdString() + (journal ? " (journal)" : newRecorded ? " (new recorded)" : " (old)"));
        if (!journal) {
            EXPECT_EQ(installed(program.path()), expected(newRecorded ? kNew : kOld));
        }

        // The next start, with the server gone: it only finishes or discards what it finds.
        const ProbeRun next = runProbe(program.path(), unreachable);
        ASSERT_EQ(next.status, 0) << next.err.toStdString();
        const char* expectedOutcome =
            journal ? "outcome Installed: finished an interrupted install" : "outcome Refused";
        EXPECT_TRUE(next.out.contains(expectedOutcome)) << next.out.toStdString();
        const bool isNew = journal || newRecorded;
        EXPECT_EQ(installed(program.path()), expected(isNew ? kNew : kOld));
        EXPECT_EQ(installedVersion(program.path()), isNew ? QStringLiteral("208012502") : QString());
        EXPECT_FALSE(journalPresent(program.path()));
        EXPECT_FALSE(QFileInfo::exists(QDir(program.path()).filePath(".upgrade/staging")));
    }
    EXPECT_TRUE(finishedUnkilled);
    // Before the commit, between the commit and each file, before the version and the clean-up.
    for (const char* step : {"sync staged files", "commit journal", "replace faxclient", "replace notes.txt",
                             "commit installed-version", "remove journal", "remove staging"})
        EXPECT_TRUE(killedBefore.contains(QStringLiteral("killed before: %1").arg(step))) << step;
}

// A folder the user cannot write is not the user's to replace: the check ends before any request.
TEST(UnwritableFolder, IsLeftAloneWithoutAskingTheServer) {
    UpgradeFolders folders;
    folders.install(kOld);
    folders.publish(release(kNew), kNew);
    WebServer server(folders.release());
    const std::string before = installed(folders.program());
    constexpr auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    std::vector<std::string> asUser;
    QString probe = QStringLiteral(UPGRADE_PROBE_PATH);
    QTemporaryDir probeFolder;
    if (::geteuid() == 0) {
        // Root writes everywhere: check as nobody, who may read the folder but not write it. The
        // probe goes where nobody can reach it (the build folder may be below a private home).
        QFile::setPermissions(folders.program(), readable);
        QFile::setPermissions(probeFolder.path(), readable);
        probe = QDir(probeFolder.path()).filePath(QStringLiteral("upgrade_probe"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPGRADE_PROBE_PATH), probe));
        QFile::setPermissions(probe, readable);
        asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        QFile::setPermissions(folders.program(), QFile::ReadOwner | QFile::ExeOwner);
    }
    const ProbeRun run = runProbe(folders.program(), server.url("faxclient_AU.inf"), 0, asUser, probe);
    QFile::setPermissions(folders.program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("outcome NoUpgrade: program folder not the user's")) << run.out.toStdString();
    EXPECT_EQ(installed(folders.program()), before);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace upgradetest
