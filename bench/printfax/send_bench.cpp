// What a fax of a printed document costs the member, through the built faxclient as a program
// (command-line send, offscreen) against a real faxdbd and the real gateway library, which makes
// each job's fax pages with faxrender:
//  1. a 10-page PDF from the start of faxclient to its end, the job and its fax.tiff then in the
//     outbox, interleaved with a 1-picture send (alternating which goes first) that shows what
//     start, login, charge and gateway cost without the pages; wall and CPU (faxrender's
//     included: the gateway waits for it);
//  2. the memory of a 100-page job: faxclient and faxrender sampled from /proc while it runs,
//     against an idle faxclient (its window up, nothing to do).
#include "../client/BenchStats.h"
#include "tests/document/FaxDocuments.h"
#include "tests/send/SendData.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/SeededDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "send_bench: %s\n", why.c_str());
    std::exit(1);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("cannot write " + path.toStdString());
}

// One field of /proc/PID/status in KiB (VmRSS, VmHWM); 0 when the process is gone.
long statusKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size() + 1));
    return 0;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream in((tasks + u'/' + task + QStringLiteral("/children")).toStdString());
        for (pid_t child = 0; in >> child;)
            children.push_back(child);
    }
    return children;
}

struct SendCost {
    double wallMs = 0;
    double cpuMs = 0;         // faxclient and the children it waited for
    long clientPeakKiB = 0;   // faxclient's VmHWM, last seen
    long rendererPeakKiB = 0; // faxrender's VmHWM, last seen
    long togetherPeakKiB = 0; // the largest VmRSS of both at one sample while faxrender runs
};

