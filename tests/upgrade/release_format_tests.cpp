// The signed information file: what verifies, what is refused before and after the signature
// check, version order by number, and the key files.
#include "platform/upgrader/ReleaseFormat.h"

#include <ctime>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace upgrader;

// Made once per process, so text signed in one place verifies in another. Tests that need a
// foreign key generate their own.
const KeyPair& keys() {
    static const KeyPair k = generateKeyPair();
    return k;
}

// The hash is a pattern and not that of any content, since the format only has to carry it.
ReleaseFile file(std::string name, std::uint64_t size, bool executable = false) {
    ReleaseFile f;
    f.name = std::move(name);
    f.size = size;
    // The length is taken from f.name because name has been moved from. For "faxclient", with 9
    // characters, the bytes run 9, 16, 23 and so on; the cast wraps values above 255. Names of
    // different length get different hashes.
    for (std::size_t i = 0; i < f.sha256.size(); ++i)
        f.sha256[i] = static_cast<unsigned char>(i * 7 + f.name.size());
    f.executable = executable;
    return f;
}

// The time is passed to the reader as an argument, so expiry is tested against this fixed moment
// and not against the clock.
const std::int64_t kNow = 1'800'000'000;

// Gives equal values at each call, so a test can compare a release it has read with a fresh
// sample. It covers an executable file, an empty one and a name with a blank and Korean letters.
Release sample() {
    return Release{"208012502", kNow + 86400, {file("faxclient", 123456, true), file("팩스 안내.txt", 0)}};
}

TEST(ReleaseFormat, SignedReleaseReadsBackAsWritten) {
    const std::string text = signedReleaseText(sample(), keys().secretKey);
    const BodyRead read = readSignedRelease(text, keys().publicKey, kNow);
    ASSERT_TRUE(read.release) << read.refusal;
    EXPECT_EQ(read.release->version, "208012502");
    EXPECT_EQ(read.release->expiresAt, kNow + 86400);
    ASSERT_EQ(read.release->files.size(), 2u);
    EXPECT_EQ(read.release->files[0].name, "faxclient");
    EXPECT_EQ(read.release->files[0].size, 123456u);
    EXPECT_TRUE(read.release->files[0].executable);
    EXPECT_EQ(read.release->files[1].name, "팩스 안내.txt"); // blanks and Korean stay in the name
    EXPECT_EQ(read.release->files[1].sha256, sample().files[1].sha256);
    EXPECT_FALSE(read.release->files[1].executable);
    // The journal of the installer is the body alone.
    EXPECT_EQ(releaseBody(*read.release), text.substr(0, text.rfind("signature ")));
}

// Text that does not carry the operator's signature over exactly its lines, or that carries it
// but has run out.
TEST(ReleaseFormat, RefusesWhatIsNotSignedOrHasExpired) {
    const std::string good = signedReleaseText(sample(), keys().secretKey);
    // Where the last line starts, which is also the length of the signed body. Cutting there
    // removes the signature, and inserting there adds a line that the signature does not cover.
    const std::size_t signatureAt = good.rfind("signature ");
    // Each text is made from good by a function that leaves good itself alone, so the cases do not
    // affect one another. The shortened signature loses its line end and its last five characters,
    // then gets a line end back. The last two cases fix the limit: a release is valid only while
    // now is less than its expiry time, so it is already refused at kNow + 86400 itself.
    const struct Case {
        const char* what;
        std::function<std::string()> text;
        std::int64_t now;
        const char* reason;
    } cases[] = {
        {"signed with another key", [] { return signedReleaseText(sample(), generateKeyPair().secretKey); }, kNow,
         "bad signature"},
        {"a digit of the version changed",
         [&] {
             std::string t = good;
             // Offset 8 is the last of nine digits, so 208012502 becomes 208012509. That is still
             // a well-formed version, which leaves the signature as the reason for refusal.
             t[t.find("208012502") + 8] = '9';
             return t;
         },
         kNow, "bad signature"},
        {"a file line slipped in before the signature",
         [&] {
             std::string t = good;
             return t.insert(signatureAt, "file 1 " + std::string(64, '0') + " x evil\n");
         },
         kNow, "bad signature"},
        {"a line after the signature", [&] { return good + "file 1 00 x evil\n"; }, kNow, "bad signature"},
        {"signature cut short", [&] { return good.substr(0, good.size() - 6) + "\n"; }, kNow, "bad signature"},
        {"no signature line", [&] { return good.substr(0, signatureAt); }, kNow, "no signature"},
        {"empty answer", [] { return std::string(); }, kNow, "no signature"},
        {"expired a second ago", [&] { return good; }, kNow + 86400 + 1, "expired"},
        {"expires this very second", [&] { return good; }, kNow + 86400, "expired"},
    };
    for (const Case& c : cases) {
        const BodyRead read = readSignedRelease(c.text(), keys().publicKey, c.now);
        EXPECT_FALSE(read.release) << c.what;
        // The reason is checked as well, so a case cannot pass because the text was refused for
        // something else.
        EXPECT_NE(read.refusal.find(c.reason), std::string::npos) << c.what << ": " << read.refusal;
    }
}

