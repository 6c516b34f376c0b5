/*
 * Turns a release into lines of text and back, and signs and verifies that text.
 * readSignedRelease() cuts off the last signature line, verifies the bytes before it and only then
 * hands them to parseReleaseBody(), which stops at the first line it cannot accept. The
 * installer's journal goes through the same body writer and parser, so a change to the format
 * affects both. Code that generates, parses or uses a key, or starts a hash, calls ensureSodium()
 * first, so callers need no set-up of their own.
 */
#include "platform/upgrader/ReleaseFormat.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>

namespace upgrader {

namespace {

// Compared as a whole with the first line, so a body with another number at the end is refused.
constexpr std::string_view kHeader = "faxclient-upgrade 1";
constexpr std::string_view kSignatureKeyword = "signature ";
constexpr std::string_view kPublicKeyKind = "ed25519-public ";
constexpr std::string_view kSecretKeyKind = "ed25519-secret ";

void ensureSodium() {
    // sodium_init() returns 1 when it has already run, so repeated calls are fine and only a
    // negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

bool isDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view text) {
    // Read as unsigned, because a plain char may be negative for bytes from 0x80 up and would pass
    // as ASCII below.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte. A text of only E2 82 needs index 2
        // but has length 2, so it is refused before reading past the end.
        if (i + extra >= n)
            return false;
        // Each following byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and then
        // 0x20AC.
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Indexed by the number of following bytes. C0 AF decodes to 0x2F with one following byte,
        // which is below 0x80 and so an overlong form.
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    // The length libsodium gives includes the terminating zero: 45 for a 32-byte key, of which 44
    // are text.
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

// Exactly N bytes of base64, nothing before or after.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> fromBase64(std::string_view text) {
    std::array<unsigned char, N> bytes{};
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, libsodium stops at a foreign character and reports where instead
    // of failing, so the end must be compared too. No characters are set to be ignored, so a blank
    // or line end inside the text is refused. Fewer than N decoded bytes fail the length test.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != N || end != text.data() + text.size())
        return std::nullopt;
    return bytes;
}

template <std::size_t N>
std::optional<std::array<unsigned char, N>> parseKey(std::string_view text, std::string_view kind) {
    ensureSodium();
    // Key texts end in a line end, which fromBase64() would refuse.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    // The kind word tells the two key files apart, so a secret key given as a public one is
    // refused here.
    if (!text.starts_with(kind))
        return std::nullopt;
    return fromBase64<N>(text.substr(kind.size()));
}

std::optional<Sha256> fromHex(std::string_view text) {
    Sha256 digest{};
    if (text.size() != digest.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // from_chars stops quietly at the first character that is no hex digit: "4g" yields 4
        // without an error, and only the end pointer shows that one character was left over.
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, digest[i], 16);
        if (error != std::errc() || end != text.data() + 2 * i + 2)
            return std::nullopt;
    }
    // One spelling only (lower case), so that a body has a single text.
    if (toHex(digest) != text)
        return std::nullopt;
    return digest;
}

std::optional<std::int64_t> parseUtc(std::string_view text) {
    // The one accepted form, such as "2027-01-20T09:00:00Z", is 20 characters long.
    if (text.size() != 20)
        return std::nullopt;
    const std::string s(text);
    std::tm tm{};
    char zone = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &zone) != 7 ||
        zone != 'Z')
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0, so 2027-01 is stored as 127 and 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::int64_t seconds = timegm(&tm);
    // timegm normalises 2027-02-30 into March: only a time that reads back the same is one.
    if (utcText(seconds) != text)
        return std::nullopt;
    return seconds;
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
    // "0" is accepted but "007" is not, which leaves each size a single spelling.
    if (!isDigits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    // Sizes stay within what a signed 64-bit file offset can hold.
    if (error != std::errc() || end != text.data() + text.size() || size > std::uint64_t(INT64_MAX))
        return std::nullopt;
    return size;
}

