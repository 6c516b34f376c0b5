#pragma once
// Whose the program folder is. A per-user or portable install is its user's: the user can write
// the folder, the program upgrades itself there and keeps its files beside itself. A folder the
// system's package manager installed is not, even for an administrator who could write it: the
// package leaves a marker file in it, and the package manager alone replaces what is there.

#include <filesystem>

namespace upgrader {

// The marker a package installs beside the program.
inline constexpr const char* kPackagedInstallMarker = "packaged-install";

// True when a file can be created in folder (asked of the file system itself, so permissions,
// ACLs and read-only mounts all count). The probe is an empty ".write-probe-DIGITS"; probes that
// an earlier, killed check left in folder are removed first, and nothing else.
bool folderWritable(const std::filesystem::path& folder);

// True when the folder is its user's: no package marker, and writable.
bool programFolderIsUsers(const std::filesystem::path& folder);

} // namespace upgrader
