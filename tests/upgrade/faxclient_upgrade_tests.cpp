// The whole road an operator and a member take: a release made with faxrelease, served by Python's
// plain web server, upgrades the built faxclient at its start; the new program runs with
// "/afterupgrade", neither upgrades again nor sends a fax, and the old one has ended with 0.
#include "tests/send/SendData.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/upgrade/UpgradeFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace upgradetest {
namespace {

using namespace std::chrono_literals;
namespace ts = testsupport;

// Asks done before looking at the clock, so a condition that already holds costs no sleep and done
// runs at least once.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The process whose command line is exactly program, argument (none when it has ended).
pid_t findProcess(const QString& program, const QString& argument) {
    // Linux ends each argument in cmdline with a zero byte, so the wanted bytes are the program, a
    // zero, the argument and a zero. Comparing the whole content leaves out a process with further
    // arguments, and an ended process not yet reaped, whose cmdline is empty.
    const QByteArray wanted = program.toLocal8Bit() + '\0' + argument.toLocal8Bit() + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        // Entries such as "self" are not numbers and are skipped, so each process is looked at
        // under its own id alone.
        if (isPid && readFile(QStringLiteral("/proc/%1/cmdline").arg(entry)) == wanted)
            return pid;
    }
    return -1;
}

class ClientUpgrade : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_root.path()).filePath(name); }

    // Runs a command to its end and expects status 0. It returns void because ASSERT_EQ leaves a
    // function by a plain return, and it leaves only this function. The tool's error output is
    // kept in a file so that a failure can show it.
    void run(const QStringList& arguments) {
        std::vector<std::string> argv;
        for (const QString& a : arguments)
            argv.push_back(a.toStdString());
        ts::SpawnOptions options;
        options.stderrFile = path("tool.log").toStdString();
        ASSERT_EQ(ts::waitOrKill(ts::spawnChild(argv, options), 60s), 0) << arguments.join(' ').toStdString() << "\n"
                                                                         << readFile(path("tool.log")).toStdString();
    }

    // The operator's release 208012502 (the program, its library and a new file) served by
    // Python's plain web server, and the member's installed program 208012501 with the operator's
    // public key, a saved login and settings for the test's faxdbd and web server.
    void publishAndInstall() {
        const QString source = path("source");
        ASSERT_TRUE(QDir().mkpath(program) && QDir().mkpath(source) && QDir().mkpath(path("outbox")));

        // The operator: keys, and release 208012502 of the program, its library and a new file.
        run({FAXRELEASE_PATH, "keygen", "--secret-key", path("operator.key"), "--public-key", path("upgrade-key.pub")});
        library = QFileInfo(QStringLiteral(MSGGATE_LIBRARY_PATH)).fileName();
        ASSERT_TRUE(QFile::copy(FAXCLIENT_PATH, QDir(source).filePath("faxclient")));
        ASSERT_TRUE(QFile::copy(MSGGATE_LIBRARY_PATH, QDir(source).filePath(library)));
        writeFile(QDir(source).filePath("release-notes.txt"), "208012502\n");
        run({FAXRELEASE_PATH, "build", "--version", "208012502", "--secret-key", path("operator.key"), "--out",
             path("release"), QDir(source).filePath("faxclient"), QDir(source).filePath(library),
             QDir(source).filePath("release-notes.txt")});

        // Any static web server will do.
        ts::SpawnOptions webOptions;
        webOptions.stdoutFile = path("web.out").toStdString();
        webOptions.stderrFile = path("web.log").toStdString();
        const pid_t web = ts::spawnChild({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                          "--directory", path("release").toStdString()},
                                         webOptions);
        m_web = web;
        static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QString port;
        ASSERT_TRUE(eventually(
            [&] {
                port = portLine.match(QString::fromUtf8(readFile(path("web.out")))).captured(1);
                return !port.isEmpty();
            },
            20s))
            << readFile(path("web.log")).toStdString();

        // The member's installed program 208012501 with the operator's public key and a saved login.
        ASSERT_TRUE(QFile::copy(FAXCLIENT_PATH, QDir(program).filePath("faxclient")));
        ASSERT_TRUE(QFile::copy(MSGGATE_LIBRARY_PATH, QDir(program).filePath(library)));
        ASSERT_TRUE(QFile::copy(FAXRENDER_PATH, QDir(program).filePath("faxrender")));
        ASSERT_TRUE(QFile::copy(path("upgrade-key.pub"), QDir(program).filePath("upgrade-key.pub")));
        writeFile(QDir(program).filePath("qv_fax_config.txt"), "ID=member01\r\nPW=pass01\r\n");
        const QByteArray demoGateway = readFile(MSGGATE_DEMO_INI);
        writeFile(QDir(program).filePath("msggate.ini"),
                  "[gateway]\nhost = fax.tavrel.local\noutbox = " + path("outbox").toUtf8() + "\n\n" +
                      demoGateway.mid(demoGateway.indexOf("[account ")));
        writeFile(
            QDir(program).filePath("faxclient.ini"),
            QStringLiteral("[DataServer]\nHost=%1\nPort=%2\n[Upgrade]\nHost=127.0.0.1:%3\nPath=/faxclient_AU.inf\n")
                .arg(QString::fromStdString(m_server.host()))
                .arg(m_server.port())
                .arg(port)
                .toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_root.path().toUtf8());
        qunsetenv("MSGGATE_INI");
    }

    void TearDown() override {
        if (m_web > 0) {
            ::kill(m_web, SIGKILL);
            ts::waitForChild(m_web, 10s);
        }
    }

    QTemporaryDir m_root;
    ts::FaxdbdProcess m_server; // demo data: the gate is open
    const QString program = path("program");
    QString library;
    pid_t m_web = -1;
};

