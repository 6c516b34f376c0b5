#include "platform/remotequery/Connection.h"

#include "protocol/Wire.h"

namespace remotequery {

Connection::Connection(const ConnectionSettings& settings, std::string session)
    : m_settings(settings)
    , m_session(std::move(session)) {}

bool Connection::isStale() const {
    return m_socket && m_socket->peerHasClosed();
}

void Connection::open() {
    if (m_socket)
        return;
    Socket socket = Socket::connectTo(m_settings.address.toStdString(), m_settings.port, m_settings.connectTimeout);
    const auto deadline = Socket::Clock::now() + m_settings.requestTimeout;
    if (m_settings.usesTls())
        socket.startTls(m_settings.address.toStdString(), m_settings.certificatePin.toStdString(), deadline);
    socket.sendAll(protocol::encodeFrame(protocol::Hello{protocol::kProtocolVersion, m_session}), deadline);
    m_socket = std::move(socket);
    try {
        const std::string payload = readFrame(deadline);
        // A server that turns the session down (at its connection limit, say) answers with an error.
        if (protocol::messageType(payload) == protocol::MessageType::Response) {
            const protocol::Response refusal = protocol::decodeResponse(payload);
            if (const auto* e = std::get_if<protocol::ErrorAnswer>(&refusal.body))
                throw TransportError(e->message);
        }
        const protocol::HelloAck ack = protocol::decodeHelloAck(payload);
        if (ack.version != protocol::kProtocolVersion)
            throw TransportError("it speaks protocol version " + std::to_string(ack.version));
    } catch (const std::exception& e) {
        m_socket.reset();
        throw TransportError(std::string("the data server did not accept the session: ") + e.what());
    }
}

protocol::Response Connection::exchange(const protocol::Request& request) {
    open();
    const auto deadline = Socket::Clock::now() + m_settings.requestTimeout;
    try {
        m_socket->sendAll(protocol::encodeFrame(request), deadline);
        return protocol::decodeResponse(readFrame(deadline));
    } catch (const protocol::DecodeError& e) {
        m_socket.reset();
        throw TransportError(std::string("malformed answer from the data server: ") + e.what());
    } catch (const TransportError&) {
        m_socket.reset();
        throw;
    }
}

std::string Connection::readFrame(Socket::Clock::time_point deadline) {
    std::array<char, protocol::kFrameHeaderSize> header{};
    m_socket->receiveExact(header.data(), header.size(), deadline);
    const std::uint32_t length = protocol::decodeFrameLength(header, m_settings.maxAnswerBytes);
    // Grow with the data actually received, so a bogus length cannot make us allocate up front.
    constexpr std::size_t chunk = 1u << 20;
    std::string payload;
    while (payload.size() < length) {
        const std::size_t start = payload.size();
        payload.resize(start + std::min<std::size_t>(chunk, length - start));
        m_socket->receiveExact(payload.data() + start, payload.size() - start, deadline);
    }
    return payload;
}

} // namespace remotequery
