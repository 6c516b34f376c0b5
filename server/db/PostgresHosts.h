#pragma once
// Where faxdbd's PostgreSQL connections go: the operator's connection string (a URL or key=value
// words, one host or several), read once and split into its hosts. libpq tries a multi-host
// string's hosts in turn under one deadline, which a host that went silent uses up by itself; here
// each host is tried on its own, with its own deadline, starting with the one that took the last
// connection. Keepalives and a TCP user time-out are added unless the operator set them, so a
// connection whose host goes silent fails within seconds rather than when its statement's answer is
// overdue.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace server {

class PostgresHosts {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    // Throws DatabaseError (SQLSTATE 08001) for a string libpq does not read, or one whose ports
    // do not match its hosts.
    explicit PostgresHosts(const std::string& connectionString);
    PostgresHosts(const PostgresHosts&) = delete;
    PostgresHosts& operator=(const PostgresHosts&) = delete;

    // The hosts' positions in the order to try them.
    std::vector<std::size_t> order() const;
    // Every parameter for a connection to that host alone; fixed ones win over the operator's.
    Parameters parametersFor(std::size_t host, const Parameters& fixed) const;
    // "db1:5432", for messages.
    std::string nameOf(std::size_t host) const;
    // How long one host may take to connect: the string's connect_timeout, else a few seconds.
    std::chrono::seconds connectTimeout() const { return m_connectTimeout; }

    // A connection to the host was made: the next one tries it first.
    void connected(std::size_t host);
    // A connection to the host was lost, or found it taking no writes: unless one since went
    // elsewhere, the next connection starts with the host after it.
    void leftBehind(std::size_t host);

private:
    struct Host {
        std::string host;
        std::string hostaddr;
        std::string port;
    };

    Parameters m_common; // all but the host, its address and port
    std::vector<Host> m_hosts;
    std::chrono::seconds m_connectTimeout{2};
    std::atomic<std::size_t> m_first{0};
};

} // namespace server
