#pragma once
// The auto-login file "qv_fax_config.txt": name=value lines in code page 949, each written with
// CR LF, mode 0600. It remembers the member ID and the password in protected form. It lives beside
// the executable when that folder is the user's, in the user's folder otherwise (ClientFolders).

#include "platform/protect/Protect.h"
#include "shell/ClientFolders.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace shell {

QString autoLoginFileName();

// What the file remembers, read back for the login boxes.
struct SavedLogin {
    QString id;
    QString password;
};

class AutoLoginFile {
public:
    explicit AutoLoginFile(ClientFolders folders,
                           platform::PasswordProtection protection = platform::PasswordProtection());

    // The file read (ClientFolders::fileToRead); a save goes to the home folder's.
    QString path() const;
    // True when a file, not a folder, is there.
    bool exists() const;
    // Every line of the file; throws ShellError when it cannot be read.
    QStringList load() const;
    // Replaces the file by these lines, whole or not at all; throws ShellError when it cannot.
    void save(const QStringList& lines) const;

    // Start-up: when the file exists, its lines replace configLines and its login is returned;
    // without a file nothing changes and nothing is created. Throws ShellError when unreadable.
    std::optional<SavedLogin> restore(QStringList& configLines) const;
    // The auto-login box changed: configLines becomes the box's lines (loginLines()) and the file
    // is replaced by them. When the save fails (ShellError), configLines still holds them.
    void rewrite(QStringList& configLines, bool ticked, const QString& id, const QString& password) const;

    // The ID and password of loaded lines: "ID" as it stands, "PW" through passwordFrom().
    SavedLogin savedLogin(const QStringList& lines) const;
    // A protected value unprotected (empty when that fails: another user, machine or a damaged
    // value); any other value is a password an earlier version kept in the clear, used as it is.
    QString passwordFrom(const QString& value) const;
    // The lines the auto-login box writes: ticked, the ID and the protected password; cleared,
    // "ID=", "PW=" and "TEL=".
    QStringList loginLines(bool ticked, const QString& id, const QString& password) const;

private:
    ClientFolders m_folders;
    platform::PasswordProtection m_protection;
};

// The value of the first line whose text before its first "=" is name, letter case ignored;
// everything after that "=", blanks included. Empty when no line matches.
QString configValue(const QStringList& lines, const QString& name);

// The lines of a text, each ended by CR LF, a lone CR or a lone LF (the last may lack an end).
QStringList splitLines(const QString& text);

} // namespace shell
