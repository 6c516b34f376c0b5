/*
 * Settles which folder the client's files live in. The constructor asks once whether the program
 * folder belongs to the user, and home(), fileToRead, fileToWrite and settingsFiles rest on that
 * stored answer. They return paths only; opening the file is left to the caller.
 */
#include "shell/ClientFolders.h"

#include "platform/upgrader/ProgramFolder.h"
#include "shell/ShellLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace shell {

QString defaultUserFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("faxclient"));
}

QString defaultSystemFolder() {
    return QStringLiteral(FAX_SYSTEM_CONFIG_DIR);
}

// The answer is asked of m_program, not of the moved-from parameter, so m_program must stay
// declared before m_programIsUsers.
ClientFolders::ClientFolders(QString program, QString user, QString system)
    : m_program(std::move(program))
    , m_user(std::move(user))
    , m_system(std::move(system))
    , m_programIsUsers(upgrader::programFolderIsUsers(QFile::encodeName(m_program).toStdString())) {}

ClientFolders ClientFolders::ofApplication() {
    return ClientFolders(QCoreApplication::applicationDirPath(), defaultUserFolder(), defaultSystemFolder());
}

QString ClientFolders::fileToRead(const QString& name) const {
    const QString own = QDir(home()).filePath(name);
    if (programIsUsers() || QFileInfo::exists(own))
        return own;
    const QString beside = QDir(m_program).filePath(name);
    return QFileInfo::exists(beside) ? beside : own;
}

QString ClientFolders::fileToWrite(const QString& name) const {
    if (!programIsUsers() && !QFileInfo(m_user).isDir()) {
        // Only the user may look inside: it holds the saved login.
        const QString folder = QDir::cleanPath(m_user);
        // mkpath makes the parents with ordinary permissions, mkdir the last folder with 0700.
        // cleanPath matters here: with a trailing slash, absolutePath would name the folder
        // itself, mkpath would create it unrestricted, and mkdir would then fail.
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()) ||
            !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            qCWarning(lcShell).noquote() << "the folder" << m_user << "cannot be created";
            return {};
        }
    }
    return QDir(home()).filePath(name);
}

QStringList ClientFolders::settingsFiles(const QString& name) const {
    const QString other = programIsUsers() ? m_user : m_program;
    return {QDir(m_system).filePath(name), QDir(other).filePath(name), QDir(home()).filePath(name)};
}

} // namespace shell
