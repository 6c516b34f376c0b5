#include "platform/xlsx/PendingFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace xlsx {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, reporting what close() says (a late write error shows here on some systems).
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += kLetters[pick(device)];
    return suffix;
}

} // namespace

WriteError WriteError::fromErrno(int error, const std::string& doing) {
    const std::string detail = doing + ": " + std::strerror(error);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return WriteError(WriteFailure::FolderMissing, detail);
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteError(WriteFailure::NotPermitted, detail);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return WriteError(WriteFailure::DiskFull, detail);
    default:
        return WriteError(WriteFailure::Other, detail);
    }
}

PendingFile::PendingFile(std::filesystem::path target)
    : m_target(std::move(target)) {
    const std::filesystem::path folder = m_target.parent_path().empty() ? "." : m_target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Appended rather than "." + string: GCC 12 at -O3 sees an overlap that cannot happen there.
        const std::filesystem::path candidate =
            folder /
            std::string(".").append(m_target.filename().string()).append(".").append(randomSuffix()).append(".part");
        // 0666 before the umask: the permissions of any new file of the user's.
        Descriptor fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() >= 0) {
            m_temporary = candidate;
            m_pending = true;
            return;
        }
        if (errno != EEXIST)
            throw WriteError::fromErrno(errno, "creating a file in " + folder.string());
    }
    throw WriteError(WriteFailure::Other, "no free temporary name in " + folder.string());
}

PendingFile::~PendingFile() {
    discard();
}

void PendingFile::discard() noexcept {
    if (!m_pending)
        return;
    ::unlink(m_temporary.c_str());
    m_pending = false;
}

bool PendingFile::commit(const std::function<bool()>& goOn) {
    try {
        Descriptor fd(::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            throw WriteError::fromErrno(errno, "reopening " + m_temporary.string());
        if (::fsync(fd.get()) != 0)
            throw WriteError::fromErrno(errno, "flushing " + m_temporary.string());
        if (fd.close() != 0)
            throw WriteError::fromErrno(errno, "closing " + m_temporary.string());
        if (!goOn()) {
            discard();
            return false;
        }
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            throw WriteError::fromErrno(errno, "renaming to " + m_target.string());
        m_pending = false;
    } catch (...) {
        discard();
        throw;
    }
    // The new name itself is on disk only once the folder is flushed; the file is complete either way.
    const std::filesystem::path folder = m_target.parent_path().empty() ? "." : m_target.parent_path();
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return true;
}

} // namespace xlsx
