#pragma once
// Runs the built faxdb program as the operator would and collects what it printed.

#include <string>
#include <vector>

namespace testsupport {

struct FaxdbResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Waits at most a minute, then kills it (exitCode stays -1).
FaxdbResult runFaxdb(const std::vector<std::string>& args);

} // namespace testsupport
