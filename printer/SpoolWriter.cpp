/*
 * Writes a job as two files that appear under their final names only when both are complete. Each
 * file is filled and synced under a hidden name, then the two are renamed and the folder itself is
 * synced. A PendingName guards each name from its creation on, so an exception at any step removes
 * what exists so far. Only the two keep calls at the end let the files stay.
 */
#include "printer/SpoolWriter.h"

#include "printer/SpoolRefusal.h"
#include "printer/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace printer {

namespace {

constexpr std::string_view kPdfMagic = "%PDF-";

// A name in the folder that is removed again unless the job is kept.
class PendingName {
public:
    PendingName(int folder, std::string name)
        : m_folder(folder)
        , m_name(std::move(name)) {}
    // The source's name is emptied, so only one of the two objects deletes the file.
    PendingName(PendingName&& other) noexcept
        : m_folder(other.m_folder)
        , m_name(std::exchange(other.m_name, {})) {}
    PendingName& operator=(PendingName&&) = delete;
    ~PendingName() {
        if (!m_name.empty())
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }

    void renameTo(const std::string& name) {
        if (::renameat(m_folder, m_name.c_str(), m_folder, name.c_str()) != 0)
            throw systemRefusal(BackendExit::Failed, "팩스 작업의 이름을 바꾸지 못했습니다");
        // From here on the destructor removes the new name, so a failure after the rename still
        // cleans up.
        m_name = name;
    }
    void keep() { m_name.clear(); }

private:
    // Borrowed, not owned: the folder must stay open as long as this object lives.
    int m_folder;
    std::string m_name;
};

// A stem no other job has: the CUPS job id and random letters (a private cupsd counts from 1 too).
std::string newStem(std::int64_t cupsJobId) {
    // Six bytes become twelve hex digits, so job 7 may get "job-7-0a1b2c3d4e5f".
    std::array<unsigned char, 6> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        throw systemRefusal(BackendExit::Failed, "팩스 작업의 이름을 정하지 못했습니다");
    std::string stem = std::string("job-").append(std::to_string(cupsJobId)).append("-");
    for (const unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        stem += hex;
    }
    return stem;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw systemRefusal(BackendExit::Failed, "팩스 작업을 스풀 폴더에 쓰지 못했습니다");
        // A write may take only part: when 100 of 300 bytes went out, the next round starts at
        // byte 100 with 200 left.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Creates the hidden file ".NAME.part" in the folder, has `fill` write it, syncs and closes it.
template <typename Fill>
PendingName writeFile(int folder, const std::string& name, Fill&& fill) {
    const std::string partName = std::string(".").append(name).append(".part");
    // O_EXCL makes an existing name an error, so no file that is already there is overwritten.
    UniqueFd file(::openat(folder, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        throw systemRefusal(BackendExit::Failed, "팩스 작업 파일을 만들지 못했습니다");
    // Made only after the open succeeded, so a name that was already taken by another file is not
    // deleted.
    PendingName pending(folder, partName);
    fill(file.get());
    // A full disk may show only at the sync or the close, so both must succeed before the file
    // counts as written.
    if (::fsync(file.get()) != 0 || !file.close())
        throw systemRefusal(BackendExit::Failed, "팩스 작업을 스풀 폴더에 쓰지 못했습니다");
    return pending;
}

void copyPdf(int from, int to) {
    std::array<char, 65536> buffer{};
    std::string head;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw systemRefusal(BackendExit::Failed, "팩스 작업을 읽지 못했습니다");
        if (got == 0)
            break;
        // Collects the first five bytes even over short reads: a read of 3 bytes gives 3, the next
        // one the missing 2.
        if (head.size() < kPdfMagic.size())
            head.append(buffer.data(), std::min(static_cast<std::size_t>(got), kPdfMagic.size() - head.size()));
        writeAll(to, buffer.data(), static_cast<std::size_t>(got));
    }
    // Tested after the loop, so empty input and input shorter than five bytes are refused as well.
    // The exception passes through writeFile, which removes the partial copy.
    if (head != kPdfMagic)
        throw SpoolRefusal(BackendExit::Cancel, "팩스 작업이 PDF가 아닙니다");
}

} // namespace

std::string writeSpoolJob(int folder, int pdf, const JobTicket& ticket) {
    const std::string stem = newStem(ticket.cupsJobId);
    const std::string pdfName = stem + std::string(kPdfSuffix);
    const std::string ticketName = stem + std::string(kTicketSuffix);

    PendingName pendingPdf = writeFile(folder, pdfName, [&](int file) { copyPdf(pdf, file); });
    const std::string text = formatTicket(ticket);
    // Declared after pendingPdf and so destroyed before it: on failure the ticket goes first and
    // does not stand there without its PDF.
    PendingName pendingTicket =
        writeFile(folder, ticketName, [&](int file) { writeAll(file, text.data(), text.size()); });

    // The ticket's name is what the watcher looks for, so the PDF must have its own by then.
    pendingPdf.renameTo(pdfName);
    pendingTicket.renameTo(ticketName);
    // Syncing the files does not cover their names; this sync makes the renames last through a
    // crash. It comes before keep, so when it fails both files are removed.
    if (::fsync(folder) != 0)
        throw systemRefusal(BackendExit::Failed, "팩스 작업을 스풀 폴더에 쓰지 못했습니다");
    pendingPdf.keep();
    pendingTicket.keep();
    return stem;
}

} // namespace printer
