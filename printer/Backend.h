#pragma once
// The tvrlfax backend: cupsd runs it as root for each job of the fax queue, with the job converted
// to PDF, and it puts the job into the member's spool folder for the fax client to pick up.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace printer {

// How lpinfo lists the backend when it is run without arguments.
inline constexpr std::string_view kDeviceLine = "direct tvrlfax:/ \"TVRL Fax\" \"TVRL 팩스\"\n";

// A job as cupsd hands it over: job-id user title copies options [file]; without the file the
// job comes on standard input. The copies do not matter for a fax.
struct BackendJob {
    std::int64_t cupsJobId = 0;
    std::string user;
    std::string title;
    std::string options;
    std::optional<std::filesystem::path> file;

    bool operator==(const BackendJob&) const = default;
};

// The job in the program's arguments (argv[0] first), or nothing when they are not a job's.
std::optional<BackendJob> parseBackendArgs(const std::vector<std::string>& args);

// Runs the backend: lists the device or spools the job under spoolRoot. Writes the device line to
// `out` and cupsd's "INFO:"/"ERROR:" lines to `messages`; returns the exit code for cupsd.
int runBackend(const std::vector<std::string>& args, const std::filesystem::path& spoolRoot, std::ostream& out,
               std::ostream& messages);

} // namespace printer
