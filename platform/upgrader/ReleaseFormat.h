#pragma once
// The release information file and the operator's signing keys (format in docs/upgrade.md). Plain
// C++ and libsodium, so that the release tool shares it with the client without Qt.

#include <array>
#include <cstdint>
#include <optional>
#include <sodium.h>
#include <string>
#include <string_view>
#include <vector>

namespace upgrader {

// The information file is read up to this size; a longer answer is refused.
inline constexpr std::size_t kInfoFileCap = 64 * 1024;
inline constexpr const char* kInfoFileName = "faxclient_AU.inf";
// The operator's public key, installed beside the executable. Without it no upgrade is attempted.
inline constexpr const char* kPublicKeyFileName = "upgrade-key.pub";
// The upgrader's own folder inside the program folder (staging, journal, installed version).
inline constexpr const char* kStateFolderName = ".upgrade";

using Sha256 = std::array<unsigned char, 32>;
using PublicKey = std::array<unsigned char, 32>;
using SecretKey = std::array<unsigned char, 64>;

struct ReleaseFile {
    std::string name; // a plain file name in the program folder
    std::uint64_t size = 0;
    Sha256 sha256{};
    bool executable = false;
};

struct Release {
    std::string version;        // decimal digits
    std::int64_t expiresAt = 0; // Unix seconds, UTC
    std::vector<ReleaseFile> files;
};

// The version number's text: one or more decimal digits.
bool isVersionNumber(std::string_view text);
// Compares two version numbers by value (leading zeros do not count): <0, 0 or >0.
int compareVersionNumbers(std::string_view a, std::string_view b);

// A name that stays in the program folder: not empty, not "." or "..", no "/" or "\", no drive
// colon, no control character, valid UTF-8, and not the upgrader's own folder.
bool isSafeFileName(std::string_view name);

// The lines of a release without its signature; the installer's journal is this text as well.
std::string releaseBody(const Release& release);
// Reads a body; nullopt (with the reason) when a line is malformed, a name is unsafe or repeated,
// or the version, expiry or file list is missing.
struct BodyRead {
    std::optional<Release> release;
    std::string refusal;
};
BodyRead parseReleaseBody(std::string_view body);

// The whole information file: the body and a last line with the Ed25519 signature of the body.
std::string signedReleaseText(const Release& release, const SecretKey& key);
std::string signedText(const std::string& body, const SecretKey& key);
// Verifies the signature first and reads only what it covers; then refuses an expired release.
BodyRead readSignedRelease(std::string_view text, const PublicKey& key, std::int64_t now);

// Key files: one line naming the key kind and its base64 bytes.
struct KeyPair {
    PublicKey publicKey;
    SecretKey secretKey;
};
KeyPair generateKeyPair();
std::string publicKeyText(const PublicKey& key);
std::string secretKeyText(const SecretKey& key);
std::optional<PublicKey> parsePublicKey(std::string_view text);
std::optional<SecretKey> parseSecretKey(std::string_view text);

// SHA-256 over a stream of pieces.
class Sha256Hasher {
public:
    Sha256Hasher();
    void update(const void* data, std::size_t size);
    Sha256 finish();

private:
    crypto_hash_sha256_state m_state;
};

std::string toHex(const Sha256& digest);
// ISO 8601 UTC ("2027-01-20T09:00:00Z") of a Unix time.
std::string utcText(std::int64_t unixSeconds);

} // namespace upgrader
