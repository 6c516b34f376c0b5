#pragma once
// Starting and waiting for the programs that fixtures run (faxdb, faxdbd, the PostgreSQL tools),
// without a shell and never waiting without a limit.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct SpawnOptions {
    std::filesystem::path stderrFile; // appended to; created when missing
    std::filesystem::path stdoutFile; // appended to; empty: stdout goes with stderr
    int stdoutFd = -1;                // when set, stdout goes to this descriptor instead
    std::filesystem::path workDir;    // empty: the current folder
};

// Starts argv[0] (looked up on PATH when it holds no '/') with stdin on /dev/null. Throws when it
// cannot be started.
pid_t spawnChild(const std::vector<std::string>& argv, const SpawnOptions& options);

// The child's exit code (128 + the signal when a signal ended it), or -1 when it still runs at the
// end of the limit.
int waitForChild(pid_t pid, std::chrono::milliseconds limit);

// As waitForChild, but a child still running at the limit is killed and reaped; the result is -1.
int waitOrKill(pid_t pid, std::chrono::milliseconds limit);

std::string readWholeFile(const std::filesystem::path& file);

} // namespace testsupport
