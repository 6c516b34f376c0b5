/*
 * Makes signing key pairs and turns a list of files into a signed release folder. run picks the
 * command from the first argument and turns exceptions into messages and exit codes, so the
 * functions below report failure by throwing. For a build, the command line, the key and the files
 * are checked first; then the files are copied and hashed in one pass, and the sizes and hashes
 * collected on the way go into the signed information file, which is written last. Key files are
 * created only where none exists, while release files replace older ones by a rename.
 */
#include "tools/faxrelease/ReleaseCommands.h"

#include "platform/upgrader/ReleaseFormat.h"
#include "server/common/CommandLine.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace faxrelease {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: faxrelease keygen --secret-key FILE --public-key FILE\n"
    "       faxrelease build --version NUMBER --secret-key FILE [--expires-days N] --out DIR FILE...\n";

using server::UsageError;

// The options and files after the command's name, each option given at most once: a key or a
// folder named twice is a slip, not a choice of the last one.
server::CommandLine commandLine(const std::vector<std::string>& arguments, const std::set<std::string>& known) {
    server::CommandLine line({arguments.begin() + 1, arguments.end()}, {});
    line.allowOnly(known, arguments[0]);
    std::set<std::string> given;
    for (const server::Setting& s : line.options())
        if (!given.insert(s.name).second)
            throw UsageError(s.name + " given twice");
    return line;
}

// At most 4096 bytes are read. A shorter file ends the read early, and gcount then gives the true
// length, so a 100-byte file yields a 100-byte string without the zero padding.
std::string readKeyFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Creates file with mode, refusing to replace one that exists (a key is never overwritten).
void writeNewFile(const fs::path& file, const std::string& text, mode_t mode) {
    // O_EXCL makes the test for an existing file and its creation one step, so nothing can slip in
    // between.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno) +
                                 (errno == EEXIST ? " (an existing key is never replaced)" : ""));
    // The mode of open() is narrowed by the umask; the key's must be exactly this one.
    const bool ok = ::fchmod(fd, mode) == 0 &&
                    ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Kept before close and remove, which may change errno.
    const int error = errno;
    ::close(fd);
    if (!ok) {
        // A partial file left here would make the next attempt fail with EEXIST.
        fs::remove(file);
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
    }
}

// Writes a file whole: a temporary beside it, then renamed over it.
template <typename Fill>
void writeWhole(const fs::path& file, Fill fill) {
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        fill(out);
        // Closing flushes the buffer, so the check after it also sees a write that fails only now;
        // the target is then left unreplaced.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
}

int keygen(const server::CommandLine& line, std::ostream& out) {
    const fs::path secretFile = line.required("--secret-key", "keygen");
    const fs::path publicFile = line.required("--public-key", "keygen");
    if (!line.words().empty())
        throw UsageError("keygen takes no files");
    const upgrader::KeyPair pair = upgrader::generateKeyPair();
    writeNewFile(secretFile, upgrader::secretKeyText(pair.secretKey), 0600);
    try {
        writeNewFile(publicFile, upgrader::publicKeyText(pair.publicKey), 0644);
    } catch (...) {
        // This run created the secret key file, so removing it destroys no older key, and keygen
        // can be repeated with the same paths.
        fs::remove(secretFile);
        throw;
    }
    out << "secret key: " << secretFile.string() << " (mode 0600; keep it off the web server)\n"
        << "public key: " << publicFile.string() << " (install it beside the program as "
        << upgrader::kPublicKeyFileName << ")\n";
    return 0;
}

// Copies source to target, hashing the bytes on the way.
upgrader::ReleaseFile copyFile(const fs::path& source, const fs::path& target, const std::string& name) {
    std::ifstream in(source, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + source.string());
    upgrader::ReleaseFile file;
    file.name = name;
    upgrader::Sha256Hasher hasher;
    writeWhole(target, [&](std::ofstream& copy) {
        char buffer[64 * 1024];
        // The last read usually comes up short and sets the fail state, but its bytes still count:
        // 100000 bytes arrive as 65536 and then 34464, after which the loop ends. A file of
        // exactly 65536 bytes adds one empty round.
        while (in) {
            in.read(buffer, sizeof buffer);
            const std::streamsize n = in.gcount();
            hasher.update(buffer, static_cast<std::size_t>(n));
            copy.write(buffer, n);
            file.size += static_cast<std::uint64_t>(n);
        }
        // Thrown inside the fill step, before the rename, so a half-read source never becomes the
        // target.
        if (in.bad())
            throw std::runtime_error("cannot read " + source.string());
    });
    file.sha256 = hasher.finish();
    file.executable = (fs::status(source).permissions() & fs::perms::owner_exec) != fs::perms::none;
    // Set outright, since the copy was created with default permissions narrowed by the umask.
    fs::permissions(target, file.executable ? fs::perms(0755) : fs::perms(0644));
    return file;
}

