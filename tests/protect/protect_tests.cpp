#include "platform/protect/Protect.h"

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

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user's key folder and a machine id of its own, in a private temporary folder.
class ProtectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        writeFile(machineId(), "0123456789abcdef0123456789abcdef\n");
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString machineId() const { return path(QStringLiteral("machine-id")); }
    ProtectStore store(const QString& keyFile = QStringLiteral("config/faxclient/protect.key")) const {
        return {path(keyFile), machineId()};
    }

    QTemporaryDir m_dir;
};

TEST_F(ProtectTest, RoundTripsPasswordsOfEveryKind) {
    const PasswordProtection protection(store());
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
        EXPECT_FALSE(first.contains(password) && !password.isEmpty());
        EXPECT_NE(first, second) << "every value needs a fresh nonce";
        EXPECT_EQ(protection.unprotect(first), password);
        EXPECT_EQ(protection.unprotect(second), password);
    }
}

TEST_F(ProtectTest, CreatesTheKeyOnceWithOwnerOnlyMode) {
    const ProtectStore s = store();
    ASSERT_FALSE(QFileInfo::exists(s.keyFile));
    const QString value = PasswordProtection(s).protect(QStringLiteral("pw"));

    const QFileInfo key(s.keyFile);
    ASSERT_TRUE(key.isFile());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(modeOf(s.keyFile), 0600);
    EXPECT_EQ(modeOf(key.absolutePath()), 0700) << "the key folder is the user's own";

    const QByteArray keyBytes = readFile(s.keyFile);
    PasswordProtection(s).protect(QStringLiteral("again"));
    EXPECT_EQ(readFile(s.keyFile), keyBytes) << "an existing key is never replaced";
    EXPECT_EQ(PasswordProtection(s).unprotect(value), QStringLiteral("pw"));
}

TEST_F(ProtectTest, AnotherUserOrMachineCannotUnprotect) {
    const QString value = PasswordProtection(store()).protect(QStringLiteral("pw"));

    PasswordProtection(store(QStringLiteral("other/protect.key"))).protect(QStringLiteral("makes the other key"));
    EXPECT_EQ(PasswordProtection(store(QStringLiteral("other/protect.key"))).unprotect(value), std::nullopt);

    writeFile(path(QStringLiteral("other-machine-id")), "fedcba9876543210fedcba9876543210\n");
    EXPECT_EQ(PasswordProtection({store().keyFile, path(QStringLiteral("other-machine-id"))}).unprotect(value),
              std::nullopt);
}

TEST_F(ProtectTest, UnprotectWithoutAKeyFailsAndCreatesNone) {
    const QString value = PasswordProtection(store()).protect(QStringLiteral("pw"));
    const ProtectStore fresh = store(QStringLiteral("fresh/protect.key"));
    EXPECT_EQ(PasswordProtection(fresh).unprotect(value), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(fresh.keyFile));
}

TEST_F(ProtectTest, DamagedValuesGiveNothing) {
    const PasswordProtection protection(store());
    const QString good = protection.protect(QStringLiteral("password"));
    QString flipped = good;
    const qsizetype middle = good.size() / 2;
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
    for (const QString& value : damaged)
        EXPECT_EQ(protection.unprotect(value), std::nullopt) << value.toStdString();
}

TEST_F(ProtectTest, DamagedKeyFileIsReportedNotReplaced) {
    const ProtectStore s = store(QStringLiteral("short.key"));
    writeFile(s.keyFile, "too short");
    EXPECT_THROW(PasswordProtection(s).protect(QStringLiteral("pw")), std::runtime_error);
    EXPECT_EQ(readFile(s.keyFile), QByteArray("too short"));
}

TEST_F(ProtectTest, MissingMachineIdOrUnusableKeyFolderIsAnError) {
    EXPECT_THROW(PasswordProtection({store().keyFile, path(QStringLiteral("no-such-id"))}).protect("pw"),
                 std::runtime_error);

    writeFile(path(QStringLiteral("a-file")), "x");
    try {
        PasswordProtection(store(QStringLiteral("a-file/protect.key"))).protect(QStringLiteral("pw"));
        FAIL() << "a key folder below a plain file cannot be made";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("a-file"), std::string::npos) << e.what();
    }
}

TEST(ProtectDefaults, KeyLivesInTheUsersConfigFolder) {
    const ProtectStore s = platform::defaultProtectStore();
    EXPECT_TRUE(s.keyFile.endsWith(QStringLiteral("/faxclient/protect.key")));
    EXPECT_TRUE(s.machineIdFile.endsWith(QStringLiteral("machine-id")));
}

} // namespace
