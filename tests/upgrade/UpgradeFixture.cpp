/*
 * Builds the two folders of an upgrade test, serves one of them over HTTP and reads back what
 * happened. A test installs files and a public key into the program folder, publishes files with a
 * signed information file into the release folder, and hands that folder to a WebServer. The
 * server is a child process that reports its port and its requests through files in a temporary
 * folder, so the constructor has to poll before url() is usable. Keys are made on first use and
 * shared, which lets the default arguments of install and publish match. The file helpers report
 * failure by their result and do not throw.
 */
#include "tests/upgrade/UpgradeFixture.h"

#include "tests/support/ChildProcess.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace upgradetest {

using namespace std::chrono_literals;

WebServer::WebServer(const QString& root) {
    const QString out = m_logDir.filePath(QStringLiteral("stdout"));
    testsupport::SpawnOptions options;
    options.stdoutFile = out.toStdString();
    options.stderrFile = m_logDir.filePath(QStringLiteral("stderr")).toStdString();
    m_pid = testsupport::spawnChild({"python3", UPGRADE_SERVER_SCRIPT, root.toStdString(),
                                     m_logDir.filePath(QStringLiteral("requests")).toStdString()},
                                    options);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Until the child has written, readFile gives an empty array and the loop simply tries
        // again. A line "port 40123" gives 40123 after its first five characters.
        const QByteArray line = readFile(out).trimmed();
        if (line.startsWith("port ")) {
            m_port = static_cast<quint16>(line.mid(5).toUInt());
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(m_pid, SIGKILL);
    // A destructor does not run when its constructor throws, so the child is ended and reaped here
    // as well.
    testsupport::waitForChild(m_pid, 5s);
    throw std::runtime_error("the test web server did not start: " +
                             readFile(m_logDir.filePath(QStringLiteral("stderr"))).toStdString());
}

WebServer::~WebServer() {
    ::kill(m_pid, SIGKILL);
    testsupport::waitForChild(m_pid, 10s);
}

QString WebServer::url(const QString& name) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name);
}

QStringList WebServer::requests() const {
    QStringList paths;
    for (const QByteArray& line : readFile(m_logDir.filePath(QStringLiteral("requests"))).split('\n'))
        if (line.startsWith("GET "))
            paths << QString::fromUtf8(line.mid(4));
    return paths;
}

// Port 0 lets the system choose a free port, and the number is read before the destructor closes
// the socket.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // closed when server goes
}

const upgrader::KeyPair& operatorKeys() {
    static const upgrader::KeyPair keys = upgrader::generateKeyPair();
    return keys;
}

const upgrader::KeyPair& otherKeys() {
    static const upgrader::KeyPair keys = upgrader::generateKeyPair();
    return keys;
}

// Size and hash come from the bytes in memory, so a test can describe one content and serve
// another.
upgrader::ReleaseFile describe(const FileSpec& file) {
    upgrader::ReleaseFile described;
    described.name = file.name.toStdString();
    described.size = static_cast<std::uint64_t>(file.content.size());
    upgrader::Sha256Hasher hasher;
    hasher.update(file.content.constData(), static_cast<std::size_t>(file.content.size()));
    described.sha256 = hasher.finish();
    described.executable = file.executable;
    return described;
}

std::int64_t inDays(int days) {
    // Widened before multiplying: from 24856 days on, the product no longer fits 32 bits. Negative
    // days give a time in the past.
    return QDateTime::currentSecsSinceEpoch() + std::int64_t(days) * 86400;
}

QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = root.relativeFilePath(path);
        // The added slash limits the exclusion to what lies inside the folder; a file whose name
        // merely begins the same way stays in the result.
        if (!name.startsWith(QLatin1String(upgrader::kStateFolderName) + QLatin1Char('/')))
            files.insert(name, readFile(path));
    }
    return files;
}

UpgradeFolders::UpgradeFolders() {
    if (!m_program.isValid() || !m_release.isValid())
        throw std::runtime_error("no temporary folders");
}

void installInto(const QString& folder, const std::vector<FileSpec>& files, const upgrader::PublicKey& key) {
    for (const FileSpec& f : files) {
        const QString path = QDir(folder).filePath(f.name);
        writeFile(path, f.content);
        // setPermissions replaces the whole set, so the present bits are read and kept.
        if (f.executable)
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    writeFile(QDir(folder).filePath(QString::fromLatin1(upgrader::kPublicKeyFileName)),
              QByteArray::fromStdString(upgrader::publicKeyText(key)));
}

void UpgradeFolders::install(const std::vector<FileSpec>& files, const upgrader::PublicKey& key) {
    installInto(program(), files, key);
}

// The release is signed as given and not derived from served, so the signed list and the served
// bytes may differ on purpose.
void UpgradeFolders::publish(const upgrader::Release& release, const std::vector<FileSpec>& served,
                             const upgrader::SecretKey& key) {
    for (const FileSpec& f : served)
        writeRelease(f.name, f.content);
    writeRelease(QString::fromLatin1(upgrader::kInfoFileName),
                 QByteArray::fromStdString(upgrader::signedReleaseText(release, key)));
}

void UpgradeFolders::writeRelease(const QString& name, const QByteArray& bytes) {
    writeFile(QDir(release()).filePath(name), bytes);
}

// Also true when the state folder does not exist. Other entries in it, such as the installed
// version, do not count.
bool UpgradeFolders::stateClean() const {
    const QDir state(QDir(program()).filePath(QLatin1String(upgrader::kStateFolderName)));
    return !state.exists(QStringLiteral("staging")) && !state.exists(QStringLiteral("journal")) &&
           !state.exists(QStringLiteral("journal.tmp"));
}

// A file that cannot be opened and an empty file give the same result.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates no parent folders; they must exist before the call.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace upgradetest