// "SIZE SHA256 FLAG NAME"; the name is the rest of the line and may hold blanks.
std::optional<ReleaseFile> parseFileLine(std::string_view rest, std::string& refusal) {
    ReleaseFile file;
    // Cuts the text up to the next blank off the front of rest. Without a blank it returns an
    // empty view and leaves rest alone, and an empty value fails as size, digest and flag alike.
    auto field = [&rest]() -> std::string_view {
        const std::size_t blank = rest.find(' ');
        if (blank == std::string_view::npos)
            return {};
        const std::string_view value = rest.substr(0, blank);
        rest.remove_prefix(blank + 1);
        return value;
    };
    // The three calls must stay in this order, since each one shortens rest. After them, a line
    // ending in "x read me.txt" has just "read me.txt" left as the name.
    const std::optional<std::uint64_t> size = parseSize(field());
    const std::optional<Sha256> digest = fromHex(field());
    const std::string_view flag = field();
    if (!size || !digest || (flag != "x" && flag != "-")) {
        refusal = "malformed file line";
        return std::nullopt;
    }
    if (!isSafeFileName(rest)) {
        refusal = "unsafe file name \"" + std::string(rest) + "\"";
        return std::nullopt;
    }
    file.name = std::string(rest);
    file.size = *size;
    file.sha256 = *digest;
    file.executable = flag == "x";
    return file;
}

} // namespace

bool isVersionNumber(std::string_view text) {
    return isDigits(text);
}

// Works on the digits as text, so a number of any length is compared without overflow; both
// arguments must be digits only. Without leading zeros the longer number is the larger: "0010"
// against "9" becomes "10" against "9" and gives 1. With equal lengths, text order is number
// order. "000" and "0" both become empty and compare equal.
int compareVersionNumbers(std::string_view a, std::string_view b) {
    auto significant = [](std::string_view v) {
        const std::size_t first = v.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : v.substr(first);
    };
    a = significant(a);
    b = significant(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name == kStateFolderName)
        return false;
    // unsigned char keeps the bytes of multi-byte UTF-8 characters, 0x80 and up, from counting as
    // control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return isUtf8(name);
}

// Writes the values without checking them: a version that is not all digits, or a name
// isSafeFileName() refuses, gives a text parseReleaseBody() will not read back. The file order is
// kept, and rollForward() replaces the files in that order.
std::string releaseBody(const Release& release) {
    std::string body;
    body.append(kHeader).append("\n");
    body.append("version ").append(release.version).append("\n");
    body.append("expires ").append(utcText(release.expiresAt)).append("\n");
    for (const ReleaseFile& f : release.files) {
        body.append("file ").append(std::to_string(f.size)).append(" ").append(toHex(f.sha256));
        body.append(f.executable ? " x " : " - ").append(f.name).append("\n");
    }
    return body;
}

BodyRead parseReleaseBody(std::string_view body) {
    BodyRead read;
    auto refuse = [&read](std::string reason) {
        read.refusal = std::move(reason);
        return read;
    };
    // This also guarantees that every search for a line end in the loop finds one, so end + 1
    // stays within the body.
    if (body.empty() || body.back() != '\n')
        return refuse("the last line has no line end");
    Release release;
    bool haveVersion = false;
    bool haveExpiry = false;
    std::set<std::string, std::less<>> names;
    bool first = true;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        const std::string_view line = body.substr(0, end);
        body.remove_prefix(end + 1);
        if (first) {
            if (line != kHeader)
                return refuse("not a release information file of this format");
            first = false;
            continue;
        }
        // A line without a blank becomes all keyword with an empty rest, which none of the
        // branches accepts.
        const std::size_t blank = line.find(' ');
        const std::string_view keyword = line.substr(0, blank);
        const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        // A second version line fails this test and falls through to the last branch, which
        // refuses it; the expiry works the same way. The two may come in either order, and even
        // after file lines.
        if (keyword == "version" && !haveVersion && isVersionNumber(rest)) {
            release.version = std::string(rest);
            haveVersion = true;
        } else if (keyword == "expires" && !haveExpiry && parseUtc(rest)) {
            release.expiresAt = *parseUtc(rest);
            haveExpiry = true;
        } else if (keyword == "file") {
            std::string reason;
            std::optional<ReleaseFile> file = parseFileLine(rest, reason);
            if (!file)
                return refuse(reason);
            if (!names.insert(file->name).second)
                return refuse("file \"" + file->name + "\" is listed twice");
            release.files.push_back(std::move(*file));
        } else {
            // Only the first 40 characters are quoted, to keep the reason short.
            return refuse("malformed or repeated line \"" + std::string(line.substr(0, 40)) + "\"");
        }
    }
    if (!haveVersion || !haveExpiry || release.files.empty())
        return refuse("the version, the expiry or the file list is missing");
    read.release = std::move(release);
    return read;
}

