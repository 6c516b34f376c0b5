#pragma once
// Files and folders of the spool tests: a private folder, what a folder holds, a PDF's bytes.

#include "tests/support/TestDatabases.h"

#include <filesystem>
#include <set>
#include <string>
#include <sys/types.h>

namespace printertest {

using testsupport::TempFolder;

// The names in the folder (hidden ones too); empty when it does not exist.
std::set<std::string> namesIn(const std::filesystem::path& folder);

void writeFile(const std::filesystem::path& file, const std::string& bytes);

// Permission bits and owner, as lstat reports them (a link is not followed).
mode_t modeOf(const std::filesystem::path& path);
uid_t ownerOf(const std::filesystem::path& path);

// A small PDF's bytes (the spool checks only that a job is one; the cupsd tests print real ones).
std::string pdfBytes(std::size_t size = 64);

// The user the spool tests print as: nobody when they run as root (so that the backend really
// changes user), the user running them otherwise.
struct TestUser {
    std::string name;
    uid_t uid;
    gid_t gid;
};
TestUser testUser();

} // namespace printertest
