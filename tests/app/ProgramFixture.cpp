/*
 * Runs the program's start-up inside the test process and splits the message boxes it raises by
 * phase. A process-wide environment first points the settings and user folders at a temporary
 * directory and installs the gateway functions. A test then seeds rows and calls start, which runs
 * FormCreate and the event loop on one Program, slicing the shared box recorder by position.
 * Timers owned by start close a window that would otherwise wait for a user.
 */
#include "tests/app/ProgramFixture.h"

#include "gateway/GatewayClient.h"
#include "shell/ClientSettings.h"
#include "shell/ShellStops.h"
#include "shell/TopLevelErrors.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <chrono>

using namespace std::chrono_literals;

namespace apptest {

namespace {

// Counts the times the window becomes visible (the window system's own shows excluded).
class ShowCounter final : public QObject {
public:
    explicit ShowCounter(QWidget& window) { window.installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A spontaneous show comes from the window system, such as restoring a minimized window,
        // so counting it would inflate the result.
        if (event->type() == QEvent::Show && !event->spontaneous())
            ++shows;
        // False lets the window still receive the event, so its show handler runs as usual.
        return false;
    }
};

// For the whole run, the program's pieces use the real gateway library, reading private settings
// (MSGGATE_INI), and keep the saved-password key in private user folders.
class ProgramEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        m_home = std::make_unique<QTemporaryDir>();
        // A fatal failure here makes GoogleTest skip the tests instead of running them against the
        // user's own folders.
        ASSERT_TRUE(m_home->isValid()) << "no temporary folder";
        qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home->filePath(QStringLiteral("data")).toUtf8());
        ASSERT_TRUE(writeGatewaySettings(m_home->path())) << "cannot write the gateway settings";
        qputenv("MSGGATE_INI", m_home->filePath(QStringLiteral("msggate.ini")).toUtf8());
        setGatewayFunctions(linkedGatewayFunctions());
    }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

// The initializer registers the environment before main runs; GoogleTest owns and deletes the
// object.
[[maybe_unused]] testing::Environment* const kProgramEnvironment =
    testing::AddGlobalTestEnvironment(new ProgramEnvironment);

// Makes an SQL literal by doubling each single quote: it's becomes 'it''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

} // namespace

bool writeGatewaySettings(const QString& folder) {
    QFile demo(QStringLiteral(MSGGATE_DEMO_INI));
    if (!demo.open(QIODevice::ReadOnly))
        return false;
    QByteArray ini = demo.readAll();
    // The demo file must contain this commented-out line exactly, since replace leaves the text
    // unchanged when nothing matches.
    ini.replace("# outbox = /var/spool/faxclient/outbox", "outbox = " + QDir(folder).filePath("outbox").toUtf8());
    QFile out(QDir(folder).filePath(QStringLiteral("msggate.ini")));
    return out.open(QIODevice::WriteOnly) && out.write(ini) == ini.size();
}

std::string settingsRow(int gateLevel, const std::string& message, const std::string& gatewayPassword) {
    return "INSERT INTO SYSDB VALUES ('TVRL', 'tavrel_fax', " + quoted(gatewayPassword) + ", 20, 0, 100, 0, " +
           std::to_string(gateLevel) + ", " + quoted(message) + ");";
}

Box gateBox(const QString& message) {
    return {shell::applicationTitle(), message, platform::BoxIcon::None};
}

Box bindFailureBox() {
    return {QStringLiteral("서버에러"), QStringLiteral("서버에 문제가 있습니다.. Tavrel사에 문의 하시기바랍니다.."),
            platform::BoxIcon::Information};
}

Box connectionLostBox() {
    return gateBox(
        QStringLiteral("[서버 접속불가] 자료 서버에 접근할수 없습니다.. 프로그램을 다시 실행하시기바랍니다...."));
}

Box foreignServerKeyBox() {
    return gateBox(QStringLiteral("[서버 키 불일치] 자료 서버의 보안 키가 이 프로그램에 설정된 키와 다릅니다. 누군가 "
                                  "연결을 가로채고 있거나 서버의 키가 바뀌었을 수 있습니다. 로그인하지 마시고 "
                                  "운영자(고객지원센터)에게 연락하시기 바랍니다."));
}

Box openTableFailedBox() {
    return gateBox(
        QStringLiteral("[서버 저장에러] 자료 접근에 문제가 있습니다.. 다시 모든화면을 닫고 다시 시작하십시요..."));
}

Program::Program(const remotequery::ConnectionSettings& connection, const QStringList& arguments, const QString& folder)
    : WindowParts(connection, shell::ClientSettings{}, folder)
    , form(context(arguments)) {
    // The handler captures this, so the Program must stay at its address while dm0 can call it.
    dm0.setConnectionLostHandler(
        [this] { shell::stopForConnectionLoss(termination, dm0.session().lastTransportFailure()); });
}

ProgramFixture::ProgramFixture()
    : DataServer(testsupport::Backend::SQLite, {}) {
    QDir(m_folder.path()).mkdir(QStringLiteral("program"));
}

StartupRun ProgramFixture::start(const QStringList& arguments) {
    Program program(connection(), arguments, programFolder());
    return start(program);
}

StartupRun ProgramFixture::start(Program& program) {
    StartupRun run;
    // The recorder keeps boxes from earlier starts in the same test. With 3 already there and 1
    // raised by FormCreate, atCreation takes index 3 and atShow starts at index 4.
    const std::size_t before = dialogs.recorder.boxes.size();
    const ShowCounter counter(program.form);
    // An exception from FormCreate becomes an error box, and the event loop below still runs.
    shell::runHandler([&program] { program.form.FormCreate(); });
    run.atCreation.assign(dialogs.recorder.boxes.begin() + static_cast<std::ptrdiff_t>(before),
                          dialogs.recorder.boxes.end());

    // Once the main loop turns with no box open (the show handler has run by then), close a
    // program that goes on, as its user would; inside a box the check waits for the box. The
    // timers are this function's, so none is left behind for a later loop.
    bool closedByTest = false;
    const auto closeByTest = [&] {
        closedByTest = true;
        program.form.close();
    };
    QTimer whenSettled;
    QObject::connect(&whenSettled, &QTimer::timeout, &program.form, [&] {
        // Level 1 is the main loop alone; an open box runs a nested loop, which raises the level
        // to 2.
        if (program.termination.isLoopRunning() && QThread::currentThread()->loopLevel() == 1)
            closeByTest();
    });
    // A zero interval fires on every turn of the loop, so the check repeats until it holds.
    whenSettled.start(0);
    // Against a loop that would not end on its request.
    QTimer hangGuard;
    hangGuard.setSingleShot(true);
    // Unlike the check above, this closes the window whatever the loop level, and the run then
    // counts as closed by the test.
    QObject::connect(&hangGuard, &QTimer::timeout, &program.form, closeByTest);
    hangGuard.start(20s);
    program.termination.runEventLoop(program.form);

    run.atShow.assign(dialogs.recorder.boxes.begin() + static_cast<std::ptrdiff_t>(before + run.atCreation.size()),
                      dialogs.recorder.boxes.end());
    run.shows = counter.shows;
    run.endedByItself = program.termination.isRequested() && !closedByTest;
    return run;
}

} // namespace apptest
