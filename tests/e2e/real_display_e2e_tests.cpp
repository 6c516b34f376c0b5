// faxclient on a real X display (an Xvfb server of this test's own), its message boxes real
// windows with their own event loops, answered by a key press through xdotool as a person at the
// screen would answer them. Whatever the start-up shows, the program must end by itself.
#include "tests/e2e/ClientFolder.h"

#include <QDeadlineTimer>
#include <QSet>
#include <gtest/gtest.h>
#include <optional>

namespace {

using e2e::writeFile;

const QString kMainCaption = QStringLiteral("Tavrel 팩스[Fax]발송 Update 2008/01/25");
const QString kTitle = QStringLiteral("TVRL 팩스(Fax)전송 프로그램");

QString xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Presses Enter in every window of the program other than its main window, once per window, and
// keeps the captions in the order the boxes came.
class BoxAnswerer {
public:
    void operator()(const QProcess& program) {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                     QString::number(program.processId())});
        for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts)) {
            const QString caption = xdotool({QStringLiteral("getwindowname"), id});
            if (caption.isEmpty() || caption == kMainCaption)
                continue;
            if (!m_seen.contains(id)) {
                m_seen.insert(id);
                captions << caption;
            }
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
        }
    }
    QStringList captions;

private:
    QSet<QString> m_seen;
};

// An X server for this run. xvfb-run -a picks a display number by looking for a lock file and
// races with other X servers starting at the same time (parallel suites); Xvfb -displayfd takes
// a free number itself and tells it.
class VirtualDisplay : public testing::Environment {
public:
    void SetUp() override {
        // Without -noreset the server resets whenever its last client leaves (every xdotool call
        // and every run of the program), and a client that connects meanwhile is refused. Take
        // a display only once a client has been served on it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<QByteArray> display = start();
            if (display && served(*display)) {
                qputenv("DISPLAY", *display);
                qunsetenv("XAUTHORITY");
                return;
            }
            stop();
        }
        FAIL() << "no X server could be started: " << m_server.readAllStandardError().toStdString();
    }
    void TearDown() override { stop(); }

private:
    std::optional<QByteArray> start() {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-noreset")});
        m_server.start();
        if (!m_server.waitForStarted(10000))
            return std::nullopt;
        QByteArray number;
        const QDeadlineTimer limit(20000);
        while (!number.endsWith('\n') && !limit.hasExpired() && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            number += m_server.readAllStandardOutput();
        }
        if (!number.endsWith('\n'))
            return std::nullopt;
        return ":" + number.trimmed();
    }
    static bool served(const QByteArray& display) {
        QProcess info;
        info.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), QString::fromLatin1(display)});
        const bool finished = info.waitForFinished(10000);
        if (!finished)
            info.kill();
        info.waitForFinished(1000);
        return finished && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
    }
    void stop() {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(1000);
    }

    QProcess m_server;
};

const testing::Environment* const kDisplay = testing::AddGlobalTestEnvironment(new VirtualDisplay);

class RealDisplay : public e2e::ClientFolder {
protected:
    void SetUp() override {
        ClientFolder::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no X server";
        ASSERT_FALSE(xdotool({QStringLiteral("version")}).isEmpty()) << "xdotool is missing";
    }
    void setGate(int level, const char* gatewayPassword = "demo-fax-2008") {
        m_db.runScript("UPDATE SYSDB SET M_SV_CHECK = " + std::to_string(level) + ", M_SV_MESSAGE = '점검', " +
                       "M_MY_PS = '" + gatewayPassword + "';");
    }
};

TEST_F(RealDisplay, EveryStartThatMustEndEndsAfterItsBoxesAreAnswered) {
    const QStringList send{QStringLiteral("02-123-4567"), m_image, QStringLiteral("2")};
    const struct {
        const char* name;
        int gateLevel;
        const char* gatewayPassword;
        QStringList arguments;
        QStringList boxes;
        int exitCode;
        int jobs; // jobs in the outbox after the run
    } cases[] = {
        {"gate 3, interactive", 3, "demo-fax-2008", {}, {kTitle, kTitle}, 0, 0},
        {"gate 1, command line", 1, "demo-fax-2008", send, {kTitle, QStringLiteral("전송완료")}, 0, 1},
        {"gate 2, command line", 2, "demo-fax-2008", send, {QStringLiteral("전송완료"), kTitle}, 0, 2},
        {"gate 3, command line", 3, "demo-fax-2008", send, {kTitle, QStringLiteral("전송완료"), kTitle}, 0, 3},
        {"failed bind, interactive", 0, "wrong", {}, {QStringLiteral("서버에러")}, 0, 3},
        {"failed bind, command line", 0, "wrong", send, {QStringLiteral("서버에러"), QStringLiteral("전송실패")}, 1, 3},
        {"page count 0",
         0,
         "demo-fax-2008",
         {QStringLiteral("02-123-4567"), m_image, QStringLiteral("0")},
         {kTitle},
         1,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setGate(c.gateLevel, c.gatewayPassword);
        BoxAnswerer answerer;
        const Run r = run(c.arguments, QStringLiteral("xcb"), std::ref(answerer));
        ASSERT_TRUE(r.finished) << "still running; boxes answered: " << answerer.captions.join(u',').toStdString()
                                << "\n"
                                << r.errors.toStdString();
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.errors.toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors.toStdString();
        EXPECT_EQ(answerer.captions, c.boxes) << r.errors.toStdString();
        EXPECT_EQ(jobs().size(), c.jobs);
    }
}

TEST_F(RealDisplay, AnUnreachableDataServerEndsTheProgramAfterItsBoxes) {
    writeFile(program(QStringLiteral("faxclient.ini")),
              "[DataServer]\nHost=127.0.0.1\nPort=1\nConnectTimeoutMs=2000\nRequestTimeoutMs=2000\n");
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("02-123-4567"), m_image, "2"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        BoxAnswerer answerer;
        const Run r = run(arguments, QStringLiteral("xcb"), std::ref(answerer));
        ASSERT_TRUE(r.finished) << "still running; boxes answered: " << answerer.captions.join(u',').toStdString();
        // Each settings read: the connection-lost box, then the failed read's own; at creation and at show.
        EXPECT_EQ(answerer.captions, QStringList(4, kTitle));
        EXPECT_EQ(r.exitCode, arguments.isEmpty() ? 0 : 1) << r.errors.toStdString();
    }
}

} // namespace
