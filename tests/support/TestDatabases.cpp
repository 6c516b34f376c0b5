/*
 * Gives tests a temporary folder that lasts as long as its TempFolder object, and the URL of a
 * database on the chosen backend.
 */
#include "tests/support/TestDatabases.h"

#include "tests/support/PostgresServer.h"

#include <stdexcept>
#include <stdlib.h>

namespace testsupport {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "faxdb-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // A test may have taken the folder's write permission away to see a refusal.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string backendName(Backend backend) {
    return backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

void PrintTo(Backend backend, std::ostream* out) {
    *out << backendName(backend);
}

// The SQLite file name is fixed, so a second call with the same folder returns the same URL.
// PostgreSQL ignores the folder: each call creates another database, and the first use starts the
// shared cluster.
std::string newDatabaseUrl(Backend backend, const std::filesystem::path& folder) {
    if (backend == Backend::SQLite)
        return "sqlite:" + (folder / "fax.sqlite3").string();
    return PostgresServer::shared().createDatabase();
}

} // namespace testsupport
