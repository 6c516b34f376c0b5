#pragma once
// A throw-away PostgreSQL 15 cluster for tests: initdb into a private temporary folder, the server
// on a free loopback port with its unix socket in that folder, stopped and removed at the end.
// Throws std::runtime_error with what went wrong when the cluster cannot be set up: tests that
// need PostgreSQL fail, they are never skipped.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Creates a new, empty database and returns its libpq URL.
    std::string createDatabase();
    int port() const { return m_port; }
    // How pg_ctl stops the server: Fast ends every session's transaction and connection; Immediate
    // kills the server's processes outright and the start that follows runs crash recovery.
    enum class Stop { Fast, Immediate };
    // Stops the server as an operator would (open connections are ended) and starts it again
    // on the same port; returns when it accepts connections.
    void restart(Stop how = Stop::Fast);
    // Stops the server and every process of it (SIGSTOP), as a hung machine would, and lets them
    // go on again. The destructor thaws a frozen server before it stops it.
    void freeze();
    void thaw();

    // One cluster per test program, started on first use.
    static PostgresServer& shared();

private:
    void start();
    void pgCtl(std::vector<std::string> args) const;
    void signalAll(int signal) const;
    std::string adminUrl() const;

    std::filesystem::path m_dir;
    std::string m_options; // the server's command line
    int m_port = 0;
    bool m_running = false;
    bool m_frozen = false;
    int m_databases = 0;
};

} // namespace testsupport