TEST_F(ClientUpgrade, AReleaseFromFaxreleaseOnAPlainWebServerUpgradesTheClient) {
    ASSERT_NO_FATAL_FAILURE(publishAndInstall());
    const QString executable = QDir(program).filePath("faxclient");
    ts::SpawnOptions clientOptions;
    clientOptions.stderrFile = path("client.log").toStdString(); // both programs write here
    const pid_t old = ts::spawnChild({executable.toStdString()}, clientOptions);
    const int oldStatus = ts::waitOrKill(old, 90s);
    const QString log = [&] { return QString::fromUtf8(readFile(path("client.log"))); }();
    ASSERT_EQ(oldStatus, 0) << log.toStdString();

    // The new program: started with the switch alone; it checks once more, finds nothing newer.
    pid_t restarted = -1;
    ASSERT_TRUE(eventually(
        [&] {
            restarted = findProcess(executable, QStringLiteral("/afterupgrade"));
            return restarted > 0;
        },
        30s))
        << log.toStdString();
    const bool checkedAgain = eventually(
        [&] {
            return QString::fromUtf8(readFile(path("client.log")))
                .contains("no upgrade: release 208012502 is not newer than the installed 208012502");
        },
        60s);
    ::kill(restarted, SIGTERM);
    eventually([&] { return findProcess(executable, QStringLiteral("/afterupgrade")) < 0; }, 10s) ||
        ::kill(restarted, SIGKILL) == 0;
    const QString allLog = QString::fromUtf8(readFile(path("client.log")));
    EXPECT_TRUE(checkedAgain) << allLog.toStdString();

    for (const QString& name : {QStringLiteral("faxclient"), library, QStringLiteral("release-notes.txt")})
        EXPECT_EQ(readFile(QDir(program).filePath(name)), readFile(QDir(path("release")).filePath(name)))
            << name.toStdString();
    EXPECT_TRUE(QFileInfo(executable).isExecutable());
    EXPECT_EQ(readFile(QDir(program).filePath(".upgrade/installed-version")), "208012502\n");
    // The info file twice (old and new program), each listed file once; no fax, no box.
    const QString served = QString::fromUtf8(readFile(path("web.log")));
    EXPECT_EQ(served.count("GET /faxclient_AU.inf "), 2) << served.toStdString();
    EXPECT_EQ(served.count("GET /faxclient "), 1) << served.toStdString();
    EXPECT_EQ(served.count("GET /release-notes.txt "), 1) << served.toStdString();
    EXPECT_TRUE(QDir(path("outbox")).isEmpty());
    static const QRegularExpression box(QStringLiteral("^\\[.*\\] "), QRegularExpression::MultilineOption);
    EXPECT_FALSE(allLog.contains(box)) << allLog.toStdString();
}

// A command-line send finds the release at its start: the fax goes out, the release is installed
// before the process ends, and no second, interactive program is started over the send; the next
// start runs the new release.
TEST_F(ClientUpgrade, ACommandLineSendInstallsTheReleaseButStartsNoSecondProgram) {
    ASSERT_NO_FATAL_FAILURE(publishAndInstall());
    const QString executable = QDir(program).filePath("faxclient");
    writeFile(path("scan.gif"), QByteArray(sendtest::kGif, sendtest::kGifSize));
    ts::SpawnOptions clientOptions;
    clientOptions.stderrFile = path("client.log").toStdString();
    const pid_t sender =
        ts::spawnChild({executable.toStdString(), "02-123-4567", path("scan.gif").toStdString(), "1"}, clientOptions);
    const int status = ts::waitOrKill(sender, 90s);
    const QString log = QString::fromUtf8(readFile(path("client.log")));
    ASSERT_EQ(status, 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[전송완료] [성공]"))) << log.toStdString();
    EXPECT_EQ(QDir(path("outbox")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    for (const QString& name : {QStringLiteral("faxclient"), library, QStringLiteral("release-notes.txt")})
        EXPECT_EQ(readFile(QDir(program).filePath(name)), readFile(QDir(path("release")).filePath(name)))
            << name.toStdString();
    EXPECT_EQ(readFile(QDir(program).filePath(".upgrade/installed-version")), "208012502\n");
    // A restart is started before the old program ends, so it would be there by now.
    const pid_t restarted = findProcess(executable, QStringLiteral("/afterupgrade"));
    if (restarted > 0)
        ::kill(restarted, SIGKILL);
    EXPECT_LT(restarted, 0) << "a second program was started:\n" << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("release 208012502 installed; it runs at the next start")))
        << log.toStdString();
}

} // namespace
} // namespace upgradetest
