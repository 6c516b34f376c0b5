#include "platform/upgrader/ProgramFolder.h"

#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace upgrader {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProbePrefix = ".write-probe-";

// A file the check below made: its exact name, empty, a plain file (not a link to follow).
bool isLeftProbe(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kProbePrefix) || name.size() == kProbePrefix.size())
        return false;
    for (const char c : std::string_view(name).substr(kProbePrefix.size())) {
        if (c < '0' || c > '9')
            return false;
    }
    std::error_code error;
    return entry.is_regular_file(error) && !entry.is_symlink(error) && entry.file_size(error) == 0 && !error;
}

// A check killed between creating and removing its probe left it behind for good.
void removeLeftProbes(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code removeError;
        if (isLeftProbe(*it))
            fs::remove(it->path(), removeError);
    }
}

} // namespace

bool folderWritable(const fs::path& folder) {
    removeLeftProbes(folder);
    std::random_device random;
    const fs::path probe = folder / (std::string(kProbePrefix) + std::to_string(random()));
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out)
            return false;
    }
    // Another start may have taken it for a leftover meanwhile: gone is as good as removed.
    std::error_code error;
    fs::remove(probe, error);
    return !error;
}

bool programFolderIsUsers(const fs::path& folder) {
    std::error_code error;
    return !fs::exists(folder / kPackagedInstallMarker, error) && !error && folderWritable(folder);
}

} // namespace upgrader
