#pragma once
// What the installer needs of the file system beyond std::filesystem: data on disk before a
// rename counts on it, and one installer per program folder at a time.

#include <filesystem>

namespace upgrader {

// Flushes a file's data to the disk.
void syncFile(const std::filesystem::path& file);
// Flushes a folder's entries (the renames made in it) to the disk.
void syncFolder(const std::filesystem::path& folder);

// Holds an exclusive lock on a file for its lifetime; the system drops it when the process dies.
class FolderLock {
public:
    FolderLock() = default;
    // Creates the file when missing; false when it cannot be created or another process holds it.
    bool tryLock(const std::filesystem::path& file);
    void unlock();
    ~FolderLock() { unlock(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace upgrader
