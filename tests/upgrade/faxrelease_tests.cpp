// The release tool as the operator runs it: keys with the right modes, a signed release the
// client accepts, and command lines it refuses without writing a release.
#include "platform/upgrader/Installer.h"
#include "platform/upgrader/ReleaseFormat.h"
#include "tests/upgrade/UpgradeFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace upgradetest {
namespace {

// An exit code of -1 stands for a tool that did not end normally, and it differs from the 0, 1 and
// 2 the tests expect.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Arguments go to the tool one by one without a shell, so blanks in paths need no quoting.
// QProcess collects both streams during the wait, so a talkative tool does not block on a full
// pipe. A tool that cannot be started also takes the branch for one that did not end.
ToolRun faxrelease(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(FAXRELEASE_PATH), arguments);
    ToolRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the kill to take effect, so that the QProcess is not destroyed while its
        // process still runs.
        process.waitForFinished(10000);
        run.err = QStringLiteral("faxrelease did not end");
        return run;
    }
    // After a crash exitCode() means nothing, so it is read only after a normal exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
// with st_mode 0100600 gives 0600. A missing file gives 0, which equals none of the expected
// modes.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class Faxrelease : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    // The paths are the same at each call, so a second call within one test meets the files of the
    // first.
    ToolRun keygen() {
        return faxrelease({"keygen", "--secret-key", path("secret.key"), "--public-key", path("upgrade-key.pub")});
    }
    QTemporaryDir m_dir;
};

TEST_F(Faxrelease, KeygenWritesTheSecretKeyForItsOwnerOnlyAndNeverReplacesIt) {
    // The tool inherits the umask from this process. With 0 nothing is masked away, so the modes
    // seen are those the tool itself asked for. The old value returns before the first ASSERT can
    // leave the test.
    const mode_t old = ::umask(0); // even a permissive umask gives the secret key 0600
    const ToolRun made = keygen();
    ::umask(old);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(modeOf(path("secret.key")), 0600u);
    EXPECT_EQ(modeOf(path("upgrade-key.pub")), 0644u);
    const auto secret = upgrader::parseSecretKey(readFile(path("secret.key")).toStdString());
    const auto pub = upgrader::parsePublicKey(readFile(path("upgrade-key.pub")).toStdString());
    ASSERT_TRUE(secret && pub);
    // The public key makes up the secret key's bytes from 32 on, so comparing that part shows that
    // the two files belong together.
    EXPECT_TRUE(std::equal(pub->begin(), pub->end(), secret->begin() + 32)); // one pair

    // The exit code and message alone would not show that the file stayed as it was, so its bytes
    // are compared too.
    const QByteArray before = readFile(path("secret.key"));
    const ToolRun again = keygen();
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("never replaced")) << again.err.toStdString();
    EXPECT_EQ(readFile(path("secret.key")), before);
}

TEST_F(Faxrelease, BuildCopiesTheFilesAndSignsWhatTheClientAccepts) {
    ASSERT_EQ(keygen().exitCode, 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("src"));
    writeFile(path("src/faxclient"), QByteArray(100000, 'P'));
    // writeFile sets no execute bit, so it is added to the source. The loop below expects the
    // release to flag this file and not the text file.
    QFile::setPermissions(path("src/faxclient"), QFile::permissions(path("src/faxclient")) | QFile::ExeOwner);
    writeFile(path("src/안내 문서.txt"), "새 기능\n");
    const ToolRun built =
        faxrelease({"build", "--version", "208012502", "--secret-key", path("secret.key"), "--expires-days", "7",
                    "--out", path("release"), path("src/faxclient"), path("src/안내 문서.txt")});
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();

    const QByteArray info = readFile(path("release/faxclient_AU.inf"));
    const auto key = upgrader::parsePublicKey(readFile(path("upgrade-key.pub")).toStdString());
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // Checked with the reading function of the upgrader library and the key file made by keygen,
    // so tool and library must agree on the format.
    const upgrader::BodyRead read = upgrader::readSignedRelease(info.toStdString(), *key, now);
    ASSERT_TRUE(read.release) << read.refusal;
    EXPECT_EQ(read.release->version, "208012502");
    // Seven days from the build, give or take the minute the test may take.
    EXPECT_NEAR(double(read.release->expiresAt - now), 7 * 86400.0, 60.0);
    ASSERT_EQ(read.release->files.size(), 2u);
    // Each entry is looked up by its name, so the test does not depend on the order of the list.
    // The copy is compared both with its source and with the signed size and hash.
    for (const upgrader::ReleaseFile& f : read.release->files) {
        const QString name = QString::fromStdString(f.name);
        const QByteArray copy = readFile(path("release/" + name));
        EXPECT_EQ(readFile(path("src/" + name)), copy) << f.name;
        EXPECT_TRUE(upgrader::fileMatches(path("release/" + name).toStdString(), f)) << f.name;
        EXPECT_EQ(f.executable, name == "faxclient") << f.name;
    }
    // The server folder holds what is served, and no key.
    EXPECT_EQ(QDir(path("release")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(Faxrelease, RefusesWrongCommandLinesWithoutWritingARelease) {
    ASSERT_EQ(keygen().exitCode, 0);
    writeFile(path("faxclient"), "program");
    // The file really exists, so its case is refused for its name and not because it is missing.
    // For the same reason "./faxclient" is a second path to a real file, which would land in the
    // release under a name already taken.
    writeFile(path("faxclient_AU.inf"), "an older information file");
    const QString key = path("secret.key");
    const QString out = path("release");
    // Status 2 is expected where the command line itself is wrong, and 1 where it is well formed
    // but a key or file it names cannot be used.
    const struct {
        const char* what;
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {"no command", {}, 2},
        {"unknown command", {"sign"}, 2},
        {"no version", {"build", "--secret-key", key, "--out", out, path("faxclient")}, 2},
        {"version not a number",
         {"build", "--version", "2.0.1", "--secret-key", key, "--out", out, path("faxclient")},
         2},
        {"no files", {"build", "--version", "2", "--secret-key", key, "--out", out}, 2},
        {"expiry of no days",
         {"build", "--version", "2", "--secret-key", key, "--expires-days", "0", "--out", out, path("faxclient")},
         2},
        {"unknown option", {"build", "--version", "2", "--key", key, "--out", out, path("faxclient")}, 2},
        {"public key given as the secret one",
         {"build", "--version", "2", "--secret-key", path("upgrade-key.pub"), "--out", out, path("faxclient")},
         1},
        {"missing file", {"build", "--version", "2", "--secret-key", key, "--out", out, path("nothing")}, 1},
        {"the information file's own name",
         {"build", "--version", "2", "--secret-key", key, "--out", out, path("faxclient"), path("faxclient_AU.inf")},
         1},
        {"two files of one name",
         {"build", "--version", "2", "--secret-key", key, "--out", out, path("faxclient"), path("./faxclient")},
         1},
    };
    // The cases share one output folder, which must never appear. If one case created it, the
    // check would fail for the cases after it too, so the first failure is the one to look at.
    for (const auto& c : cases) {
        const ToolRun run = faxrelease(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(out)) << c.what; // nothing copied before every file was checked
    }
}

} // namespace
} // namespace upgradetest
