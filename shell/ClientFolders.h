#pragma once
// Where the client keeps the files it writes and reads its settings from. The program folder is
// the user's own when the user can write it and no package installed it (a portable or per-user
// install): its files stay beside the executable. Otherwise (a packaged install) they go to the
// user's folder, $XDG_CONFIG_HOME/faxclient, mode 0700, each file 0600. Settings come from the
// operator's system folder too, overridden key by key by the more personal files.

#include <QString>
#include <QStringList>

namespace shell {

// $XDG_CONFIG_HOME/faxclient (usually ~/.config/faxclient).
QString defaultUserFolder();
// The operator's folder of the installed client (/etc/faxclient for a /usr install).
QString defaultSystemFolder();

class ClientFolders {
public:
    ClientFolders(QString program, QString user, QString system);
    // The executable's folder and the two defaults.
    static ClientFolders ofApplication();

    const QString& program() const { return m_program; }
    const QString& user() const { return m_user; }
    const QString& system() const { return m_system; }

    // True when the program folder is the user's own (asked once, when these folders are made).
    bool programIsUsers() const { return m_programIsUsers; }
    // The folder the client writes its files into.
    const QString& home() const { return programIsUsers() ? m_program : m_user; }

    // Where the file name is read from: home's when it is there; for a packaged install one left
    // beside the executable (an older version's) otherwise. Home's path when neither has it.
    QString fileToRead(const QString& name) const;
    // Home's path of the file name, the user's folder created first (mode 0700) when it is home.
    // Empty when that folder cannot be made.
    QString fileToWrite(const QString& name) const;
    // The files of that name to read settings from, least personal first: the system folder's,
    // then the program folder's and the user folder's, the one of home last.
    QStringList settingsFiles(const QString& name) const;

private:
    QString m_program;
    QString m_user;
    QString m_system;
    bool m_programIsUsers;
};

} // namespace shell
