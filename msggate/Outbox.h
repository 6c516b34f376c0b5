#pragma once
// The outbox: one folder per accepted job, holding job.txt and a copy of each file. A job is
// built under a hidden temporary name and renamed into place, so a reader of the outbox sees
// whole jobs only and skips names starting with '.'.
//
// job.txt is UTF-8, one name=value per line, in this order: format, account, received (UTC),
// third, fourth, then a recipient line per recipient, a file/source pair per file and, when the
// job carries its fax pages, fax=fax.tiff: every file's pages in one TIFF Class F file.

#include "msggate/FaxPages.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace msggate {

struct Job {
    std::string account;
    std::string third;
    std::string fourth;
    std::vector<std::string> recipients;
    std::vector<std::filesystem::path> files;
};

// True for a BMP, JPG, GIF, PDF or TIFF file, judged by its first bytes.
bool isFaxDocument(const std::filesystem::path& file);

// Writes the job as outbox/<name>; name must be unique. With a renderer, the fax pages are
// rendered from the copies into the folder before it is put in place. Returns the folder; throws
// std::runtime_error (leaving no folder behind) when any part cannot be written or rendered.
std::filesystem::path writeJob(const std::filesystem::path& outbox, const std::string& name, const Job& job,
                               const std::optional<FaxPageRenderer>& faxPages);

} // namespace msggate
