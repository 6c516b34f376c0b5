/*
 * Stores a fax job as a folder in the outbox. writeJob gathers the copies, the rendered pages if
 * wanted and job.txt under a temporary name, then renames the folder, so the final name appears
 * only with a complete job. Until that rename TemporaryFolder owns the folder and removes it when
 * a step throws. isFaxDocument stands apart and judges a file by its first bytes.
 */
#include "msggate/Outbox.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace msggate {
namespace {

namespace fs = std::filesystem;

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::array<char, 32> text{};
    return std::string(text.data(), std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc));
}

// "01-a.jpg", "02-b.gif", ...: the copies keep the order the files were given in.
std::string copyName(std::size_t number, const fs::path& source) {
    // 24 places hold even a 20-digit number with its dash and zero. The number also keeps equal
    // names apart: a/x.pdf and b/x.pdf become 01-x.pdf and 02-x.pdf, and a hundredth file simply
    // gets "100-".
    std::array<char, 24> name{};
    std::snprintf(name.data(), name.size(), "%02zu-", number);
    // Appended rather than "text" + string: GCC 12 at -O3 sees an overlap that cannot happen there.
    return std::string(name.data()).append(source.filename().string());
}

const char* const faxPagesName = "fax.tiff";

// Needs one entry in copies for each of job.files, in the same order, as both are read by the same
// index.
void writeMetadata(const fs::path& file, const Job& job, const std::vector<std::string>& copies, bool faxPages) {
    std::ofstream out(file, std::ios::binary);
    out << "format=msggate-job 1\n"
        << "account=" << job.account << "\n"
        << "received=" << utcNow() << "\n"
        << "third=" << job.third << "\n"
        << "fourth=" << job.fourth << "\n";
    for (const auto& r : job.recipients) {
        out << "recipient=" << r << "\n";
    }
    for (size_t i = 0; i < job.files.size(); ++i) {
        out << "file=" << copies[i] << "\n"
            << "source=" << job.files[i].string() << "\n";
    }
    if (faxPages) {
        out << "fax=" << faxPagesName << "\n";
    }
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
    // seen by the check below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Removes the half-built folder unless the job was renamed into place.
class TemporaryFolder {
public:
    explicit TemporaryFolder(fs::path path)
        : m_path(std::move(path)) {
        std::error_code ec;
        // An existing folder gives false with no error code. Throwing here means the destructor
        // never runs, so a folder this object did not create is left alone.
        if (!fs::create_directory(m_path, ec)) {
            throw std::runtime_error("cannot create " + m_path.string() + ": " +
                                     (ec ? ec.message() : std::string("it exists already")));
        }
    }
    ~TemporaryFolder() {
        if (!m_path.empty()) {
            // The form with an error code does not throw for file errors, which in a destructor
            // would end the program.
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const { return m_path; }
    void renameTo(const fs::path& target) {
        // If the rename throws, m_path is still set and the destructor cleans up; once cleared, it
        // leaves the finished job alone.
        fs::rename(m_path, target);
        m_path.clear();
    }

private:
    fs::path m_path;
};

} // namespace

bool isFaxDocument(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 6> head{};
    in.read(head.data(), head.size());
    const auto got = static_cast<size_t>(in.gcount());
    const auto startsWith = [&](const char* magic, size_t n) {
        // The count guards against short files: a file that is empty or cannot be opened yields 0
        // bytes and matches nothing.
        return got >= n && std::memcmp(head.data(), magic, n) == 0;
    };
    // Lengths are given because the TIFF marks contain a zero byte, where a plain string
    // comparison would stop.
    return startsWith("BM", 2) || startsWith("\xFF\xD8\xFF", 3) || startsWith("GIF87a", 6) || startsWith("GIF89a", 6) ||
           startsWith("%PDF-", 5) || startsWith("II*\0", 4) || startsWith("MM\0*", 4);
}

fs::path writeJob(const fs::path& outbox, const std::string& name, const Job& job,
                  const std::optional<FaxPageRenderer>& faxPages) {
    fs::create_directories(outbox);
    // Lies in the outbox itself, so the final rename is a move within one folder and copies no
    // data.
    TemporaryFolder folder(outbox / ("." + name + ".incoming"));
    std::vector<std::string> copies;
    std::vector<fs::path> copied;
    for (size_t i = 0; i < job.files.size(); ++i) {
        copies.push_back(copyName(i + 1, job.files[i]));
        copied.push_back(folder.path() / copies.back());
        fs::copy_file(job.files[i], copied.back());
    }
    // From the copies: the pages are those of the files the job keeps, even if an original
    // changes meanwhile.
    if (faxPages) {
        renderFaxPages(*faxPages, copied, folder.path() / faxPagesName);
    }
    // Written after the rendering, so the "fax=" line names a file only when the renderer has
    // succeeded.
    writeMetadata(folder.path() / "job.txt", job, copies, faxPages.has_value());
    const fs::path target = outbox / name;
    folder.renameTo(target);
    return target;
}

} // namespace msggate