int build(const server::CommandLine& line, std::ostream& out, std::ostream& err) {
    upgrader::Release release;
    release.version = line.required("--version", "build");
    if (!upgrader::isVersionNumber(release.version))
        throw UsageError("--version must be a number (digits only), as the client compares it by value");
    const fs::path secretFile = line.required("--secret-key", "build");
    const fs::path folder = line.required("--out", "build");
    const std::optional<std::string> expiresDays = line.option("--expires-days");
    const int days = expiresDays ? server::parseNumber("--expires-days", *expiresDays, 1, 3650) : 30;
    if (line.words().empty())
        throw UsageError("no files to release");

    // 077 covers the permission bits of group and others: mode 0640 leaves 040 and warns, 0600
    // leaves 0. A failed stat is passed over here, because readKeyFile reports a file it cannot
    // open.
    struct stat keyStat {};
    if (::stat(secretFile.c_str(), &keyStat) == 0 && (keyStat.st_mode & 077))
        err << "faxrelease: warning: " << secretFile.string() << " can be read by others; chmod 600 it\n";
    const std::optional<upgrader::SecretKey> key = upgrader::parseSecretKey(readKeyFile(secretFile));
    if (!key)
        throw std::runtime_error(secretFile.string() + " is not a secret key made by faxrelease keygen");

    // Every file is checked before the first is copied.
    std::set<std::string> names;
    for (const std::string& argument : line.words()) {
        const fs::path source = argument;
        // Folders are dropped, so a/x.bin and b/x.bin would both be released as x.bin; the names
        // set below refuses the second.
        const std::string name = source.filename().string();
        // The information file's own name is reserved, as build writes that file into the same
        // folder after the copies.
        if (!upgrader::isSafeFileName(name) || name == upgrader::kInfoFileName)
            throw std::runtime_error("\"" + name + "\" cannot be a released file name");
        if (!fs::is_regular_file(source))
            throw std::runtime_error(argument + " is not a file");
        if (!names.insert(name).second)
            throw std::runtime_error("two files named \"" + name + "\"");
        // With an error code, a target that does not exist yet, as in a new folder, does not
        // throw.
        std::error_code same;
        if (fs::equivalent(source, folder / name, same))
            throw std::runtime_error(argument + " is already in " + folder.string() + "; take it from elsewhere");
    }
    fs::create_directories(folder);
    for (const std::string& argument : line.words()) {
        const std::string name = fs::path(argument).filename().string();
        release.files.push_back(copyFile(argument, folder / name, name));
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The default of 30 days adds 2592000 seconds to the current time.
    release.expiresAt = now + std::int64_t(days) * 86400;
    const std::string info = upgrader::signedReleaseText(release, *key);
    writeWhole(folder / upgrader::kInfoFileName, [&](std::ofstream& file) { file << info; });

    out << "release " << release.version << " in " << folder.string() << ", expires "
        << upgrader::utcText(release.expiresAt) << ":\n";
    for (const upgrader::ReleaseFile& f : release.files)
        out << "  " << f.name << " " << f.size << " bytes sha256 " << upgrader::toHex(f.sha256)
            << (f.executable ? " (executable)" : "") << "\n";
    out << "Serve the folder with any web server; set Upgrade/Host and Upgrade/Path of faxclient.ini to it.\n";
    return 0;
}

} // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        // Without arguments the usage is an error, on err with status 2; asked for as the first
        // argument it is a normal answer, on out with status 0.
        if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
            (arguments.empty() ? err : out) << kUsage;
            return arguments.empty() ? 2 : 0;
        }
        if (arguments[0] == "keygen")
            return keygen(commandLine(arguments, {"--secret-key", "--public-key"}), out);
        if (arguments[0] == "build")
            return build(commandLine(arguments, {"--version", "--secret-key", "--expires-days", "--out"}), out, err);
        throw UsageError("unknown command " + arguments[0]);
    } catch (const UsageError& e) {
        err << "faxrelease: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "faxrelease: " << e.what() << "\n";
        return 1;
    }
}

} // namespace faxrelease
