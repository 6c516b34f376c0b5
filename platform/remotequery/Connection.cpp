/*
 * Connects to the first server of the settings that can be reached, greets it with the session,
 * and passes single requests over that link. exchange() goes through open(), which gets a new
 * client from connected(), so callers need not open first. m_client is filled once the greeting is
 * accepted and emptied when a request fails in transport or decoding; isOpen() and isStale() go by
 * it.
 */
#include "platform/remotequery/Connection.h"

#include "platform/remotequery/RemoteQueryLog.h"

namespace remotequery {

namespace {

protocol::ClientOptions clientOptions(const ConnectionSettings& s, const ServerAddress& server) {
    protocol::ClientOptions o;
    o.host = server.host.toStdString();
    o.port = server.port;
    o.tls = s.usesTlsTo(server.host);
    o.pin = s.certificatePin.toStdString();
    o.pinSetting = "DataServer/CertificatePin";
    o.connectTimeout = s.connectTimeout;
    o.readTimeout = s.requestTimeout;
    o.maxFrame = s.maxAnswerBytes;
    return o;
}

} // namespace

// Keeps a reference to settings, which must outlive this object.
Connection::Connection(const ConnectionSettings& settings, std::string session)
    : m_settings(settings)
    , m_session(std::move(session)) {}

bool Connection::isStale() const {
    return m_client && m_client->peerHasClosed();
}

protocol::Client Connection::connected() const {
    const std::vector<ServerAddress> servers = m_settings.servers();
    std::string failures;
    // Needs no end condition: servers() has at least one entry, and a pass returns, throws or has
    // a next server to try.
    for (std::size_t i = 0;; ++i) {
        const ServerAddress& server = servers[i];
        try {
            return protocol::Client(clientOptions(m_settings, server));
        } catch (const protocol::KeyPinMismatch&) {
            throw; // the server answered, with another key: not one to pass over
        } catch (const TransportError& e) {
            if (servers.size() == 1)
                throw;
            const QString name = QStringLiteral("%1:%2").arg(server.host).arg(server.port);
            failures += (failures.empty() ? "" : "; ") + name.toStdString() + ": " + e.what();
            // Also keeps servers[i + 1] below in range.
            if (i + 1 == servers.size())
                throw TransportError(failures);
            qCInfo(lcRemoteQuery).noquote() << QStringLiteral("data server %1 not reached (%2); trying %3:%4")
                                                   .arg(name, QString::fromStdString(e.what()), servers[i + 1].host)
                                                   .arg(servers[i + 1].port);
        }
    }
}

void Connection::open() {
    if (m_client)
        return;
    protocol::Client client = connected();
    try {
        client.hello(m_session);
    } catch (const std::exception& e) {
        throw TransportError(std::string("the data server did not accept the session: ") + e.what());
    }
    // Stored only now, so a refused greeting leaves the connection closed.
    m_client = std::move(client);
}

protocol::Response Connection::exchange(const protocol::Request& request) {
    open();
    try {
        return m_client->request(request);
    } catch (const protocol::DecodeError& e) {
        // Drops the client, since what is left of a broken answer could be read as the next one.
        m_client.reset();
        throw TransportError(std::string("malformed answer from the data server: ") + e.what());
    } catch (const TransportError&) {
        m_client.reset();
        throw;
    }
}

} // namespace remotequery
