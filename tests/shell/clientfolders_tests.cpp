// Where the client keeps its files and which settings win: a program folder that is the user's (a
// portable or per-user install) against a packaged one (the package's marker; as a normal user
// also a folder the user cannot write), with the auto-login file and the three faxclient.ini.
#include "platform/upgrader/ProgramFolder.h"
#include "shell/AutoLoginFile.h"
#include "shell/ClientFolders.h"
#include "shell/ClientSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cctype>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using shell::AutoLoginFile;
using shell::ClientFolders;

// A file that can't be opened and an empty one both come back as an empty array, so a test that
// must tell them apart asks for the file's existence separately.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed ASSERT returns from this helper only: the test is
// marked failed, but its body runs on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The group's bits stay in as well, so comparing with kOwnerOnlyFile fails for a file at 0640 just
// as for one at 0644.
QFile::Permissions mode(const QString& path) {
    // Only the owner's bits and those of the others matter here; Qt adds the "user" twins.
    return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
// Mode 0700. On a folder the execute bit is the right to enter it: without it even the owner could
// open nothing inside.
constexpr QFile::Permissions kOwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

enum class Install { Portable, Packaged, ReadOnly };

// These texts also become the test names at the end of the file, so they must still differ once
// everything but letters and digits is taken out.
const char* nameOf(Install install) {
    switch (install) {
    case Install::Portable:
        return "a program folder the user can write";
    case Install::Packaged:
        return "a packaged program folder";
    case Install::ReadOnly:
        return "a program folder the user cannot write";
    }
    // Reached only by a value that is none of the enumerators. As the switch has no default, a
    // compiler that checks enum switches can report a new enumerator left out.
    return "";
}

// A program folder of the given kind, a user folder not yet made (below config/, which is not
// there either) and a system folder, all in a private folder.
class Folders : public ::testing::TestWithParam<Install> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("program")));
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("etc")));
        // The marker is written empty: its presence alone must make the folder count as packaged,
        // although the user can write here.
        if (GetParam() == Install::Packaged)
            writeBytes(program(QString::fromLatin1(upgrader::kPackagedInstallMarker)), "");
        if (GetParam() == Install::ReadOnly) {
            // Permission bits don't hold root back, so this case would silently run on a writable
            // folder. A skip in SetUp leaves out the test body, but TearDown still runs.
            if (::geteuid() == 0)
                GTEST_SKIP() << "root writes every folder: the marker case covers a packaged install";
            ASSERT_TRUE(
                QFile::setPermissions(m_dir.filePath(QStringLiteral("program")), QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    // Gives the write permission back before m_dir is destroyed: entries of a folder without it
    // can't be deleted, and the temporary tree would be left behind.
    void TearDown() override { QFile::setPermissions(m_dir.filePath(QStringLiteral("program")), kOwnerOnlyFolder); }

    // The answer the tests expect, taken from the parameter and not from ClientFolders, so that
    // programIsUsers() can be checked against it.
    bool personal() const { return GetParam() == Install::Portable; }
    // Without a name this and the next two give the folder itself, with a slash at its end.
    QString program(const QString& name = {}) const { return m_dir.filePath(QStringLiteral("program/") + name); }
    QString user(const QString& name = {}) const { return m_dir.filePath(QStringLiteral("config/faxclient/") + name); }
    QString system(const QString& name = {}) const { return m_dir.filePath(QStringLiteral("etc/") + name); }
    // All three arguments are strings, so a swapped pair would compile: the order is program,
    // user, system.
    ClientFolders folders() const { return ClientFolders(program(), user(), system()); }
    platform::PasswordProtection protection() const {
        return platform::PasswordProtection({m_dir.filePath(QStringLiteral("key/protect.key")), QString()});
    }

    // Writes into the program folder even where the user cannot (as its installer did).
    void placeBesideProgram(const QString& name, const QByteArray& bytes) {
        // Write permission is lent for this one write and taken away again below. Left in place,
        // it would turn the ReadOnly case into a folder the user can write, with no marker to say
        // otherwise.
        QFile::setPermissions(program(), kOwnerOnlyFolder);
        writeBytes(program(name), bytes);
        if (GetParam() == Install::ReadOnly)
            QFile::setPermissions(program(), QFile::ReadOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
};

// Each kind is checked from both sides: the file is where it belongs, and the other candidate
// place has none. For Portable that is program/ and not config/faxclient/, for the other two the
// reverse.
TEST_P(Folders, TheTickedBoxSavesBesideAPersonalProgramAndInTheUsersFolderOtherwise) {
    const ClientFolders f = folders();
    EXPECT_EQ(f.programIsUsers(), personal());
    const AutoLoginFile file(f, protection());
    QStringList lines;
    // For the two kinds that are not personal this call must also make the user folder together
    // with its missing parent config/.
    ASSERT_NO_THROW(file.rewrite(lines, true, QStringLiteral("kim"), QStringLiteral("pw")));

    const QString saved = personal() ? program(shell::autoLoginFileName()) : user(shell::autoLoginFileName());
    const QString other = personal() ? user(shell::autoLoginFileName()) : program(shell::autoLoginFileName());
    // Only the start of the password entry is compared, so the stored form of the password is left
    // open; that it can be read back is checked by restore() below.
    EXPECT_TRUE(readBytes(saved).startsWith("ID=kim\r\nPW=")) << saved.toStdString();
    EXPECT_FALSE(QFileInfo::exists(other)) << other.toStdString();
    EXPECT_EQ(mode(saved), kOwnerOnlyFile);
    if (personal()) {
        EXPECT_FALSE(QFileInfo::exists(user())) << "no user folder for a personal program";
    } else {
        EXPECT_EQ(mode(user()), kOwnerOnlyFolder);
        // Only the auto-login file: the upgrader's probe left nothing in the program folder.
        EXPECT_EQ(QDir(program()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  GetParam() == Install::Packaged ? 1 : 0);
    }
    EXPECT_EQ(file.path(), saved);
    std::optional<shell::SavedLogin> restored = file.restore(lines);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->id, QStringLiteral("kim"));
    EXPECT_EQ(restored->password, QStringLiteral("pw"));
}

TEST_P(Folders, TheUsersFileIsReadFirstAndOneBesideAPackagedProgramOnlyWithoutIt) {
    placeBesideProgram(shell::autoLoginFileName(), "ID=beside\r\nPW=old\r\n");
    QStringList lines;
    // At this point no user folder exists, so all three kinds must find the file beside the
    // program. If nothing were restored, value() would throw and fail the test.
    EXPECT_EQ(AutoLoginFile(folders(), protection()).restore(lines).value().id, QStringLiteral("beside"));

    ASSERT_TRUE(QDir().mkpath(user()));
    writeBytes(user(shell::autoLoginFileName()), "ID=own\r\nPW=new\r\n");
    EXPECT_EQ(AutoLoginFile(folders(), protection()).restore(lines).value().id,
              personal() ? QStringLiteral("beside") : QStringLiteral("own"))
        << "a personal program reads its own folder only";
}

TEST_P(Folders, MorePersonalSettingsWinKeyByKey) {
    // Each key stands in a different set of files: the server's host in the system file only, its
    // port there and beside the program, the phone there and in the user's file, the gateway in
    // all three.
    writeBytes(system(shell::clientSettingsFileName()),
               "[DataServer]\nHost=system-host\nPort=1001\n[Gateway]\nHost=system-gateway\n[Support]\nPhone=system\n");
    placeBesideProgram(shell::clientSettingsFileName(), "[DataServer]\nPort=1002\n[Gateway]\nHost=beside-gateway\n");
    ASSERT_TRUE(QDir().mkpath(user()));
    writeBytes(user(shell::clientSettingsFileName()), "[Gateway]\nHost=user-gateway\n[Support]\nPhone=user\n");

    const shell::ClientSettings s = shell::ClientSettings::load(folders());
    EXPECT_EQ(s.dataServerHost, QStringLiteral("system-host")) << "set by the system file alone";
    EXPECT_EQ(s.dataServerPort, 1002) << "beside the program over the system file";
    EXPECT_EQ(s.supportPhone, QStringLiteral("user")) << "the user's over the system file";
    // Beside the program and the user's: the folder the program writes into wins.
    EXPECT_EQ(s.gatewayHost, personal() ? QStringLiteral("beside-gateway") : QStringLiteral("user-gateway"));
    // Compared with a default-constructed object, so the test needs no copy of the default text.
    EXPECT_EQ(s.companyName, shell::ClientSettings{}.companyName) << "set by none";
}

// The user's file would win with a usable port. As "many" is no number, the result must be the
// system file's 1001, not the built-in default, which would mean the lower layer was lost.
TEST_P(Folders, AnUnusableValueKeepsTheLessPersonalOne) {
    writeBytes(system(shell::clientSettingsFileName()), "[DataServer]\nPort=1001\n");
    ASSERT_TRUE(QDir().mkpath(user()));
    writeBytes(user(shell::clientSettingsFileName()), "[DataServer]\nPort=many\n");
    EXPECT_EQ(shell::ClientSettings::load(folders()).dataServerPort, 1001);
}

// GoogleTest wants parameter names that are unique and free of spaces, so "a packaged program
// folder" becomes "apackagedprogramfolder".
INSTANTIATE_TEST_SUITE_P(Installs, Folders, ::testing::Values(Install::Portable, Install::Packaged, Install::ReadOnly),
                         [](const ::testing::TestParamInfo<Install>& row) {
                             std::string name;
                             for (const char c : std::string(nameOf(row.param)))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

} // namespace
