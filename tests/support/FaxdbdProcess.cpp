/*
 * Runs faxdbd for the lifetime of an object. Construction makes a temporary folder, creates a
 * database there with faxdb when none was given, starts the server with its stdout on a pipe, and
 * reads the address and port from the first line it prints. Stderr goes to a log in the same
 * folder, which the start-up errors quote. Destruction ends the process before its folder is
 * removed.
 */
#include "tests/support/FaxdbdProcess.h"

#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
// The time-out message in readListeningLine spells out 20 s, so change both together.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr std::string_view kListening = "faxdbd listening on ";

std::filesystem::path makeTempDir() {
    // An empty TMPDIR counts as unset. mkdtemp then replaces the X's inside pattern itself, which
    // is why pattern is the result.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/faxdbd-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder: " + std::string(std::strerror(errno)));
    return pattern;
}

} // namespace

void initDatabase(const std::string& url, bool demo) {
    const auto dir = makeTempDir();
    std::vector<std::string> args{"init", "--database", url};
    if (demo)
        args.emplace_back("--demo");
    args.insert(args.begin(), FAXDB_PATH);
    const pid_t pid =
        spawnChild(args, {.stderrFile = dir / "faxdb.log", .stdoutFile = {}, .stdoutFd = -1, .workDir = dir});
    const int code = waitOrKill(pid, std::chrono::seconds(60));
    // Read before the folder goes, since the exception quotes it. With no stdout target given, the
    // log holds both output streams.
    const std::string output = readWholeFile(dir / "faxdb.log");
    std::filesystem::remove_all(dir);
    if (code != 0)
        throw std::runtime_error("faxdb init failed (" + std::to_string(code) + "):\n" + output);
}

FaxdbdProcess::FaxdbdProcess(FaxdbdOptions options)
    : m_workDir(makeTempDir()) {
    // A constructor that throws gets no destructor call, so the child, the pipe and the folder are
    // released here. The exception already carries the log's text, so removing the folder loses
    // nothing.
    try {
        start(options);
    } catch (...) {
        if (m_pid > 0)
            terminate();
        if (m_stdout >= 0)
            ::close(m_stdout);
        std::filesystem::remove_all(m_workDir);
        throw;
    }
}

FaxdbdProcess::~FaxdbdProcess() {
    terminate();
    ::close(m_stdout);
    // The error_code form doesn't throw for a file system error, which a destructor must not let
    // out.
    std::error_code ignored;
    std::filesystem::remove_all(m_workDir, ignored);
}

void FaxdbdProcess::start(const FaxdbdOptions& options) {
    m_database = options.database;
    if (m_database.empty()) {
        m_database = "sqlite:" + (m_workDir / "faxdb.sqlite3").string();
        initDatabase(m_database, options.demo);
    }
    // Port 0 lets the system pick a free port, so servers can run in parallel; the real number
    // comes from the listening line.
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--database", m_database};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    int pipeFds[2];
    // With O_CLOEXEC the child keeps only the copy made as its stdout. The parent closes its own
    // write end after the spawn; otherwise read would never see the end of the pipe when faxdbd
    // dies early.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe: " + std::string(std::strerror(errno)));
    m_stdout = pipeFds[0];
    try {
        args.insert(args.begin(), FAXDBD_PATH);
        m_pid = spawnChild(
            args,
            {.stderrFile = m_workDir / "faxdbd.log", .stdoutFile = {}, .stdoutFd = pipeFds[1], .workDir = m_workDir});
    } catch (...) {
        ::close(pipeFds[1]);
        throw;
    }
    ::close(pipeFds[1]);
    readListeningLine();
}

void FaxdbdProcess::readListeningLine() {
    const auto deadline = Clock::now() + kStartTimeout;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        // Worked out anew each turn, so interruptions and partial lines can't stretch the total
        // wait. Nothing left is treated like a poll that timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{m_stdout, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            throw std::runtime_error("faxdbd did not report listening within 20 s; its log:\n" + log());
        char buffer[256];
        const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("faxdbd ended before listening; its log:\n" + log());
        line.append(buffer, static_cast<std::size_t>(n));
    }
    line.resize(line.find('\n'));
    const auto colon = line.rfind(':');
    if (!line.starts_with(kListening) || colon == std::string::npos)
        throw std::runtime_error("unexpected first line from faxdbd: " + line);
    m_host = line.substr(kListening.size(), colon - kListening.size());
    m_port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
}

std::string FaxdbdProcess::log() const {
    return readWholeFile(m_workDir / "faxdbd.log");
}

// Can be called repeatedly: once m_pid is -1, later calls, the destructor's included, return the
// stored status and signal nobody.
int FaxdbdProcess::terminate() {
    if (m_pid <= 0)
        return m_exitStatus;
    ::kill(m_pid, SIGTERM);
    m_exitStatus = waitForChild(m_pid, kStopTimeout);
    // Still running after the grace period. A child ended by this SIGKILL reports 137.
    if (m_exitStatus < 0) {
        ::kill(m_pid, SIGKILL);
        m_exitStatus = waitForChild(m_pid, kStopTimeout);
    }
    m_pid = -1;
    return m_exitStatus;
}

} // namespace testsupport
