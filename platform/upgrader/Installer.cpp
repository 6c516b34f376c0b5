/*
 * Swaps a staged release into the program folder in two phases, with a journal between them.
 * open() has to succeed first, as it creates the state folder and takes the lock. recover() then
 * settles what an earlier run left, prepareStaging() gives an empty folder that the caller fills
 * through stagedPath(), and install() flushes, journals and calls rollForward(). recover() enters
 * the same rollForward() with the release read back from the journal, so its steps must bear being
 * repeated.
 */
#include "platform/upgrader/Installer.h"

#include "platform/upgrader/ProgramFolder.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace upgrader {

namespace fs = std::filesystem;

namespace {

// A missing file reads as empty text. The cap is tested before each read of 4096 bytes, so at most
// 16 reads (64 KiB) are kept and the rest is cut off.
std::string readSmallFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in && text.size() < kInfoFileCap) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

} // namespace

bool fileMatches(const fs::path& path, const ReleaseFile& declared) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != declared.size || error)
        return false;
    std::ifstream in(path, std::ios::binary);
    Sha256Hasher hasher;
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        hasher.update(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad() && hasher.finish() == declared.sha256;
}

Installer::Installer(fs::path programFolder, InstallStepHook hook)
    : m_program(std::move(programFolder))
    , m_hook(std::move(hook)) {}

void Installer::step(std::string_view name) const {
    if (m_hook)
        m_hook(name);
}

bool Installer::open() {
    if (!programFolderIsUsers(m_program))
        return false;
    std::error_code error;
    // For an existing folder this returns false without an error, so the error code decides. The
    // lock file lies inside, hence the order.
    fs::create_directory(stateFolder(), error);
    return !error && fs::is_directory(stateFolder(), error) && m_lock.tryLock(stateFolder() / "lock");
}

Installer::Recovery Installer::recover() {
    std::error_code error;
    if (fs::exists(journalFile(), error)) {
        const BodyRead journal = parseReleaseBody(readSmallFile(journalFile()));
        if (!journal.release)
            return Recovery::Failed;
        try {
            rollForward(*journal.release);
        } catch (const std::exception&) {
            return Recovery::Failed;
        }
        return Recovery::Finished;
    }
    // writeWhole() gives the journal this name until its rename; found alone, it means that the
    // commit never happened.
    const fs::path pendingJournal = journalFile().string() + ".tmp";
    const bool leftovers = fs::exists(stagingFolder(), error) || fs::exists(pendingJournal, error);
    fs::remove(pendingJournal, error);
    discardStaging();
    return leftovers ? Recovery::Discarded : Recovery::Nothing;
}

bool Installer::prepareStaging() {
    discardStaging();
    std::error_code error;
    return fs::create_directory(stagingFolder(), error) && !error;
}

fs::path Installer::stagedPath(const ReleaseFile& file) const {
    return stagingFolder() / fs::u8path(file.name);
}

void Installer::discardStaging() {
    std::error_code error;
    fs::remove_all(stagingFolder(), error);
}

void Installer::install(const Release& release) {
    try {
        step("sync staged files");
        for (const ReleaseFile& file : release.files) {
            const fs::path target = m_program / fs::u8path(file.name);
            // A folder where a file goes could never be renamed over: find out before the commit.
            if (fs::is_directory(target))
                throw std::runtime_error("\"" + file.name + "\" is a folder in the program folder");
            fs::permissions(stagedPath(file), file.executable ? fs::perms(0755) : fs::perms(0644));
            syncFile(stagedPath(file));
        }
        // Contents and names reach the disk before the journal does; otherwise a power cut could
        // leave a journal naming files that are not whole.
        syncFolder(stagingFolder());
        step("write journal");
        writeWhole(journalFile(), releaseBody(release));
    } catch (...) {
        std::error_code error;
        fs::remove(journalFile().string() + ".tmp", error);
        discardStaging();
        throw;
    }
    // Outside the try block: from here the journal needs the staged files, so a failure must not
    // discard them.
    rollForward(release);
}

void Installer::rollForward(const Release& release) {
    for (const ReleaseFile& file : release.files) {
        step("replace " + file.name);
        const fs::path staged = stagedPath(file);
        const fs::path target = m_program / fs::u8path(file.name);
        // Killed after two of three renames, the next run finds the first two gone from staging,
        // accepts them by the size and hash of their targets, and renames only the third.
        if (fs::exists(staged))
            fs::rename(staged, target);
        else if (!fileMatches(target, file)) // renamed before an interruption, or lost
            throw std::runtime_error("staged file \"" + file.name + "\" is missing");
    }
    syncFolder(m_program);
    step("record version");
    writeWhole(versionFile(), release.version + "\n");
    step("remove journal");
    // The renames are flushed and the version is written before the journal goes, as without it no
    // later run would complete them.
    fs::remove(journalFile());
    syncFolder(stateFolder());
    step("remove staging");
    discardStaging();
}

void Installer::writeWhole(const fs::path& file, const std::string& text) const {
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing writes out the buffer, so the test below also sees a late failure such as a full
        // disk.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    syncFile(temporary);
    step("commit " + file.filename().string());
    fs::rename(temporary, file);
    syncFolder(file.parent_path());
}

std::string Installer::installedVersion() const {
    std::string text = readSmallFile(versionFile());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return isVersionNumber(text) ? text : std::string();
}

} // namespace upgrader
