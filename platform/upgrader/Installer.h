#pragma once
// Puts a verified release in place of the installed files so that a crash or kill at any moment
// leaves the whole old or the whole new release. The files are staged in the program folder's
// ".upgrade/staging"; writing ".upgrade/journal" is the commit: from then on the release counts as
// installed, and whoever finds the journal (the same run, or the next start after a crash) renames
// the remaining staged files over the installed ones and records the version. Without a journal
// the staged files are only discarded. Every rename stays inside one folder tree, so each is atomic.

#include "platform/upgrader/FileSync.h"
#include "platform/upgrader/ReleaseFormat.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace upgrader {

// Called before each step of installing, with the step's name; tests stop the process there.
using InstallStepHook = std::function<void(std::string_view step)>;

class Installer {
public:
    explicit Installer(std::filesystem::path programFolder, InstallStepHook hook = {});

    // Takes the program folder for this process (one installer per folder at a time). False
    // when the folder is not the user's (ProgramFolder.h) or another instance is upgrading it.
    bool open();
    // Lets another instance take the folder.
    void close() { m_lock.unlock(); }

    enum class Recovery { Nothing, Finished, Discarded, Failed };
    // What an interrupted run left: a journal is rolled forward, staged files without one are
    // removed. Needs open().
    Recovery recover();

    // An empty staging folder for the downloads; false when the program folder cannot be written.
    bool prepareStaging();
    std::filesystem::path stagedPath(const ReleaseFile& file) const;
    // Removes the staged files (a refused release).
    void discardStaging();

    // Installs the staged files of release, which the caller has verified. Throws when a step
    // fails: before the journal the staged files are removed and nothing was touched; after it
    // the next recover() finishes the work.
    void install(const Release& release);

    // The version the last install recorded; empty when none.
    std::string installedVersion() const;

    std::filesystem::path stateFolder() const { return m_program / kStateFolderName; }
    std::filesystem::path stagingFolder() const { return stateFolder() / "staging"; }
    std::filesystem::path journalFile() const { return stateFolder() / "journal"; }
    std::filesystem::path versionFile() const { return stateFolder() / "installed-version"; }

private:
    void step(std::string_view name) const;
    void rollForward(const Release& release);
    // Writes a small file whole: a temporary next to it, flushed, then renamed over it.
    void writeWhole(const std::filesystem::path& file, const std::string& text) const;

    std::filesystem::path m_program;
    InstallStepHook m_hook;
    FolderLock m_lock;
};

// True when the file at path has exactly the declared size and SHA-256.
bool fileMatches(const std::filesystem::path& path, const ReleaseFile& declared);

} // namespace upgrader
