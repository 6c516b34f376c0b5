/*
 * Exercises how a saved login is read from, decided on and written back to a small text file of
 * name=value lines in code page 949, with the password in protected form. Most tests share a
 * fixture that keeps its files in a temporary folder and builds new file and protection objects on
 * request, so state passes between them through the disk. The start-up path runs restore, then a
 * rewrite only when an ID was found. Other tests damage the password value, make the write fail or
 * feed in bytes and text the code page lacks. The last two check line splitting and value lookup
 * without the fixture.
 */
#include "cp949/Cp949.h"
#include "shell/AutoLoginFile.h"
#include "shell/ShellError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

using platform::PasswordProtection;
using platform::ProtectStore;
using shell::AutoLoginFile;

// An unreadable file and an empty one both give an empty array, so a test that must tell them
// apart has to ask QFile::exists.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only for text that code page 949 can hold, because value() is taken without a check.
QByteArray cp949(const QString& text) {
    return toCp949(text).value();
}

// Opening with WriteOnly truncates, so earlier content is replaced. The ASSERT macros need a void
// function and leave only this helper: after a failure here the calling test still runs on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A program folder, a machine id and two users' key files, all in a private temporary folder.
class AutoLogin : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no file carries over from one test to the
    // next.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("program")));
        writeBytes(m_dir.filePath(QStringLiteral("machine-id")), "00112233445566778899aabbccddeeff\n");
    }

    // Two users differ only in the path of their key file; the machine id is the same for both. A
    // value protected for "other" therefore tests the user's key and not the machine.
    ProtectStore store(const QString& user) const {
        return {m_dir.filePath(user + QStringLiteral("/protect.key")), m_dir.filePath(QStringLiteral("machine-id"))};
    }
    PasswordProtection protection(const QString& user = QStringLiteral("me")) const {
        return PasswordProtection(store(user));
    }
    QString programFolder() const { return m_dir.filePath(QStringLiteral("program")); }
    // The folders of a program in program; the user's folder is below this test's folder.
    shell::ClientFolders folders(const QString& program) const {
        return shell::ClientFolders(program, m_dir.filePath(QStringLiteral("config/faxclient")),
                                    m_dir.filePath(QStringLiteral("etc")));
    }
    // Builds a new object on each call, so a check made through another file() call sees what was
    // really written to disk.
    AutoLoginFile file() const { return AutoLoginFile(folders(programFolder()), protection()); }

    // What start-up does with the file: read the login and, when there is an ID, tick the box,
    // whose click handler rewrites the file.
    struct StartUp {
        QStringList configLines;
        // No value means there was no file to read; a file without an ID still gives a login, with
        // an empty id.
        std::optional<shell::SavedLogin> login;
        bool ticked = false;
    };
    // The order matters: restore fills configLines and the login, and only then can the ID decide
    // whether the file is rewritten. Without an ID nothing is written.
    StartUp startUp() const {
        StartUp result;
        const AutoLoginFile f = file();
        result.login = f.restore(result.configLines);
        // The login is tested before it is dereferenced. An ID counts as soon as it has one
        // character, and blanks are not trimmed, so " kim " ticks the box.
        result.ticked = result.login && !result.login->id.isEmpty();
        if (result.ticked)
            f.rewrite(result.configLines, true, result.login->id, result.login->password);
        return result;
    }

    QTemporaryDir m_dir;
};

struct StartUpCase {
    const char* name;
    std::optional<QByteArray> fileBefore; // nullopt: no file
    QString id;
    // The password start-up should end up with: empty when the stored value is protected but
    // cannot be read.
    QString password;
    bool ticked;
};

