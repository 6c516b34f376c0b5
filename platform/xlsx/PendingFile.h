#pragma once
// A file that appears under its name whole or not at all: the bytes go to a new temporary file
// beside the target (same folder, so the final rename cannot cross file systems), which commit()
// flushes to disk and renames over the target. Until then the target is untouched; a pending
// file that is not committed is removed.

#include "platform/xlsx/WriteError.h"

#include <filesystem>
#include <functional>

namespace xlsx {

class PendingFile {
public:
    // Reserves the temporary name (created empty, with the permissions a new file gets). Throws
    // WriteError when the folder is missing or does not take new files.
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& target() const { return m_target; }
    // Where the bytes go until commit().
    const std::filesystem::path& temporary() const { return m_temporary; }

    // Flushes the temporary file to disk and, when goOn still agrees, renames it over the target;
    // otherwise removes it and returns false. Throws WriteError (the temporary file is then
    // removed and the target left as it was).
    bool commit(const std::function<bool()>& goOn = [] { return true; });

    // Removes the temporary file now; the target stays as it was.
    void discard() noexcept;

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    bool m_pending = false;
};

} // namespace xlsx
