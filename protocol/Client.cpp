/*
 * Holds one conversation over one socket: a message is encoded to a frame and sent, and what comes
 * back passes through the frame reader before it is decoded. The hello comes first; after it an
 * answer must be read to its end before the next request goes out, since order alone matches
 * answers to requests. A payload from receiveFrame() is a view into the reader's buffer, so it is
 * decoded before the next read.
 */
#include "protocol/Client.h"

#include <array>
#include <utility>

namespace protocol {

namespace {

Socket connected(const ClientOptions& o) {
    Socket socket = Socket::connectTo(o.host, o.port, o.sourceAddress, o.connectTimeout);
    // The handshake gets a deadline, one point in time for all its steps, while later waits each
    // get the read time-out anew.
    if (o.tls)
        socket.startTls(o.host, o.pin, o.pinSetting, Socket::Clock::now() + o.readTimeout);
    return socket;
}

} // namespace

Client::Client(const ClientOptions& options)
    : m_readTimeout(options.readTimeout)
    , m_maxAnswerRows(options.maxFrame)
    , m_socket(connected(options))
    , m_frames(options.maxFrame) {}

void Client::send(std::string_view bytes) {
    m_socket.sendAll(bytes, m_readTimeout);
}

std::optional<std::string_view> Client::receiveFrame() {
    for (;;) {
        // One receive may bring several frames or a piece of one, so buffered frames are handed
        // out before the socket is read again.
        if (const auto frame = m_frames.next())
            return frame;
        const std::span<char> space = m_frames.writable();
        const std::size_t got = m_socket.receiveSome(space.data(), space.size(), m_readTimeout);
        if (got == 0) {
            if (m_frames.midFrame())
                throw TransportError("the data server closed the connection in the middle of an answer");
            return std::nullopt;
        }
        m_frames.commit(got);
    }
}

HelloAck Client::hello(const std::string& session) {
    send(encodeFrame(Hello{kProtocolVersion, session}));
    const auto payload = receiveFrame();
    if (!payload)
        throw TransportError("the data server closed the connection instead of answering the hello");
    // A server that turns the session down (at its connection limit, TLS only) answers with an error.
    if (messageType(*payload) == MessageType::Response) {
        // Only an error body is a refusal; another Response falls through to decodeHelloAck(),
        // which throws DecodeError for its type.
        const Response refusal = decodeResponse(*payload);
        if (const auto* e = std::get_if<ErrorAnswer>(&refusal.body))
            throw SessionRefused(e->message);
    }
    HelloAck ack = decodeHelloAck(*payload);
    if (ack.version != kProtocolVersion)
        throw TransportError("the data server speaks protocol version " + std::to_string(ack.version) +
                             ", this client version " + std::to_string(kProtocolVersion));
    return ack;
}

Response Client::request(const Request& request) {
    send(encodeFrame(request));
    return receiveResponse();
}

Response Client::receiveResponse() {
    // A large open's rows come in parts, appended in their wire form as they arrive.
    ResponseAssembler answer(m_maxAnswerRows);
    for (;;) {
        const auto payload = receiveFrame();
        if (!payload)
            throw TransportError("the data server closed the connection");
        if (std::optional<Response> whole = answer.take(*payload))
            return std::move(*whole);
    }
}

bool Client::waitForClose() {
    m_frames.clear();
    std::array<char, 4096> sink{};
    try {
        // The time-out starts anew with each receive, so false means one silence of that length,
        // not a total time.
        while (m_socket.receiveSome(sink.data(), sink.size(), m_readTimeout) > 0) {
        }
    } catch (const TransportTimeout&) {
        return false;
    } catch (const TransportError&) {
        // A connection that broke is closed as well.
    }
    return true;
}

} // namespace protocol