TEST_F(AutoLogin, StartUpReadsTheFileAndRewritesItWhenThereIsAnId) {
    // Made with the other user's key file and the same machine id, so start-up as "me" must keep
    // the ID but get no password.
    const QString otherUsersValue = protection(QStringLiteral("other")).protect(QStringLiteral("theirs"));
    const QString myValue = protection().protect(QStringLiteral("mine"));
    const QByteArray cp949Id = cp949(QStringLiteral("김철수"));

    // Names match in any case and the first match wins: "ID=kim" followed by "id=lee" gives kim.
    // The name must reach exactly up to the equals sign, so "ID =x" matches nothing. The "empty
    // file" row holds an empty array, which is still a value in the optional: a file of zero bytes
    // is written and a login is expected.
    const StartUpCase cases[] = {
        {"id in lower case", QByteArray("id=kim\r\n"), "kim", "", true},
        {"id, clear-text password and TEL", QByteArray("ID=kim\r\nPW=secret\r\nTEL=\r\n"), "kim", "secret", true},
        {"protected password", "ID=kim\r\nPW=" + myValue.toLatin1() + "\r\n", "kim", "mine", true},
        {"empty id with a password", QByteArray("ID=\r\nPW=secret\r\n"), "", "secret", false},
        {"blanks after = are kept", QByteArray("ID= kim \r\nPW= pw\r\n"), " kim ", " pw", true},
        {"CR, LF and CR LF end lines", QByteArray("ID=kim\rPW=pw\nTEL=x\r\n"), "kim", "pw", true},
        {"last line without an end", QByteArray("PW=pw\r\nID=kim"), "kim", "pw", true},
        {"Korean id in code page 949", "ID=" + cp949Id + "\r\nPW=pw\r\n", "김철수", "pw", true},
        {"another user's password", "ID=kim\r\nPW=" + otherUsersValue.toLatin1() + "\r\n", "kim", "", true},
        {"damaged base64", QByteArray("ID=kim\r\nPW=PROT1:@@not base64@@\r\n"), "kim", "", true},
        {"first matching line wins", QByteArray("ID=kim\r\nid=lee\r\n"), "kim", "", true},
        {"lines without = match nothing", QByteArray("ID\r\nIDkim\r\nID =x\r\n"), "", "", false},
        {"empty file", QByteArray(), "", "", false},
    };

    const QString path = file().path();
    for (const StartUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, including its rewritten lines.
        QFile::remove(path);
        if (c.fileBefore)
            writeBytes(path, *c.fileBefore);

        const StartUp result = startUp();

        // Must be fatal, since the lines below dereference the login.
        ASSERT_EQ(result.login.has_value(), c.fileBefore.has_value());
        if (!c.fileBefore) {
            EXPECT_FALSE(QFile::exists(path)) << "start-up creates no file";
            EXPECT_TRUE(result.configLines.isEmpty());
            continue;
        }
        EXPECT_EQ(result.login->id, c.id);
        EXPECT_EQ(result.login->password, c.password);
        EXPECT_EQ(result.ticked, c.ticked);
        if (!c.ticked) {
            // Compared byte for byte: with an empty ID, even a clear-text password stays in the
            // file just as it was.
            EXPECT_EQ(readBytes(path), *c.fileBefore) << "the file is not touched";
            EXPECT_EQ(result.configLines, file().load());
            continue;
        }
        // Exactly the two lines of the ticked box, the password in protected form.
        const QStringList lines = file().load();
        // The lines kept in memory must match those on disk after the rewrite.
        EXPECT_EQ(result.configLines, lines);
        // Fatal because the next checks index both lines. A TEL line from the old file is gone by
        // now.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("ID=") + c.id);
        ASSERT_TRUE(lines[1].startsWith(QStringLiteral("PW=PROT1:")));
        // mid(3) drops "PW=" but keeps the "PROT1:" mark, which is part of the value unprotect
        // takes. An empty password is stored in protected form too, so this also holds for rows
        // that expect "".
        EXPECT_EQ(protection().unprotect(lines[1].mid(3)), c.password);
        EXPECT_TRUE(readBytes(path).endsWith("\r\n"));
    }
}

TEST_F(AutoLogin, NoFileCases) {
    const QString path = file().path();
    EXPECT_EQ(path, programFolder() + QStringLiteral("/qv_fax_config.txt"));
    EXPECT_FALSE(startUp().login.has_value());
    EXPECT_FALSE(QFile::exists(path));

    // Puts a folder where the file would be, so a test for mere existence of the path would
    // wrongly find a login.
    ASSERT_TRUE(QDir(programFolder()).mkdir(shell::autoLoginFileName()));
    EXPECT_FALSE(file().exists()) << "a folder of that name is not the file";
    EXPECT_FALSE(startUp().login.has_value());
}

TEST_F(AutoLogin, TickedAndClearedBoxWriteTheirLines) {
    const AutoLoginFile f = file();
    f.save(f.loginLines(false, QStringLiteral("ignored"), QStringLiteral("ignored")));
    // A cleared box drops the ID and password it was given and writes three empty entries, TEL
    // included.
    EXPECT_EQ(readBytes(f.path()), QByteArray("ID=\r\nPW=\r\nTEL=\r\n"));

    f.save(f.loginLines(true, QStringLiteral("김철수"), QStringLiteral("pw")));
    const QByteArray bytes = readBytes(f.path());
    EXPECT_TRUE(bytes.startsWith("ID=" + cp949(QStringLiteral("김철수")) + "\r\nPW=PROT1:"));
    // Two line ends mean two lines: the ticked box writes no TEL entry, and the three lines saved
    // before are fully replaced.
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_FALSE(bytes.contains("TEL"));
    EXPECT_FALSE(bytes.contains("pw\r\n")) << "the password is never written in the clear";
    EXPECT_EQ(f.savedLogin(f.load()).password, QStringLiteral("pw"));
}

