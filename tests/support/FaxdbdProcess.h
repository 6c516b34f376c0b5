#pragma once
// Runs the built faxdbd as a child process on an ephemeral loopback port, for tests and benchmarks.
//
//   testsupport::FaxdbdProcess server;                      // fresh SQLite database with demo data
//   testsupport::FaxdbdClient client(server.host(), server.port());
//
//   testsupport::FaxdbdProcess pg(testsupport::onDatabase(url));          // an existing database
//   testsupport::FaxdbdProcess quick(testsupport::withFlags({"--idle-timeout", "1"}));
//
// Every child gets a private temporary working folder (removed afterwards) that also holds its
// log, faxdbd.log. The constructor throws std::runtime_error, with the log, when faxdbd does not
// come up within 20 s. The destructor stops it like an operator would (SIGTERM), and kills it when
// it has not ended within 10 s.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct FaxdbdOptions {
    // A database URL (sqlite:PATH or postgresql://...); empty: a new SQLite database in the working
    // folder, made by `faxdb init`.
    std::string database;
    // With an empty database: whether faxdb init adds its demo data.
    bool demo = true;
    // Further flags for faxdbd, e.g. {"--max-connections", "2"}.
    std::vector<std::string> extraArgs;
};

// Shorthands for the two common cases (GCC 12 warns on designated initializers that skip a member).
inline FaxdbdOptions onDatabase(std::string url) {
    FaxdbdOptions options;
    options.database = std::move(url);
    return options;
}
inline FaxdbdOptions withFlags(std::vector<std::string> flags) {
    FaxdbdOptions options;
    options.extraArgs = std::move(flags);
    return options;
}

class FaxdbdProcess {
public:
    explicit FaxdbdProcess(FaxdbdOptions options = {});
    ~FaxdbdProcess();
    FaxdbdProcess(const FaxdbdProcess&) = delete;
    FaxdbdProcess& operator=(const FaxdbdProcess&) = delete;

    const std::string& host() const { return m_host; }
    std::uint16_t port() const { return m_port; }
    const std::string& databaseUrl() const { return m_database; }
    const std::filesystem::path& workDir() const { return m_workDir; }
    pid_t pid() const { return m_pid; }
    // What faxdbd wrote to stderr so far.
    std::string log() const;

    // Sends SIGTERM and waits (bounded); returns the exit code, or 128 + the signal that ended it.
    int terminate();

private:
    void start(const FaxdbdOptions& options);
    void readListeningLine();
    int waitForExit();

    std::filesystem::path m_workDir;
    std::string m_database;
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_host;
    std::uint16_t m_port = 0;
    int m_exitStatus = -1;
};

// Runs `faxdb init --database URL [--demo]`; throws with its output when it fails.
void initDatabase(const std::string& url, bool demo);

} // namespace testsupport
