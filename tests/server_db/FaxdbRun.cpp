/*
 * Starts the program with its two output streams sent to files, waits for it to end, then reads
 * both files back into the result.
 */
#include "tests/server_db/FaxdbRun.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TestDatabases.h"

namespace testsupport {

FaxdbResult runFaxdb(const std::vector<std::string>& args) {
    const TempFolder outputs;
    const auto outFile = outputs.path() / "out", errFile = outputs.path() / "err";
    std::vector<std::string> argv{FAXDB_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawnChild(argv, {.stderrFile = errFile, .stdoutFile = outFile, .stdoutFd = -1, .workDir = {}});
    FaxdbResult result;
    result.exitCode = waitOrKill(pid, std::chrono::seconds(60));
    // Read only after the wait, when the child can write no more.
    result.out = readWholeFile(outFile);
    result.err = readWholeFile(errFile);
    return result;
}

} // namespace testsupport
