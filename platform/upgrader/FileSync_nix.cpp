/*
 * Flushes a path through a descriptor opened just for that, with failures thrown as exceptions,
 * and takes a folder lock that lives exactly as long as its own descriptor stays open.
 */
#include "platform/upgrader/FileSync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace upgrader {

namespace {

void syncPath(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    const int rc = ::fsync(fd);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw std::system_error(error, std::generic_category(), "cannot flush " + path.string());
}

} // namespace

void syncFile(const std::filesystem::path& file) {
    syncPath(file, O_RDONLY);
}

void syncFolder(const std::filesystem::path& folder) {
    syncPath(folder, O_RDONLY | O_DIRECTORY);
}

bool FolderLock::tryLock(const std::filesystem::path& file) {
    // Gives up a lock already held, so its descriptor is not lost.
    unlock();
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    // LOCK_NB returns at once instead of waiting for the holder.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        unlock();
        return false;
    }
    return true;
}

void FolderLock::unlock() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace upgrader
