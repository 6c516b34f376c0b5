#include "tests/support/CupsdServer.h"

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCupsLib = "/usr/lib/cups";

// ipptool reaches a unix socket through an address whose host is the path, its slashes escaped.
std::string socketUri(const std::string& socket, const std::string& path) {
    std::string host;
    for (const char c : socket)
        host += c == '/' ? std::string("%2F") : std::string(1, c);
    return std::string("ipp://").append(host).append(path);
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

std::string attribute(const std::string& output, const std::string& name) {
    const std::string key = "        " + name + " (";
    const std::size_t at = output.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = output.find(" = ", at) + 3;
    return output.substr(start, output.find('\n', start) - start);
}

} // namespace

CupsdServer::CupsdServer(const fs::path& folder, const fs::path& spoolRoot)
    : m_folder(folder)
    , m_socket((folder / "cups.sock").string()) {
    for (const char* sub : {"root", "bin", "bin/backend", "requests", "cache", "state", "tmp", "log"})
        fs::create_directories(folder / sub);
    // cupsd runs its filters as lp, which must reach its folders.
    fs::permissions(folder, fs::perms(0755));
    for (const char* sub : {"filter", "daemon", "cgi-bin", "monitor", "notifier", "driver"})
        fs::create_directory_symlink(fs::path(kCupsLib) / sub, folder / "bin" / sub);
    const fs::path backend = folder / "bin/backend/tvrlfax";
    fs::copy_file(TVRLFAX_BACKEND, backend);
    fs::permissions(backend, fs::perms(0700));

    const std::string f = folder.string();
    writeFile(folder / "root/cups-files.conf",
              "ServerRoot " + f + "/root\nServerBin " + f + "/bin\nRequestRoot " + f + "/requests\nCacheDir " + f +
                  "/cache\nStateDir " + f + "/state\nTempDir " + f + "/tmp\nErrorLog " + f +
                  "/log/error_log\nAccessLog " + f + "/log/access_log\nPageLog " + f + "/log/page_log\nPrintcap " + f +
                  "/printcap\nUser lp\nGroup lp\nSystemGroup root\n"
                  "SetEnv TVRLFAX_SPOOL_ROOT " +
                  spoolRoot.string() + "\n");
    writeFile(folder / "root/cupsd.conf", "LogLevel debug\nListen " + m_socket +
                                              "\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                              "</Policy>\n");

    SpawnOptions spawn;
    spawn.stderrFile = folder / "log/cupsd.out";
    m_pid =
        spawnChild({"/usr/sbin/cupsd", "-f", "-c", f + "/root/cupsd.conf", "-s", f + "/root/cups-files.conf"}, spawn);
    ::setenv("CUPS_SERVER", m_socket.c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // lpstat -r ends with 0 whether or not the scheduler answers; only its words tell.
    std::string state;
    while (run({"lpstat", "-r"}, &state) != 0 || state.find("scheduler is running") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || waitForChild(m_pid, 0ms) >= 0)
            throw std::runtime_error(std::string("cupsd did not start:\n")
                                         .append(readWholeFile(folder / "log/cupsd.out"))
                                         .append(errorLog()));
        std::this_thread::sleep_for(50ms);
    }
}

CupsdServer::~CupsdServer() {
    ::kill(m_pid, SIGTERM);
    waitOrKill(m_pid, 15s);
    ::unsetenv("CUPS_SERVER");
}

int CupsdServer::run(const std::vector<std::string>& argv, std::string* output) const {
    const fs::path out = m_folder / "log/command.out";
    fs::remove(out);
    SpawnOptions spawn;
    spawn.stderrFile = out;
    const int code = waitOrKill(spawnChild(argv, spawn), 60s);
    if (output != nullptr)
        *output = readWholeFile(out);
    return code;
}

int CupsdServer::queueScript(const std::string& action, std::string* output) const {
    ::setenv("TVRLFAX_PPD", TVRLFAX_PPD, 1);
    const int code = run({FAX_QUEUE_SCRIPT, action}, output);
    ::unsetenv("TVRLFAX_PPD");
    return code;
}

int CupsdServer::print(const std::string& user, const std::vector<std::string>& arguments, const fs::path& file,
                       std::string* output) const {
    std::vector<std::string> argv{"lp", "-U", user, "-d", "TVRL-Fax"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(file.string());
    std::string said;
    const int code = run(argv, &said);
    if (output != nullptr)
        *output = said;
    const std::string marker = "request id is TVRL-Fax-";
    const std::size_t at = said.find(marker);
    return code != 0 || at == std::string::npos ? 0 : std::atoi(said.c_str() + at + marker.size());
}

JobEnd CupsdServer::waitForJobEnd(int jobId) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const std::string uri = socketUri(m_socket, "/jobs/" + std::to_string(jobId));
    for (;;) {
        std::string output;
        run({"ipptool", "-tv", uri, "get-job-attributes.test"}, &output);
        const std::string state = attribute(output, "job-state");
        if (state == "completed" || state == "canceled" || state == "aborted")
            return {state, attribute(output, "job-printer-state-message"), jobLog(jobId)};
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        std::this_thread::sleep_for(100ms);
    }
}

std::string CupsdServer::jobLog(int jobId) const {
    const std::string tag = "[Job " + std::to_string(jobId) + "] ";
    std::istringstream lines(errorLog());
    std::string job;
    for (std::string line; std::getline(lines, line);)
        if (line.find(tag) != std::string::npos)
            job.append(line).append("\n");
    return job;
}

std::string CupsdServer::errorLog() const {
    return readWholeFile(m_folder / "log/error_log");
}

} // namespace testsupport
