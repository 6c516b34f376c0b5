/*
 * Keeps a login between runs of the client as name=value lines in a small text file. Reading goes
 * from path() through load(), which turns the bytes into lines, to savedLogin(), which picks out
 * the ID and unprotects the password. Writing goes the other way: loginLines() builds the lines,
 * and save() encodes them and replaces the file. The line list belongs to the caller of restore()
 * and rewrite(); the object itself holds just the folders and the protection. File failures reach
 * the caller as ShellError, with the system's reason in the log.
 */
#include "shell/AutoLoginFile.h"

#include "cp949/Cp949.h"
#include "shell/ShellError.h"
#include "shell/ShellLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace shell {

namespace {

ShellError cannotRead(const QFile& file) {
    qCWarning(lcShell).noquote() << "the auto-login file" << file.fileName() << "cannot be read:" << file.errorString();
    return ShellError(QStringLiteral("자동로그인 파일 %1을(를) 읽을 수 없습니다. 파일의 권한을 확인하시기 바랍니다.")
                          .arg(QDir::toNativeSeparators(file.fileName())));
}

// The file's bytes for these lines; the error names the first character code page 949 lacks.
QByteArray encodeFile(const QString& text) {
    if (std::optional<QByteArray> bytes = toCp949(text))
        return *bytes;
    // Reached when the text as a whole does not convert; tries the characters one by one to find
    // the culprit.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested and shown as one character. A high surrogate at the very end
        // counts as one unit, so mid() never splits or overruns.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!toCp949(character))
            throw ShellError(QStringLiteral("자동로그인 파일에 저장할 수 없는 글자 \"%1\"가 있습니다. 이 글자를 "
                                            "빼고 다시 입력하시기 바랍니다.")
                                 .arg(character));
        i += length - 1;
    }
    // For a text that fails as a whole although each character converts by itself.
    throw ShellError(QStringLiteral("자동로그인 파일에 저장할 수 없는 글자가 있습니다."));
}

// The text of the file's bytes. As the Windows ANSI conversion does, a byte that does not begin
// a code page 949 character becomes U+FFFD instead of failing the whole file.
QString decodeFile(const QByteArray& bytes) {
    if (std::optional<QString> text = fromCp949(bytes))
        return *text;
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        // A character of code page 949 is one byte below 0x80 or a pair.
        const qsizetype length = static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : 2;
        if (const std::optional<QString> character = fromCp949(bytes.mid(i, length))) {
            text += *character;
            i += length;
        } else {
            // Stepping one byte, not two, keeps what follows a stray byte: in 41 FF 42 the pair FF
            // 42 is no character, so FF becomes U+FFFD and 42 is read as "B".
            text += QChar::ReplacementCharacter;
            ++i;
        }
    }
    return text;
}

} // namespace

QString autoLoginFileName() {
    return QStringLiteral("qv_fax_config.txt");
}

AutoLoginFile::AutoLoginFile(ClientFolders folders, platform::PasswordProtection protection)
    : m_folders(std::move(folders))
    , m_protection(std::move(protection)) {}

QString AutoLoginFile::path() const {
    return m_folders.fileToRead(autoLoginFileName());
}

bool AutoLoginFile::exists() const {
    return QFileInfo(path()).isFile();
}

QStringList AutoLoginFile::load() const {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        throw cannotRead(file);
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so without this check a file read in part
    // would pass for a complete one.
    if (file.error() != QFileDevice::NoError)
        throw cannotRead(file);
    return splitLines(decodeFile(bytes));
}

void AutoLoginFile::save(const QStringList& lines) const {
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    // Encoded before any file is opened: a character that cannot be stored throws while the old
    // file is untouched.
    const QByteArray bytes = encodeFile(text);

    const QString target = m_folders.fileToWrite(autoLoginFileName());
    // With no place to write, the message still needs a path, so it names the one in the home
    // folder.
    const QString shown = target.isEmpty() ? QDir(m_folders.home()).filePath(autoLoginFileName()) : target;
    // Writes go to a temporary file that commit() renames over the target; leaving without a
    // commit discards it.
    QSaveFile file(target);
    // The mode goes on the new file before it takes the old one's place.
    if (target.isEmpty() || !file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        qCWarning(lcShell).noquote() << "the auto-login file" << shown << "cannot be saved:" << file.errorString();
        throw ShellError(QStringLiteral("자동로그인 파일 %1을(를) 저장할 수 없습니다. 그 폴더에 쓰기 권한이 "
                                        "있는지 확인하시기 바랍니다.")
                             .arg(QDir::toNativeSeparators(shown)));
    }
}

std::optional<SavedLogin> AutoLoginFile::restore(QStringList& configLines) const {
    // configLines is assigned only after load() has succeeded, so an unreadable file leaves the
    // caller's lines as they were.
    if (!exists())
        return std::nullopt;
    configLines = load();
    return savedLogin(configLines);
}

void AutoLoginFile::rewrite(QStringList& configLines, bool ticked, const QString& id, const QString& password) const {
    configLines.clear(); // stays empty when the password cannot be protected
    configLines = loginLines(ticked, id, password);
    save(configLines);
}

SavedLogin AutoLoginFile::savedLogin(const QStringList& lines) const {
    return {configValue(lines, QStringLiteral("ID")), passwordFrom(configValue(lines, QStringLiteral("PW")))};
}

QString AutoLoginFile::passwordFrom(const QString& value) const {
    // Three outcomes: a value without the protected look is returned as it is, one that has the
    // look but not the full form gives an empty password, and a well-formed one is empty only if
    // unprotecting fails. The damaged text itself is never returned as a password.
    if (!platform::looksProtected(value))
        return value;
    if (!platform::isProtectedForm(value)) {
        qCWarning(lcShell) << "the saved password is damaged: it reads as empty";
        return {};
    }
    return m_protection.unprotect(value).value_or(QString());
}

QStringList AutoLoginFile::loginLines(bool ticked, const QString& id, const QString& password) const {
    // These lines become the whole file; other settings loaded from it are not carried over.
    // Clearing the box thus overwrites the saved login with empty values.
    if (ticked)
        return {QStringLiteral("ID=") + id, QStringLiteral("PW=") + m_protection.protect(password)};
    return {QStringLiteral("ID="), QStringLiteral("PW="), QStringLiteral("TEL=")};
}

QString configValue(const QStringList& lines, const QString& name) {
    for (const QString& line : lines) {
        // Only the first "=" splits, so "PW=a=b" gives "a=b". Blanks before it belong to the name:
        // "ID =x" does not match "ID". A line without "=" is skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return {};
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // The LF of a CR LF pair is stepped over, otherwise it would add an empty line. "a", CR
        // LF, CR LF, "b" gives "a", "" and "b".
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Takes a last line without an end. After a closing line end nothing is left, so what save()
    // wrote loads as the same number of lines.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

} // namespace shell
