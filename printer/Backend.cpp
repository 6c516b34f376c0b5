/*
 * Takes one print job from the command line to the member's spool folder, or prints the device
 * line when there are no arguments. runBackend() parses the arguments, and spool() finds the user,
 * opens input and folder, changes to that user and writes the job with its ticket. A SpoolRefusal
 * thrown on the way carries the exit code, which runBackend() returns after reporting the reason
 * on one line.
 */
#include "printer/Backend.h"

#include "printer/JobOptions.h"
#include "printer/JobTicket.h"
#include "printer/SpoolFolder.h"
#include "printer/SpoolRefusal.h"
#include "printer/SpoolUser.h"
#include "printer/SpoolWriter.h"
#include "printer/UniqueFd.h"

#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <ostream>

namespace printer {

namespace {

constexpr std::size_t kMaxMessageBytes = 1024;

// The whole text must be a number: "12a" stops the parse before the end and is refused, as are "",
// "+12" and "-1".
std::optional<std::int64_t> parseJobId(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || id < 0)
        return std::nullopt;
    return id;
}

// The job's PDF: its file, opened while the backend is still root (cupsd's files are not the
// member's to read), or standard input.
UniqueFd openInput(const BackendJob& job) {
    // dup() gives the UniqueFd a descriptor of its own, so it does not take over STDIN_FILENO
    // itself.
    UniqueFd input(job.file ? ::open(job.file->c_str(), O_RDONLY | O_CLOEXEC) : ::dup(STDIN_FILENO));
    if (!input)
        throw systemRefusal(BackendExit::Failed, "팩스 작업을 읽지 못했습니다");
    return input;
}

void spool(const BackendJob& job, const std::filesystem::path& spoolRoot) {
    const std::optional<SpoolUser> user = findUser(job.user);
    if (!user)
        throw SpoolRefusal(BackendExit::Cancel,
                           std::string("팩스 작업의 사용자 ").append(job.user).append("이(가) 없습니다"));
    // Both descriptors are opened before becomeUser(), and the job is then written through them.
    // Opening the input after the change could fail, as the member may not read cupsd's file.
    const UniqueFd input = openInput(job);
    const UniqueFd folder = openUserFolder(spoolRoot, *user);
    becomeUser(*user);
    const JobTicket ticket{faxNumberOf(parseJobOptions(job.options), job.title), job.title, job.cupsJobId,
                           static_cast<std::int64_t>(std::time(nullptr))};
    writeSpoolJob(folder.get(), input.get(), ticket);
}

} // namespace

std::optional<BackendJob> parseBackendArgs(const std::vector<std::string>& args) {
    // argv[0] is counted too: five job arguments make 6 and a file makes 7. args[4], the copies,
    // is passed over.
    if (args.size() != 6 && args.size() != 7)
        return std::nullopt;
    const std::optional<std::int64_t> id = parseJobId(args[1]);
    if (!id || args[2].empty())
        return std::nullopt;
    BackendJob job{*id, args[2], args[3], args[5], std::nullopt};
    if (args.size() == 7)
        job.file = args[6];
    return job;
}

int runBackend(const std::vector<std::string>& args, const std::filesystem::path& spoolRoot, std::ostream& out,
               std::ostream& messages) {
    if (args.size() <= 1) {
        out << kDeviceLine << std::flush;
        return static_cast<int>(BackendExit::Ok);
    }
    const std::optional<BackendJob> job = parseBackendArgs(args);
    if (!job) {
        messages << "Usage: tvrlfax job-id user title copies options [file]" << std::endl;
        return static_cast<int>(BackendExit::Failed);
    }
    try {
        spool(*job, spoolRoot);
        messages << "INFO: 팩스 작업을 팩스 프로그램에 넘겼습니다" << std::endl;
        return static_cast<int>(BackendExit::Ok);
    } catch (const SpoolRefusal& refusal) {
        // One line: the user name and title come from the job, and cupsd reads each line of ours as
        // a message of its own ("ATTR:", "PPD:" ...).
        messages << "ERROR: " << oneLineText(refusal.what(), kMaxMessageBytes) << std::endl;
        return static_cast<int>(refusal.exit());
    }
}

} // namespace printer
