#pragma once
// A real cupsd of the test's own with the fax queue's backend: its configuration, socket, spool,
// logs and backends in one folder, tvrlfax among them as it is installed (0700 root, so cupsd runs
// it as root). Needs root. Stopped (and its jobs with it) when the object goes.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct JobEnd {
    std::string state;   // completed, canceled or aborted; empty when the job did not end in time
    std::string message; // job-printer-state-message: the last line a filter or the backend said
    std::string log;     // the job's lines of cupsd's error log, every line the backend said among them

    // Whether the backend said this: the state message can be a filter's later line, the log
    // holds them all.
    bool said(const std::string& text) const {
        return message.find(text) != std::string::npos || log.find(text) != std::string::npos;
    }
};

class CupsdServer {
public:
    // Starts cupsd under `folder`, whose parents the lp user must be able to pass (cupsd runs its
    // filters as lp); the backend spools under `spoolRoot`. CUPS_SERVER is set to its
    // socket for the programs the test runs. Throws when it does not come up.
    CupsdServer(const std::filesystem::path& folder, const std::filesystem::path& spoolRoot);
    ~CupsdServer();
    CupsdServer(const CupsdServer&) = delete;
    CupsdServer& operator=(const CupsdServer&) = delete;

    // Runs a program (lp, lpadmin, lpstat ...) against this cupsd, bounded; its exit code, and its
    // output in `output`.
    int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    // Runs the queue's install script (fax-queue.sh add|remove) as the package does, with the
    // PPD of the source tree.
    int queueScript(const std::string& action, std::string* output = nullptr) const;

    // Prints `file` to TVRL-Fax as `user` with these lp arguments; the job's id, 0 when lp refused
    // it (its output in `output`).
    int print(const std::string& user, const std::vector<std::string>& arguments, const std::filesystem::path& file,
              std::string* output = nullptr) const;

    // Waits (bounded) for the job to end.
    JobEnd waitForJobEnd(int jobId) const;

    std::string errorLog() const;
    // The lines of the error log about this job.
    std::string jobLog(int jobId) const;

private:
    std::filesystem::path m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
};

} // namespace testsupport
