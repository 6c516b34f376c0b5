#pragma once
// The fax pages of a job: faxrender (the client's renderer) run as a child process, without a
// shell and bounded in time, writing the job's files as one multi-page TIFF Class F file.

#include <chrono>
#include <filesystem>
#include <vector>

namespace msggate {

struct FaxPageRenderer {
    std::filesystem::path program;
    std::chrono::seconds timeLimit{300};
};

// faxrender in the folder this library was loaded from.
std::filesystem::path rendererBesideLibrary();

// Runs `program fax FILE... OUT`. Throws std::runtime_error saying why when the renderer cannot
// start, refuses a file, crashes or runs past its limit (it is then killed).
void renderFaxPages(const FaxPageRenderer& renderer, const std::vector<std::filesystem::path>& files,
                    const std::filesystem::path& out);

} // namespace msggate
