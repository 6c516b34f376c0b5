/*
 * Runs a real faxdbd on a newly made certificate and gives out client settings that expect a
 * chosen key. Construction first has openssl write the key and certificate into a temporary
 * folder, then starts the server on those files. A test passes pin() to pinnedTo() for a client
 * that matches, or another pin for one that must refuse.
 */
#include "tests/data/TlsDataServer.h"

#include "protocol/KeyPin.h"
#include "tests/support/ClientConnection.h"

#include <QProcess>
#include <stdexcept>

namespace datatest {

SelfSigned::SelfSigned() {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                   certificate});
    // waitForFinished is also false when openssl could not be started, so a machine without it
    // fails here and not later at the server.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl req failed: " + openssl.readAllStandardError().toStdString());
}

// The arguments read the paths in m_tls, so m_tls has to stay declared before m_server.
TlsDataServer::TlsDataServer()
    : m_server(testsupport::withFlags(
          {"--tls-cert", m_tls.certificate.toStdString(), "--tls-key", m_tls.key.toStdString()})) {}

std::string TlsDataServer::pin() const {
    return protocol::keyPinOfFile(m_tls.certificate.toStdString());
}

// The pin is taken as given and not compared with this server's key, which lets a test ask for a
// mismatch.
remotequery::ConnectionSettings TlsDataServer::pinnedTo(const std::string& pin) const {
    remotequery::ConnectionSettings settings = testsupport::clientConnectionTo(m_server);
    settings.tls = remotequery::TlsMode::On;
    settings.certificatePin = QString::fromStdString(pin);
    return settings;
}

} // namespace datatest
