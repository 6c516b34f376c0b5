#pragma once
// Fixtures of the upgrade tests: a real web server on loopback, an operator's keys, an installed
// program folder and a published release.

#include "platform/upgrader/ReleaseFormat.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>
#include <vector>

namespace upgradetest {

// tests/upgrade/upgrade_server.py serving root on an ephemeral loopback port; killed at the end.
class WebServer {
public:
    explicit WebServer(const QString& root);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    QString url(const QString& name) const;
    // The paths requested so far, in order.
    QStringList requests() const;

private:
    pid_t m_pid = -1;
    quint16 m_port = 0;
    QTemporaryDir m_logDir;
};

// A closed loopback port: connecting to it is refused.
quint16 closedPort();

// The test operator's keys, made once per process; another operator's for the wrong-key cases.
const upgrader::KeyPair& operatorKeys();
const upgrader::KeyPair& otherKeys();

struct FileSpec {
    QString name;
    QByteArray content;
    bool executable = false;
};

upgrader::ReleaseFile describe(const FileSpec& file);
std::int64_t inDays(int days);

// Every file below folder with its bytes (relative names), the upgrader's own folder left out.
QMap<QString, QByteArray> snapshot(const QString& folder);

// Writes the files and upgrade-key.pub into folder, as an installed program.
void installInto(const QString& folder, const std::vector<FileSpec>& files,
                 const upgrader::PublicKey& key = operatorKeys().publicKey);

// An installed program folder (files and upgrade-key.pub) and a release folder to serve.
class UpgradeFolders {
public:
    UpgradeFolders();

    QString program() const { return m_program.path(); }
    QString release() const { return m_release.path(); }

    void install(const std::vector<FileSpec>& files, const upgrader::PublicKey& key = operatorKeys().publicKey);
    // Writes the files and a faxclient_AU.inf signed with key listing release's files.
    void publish(const upgrader::Release& release, const std::vector<FileSpec>& served,
                 const upgrader::SecretKey& key = operatorKeys().secretKey);
    void writeRelease(const QString& name, const QByteArray& bytes);

    // The upgrader left nothing behind: no staged file, no journal.
    bool stateClean() const;

private:
    QTemporaryDir m_program;
    QTemporaryDir m_release;
};

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace upgradetest
