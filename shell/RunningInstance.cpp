#include "shell/RunningInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace shell {

namespace {

// A path with its newline; a message longer than this is no hand-over.
constexpr qint64 kMaxMessage = 8192;
const QByteArray kTaken = QByteArrayLiteral("ok\n");

} // namespace

QString runningInstanceSocket() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("faxclient.socket"));
}

bool handToRunningInstance(const QString& socket, const QString& file, std::chrono::milliseconds wait) {
    QLocalSocket channel;
    const int waitMs = static_cast<int>(wait.count());
    channel.connectToServer(socket);
    if (!channel.waitForConnected(waitMs))
        return false;
    channel.write(file.toUtf8() + '\n');
    if (!channel.waitForBytesWritten(waitMs))
        return false;
    while (channel.bytesAvailable() < kTaken.size()) {
        if (!channel.waitForReadyRead(waitMs))
            return false;
    }
    return channel.read(kTaken.size()) == kTaken;
}

InstanceListener::InstanceListener(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::accept);
}

InstanceListener::~InstanceListener() = default;

bool InstanceListener::listen(const QString& socket) {
    // Asked first: listening with access options puts the new socket over any file at that path.
    QLocalSocket probe;
    probe.connectToServer(socket);
    if (probe.waitForConnected(500))
        return false; // another window listens there and keeps it
    // Left behind by a window that ended without closing it, if anything.
    QLocalServer::removeServer(socket);
    return m_server->listen(socket);
}

void InstanceListener::accept() {
    while (QLocalSocket* channel = m_server->nextPendingConnection()) {
        connect(channel, &QLocalSocket::disconnected, channel, &QObject::deleteLater);
        connect(channel, &QLocalSocket::readyRead, this, [this, channel] {
            if (!channel->canReadLine()) {
                if (channel->bytesAvailable() > kMaxMessage)
                    channel->abort();
                return;
            }
            QByteArray line = channel->readLine(kMaxMessage);
            if (!line.endsWith('\n')) {
                channel->abort();
                return;
            }
            line.chop(1);
            channel->write(kTaken);
            channel->flush();
            channel->disconnectFromServer();
            if (!line.isEmpty())
                emit handedOver(QString::fromUtf8(line));
        });
    }
}

} // namespace shell