// A program folder of the bench's own with a member who can afford every send.
class Client {
public:
    Client()
        : m_db("sqlite:" + m_root.filePath(QStringLiteral("fax.sqlite3")).toStdString(), sendtest::kSeed)
        , m_server(testsupport::onDatabase(m_db.url())) {
        m_db.runScript("UPDATE GOGAEK SET G_PAY = 1000000000 WHERE G_COUNT = 1;");
        QDir root(m_root.path());
        for (const char* folder : {"program", "config", "data", "runtime", "outbox"})
            root.mkpath(QString::fromLatin1(folder));
        for (const char* file : {FAXCLIENT_PATH, FAXRENDER_PATH, MSGGATE_LIBRARY_PATH})
            if (!QFile::copy(QString::fromLatin1(file), program(QFileInfo(QString::fromLatin1(file)).fileName())))
                fail(std::string("cannot copy ") + file);
        QFile demo(QStringLiteral(MSGGATE_DEMO_INI));
        if (!demo.open(QIODevice::ReadOnly))
            fail("no " MSGGATE_DEMO_INI);
        const QByteArray ini = demo.readAll();
        writeFile(program(QStringLiteral("msggate.ini")),
                  "[gateway]\nhost = fax.tavrel.local\noutbox = " + outbox().toUtf8() + "\n\n" +
                      ini.mid(ini.indexOf("[account ")));
        writeFile(program(QStringLiteral("faxclient.ini")), QStringLiteral("[DataServer]\nHost=%1\nPort=%2\n")
                                                                .arg(QString::fromStdString(m_server.host()))
                                                                .arg(m_server.port())
                                                                .toUtf8());
        writeFile(program(QStringLiteral("qv_fax_config.txt")), "ID=member01\r\nPW=pass01\r\n");
        for (const QString& name :
             {QStringLiteral("QT_QPA_PLATFORM=offscreen"), "XDG_CONFIG_HOME=" + root.filePath(QStringLiteral("config")),
              "XDG_DATA_HOME=" + root.filePath(QStringLiteral("data")),
              "XDG_RUNTIME_DIR=" + root.filePath(QStringLiteral("runtime"))})
            m_environment.push_back(name.toStdString());
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "QT_QPA_PLATFORM" && name != "MSGGATE_INI" && name.rfind("XDG_", 0) != 0)
                m_environment.push_back(entry);
        }
    }

    QString file(const QString& name) const { return m_root.filePath(name); }

    // Sends `document` from the command line; fails the bench unless it went out with its pages.
    SendCost send(const QString& document, int pages) {
        const QStringList before = jobs();
        const pid_t pid = start({"02-123-4567", document.toStdString(), std::to_string(pages)});
        const auto started = Clock::now();
        SendCost cost;
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            const long client = statusKiB(pid, "VmRSS:");
            cost.clientPeakKiB = std::max(cost.clientPeakKiB, statusKiB(pid, "VmHWM:"));
            for (const pid_t child : childrenOf(pid)) {
                const long renderer = statusKiB(child, "VmRSS:");
                // Until its exec a spawned child still shares the client's memory.
                if (renderer > 0 && renderer != client) {
                    cost.togetherPeakKiB = std::max(cost.togetherPeakKiB, client + renderer);
                    cost.rendererPeakKiB = std::max(cost.rendererPeakKiB, statusKiB(child, "VmHWM:"));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        cost.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        cost.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        const QStringList after = jobs();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || after.size() != before.size() + 1 ||
            !QFile::exists(QDir(outbox()).filePath(after.last() + QStringLiteral("/fax.tiff"))))
            fail("the send of " + document.toStdString() + " did not go out with its pages; see " +
                 file(QStringLiteral("client.log")).toStdString());
        return cost;
    }

    // The resident memory of faxclient with its window up and nothing to do, and its peak so far.
    struct Idle {
        long residentKiB;
        long peakKiB;
    };
    Idle idle() {
        const pid_t pid = start({});
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const Idle rss{statusKiB(pid, "VmRSS:"), statusKiB(pid, "VmHWM:")};
        ::kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (rss.residentKiB == 0)
            fail("the idle client ended by itself");
        return rss;
    }

private:
    QString program(const QString& name) const { return m_root.filePath(QStringLiteral("program/") + name); }
    QString outbox() const { return m_root.filePath(QStringLiteral("outbox")); }
    QStringList jobs() const { return QDir(outbox()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    pid_t start(std::vector<std::string> arguments) {
        std::string path = program(QStringLiteral("faxclient")).toStdString();
        std::vector<char*> argv{path.data()};
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : m_environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string log = file(QStringLiteral("client.log")).toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            fail("cannot start " + path);
        return pid;
    }

    QTemporaryDir m_root;
    testsupport::SeededDatabase m_db;
    testsupport::FaxdbdProcess m_server;
    std::vector<std::string> m_environment;
};

void print(const char* what, const std::vector<SendCost>& runs) {
    std::vector<double> wall, cpu;
    for (const SendCost& c : runs)
        wall.push_back(c.wallMs), cpu.push_back(c.cpuMs);
    std::printf("%-28s median %7.1f ms  range %7.1f-%7.1f  p50 %7.1f  p99 %7.1f  cpu median %7.1f ms\n", what,
                bench::median(wall), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), bench::percentile(wall, 50), bench::percentile(wall, 99),
                bench::median(cpu));
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    Client client;
    const QString ten = client.file(QStringLiteral("ten.pdf"));
    const QString hundred = client.file(QStringLiteral("hundred.pdf"));
    const QString picture = client.file(QStringLiteral("scan.gif"));
    QString pages;
    for (int i = 1; i <= 100; ++i) {
        pages += doctest::a4TextPage(i);
        if (i == 10)
            doctest::writePdf(ten, pages);
    }
    doctest::writePdf(hundred, pages);
    writeFile(picture, QByteArray(sendtest::kGif, sendtest::kGifSize));

    client.send(picture, 1); // the first start warms the caches of both
    std::vector<SendCost> tens, pictures;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            tens.push_back(client.send(ten, 10));
            pictures.push_back(client.send(picture, 1));
        } else {
            pictures.push_back(client.send(picture, 1));
            tens.push_back(client.send(ten, 10));
        }
    }
    std::printf("command-line sends to the job in the outbox, %d rounds interleaved\n", kRounds);
    print("10-page PDF (with pages)", tens);
    print("1 picture (with its page)", pictures);

    // The gateway's bind checks its Argon2id password hash (64 MiB) at every start: that is the
    // client's own peak, idle or sending, before any page.
    const Client::Idle idle = client.idle();
    std::printf("idle faxclient (window up): %.1f MiB resident, peak %.1f MiB\n", double(idle.residentKiB) / 1024,
                double(idle.peakKiB) / 1024);
    for (int run = 0; run < 3; ++run) {
        const SendCost c = client.send(hundred, 100);
        std::printf("100-page PDF: %.0f ms; faxclient peak %.1f MiB, faxrender peak %.1f MiB, both while rendering "
                    "%.1f MiB (%.1f MiB above idle)\n",
                    c.wallMs, double(c.clientPeakKiB) / 1024, double(c.rendererPeakKiB) / 1024,
                    double(c.togetherPeakKiB) / 1024, double(c.togetherPeakKiB - idle.residentKiB) / 1024);
    }
    return 0;
}
