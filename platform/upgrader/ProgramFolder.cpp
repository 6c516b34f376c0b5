#include "platform/upgrader/ProgramFolder.h"

#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace upgrader {

namespace fs = std::filesystem;

bool folderWritable(const fs::path& folder) {
    std::random_device random;
    const fs::path probe = folder / (".write-probe-" + std::to_string(random()));
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out)
            return false;
    }
    std::error_code error;
    return fs::remove(probe, error) && !error;
}

bool programFolderIsUsers(const fs::path& folder) {
    std::error_code error;
    return !fs::exists(folder / kPackagedInstallMarker, error) && !error && folderWritable(folder);
}

} // namespace upgrader