// Bodies that carry a good signature but would leave the program folder, or are not this format.
TEST(ReleaseFormat, RefusesSignedBodiesWithUnsafeNamesOrBadLines) {
    const std::string hash(64, 'a');
    // A valid start that most cases share, so that only the line added to it can be at fault.
    const std::string head = "faxclient-upgrade 1\nversion 208012502\nexpires " + utcText(kNow + 86400) + "\n";
    // Gives a well-formed line with size 10 and the flag "-", in which only the name varies.
    auto line = [&](const std::string& name) { return "file 10 " + hash + " - " + name + "\n"; };
    // Some literals are split because a hex escape takes in every hex digit that follows:
    // "\x01client" would read the c as part of the number. The bytes c0 af are a two-byte spelling
    // of "/", which a check for the plain character would miss. The size 18446744073709551615 is
    // the largest unsigned 64-bit number, so it parses as one but exceeds a signed file offset.
    const struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"absolute name", head + line("/etc/cron.d/job")},
        {"path separator", head + line("lib/libx.so")},
        {"back-slash separator", head + line("..\\faxclient.exe")},
        {"drive name", head + line("C:faxclient.exe")},
        {"parent folder", head + line("..")},
        {"this folder", head + line(".")},
        {"empty name", head + line("")},
        {"the upgrader's own folder", head + line(".upgrade")},
        {"control character", head + line("fax\x01"
                                          "client")},
        {"tab", head + line("fax\tclient")},
        {"delete character", head + line("fax\x7f")},
        {"not UTF-8", head + line("fax\xff")},
        {"overlong UTF-8 slash", head + line("a\xc0\xaf"
                                             "b")},
        {"name listed twice", head + line("faxclient") + line("faxclient")},
        {"no files", head},
        {"size with a leading zero", head + "file 010 " + hash + " - a\n"},
        {"size beyond a file offset", head + "file 18446744073709551615 " + hash + " - a\n"},
        {"upper-case hash", head + "file 10 " + std::string(64, 'A') + " - a\n"},
        {"short hash", head + "file 10 " + std::string(63, 'a') + " - a\n"},
        {"unknown flag", head + "file 10 " + hash + " y a\n"},
        {"unknown line", head + line("a") + "run /bin/sh\n"},
        {"second version line", head + "version 999999999\n" + line("a")},
        {"version not a number",
         "faxclient-upgrade 1\nversion 2.0\nexpires " + utcText(kNow + 86400) + "\n" + line("a")},
        {"impossible date", "faxclient-upgrade 1\nversion 2\nexpires 2027-02-30T00:00:00Z\n" + line("a")},
        {"other format", "faxclient-upgrade 2\nversion 2\nexpires " + utcText(kNow + 86400) + "\n" + line("a")},
        {"carriage returns", "faxclient-upgrade 1\r\nversion 2\r\n" + line("a")},
    };
    for (const Case& c : cases) {
        // signedText takes a raw body where signedReleaseText takes a Release, so malformed lines
        // can be signed too. The signature is good in each case, and the refusal has to come from
        // the body.
        const BodyRead read = readSignedRelease(signedText(c.body, keys().secretKey), keys().publicKey, kNow);
        EXPECT_FALSE(read.release) << c.what;
        EXPECT_FALSE(read.refusal.empty()) << c.what;
    }
    // The same lines with a plain name are fine: the table fails only for what it names.
    EXPECT_TRUE(
        readSignedRelease(signedText(head + line("faxclient"), keys().secretKey), keys().publicKey, kNow).release);
}

// Versions are strings of digits of any length. Leading zeros do not count, and the long pair
// rules out conversion to a 64-bit integer. Compared as text, its first number would come out
// greater because it starts with 9.
TEST(ReleaseFormat, VersionsCompareByNumber) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"208012502", "208012501", 1},
        {"208012501", "208012501", 0},
        {"0208012501", "208012501", 0},
        {"10", "9", 1}, // by number, not by text
        {"9", "10", -1},
        {"0", "000", 0},
        {"99999999999999999999999999", "100000000000000000000000000", -1}, // beyond 64 bits
    };
    for (const auto& c : cases) {
        const int order = compareVersionNumbers(c.a, c.b);
        // Reduces the result to its sign: 5 gives 1, -3 gives -1 and 0 stays 0. Only the sign is
        // tested, not the size of the result.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
    // A sign or a leading blank is accepted by many library conversions, so these are listed. The
    // last entry is a full-width digit, several bytes in UTF-8 and not an ASCII digit.
    for (const char* notNumber : {"", "2.0", "-1", "+1", " 1", "1a", "２"})
        EXPECT_FALSE(isVersionNumber(notNumber)) << notNumber;
}

// The parsers return an optional, so a comparison with a key holds only if parsing succeeded and
// the bytes agree. An additional line end after the text is tolerated. "AAAA" follows the right
// first word but is far too short for a key.
TEST(ReleaseFormat, KeyFilesReadBackAndRefuseOtherKinds) {
    const KeyPair pair = generateKeyPair();
    EXPECT_EQ(parsePublicKey(publicKeyText(pair.publicKey)), pair.publicKey);
    EXPECT_EQ(parseSecretKey(secretKeyText(pair.secretKey)), pair.secretKey);
    EXPECT_EQ(parsePublicKey(publicKeyText(pair.publicKey) + "\r\n"), pair.publicKey);
    EXPECT_FALSE(parsePublicKey(secretKeyText(pair.secretKey))); // a secret key is no public key
    EXPECT_FALSE(parseSecretKey(publicKeyText(pair.publicKey)));
    EXPECT_FALSE(parsePublicKey("ed25519-public AAAA\n"));
    EXPECT_FALSE(parsePublicKey(""));
}

TEST(ReleaseFormat, UtcTextIsIso) {
    EXPECT_EQ(utcText(0), "1970-01-01T00:00:00Z");
    // 1800000000 seconds are 20833 whole days and 28800 seconds, hence 08:00:00. It is the same
    // moment as kNow.
    EXPECT_EQ(utcText(1'800'000'000), "2027-01-15T08:00:00Z");
}

} // namespace
