#pragma once
// A file to fax given to a second start goes to the member's window already open: over a local
// socket in the user's runtime folder; the second start then ends.

#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;

namespace shell {

// The socket of the user's running client: faxclient.socket in the runtime folder (XDG_RUNTIME_DIR,
// which only the user may enter).
QString runningInstanceSocket();

// Hands `file` to the client that listens at `socket` and waits until it has taken it, at most
// `wait`. False when no client listens there (or it did not answer in time).
bool handToRunningInstance(const QString& socket, const QString& file,
                           std::chrono::milliseconds wait = std::chrono::seconds(3));

// The running client's side.
class InstanceListener final : public QObject {
    Q_OBJECT
public:
    explicit InstanceListener(QObject* parent = nullptr);
    ~InstanceListener() override;

    // Listens at `socket`, taking over a socket file that no client answers at any more. False when
    // another client listens there (it keeps it) or the socket cannot be made.
    bool listen(const QString& socket);

signals:
    // A later start handed this file over.
    void handedOver(const QString& file);

private:
    void accept();

    QLocalServer* m_server;
};

} // namespace shell