std::string signedReleaseText(const Release& release, const SecretKey& key) {
    return signedText(releaseBody(release), key);
}

// Signs the body exactly as given, without parsing it. The body must end in a line end, or the
// signature keyword would not start a line and readSignedRelease() would not find it.
std::string signedText(const std::string& body, const SecretKey& key) {
    ensureSodium();
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                         key.data());
    return body + std::string(kSignatureKeyword) + base64(signature.data(), signature.size()) + "\n";
}

BodyRead readSignedRelease(std::string_view text, const PublicKey& key, std::int64_t now) {
    ensureSodium();
    BodyRead read;
    // The signature line is the last one; everything before it is what was signed.
    const std::size_t at = text.rfind(std::string("\n").append(kSignatureKeyword));
    if (at == std::string_view::npos) {
        read.refusal = "no signature";
        return read;
    }
    const std::string_view body = text.substr(0, at + 1);
    std::string_view signatureText = text.substr(at + 1 + kSignatureKeyword.size());
    // Only one line end is dropped; anything further is refused by fromBase64().
    if (!signatureText.empty() && signatureText.back() == '\n')
        signatureText.remove_suffix(1);
    const auto signature = fromBase64<crypto_sign_BYTES>(signatureText);
    if (!signature ||
        crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                                    key.data()) != 0) {
        read.refusal = "bad signature (not signed with the operator's key, or changed after signing)";
        return read;
    }
    read = parseReleaseBody(body);
    // A release expiring at 1000 is still accepted at 999 and refused at 1000. The reason is built
    // before the reset because it reads the expiry from the release.
    if (read.release && read.release->expiresAt <= now) {
        read.refusal = "the release expired at " + utcText(read.release->expiresAt);
        read.release.reset();
    }
    return read;
}

KeyPair generateKeyPair() {
    ensureSodium();
    KeyPair pair{};
    crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

// Writes the line parsePublicKey() reads: the kind word, the base64 text and a line end.
std::string publicKeyText(const PublicKey& key) {
    return std::string(kPublicKeyKind) + base64(key.data(), key.size()) + "\n";
}

std::string secretKeyText(const SecretKey& key) {
    return std::string(kSecretKeyKind) + base64(key.data(), key.size()) + "\n";
}

std::optional<PublicKey> parsePublicKey(std::string_view text) {
    return parseKey<crypto_sign_PUBLICKEYBYTES>(text, kPublicKeyKind);
}

std::optional<SecretKey> parseSecretKey(std::string_view text) {
    return parseKey<crypto_sign_SECRETKEYBYTES>(text, kSecretKeyKind);
}

// One object computes one digest: update() takes the pieces in order, finish() closes the state,
// and the next file needs a new hasher.
Sha256Hasher::Sha256Hasher() {
    ensureSodium();
    crypto_hash_sha256_init(&m_state);
}

void Sha256Hasher::update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(&m_state, static_cast<const unsigned char*>(data), size);
}

Sha256 Sha256Hasher::finish() {
    Sha256 digest{};
    crypto_hash_sha256_final(&m_state, digest.data());
    return digest;
}

// Room for 64 digits and the zero that sodium_bin2hex() adds, which is then removed. The digits
// come out in lower case, and fromHex() relies on that when it compares.
std::string toHex(const Sha256& digest) {
    std::string text(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
    text.pop_back();
    return text;
}

// Independent of the local time zone; 0 gives "1970-01-01T00:00:00Z". parseUtc() compares its
// input with this output, so a change of the format here changes which expiry lines are accepted.
std::string utcText(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

} // namespace upgrader
