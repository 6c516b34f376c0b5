/*
 * Gives the spool tests their folder listings, file writes, permission and owner look-ups, sample
 * PDF bytes and the user to print as. A look-up that fails returns an empty or reserved value,
 * while a failed write or a missing account throws.
 */
#include "SpoolTestFiles.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace printertest {

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing before the check brings out a write error that the destructor would swallow.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t ownerOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

std::string pdfBytes(std::size_t size) {
    std::string bytes = "%PDF-1.4\n";
    // The size includes the nine-byte header, which a smaller size does not cut short.
    bytes.resize(std::max(size, bytes.size()), 'x');
    return bytes;
}

TestUser testUser() {
    const passwd* entry = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
    if (entry == nullptr)
        throw std::runtime_error("no account for the spool tests");
    return {entry->pw_name, entry->pw_uid, entry->pw_gid};
}

} // namespace printertest