// The value alone decides: unmarked text is taken as the password itself, while a mark with
// nothing behind it, or a protected body without its mark, gives an empty one.
TEST_F(AutoLogin, PasswordFromValue) {
    const AutoLoginFile f = file();
    EXPECT_EQ(f.passwordFrom(QString()), QString());
    EXPECT_EQ(f.passwordFrom(QStringLiteral("clear text")), QStringLiteral("clear text"));
    EXPECT_EQ(f.passwordFrom(protection().protect(QStringLiteral("pw"))), QStringLiteral("pw"));
    EXPECT_EQ(f.passwordFrom(QStringLiteral("PROT1:")), QString());
    // A protected value that lost its mark is not a clear-text password either.
    EXPECT_EQ(f.passwordFrom(protection().protect(QStringLiteral("pw")).mid(6)), QString());
}

// Every single-bit fault in a saved protected value, in its mark as in its body, reads as an
// empty password: never as a password kept in the clear by an older version.
TEST_F(AutoLogin, EverySingleBitFlipOfAProtectedValueReadsAsEmpty) {
    // One byte per character, so the loops below reach every bit of the value as it is stored.
    const QByteArray value = protection().protect(QStringLiteral("pass01")).toLatin1();
    const QByteArray head = "ID=member01\r\nPW=";
    int flips = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = value;
            // Flips one bit: bit 5 turns the mark's "P" (0x50) into "p" (0x70). A flip can also
            // make a line end, as bit 6 turns "J" (0x4A) into a line feed (0x0A), which cuts the
            // value short there.
            damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
            writeBytes(file().path(), head + damaged + "\r\n");
            QStringList lines;
            // Goes through the file and not straight to passwordFrom, so decoding and line
            // splitting see the damaged byte as well.
            const std::optional<shell::SavedLogin> login = file().restore(lines);
            ASSERT_TRUE(login);
            EXPECT_EQ(login->id, QStringLiteral("member01"));
            EXPECT_EQ(login->password, QString()) << "byte " << i << " bit " << bit << ": " << damaged.toStdString();
            ++flips;
        }
    }
    EXPECT_EQ(flips, value.size() * 8);
}

// Heavier damage than one bit: a value cut anywhere (the mark cut short included), a mark whose
// tail was lost, a slipped mark in front of a cut or spoilt body. Each reads as an empty password;
// a password an older version kept in the clear still reads as itself.
TEST_F(AutoLogin, DamagedOrCutProtectedValuesReadAsEmptyAndClearTextPasswordsAsThemselves) {
    const AutoLoginFile f = file();
    const QString value = protection().protect(QStringLiteral("pass01"));
    const QString mark = platform::protectedFormMark();
    const QString body = value.mid(mark.size());
    ASSERT_TRUE(value.startsWith(mark));
    QStringList damaged;
    // Starts at 1 because an empty value is no damage, and stops one short of the whole value,
    // which would read correctly.
    for (qsizetype length = 1; length < value.size(); ++length)
        damaged << value.left(length); // every prefix of the mark, then of the body behind it
    // Length 0 leaves the bare body; the longest cut lacks only the mark's last character.
    for (qsizetype length = 0; length < mark.size(); ++length)
        damaged << mark.left(length) + body; // the mark's tail lost
    QString spoiltBody = body;
    // "#" is not in the base64 alphabet. QString copies on write, so body itself stays intact for
    // the cuts below.
    spoiltBody[10] = u'#';
    // Covers a changed, dropped, doubled or lower-case character in the mark. The last entry ends
    // in "AAAA", which is still well-formed base64, so checking the alphabet is not enough to
    // reject it.
    damaged << QStringLiteral("PROT1;") + body.left(12) << QStringLiteral("PR0T1:") + body.left(2)
            << QStringLiteral("PRT1:") + body.left(5) << QStringLiteral("PROTT1:") + body.left(7)
            << QStringLiteral("prot1:") + body << mark + spoiltBody << QStringLiteral("PROT1.") + spoiltBody
            << QStringLiteral("P\uFFFDOT1:") + body.left(9)
            << mark + body.left(body.size() - 4) + QStringLiteral("AAAA");
    for (const QString& v : damaged)
        EXPECT_EQ(f.passwordFrom(v), QString()) << v.toStdString();

    // Near misses of the mark: "PRO100" leaves it at the fourth character and "PROTECT123" at the
    // fifth, so both must stay passwords, although the bare prefix "PRO" above reads as empty.
    for (const QString& clear : {QStringLiteral("pass01"), QStringLiteral("PROTECT123"), QStringLiteral("P@ssw0rd"),
                                 QStringLiteral("PRO100"), QStringLiteral("비밀번호1"), QStringLiteral(" PROT ")})
        EXPECT_EQ(f.passwordFrom(clear), clear) << clear.toStdString();
}

