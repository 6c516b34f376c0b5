#pragma once
// Settings of faxdbd from its command line and an optional key=value file with the same names. One
// table in DaemonConfig.cpp names every option, reads it and prints its help; the defaults are the
// members' initial values below and in NetOptions.

#include "server/common/CommandLine.h"
#include "server/net/NetOptions.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct DaemonConfig {
    NetOptions net;
    std::string database = "sqlite:faxdb.sqlite3"; // relative to the working folder
    std::string timezone;                          // empty until resolved: the system's zone
    std::string allowListPath;                     // empty until resolved: beside the executable
    std::size_t maxDatabaseConnections = 16;
    std::string ticketKeyFile;                      // empty: a random key per start
    std::chrono::seconds ticketLifetime{12 * 3600}; // how long a member ticket is accepted
    std::chrono::seconds statementTimeout{30};      // PostgreSQL ends longer statements
    // Large opens at once: in all (0: half the database connections), per member, per address.
    std::size_t maxLargeOpens = 0;
    std::size_t maxLargeOpensPerMember = 2;
    std::size_t maxLargeOpensPerAddress = 4;
    // New members taken within an hour, from one address and in all (0: none).
    std::size_t registrationsPerAddress = 10;
    std::size_t registrationsPerHour = 200;
    bool showHelp = false;
};

// Arguments without the program name; throws UsageError (server/common/CommandLine.h). The config
// file is read first; flags on the command line win. Leaves timezone and allowListPath empty when
// neither names them; see resolveDefaults.
DaemonConfig parseDaemonArguments(const std::vector<std::string_view>& args);
// Fills the defaults that depend on the machine: the system's time zone and the allow-list beside
// the executable (or, installed, in the prefix's share/faxdbd).
void resolveDefaults(DaemonConfig& config);
std::string daemonUsage();
// Throws std::runtime_error, saying how to fix it, when the ticket key or the TLS key can be read by
// users other than faxdbd's own.
void refuseReadableKeyFiles(const DaemonConfig& config);

} // namespace server
