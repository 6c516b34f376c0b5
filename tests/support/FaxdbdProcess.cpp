#include "tests/support/FaxdbdProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr std::string_view kListening = "faxdbd listening on ";

std::filesystem::path makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/faxdbd-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder: " + std::string(std::strerror(errno)));
    return pattern;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Spawns program with args in workDir, stdout to stdoutFd (or the log) and stderr appended to logPath.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& workDir,
            const std::filesystem::path& logPath, int stdoutFd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

int statusCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for pid until the deadline; -1 when it is still running.
int waitUntil(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return statusCode(status);
        if (done < 0 && errno != EINTR)
            return 128;
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

void initDatabase(const std::string& url, bool demo) {
    const auto dir = makeTempDir();
    std::vector<std::string> args{"init", "--database", url};
    if (demo)
        args.emplace_back("--demo");
    const pid_t pid = spawn(FAXDB_PATH, args, dir, dir / "faxdb.log", -1);
    int code = waitUntil(pid, Clock::now() + std::chrono::seconds(60));
    if (code < 0) {
        ::kill(pid, SIGKILL);
        code = waitUntil(pid, Clock::now() + kStopTimeout);
    }
    const std::string output = readFile(dir / "faxdb.log");
    std::filesystem::remove_all(dir);
    if (code != 0)
        throw std::runtime_error("faxdb init failed (" + std::to_string(code) + "):\n" + output);
}

FaxdbdProcess::FaxdbdProcess(FaxdbdOptions options)
    : m_workDir(makeTempDir()) {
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
    std::error_code ignored;
    std::filesystem::remove_all(m_workDir, ignored);
}

void FaxdbdProcess::start(const FaxdbdOptions& options) {
    m_database = options.database;
    if (m_database.empty()) {
        m_database = "sqlite:" + (m_workDir / "faxdb.sqlite3").string();
        initDatabase(m_database, options.demo);
    }
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--database", m_database};
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe: " + std::string(std::strerror(errno)));
    m_stdout = pipeFds[0];
    try {
        m_pid = spawn(FAXDBD_PATH, args, m_workDir, m_workDir / "faxdbd.log", pipeFds[1]);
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
    return readFile(m_workDir / "faxdbd.log");
}

int FaxdbdProcess::terminate() {
    if (m_pid <= 0)
        return m_exitStatus;
    ::kill(m_pid, SIGTERM);
    m_exitStatus = waitUntil(m_pid, Clock::now() + kStopTimeout);
    if (m_exitStatus < 0) {
        ::kill(m_pid, SIGKILL);
        m_exitStatus = waitUntil(m_pid, Clock::now() + kStopTimeout);
    }
    m_pid = -1;
    return m_exitStatus;
}

} // namespace testsupport
