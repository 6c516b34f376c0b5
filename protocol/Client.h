#pragma once
// A blocking client of the data server: one connection (plain TCP or TLS 1.3), the hello, then
// requests and their answers in order. Every wait is bounded: the connect by its time-out, and every
// later wait by the read time-out, the longest the server may stay silent, so an answer that keeps
// arriving never runs out of time however long it is. The member tickets are the caller's: a
// request carries the ones it attaches, an answer hands back the ones the server issued.
//
//   protocol::Client client({.host = "127.0.0.1", .port = 3351});
//   client.hello("Main_K1");
//   protocol::Response answer = client.request(protocol::ExecuteRequest{"Update ..."});
//
// Failures throw TransportError (TransportTimeout when the server stayed silent too long,
// SessionRefused when it turned the hello down) or DecodeError for an answer that is not one.

#include "protocol/FrameReader.h"
#include "protocol/Messages.h"
#include "protocol/Socket.h"
#include "protocol/Wire.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// The server answered the hello with an error; what() is the server's own text.
class SessionRefused : public TransportError {
public:
    using TransportError::TransportError;
};

struct ClientOptions {
    std::string host;
    std::uint16_t port = 0;
    // A numeric address of this machine to connect from (on loopback any of 127.0.0.0/8 stands for
    // another machine); empty: the system's choice.
    std::string sourceAddress;
    bool tls = false;
    // With TLS: the server's key pin (docs/protocol.md); empty: the system's certificate
    // authorities and the host name decide.
    std::string pin;
    // Where the user sets the pin, named in the errors of the TLS check.
    std::string pinSetting = "the key pin";
    std::chrono::milliseconds connectTimeout{10000};
    // The longest the server may stay silent while an answer is due (or take nothing of a request).
    std::chrono::milliseconds readTimeout{30000};
    // Largest answer frame accepted; a longer one is refused before anything is allocated for it.
    // The rows of all parts of one answer together may be as large.
    std::uint32_t maxFrame = kDefaultMaxFrame;
};

class Client {
public:
    // Connects, and shakes hands for TLS when asked; the TLS handshake must end within the read
    // time-out.
    explicit Client(const ClientOptions& options);

    // Sends the hello for the session and checks the acknowledgement.
    HelloAck hello(const std::string& session);
    // Sends one request and reads its answer.
    Response request(const Request& request);
    // Reads the answer to the request sent last, whole or in parts: the one place that knows how an
    // answer ends.
    Response receiveResponse();

    // Lower level, for peers that speak the protocol wrongly on purpose.
    void send(std::string_view bytes);
    // The payload of the next frame, valid until the next read; nothing when the server closed the
    // connection at a frame boundary.
    std::optional<std::string_view> receiveFrame();
    // Discards whatever arrives until the server closes; false when it still has not after the
    // read time-out.
    bool waitForClose();

    // Whether the server has closed the connection or sent something unasked (already received
    // with an answer, or waiting in the socket): either way the connection is of no further use.
    // Does not wait.
    bool peerHasClosed() const { return m_frames.buffered() > 0 || m_socket.peerHasClosed(); }
    int nativeHandle() const { return m_socket.nativeHandle(); }

private:
    std::chrono::milliseconds m_readTimeout;
    std::size_t m_maxAnswerRows;
    Socket m_socket;
    FrameReader m_frames;
};

} // namespace protocol
