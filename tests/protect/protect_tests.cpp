/*
 * Checks that a password can be turned into a marked text and back only with the same key file
 * and, where the machine has an id, the same id. A ProtectStore names both files, and the tests
 * build a PasswordProtection anew over one store to show that the files hold all the state needed.
 * Protecting creates the key when there is none and throws when it cannot work, while unprotecting
 * creates nothing and gives nullopt on failure. The last tests need no key: they cover the guess
 * whether a text is a damaged protected value, and the default file locations.
 */
#include "platform/protect/Protect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using platform::PasswordProtection;
using platform::ProtectStore;

namespace {

// A failed assertion leaves only this helper, so the calling test goes on and fails at its own
// checks.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives 0 when the file cannot be examined, which never equals the modes 0600 and 0700 the tests
// expect.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An unreadable file and an empty one both give an empty array.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user's key folder and a machine id of its own, in a private temporary folder.
class Protect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A machine id of the test's own makes the results independent of the computer the tests
        // run on.
        writeFile(machineId(), "0123456789abcdef0123456789abcdef\n");
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString machineId() const { return path(QStringLiteral("machine-id")); }
    // The folders config/faxclient are not made by the fixture, so the first protect() on this
    // store has to create them along with the key.
    ProtectStore store(const QString& keyFile = QStringLiteral("config/faxclient/protect.key")) const {
        return {path(keyFile), machineId()};
    }

    QTemporaryDir m_dir;
};

TEST_F(Protect, RoundTripsPasswordsOfEveryKind) {
    const PasswordProtection protection(store());
    // The empty password is a value like the others: unprotecting it must give an optional that
    // holds an empty string, which is not the same as the nullopt of a failure.
    const QString passwords[] = {QString(),
                                 QStringLiteral("secret"),
                                 QStringLiteral(" blank at both ends "),
                                 QStringLiteral("비밀번호한글"),
                                 QStringLiteral("quote'and=equals"),
                                 QString(300, QLatin1Char('x'))};
    const QRegularExpression form(QStringLiteral("^PROT1:[A-Za-z0-9+/]+=*$"));
    for (const QString& password : passwords) {
        const QString first = protection.protect(password);
        const QString second = protection.protect(password);
        EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
        EXPECT_TRUE(platform::isProtectedForm(first));
        // Every string contains the empty string, so the empty password has to be left out of this
        // check.
        EXPECT_FALSE(first.contains(password) && !password.isEmpty());
        EXPECT_NE(first, second) << "every value needs a fresh nonce";
        EXPECT_EQ(protection.unprotect(first), password);
        EXPECT_EQ(protection.unprotect(second), password);
    }
}

TEST_F(Protect, CreatesTheKeyOnceWithOwnerOnlyMode) {
    const ProtectStore s = store();
    ASSERT_FALSE(QFileInfo::exists(s.keyFile));
    const QString value = PasswordProtection(s).protect(QStringLiteral("pw"));

    const QFileInfo key(s.keyFile);
    ASSERT_TRUE(key.isFile());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(modeOf(s.keyFile), 0600);
    EXPECT_EQ(modeOf(key.absolutePath()), 0700) << "the key folder is the user's own";

    const QByteArray keyBytes = readFile(s.keyFile);
    // A second object over the same store finds the key already there. If it wrote a new one,
    // values protected earlier could no longer be opened, which the last line confirms with the
    // value from before.
    PasswordProtection(s).protect(QStringLiteral("again"));
    EXPECT_EQ(readFile(s.keyFile), keyBytes) << "an existing key is never replaced";
    EXPECT_EQ(PasswordProtection(s).unprotect(value), QStringLiteral("pw"));
}

TEST_F(Protect, AnotherUserOrMachineCannotUnprotect) {
    const QString value = PasswordProtection(store()).protect(QStringLiteral("pw"));

    // Protecting something here creates the second key. Without it the next line would get nullopt
    // merely because no key exists, and would say nothing about a wrong key.
    PasswordProtection(store(QStringLiteral("other/protect.key"))).protect(QStringLiteral("makes the other key"));
    EXPECT_EQ(PasswordProtection(store(QStringLiteral("other/protect.key"))).unprotect(value), std::nullopt);

    writeFile(path(QStringLiteral("other-machine-id")), "fedcba9876543210fedcba9876543210\n");
    // The key file is the right one this time and only the id differs, so the id must take part in
    // the protection.
    EXPECT_EQ(PasswordProtection({store().keyFile, path(QStringLiteral("other-machine-id"))}).unprotect(value),
              std::nullopt);
}

// A new key could not open an old value anyway, so reading has no reason to create one, and the
// missing file must still be missing afterwards.
TEST_F(Protect, UnprotectWithoutAKeyFailsAndCreatesNone) {
    const QString value = PasswordProtection(store()).protect(QStringLiteral("pw"));
    const ProtectStore fresh = store(QStringLiteral("fresh/protect.key"));
    EXPECT_EQ(PasswordProtection(fresh).unprotect(value), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(fresh.keyFile));
}

