#pragma once
// A real faxdbd speaking TLS with a self-signed certificate of its own (made by openssl for
// loopback, valid for a day), its demo database, and the client's settings pinned to a key.

#include "platform/remotequery/ConnectionSettings.h"
#include "tests/support/FaxdbdProcess.h"

#include <QString>
#include <QTemporaryDir>
#include <string>

namespace datatest {

// A self-signed certificate for loopback and its key, in a folder of its own.
struct SelfSigned {
    SelfSigned();
    QTemporaryDir folder;
    const QString certificate = folder.filePath(QStringLiteral("server.pem"));
    const QString key = folder.filePath(QStringLiteral("server.key"));
};

class TlsDataServer {
public:
    TlsDataServer();

    // The pin of this server's key.
    std::string pin() const;
    // The test connection to this server over TLS, trusting the key with that pin.
    remotequery::ConnectionSettings pinnedTo(const std::string& pin) const;
    const testsupport::FaxdbdProcess& process() const { return m_server; }

private:
    const SelfSigned m_tls;
    testsupport::FaxdbdProcess m_server;
};

// A pin of no key.
inline const std::string kForeignPin(64, '0');

} // namespace datatest
