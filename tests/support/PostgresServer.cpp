/*
 * Sets up a throw-away PostgreSQL cluster by running initdb and pg_ctl as child processes, and
 * creates databases in it through libpq. The constructor makes the folder and runs initdb; start()
 * then picks a port and builds m_options, which restart() passes again. These programs run through
 * runProgram(), which logs to setup.log, while the server itself logs to server.log. m_running and
 * m_frozen tell the destructor what it has to undo before the folder goes.
 */
#include "tests/support/PostgresServer.h"

#include "tests/support/ChildProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

const std::filesystem::path kBin = "/usr/lib/postgresql/15/bin";
constexpr const char* kServiceUser = "postgres";

// initdb and postgres refuse to run as root; then they run as the postgres system user.
bool runningAsRoot() {
    return geteuid() == 0;
}

// Keeps the last 2000 bytes, where a failing program's final messages are: a log of 5000 bytes is
// cut at offset 3000.
std::string tail(const std::filesystem::path& log) {
    const std::string text = readWholeFile(log);
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Runs a program to its end with its output appended to the log; throws unless it exits with 0.
void runProgram(std::vector<std::string> argv, const std::filesystem::path& log) {
    // The "--" ends runuser's own flags, so that -D, -o and the like reach the program behind it.
    if (runningAsRoot())
        argv.insert(argv.begin(), {"runuser", "-u", kServiceUser, "--"});
    const pid_t pid = spawnChild(argv, {.stderrFile = log, .stdoutFile = {}, .stdoutFd = -1, .workDir = {}});
    // Longer than the 60 s that start() and restart() give pg_ctl, so pg_ctl can report its own
    // time-out before it is killed here.
    const int code = waitOrKill(pid, std::chrono::minutes(2));
    if (code != 0) {
        std::string command;
        for (const std::string& a : argv)
            command += a + " ";
        throw std::runtime_error("PostgreSQL test cluster: " + command + "failed; its output:\n" + tail(log));
    }
}

// Binds to port 0, for which the kernel picks a free port, and reads the choice back with
// getsockname. The port is free again once the socket closes, so the caller has no hold on it.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("PostgreSQL test cluster: no socket for a free port");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    close(fd);
    if (!ok)
        throw std::runtime_error("PostgreSQL test cluster: cannot find a free loopback port");
    return ntohs(addr.sin_port);
}

struct ConnectionDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};

} // namespace

PostgresServer::PostgresServer() {
    // As root the folder goes to the postgres user, who must be able to reach it: /tmp, not a
    // TMPDIR that may be private to root.
    const std::filesystem::path parent = runningAsRoot() ? "/tmp" : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "faxpg-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern and creates the folder with access for
    // its owner only, hence the chown below when running as root.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("PostgreSQL test cluster: cannot make a temporary folder");
    m_dir = pattern;
    if (runningAsRoot()) {
        const passwd* user = getpwnam(kServiceUser);
        if (!user)
            throw std::runtime_error("PostgreSQL test cluster: running as root needs the 'postgres' system user "
                                     "(install the postgresql package)");
        if (chown(m_dir.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("PostgreSQL test cluster: cannot give the temporary folder to 'postgres'");
    }
    const auto log = m_dir / "setup.log";
    // With "trust" the server asks for no password, so the URLs made here carry none; -U names the
    // superuser they log in as.
    runProgram({(kBin / "initdb").string(), "-D", (m_dir / "data").string(), "-U", "postgres", "-A", "trust", "-E",
                "UTF8", "--no-locale", "--no-sync"},
               log);
    start();
}

void PostgresServer::pgCtl(std::vector<std::string> args) const {
    args.insert(args.begin(), {(kBin / "pg_ctl").string(), "-D", (m_dir / "data").string()});
    runProgram(std::move(args), m_dir / "setup.log");
}

void PostgresServer::start() {
    // Another program may take the port between the probe and the start; try a few.
    for (int attempt = 0;; ++attempt) {
        m_port = freeLoopbackPort();
        // Without fsync the cluster may not survive a machine crash, but what the server has
        // written stays in the system's cache when only its processes are killed, so
        // Stop::Immediate can still recover.
        m_options = "-p " + std::to_string(m_port) + " -k " + m_dir.string() +
                    " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
                    " -c shared_buffers=16MB -c max_connections=60 -c dynamic_shared_memory_type=mmap";
        try {
            pgCtl({"-o", m_options, "-l", (m_dir / "server.log").string(), "-w", "-t", "60", "start"});
            m_running = true;
            return;
        } catch (const std::runtime_error& e) {
            // Attempts count 0, 1, 2: the third failure is final and adds the server's own log,
            // where a port already in use would show.
            if (attempt == 2)
                throw std::runtime_error(std::string(e.what()) + "\nserver log:\n" + tail(m_dir / "server.log"));
        }
    }
}

void PostgresServer::restart(Stop how) {
    // The same m_options keep the port, so URLs handed out earlier stay valid.
    pgCtl({"-o", m_options, "-l", (m_dir / "server.log").string(), "-m", how == Stop::Fast ? "fast" : "immediate", "-w",
           "-t", "60", "restart"});
}

void PostgresServer::signalAll(int signal) const {
    // The first line of postmaster.pid is the process ID of the main server process. It is
    // signalled first: once stopped, it cannot fork a new child during the scan below.
    std::ifstream pidFile(m_dir / "data" / "postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0)
        throw std::runtime_error("PostgreSQL test cluster: no postmaster.pid");
    ::kill(postmaster, signal);
    // Server processes are direct children of the postmaster, so comparing the parent finds them:
    // "4711 (postgres) S 4700" matches postmaster 4700. Entries that are no process, or have just
    // ended, fail to read and are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        pid_t parent = 0;
        // "pid (name) state ppid ...": names of PostgreSQL processes hold no spaces or parentheses.
        if (stat >> pid >> name >> state >> parent && parent == postmaster)
            ::kill(std::stoi(pid), signal);
    }
}

void PostgresServer::freeze() {
    signalAll(SIGSTOP);
    m_frozen = true;
}

void PostgresServer::thaw() {
    signalAll(SIGCONT);
    m_frozen = false;
}

PostgresServer::~PostgresServer() {
    // Stopped processes would not act on pg_ctl's stop request, so they must continue first.
    if (m_frozen)
        signalAll(SIGCONT);
    if (m_running) {
        try {
            pgCtl({"-m", "immediate", "-w", "stop"});
        } catch (const std::runtime_error&) {
            // The folder goes anyway; a server left behind loses its data folder and stops.
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string PostgresServer::adminUrl() const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(m_port) + "/postgres";
}

std::string PostgresServer::createDatabase() {
    const std::string name = "faxtest" + std::to_string(++m_databases);
    // PQconnectdb returns an object to be freed even when connecting fails; the deleter covers
    // that and the throws below.
    const std::unique_ptr<PGconn, ConnectionDeleter> conn(PQconnectdb(adminUrl().c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("PostgreSQL test cluster: cannot connect: " + std::string(PQerrorMessage(conn.get())));
    PGresult* result = PQexec(conn.get(), ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    // Copied before PQclear, which frees the message.
    const std::string error = PQresultErrorMessage(result);
    PQclear(result);
    if (!ok)
        throw std::runtime_error("PostgreSQL test cluster: CREATE DATABASE failed: " + error);
    return "postgresql://postgres@127.0.0.1:" + std::to_string(m_port) + "/" + name;
}

PostgresServer& PostgresServer::shared() {
    // Built on the first call and destroyed at program exit; if the constructor throws, the next
    // call tries again.
    static PostgresServer server;
    return server;
}

} // namespace testsupport