TEST_F(Protect, DamagedValuesGiveNothing) {
    const PasswordProtection protection(store());
    const QString good = protection.protect(QStringLiteral("password"));
    QString flipped = good;
    const qsizetype middle = good.size() / 2;
    // The middle lies in the base64 body, past the mark. Writing A, or B where an A already
    // stands, always changes the character and keeps the text valid base64, so decoding succeeds
    // and the change has to be caught by the check on the decoded bytes.
    flipped[middle] = flipped[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    const QString damaged[] = {
        QStringLiteral("password"),             // no mark
        QStringLiteral("PROT1:"),               // mark only
        QStringLiteral("PROT1:!!!!"),           // not base64
        QStringLiteral("PROT1:AAAA"),           // shorter than a nonce and a tag
        QStringLiteral("PROT1:한글한글"),       // not ASCII
        good.left(good.size() - 4),             // cut short
        good + QStringLiteral("\r\n"),          // line break appended
        flipped,                                // one character changed
        QStringLiteral("prot1:") + good.mid(6), // mark in other letter case
    };
    // Cutting 4 characters removes one whole base64 group, so the rest still decodes, and mid(6)
    // drops exactly the six characters of the mark. The appended line break shows that the form is
    // strict: surrounding white space is not trimmed away.
    for (const QString& value : damaged)
        EXPECT_EQ(protection.unprotect(value), std::nullopt) << value.toStdString();
}

// A key of 9 bytes where 32 are expected makes protect() throw and leave the file alone. This
// differs from a key that others can read, which is replaced; the mode must be set to 0600 here,
// or the test could end up in that other case.
TEST_F(Protect, DamagedKeyFileIsReportedNotReplaced) {
    const ProtectStore s = store(QStringLiteral("short.key"));
    writeFile(s.keyFile, "too short");
    ASSERT_EQ(::chmod(QFile::encodeName(s.keyFile).constData(), 0600), 0); // private, only damaged
    EXPECT_THROW(PasswordProtection(s).protect(QStringLiteral("pw")), std::runtime_error);
    EXPECT_EQ(readFile(s.keyFile), QByteArray("too short"));
}

// A fresh container has no machine id: the key binds to the user's key file alone, and a value
// written there opens only with that key. Once the machine has an id, new values bind to it
// and the older ones still open.
TEST_F(Protect, WithoutAMachineIdTheUsersKeyAloneProtects) {
    // An empty path and a path to a file that does not exist must both count as having no id. The
    // second round uses the key made in the first, so nothing may depend on a new key.
    for (const QString& noId : {QString(), path(QStringLiteral("no-such-id"))}) {
        SCOPED_TRACE(noId.toStdString());
        const ProtectStore bare{store().keyFile, noId};
        const QString value = PasswordProtection(bare).protect(QStringLiteral("pw"));
        EXPECT_TRUE(platform::isProtectedForm(value));
        EXPECT_EQ(PasswordProtection(bare).unprotect(value), QStringLiteral("pw"));
        // The same key file is now used together with an id, and the value made without one still
        // opens. The reverse is checked below: a value made with the id does not open without it.
        EXPECT_EQ(PasswordProtection(store()).unprotect(value), QStringLiteral("pw")) << "the id came later";
        EXPECT_EQ(PasswordProtection({path(QStringLiteral("other/protect.key")), noId}).unprotect(value), std::nullopt)
            << "another user's key";

        const QString bound = PasswordProtection(store()).protect(QStringLiteral("bound"));
        EXPECT_EQ(PasswordProtection(bare).unprotect(bound), std::nullopt) << "a value bound to the id needs it";
    }
}

// No folder can be created below a plain file, whatever rights the process has, so this fails for
// root as well. The message has to name the path and say that the password was not saved.
TEST_F(Protect, UnusableKeyFolderIsAnErrorThatNamesIt) {
    writeFile(path(QStringLiteral("a-file")), "x");
    try {
        PasswordProtection(store(QStringLiteral("a-file/protect.key"))).protect(QStringLiteral("pw"));
        FAIL() << "a key folder below a plain file cannot be made";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("a-file"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("비밀번호를 저장하지 못했습니다"), std::string::npos) << e.what();
    }
}

// As ssh treats a private key: a key that others may read is not used, and protecting replaces
// it (the folder closed to others, a fresh key), so what the old key protected is lost.
TEST_F(Protect, AKeyOthersCanReadIsRefusedAndReplaced) {
    // Each row loosens one mode and keeps the other private, so key and folder are shown to be
    // checked separately. Write access by others counts as well as read access, as the mode 0602
    // shows.
    const struct {
        const char* name;
        unsigned keyMode;
        unsigned folderMode;
    } cases[] = {
        {"key readable by the group", 0640, 0700}, {"key readable by all", 0644, 0700},
        {"key writable by others", 0602, 0700},    {"folder open to the group", 0600, 0750},
        {"folder open to all", 0600, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes a folder name, such as key-readable-by-all, so each round starts
        // without a key and does not depend on the one before.
        const ProtectStore s = store(QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral("/protect.key"));
        const QString value = PasswordProtection(s).protect(QStringLiteral("pw"));
        const QByteArray oldKey = readFile(s.keyFile);
        const QString folder = QFileInfo(s.keyFile).absolutePath();
        // The modes are loosened only now, after protect() has made key and folder private. The
        // value was therefore made with a good key, and its refusal below comes from the modes.
        ASSERT_EQ(::chmod(QFile::encodeName(s.keyFile).constData(), c.keyMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);

        EXPECT_EQ(PasswordProtection(s).unprotect(value), std::nullopt) << "an open key is not used";
        EXPECT_EQ(readFile(s.keyFile), oldKey) << "reading replaces nothing";

        const QString fresh = PasswordProtection(s).protect(QStringLiteral("new"));
        EXPECT_NE(readFile(s.keyFile), oldKey) << "a new key";
        EXPECT_EQ(modeOf(s.keyFile), 0600);
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(PasswordProtection(s).unprotect(fresh), QStringLiteral("new"));
        EXPECT_EQ(PasswordProtection(s).unprotect(value), std::nullopt) << "the old key is gone";
    }
}

// The link leads to the very key that made the value, and the folder around it has mode 0700. If
// the link were followed the value would open, so nullopt can come only from refusing the link.
TEST_F(Protect, AKeyThatIsALinkIsNotUsed) {
    const ProtectStore s = store(QStringLiteral("linked/protect.key"));
    const QString value = PasswordProtection(store()).protect(QStringLiteral("pw"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(s.keyFile).absolutePath()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(s.keyFile).absolutePath()).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(store().keyFile, s.keyFile));
    EXPECT_EQ(PasswordProtection(s).unprotect(value), std::nullopt);
}

// What an older version kept in the clear is never this long a run of base64: a protected value
// whose mark was damaged, or which lost it, is not taken for a password.
TEST(LooksProtected, DamagedMarksAreNotClearTextPasswords) {
    const QString body = QStringLiteral("q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c2v3b4n5m6q7w8e9r0t1y2u3i4o5p6==");
    // Two things make a text look protected: a long run of base64, whatever stands before it, or a
    // beginning that is close to the mark. Sharing some letters is not enough: PRO100 and
    // PROTECT123 begin like the mark but go on differently and stay passwords, while P and PROT1
    // are nothing but a mark cut short. The long phrase stays a password because blanks and commas
    // break up the run.
    const struct {
        QString value;
        bool looksProtected;
    } cases[] = {
        {QStringLiteral("PROT1:") + body, true},
        {QStringLiteral("PROT1;") + body, true},
        {QStringLiteral("QROT1:") + body, true},
        {QStringLiteral("prot1:") + body, true},
        {QStringLiteral("PR\u00d0T1:") + body, true},
        {QStringLiteral("\ud55c") + body.mid(1), true}, // the mark and a character swallowed
        {body, true},                                   // no mark at all
        {QString(), false},
        {QStringLiteral("pass01"), false},
        {QStringLiteral("correct horse battery staple with spaces in it, fifty characters"), false},
        {QStringLiteral("PROTECT123"), false},
        {QStringLiteral("PRO100"), false},
        {QStringLiteral("Pass01"), false},
        // The mark cut short, or slipped by one character, is a damaged value however little of
        // the body is left behind it.
        {QStringLiteral("PROT1"), true},
        {QStringLiteral("P"), true},
        {QStringLiteral("PROT1-") + body.left(20), true},
        {QStringLiteral("PRT1:") + body.left(3), true},
        {QStringLiteral("PROOT1:"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::looksProtected(c.value), c.looksProtected) << c.value.toStdString();
}

// Follows the order in which the id files are preferred: /etc/machine-id, then the one of D-Bus,
// then an empty path, which the store accepts as having no id. The branches let the test hold on a
// machine with either file or none.
TEST(ProtectDefaults, KeyLivesInTheUsersConfigFolderAndTheMachineIdIsTheSystemsIfAny) {
    const ProtectStore s = platform::defaultProtectStore();
    EXPECT_TRUE(s.keyFile.endsWith(QStringLiteral("/faxclient/protect.key")));
    if (QFileInfo::exists(QStringLiteral("/etc/machine-id")))
        EXPECT_EQ(s.machineIdFile, QStringLiteral("/etc/machine-id"));
    else if (QFileInfo::exists(QStringLiteral("/var/lib/dbus/machine-id")))
        EXPECT_EQ(s.machineIdFile, QStringLiteral("/var/lib/dbus/machine-id"));
    else
        EXPECT_EQ(s.machineIdFile, QString()) << "a machine without an id";
}

} // namespace
