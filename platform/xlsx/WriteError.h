#pragma once
// Why a file could not be written, sorted into what the user can do about it.

#include <stdexcept>
#include <string>

namespace xlsx {

enum class WriteFailure {
    FolderMissing, // the folder does not exist (any more)
    NotPermitted,  // no right to create or replace the file there
    DiskFull,      // the disk, a quota or the file-size limit ran out while writing
    Other,
};

class WriteError : public std::runtime_error {
public:
    WriteError(WriteFailure failure, const std::string& detail)
        : std::runtime_error(detail)
        , m_failure(failure) {}
    WriteFailure failure() const { return m_failure; }

    // The failure that a system error number stands for, with its text as the detail.
    static WriteError fromErrno(int error, const std::string& doing);

private:
    WriteFailure m_failure;
};

} // namespace xlsx
