#pragma once
// Empty databases for the tests, on either backend: an SQLite file in a private folder or a new
// database in the shared throw-away PostgreSQL cluster.

#include <filesystem>
#include <ostream>
#include <string>

namespace testsupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

enum class Backend { SQLite, PostgreSQL };

std::string backendName(Backend backend);
// For gtest's test names and messages.
void PrintTo(Backend backend, std::ostream* out);

// A URL for openDatabase / ServiceOptions; SQLite files go into `folder`.
std::string newDatabaseUrl(Backend backend, const std::filesystem::path& folder);
inline std::string newDatabaseUrl(Backend backend, const TempFolder& folder) {
    return newDatabaseUrl(backend, folder.path());
}

} // namespace testsupport