TEST_F(AutoLogin, UnwritableFolderIsAnErrorThatNamesTheFile) {
    writeBytes(m_dir.filePath(QStringLiteral("plain-file")), "x");
    // Neither the program folder nor the user's can hold a file.
    for (const QString& folder :
         {m_dir.filePath(QStringLiteral("missing")), m_dir.filePath(QStringLiteral("plain-file"))}) {
        // The user's folder lies below a plain file, so it cannot be created and offers no second
        // place to save.
        const AutoLoginFile f(shell::ClientFolders(folder, m_dir.filePath(QStringLiteral("plain-file/faxclient")), {}),
                              protection());
        // Caught by hand instead of with EXPECT_THROW because the message is checked too.
        try {
            f.save(f.loginLines(false, {}, {}));
            ADD_FAILURE() << "saving into " << folder.toStdString() << " succeeded";
        } catch (const shell::ShellError& e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("qv_fax_config.txt")), -1) << e.what();
        }
    }
}

TEST_F(AutoLogin, AFailedRewriteLeavesTheNewLinesInConfigLines) {
    writeBytes(m_dir.filePath(QStringLiteral("plain-file")), "x");
    const AutoLoginFile f(shell::ClientFolders(m_dir.filePath(QStringLiteral("missing")),
                                               m_dir.filePath(QStringLiteral("plain-file/faxclient")), {}),
                          protection());
    QStringList configLines = {QStringLiteral("ID=old"), QStringLiteral("PW=old")};
    EXPECT_THROW(f.rewrite(configLines, false, QStringLiteral("kim"), QStringLiteral("pw")), shell::ShellError);
    // The lines must be replaced before the save is tried; otherwise the old ones would still be
    // here after the throw. The box is cleared, so "kim" and "pw" do not appear.
    EXPECT_EQ(configLines, QStringList({QStringLiteral("ID="), QStringLiteral("PW="), QStringLiteral("TEL=")}));
}

TEST_F(AutoLogin, TextCodePage949CannotHoldLeavesTheFileAsItWas) {
    const AutoLoginFile f = file();
    f.save({QStringLiteral("ID=kim")});
    EXPECT_THROW(f.save({QStringLiteral("ID=\U0001F600")}), shell::ShellError);
    // Holds only if the text is encoded before the file is opened for writing, as opening would
    // already have emptied it.
    EXPECT_EQ(readBytes(f.path()), QByteArray("ID=kim\r\n"));
}

TEST_F(AutoLogin, BytesThatAreNotCodePage949BecomeReplacementCharacters) {
    const AutoLoginFile f = file();
    // 0xFF and 0x80 start no character, so each becomes one U+FFFD and the "b" behind it survives.
    // The literals are split before "b" because it is a hex digit and would otherwise join the
    // escape. 0xC7 is the first byte of a pair whose second byte is missing.
    const struct {
        QByteArray bytes;
        QString id;
    } cases[] = {
        {"ID=" + cp949(QStringLiteral("한글")) + "\r\n", QStringLiteral("한글")},
        {"ID=a\xFF"
         "b\r\n",
         QStringLiteral("a\uFFFDb")},
        {"ID=a\x80"
         "b\r\n",
         QStringLiteral("a\uFFFDb")},
        {"ID=" + cp949(QStringLiteral("한")) + "\xC7", QStringLiteral("한\uFFFD")}, // a cut-off pair
    };
    for (const auto& c : cases) {
        writeBytes(f.path(), c.bytes);
        EXPECT_EQ(f.savedLogin(f.load()).id, c.id) << c.bytes.toHex().toStdString();
    }
}

TEST(SplitLines, EveryLineEnd) {
    // CR LF counts as one end, but "\n\r" is two and gives two empty lines; "\r\r\n" is a CR
    // followed by a CR LF. An end closes its line without opening another, so "a\r\n" gives one
    // line and empty text gives none.
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n\r\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a\rb\nc\r\nd"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("\n\r"), {QString(), QString()}},
        {QStringLiteral("\r\r\n"), {QString(), QString()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::splitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(ConfigValue, FirstLineWithTheNameBeforeItsFirstEquals) {
    const QStringList lines = {QStringLiteral("nothing here"), QStringLiteral("Pw=a=b"), QStringLiteral("PW=second"),
                               QStringLiteral("TEL=")};
    // "Pw=a=b" is split at its first equals sign, so the value keeps the second one, and it wins
    // over the later "PW=second".
    EXPECT_EQ(shell::configValue(lines, QStringLiteral("PW")), QStringLiteral("a=b"));
    EXPECT_EQ(shell::configValue(lines, QStringLiteral("tel")), QString());
    // A missing name and an empty value look alike here, because a null QString compares equal to
    // an empty one.
    EXPECT_EQ(shell::configValue(lines, QStringLiteral("ID")), QString());
}

} // namespace
