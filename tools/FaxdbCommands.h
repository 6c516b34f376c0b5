#pragma once
// The operator CLI faxdb: creating a database, the admin commands that work on the database
// directly, and one statement through the query service like the client sends it.

#include <ostream>
#include <string>
#include <vector>

namespace faxdb {

// Runs one command line (without the program name). Returns the exit code: 0 done, 1 failed,
// 2 the command line was wrong. Results go to out, errors and usage to err.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string usage();

} // namespace faxdb
