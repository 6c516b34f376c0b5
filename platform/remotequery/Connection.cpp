/*
 * Holds one protocol client for one session and swaps a request for an answer through it.
 * exchange() calls open() itself, so the greeting always precedes the first request. A malformed
 * answer or a transport failure clears m_client, which makes isOpen() false again.
 */
#include "platform/remotequery/Connection.h"

namespace remotequery {

namespace {

protocol::ClientOptions clientOptions(const ConnectionSettings& s) {
    protocol::ClientOptions o;
    o.host = s.address.toStdString();
    o.port = s.port;
    o.tls = s.usesTls();
    o.pin = s.certificatePin.toStdString();
    o.pinSetting = "DataServer/CertificatePin";
    o.connectTimeout = s.connectTimeout;
    o.readTimeout = s.requestTimeout;
    o.maxFrame = s.maxAnswerBytes;
    return o;
}

} // namespace

// Keeps a reference to the settings, not a copy, so they must outlive the connection.
Connection::Connection(const ConnectionSettings& settings, std::string session)
    : m_settings(settings)
    , m_session(std::move(session)) {}

bool Connection::isStale() const {
    return m_client && m_client->peerHasClosed();
}

void Connection::open() {
    if (m_client)
        return;
    // The client stays local until hello() returns, so a refused greeting leaves m_client empty.
    protocol::Client client(clientOptions(m_settings));
    try {
        client.hello(m_session);
    } catch (const std::exception& e) {
        throw TransportError(std::string("the data server did not accept the session: ") + e.what());
    }
    m_client = std::move(client);
}

protocol::Response Connection::exchange(const protocol::Request& request) {
    open();
    try {
        return m_client->request(request);
    } catch (const protocol::DecodeError& e) {
        m_client.reset();
        throw TransportError(std::string("malformed answer from the data server: ") + e.what());
    } catch (const TransportError&) {
        m_client.reset();
        throw;
    }
}

} // namespace remotequery
