#include "tools/ServiceClient.h"

#include "protocol/KeyPin.h"
#include "protocol/Wire.h"

#include <array>
#include <stdexcept>

namespace faxdb {

namespace {

constexpr const char* kSession = "Main_K1";

} // namespace

ServiceClient::ServiceClient(const std::string& host, const std::string& port, TlsChoice tls,
                             std::chrono::milliseconds timeout)
    : m_socket(m_io)
    , m_timeout(timeout)
    , m_peer(host + ":" + port) {
    asio::ip::tcp::resolver resolver(m_io);
    asio::ip::tcp::resolver::results_type endpoints;
    m_done = false;
    resolver.async_resolve(host, port, [&](const asio::error_code& ec, asio::ip::tcp::resolver::results_type r) {
        m_error = ec;
        endpoints = std::move(r);
        m_done = true;
    });
    await("cannot resolve the server address");
    asio::async_connect(m_socket, endpoints, completion());
    await("cannot connect to the server");
    if (tls.on)
        startTls(host, tls.pin);

    send(protocol::encodeFrame(protocol::Hello{protocol::kProtocolVersion, kSession}));
    const std::string answer = receiveFrame();
    try {
        if (protocol::messageType(answer) == protocol::MessageType::Response) {
            const auto response = protocol::decodeResponse(answer);
            if (const auto* error = std::get_if<protocol::ErrorAnswer>(&response.body))
                throw std::runtime_error("the server " + m_peer + " refused the connection: " + error->message);
        }
        protocol::decodeHelloAck(answer);
    } catch (const protocol::DecodeError& e) {
        throw std::runtime_error("the server " + m_peer + " does not speak the query protocol: " + e.what());
    }
}

void ServiceClient::await(const char* what) {
    m_io.restart();
    m_io.run_for(m_timeout);
    if (!m_done) {
        m_socket.close();
        m_io.restart();
        m_io.run(); // lets the cancelled operation finish before its buffers go
        throw std::runtime_error(std::string(what) + " " + m_peer + ": no answer within " +
                                 std::to_string(m_timeout.count() / 1000) + " s");
    }
    if (m_error)
        throw std::runtime_error(std::string(what) + " " + m_peer + ": " + m_error.message());
}

void ServiceClient::startTls(const std::string& host, const std::string& pin) {
    SSL_CTX_set_min_proto_version(m_tlsContext.native_handle(), TLS1_3_VERSION);
    const std::string wanted = protocol::normalisedPin(pin);
    m_tls.emplace(m_socket, m_tlsContext);
    SSL_set_tlsext_host_name(m_tls->native_handle(), host.c_str());
    if (wanted.empty()) {
        m_tlsContext.set_default_verify_paths();
        m_tls->set_verify_mode(asio::ssl::verify_peer);
        m_tls->set_verify_callback(asio::ssl::host_name_verification(host));
    }
    m_tls->async_handshake(asio::ssl::stream_base::client, completion());
    try {
        await("the TLS handshake failed with the server");
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) +
                                 (wanted.empty() ? " (a server with a certificate of its own needs --pin)" : ""));
    }
    if (wanted.empty())
        return;
    X509* certificate = SSL_get1_peer_certificate(m_tls->native_handle());
    const std::string actual = certificate ? protocol::keyPinOf(certificate) : std::string();
    X509_free(certificate);
    if (actual != wanted)
        throw std::runtime_error("the server " + m_peer + " does not have the pinned key (its pin is " + actual + ")");
}

void ServiceClient::send(const std::string& frame) {
    onStream([&](auto& stream) { asio::async_write(stream, asio::buffer(frame), completion()); });
    await("cannot send to the server");
}

std::string ServiceClient::receiveFrame() {
    std::array<char, protocol::kFrameHeaderSize> header{};
    onStream([&](auto& stream) { asio::async_read(stream, asio::buffer(header), completion()); });
    await("no answer from the server");
    std::string payload;
    try {
        payload.resize(protocol::decodeFrameLength(header, protocol::kDefaultMaxFrame));
    } catch (const protocol::DecodeError& e) {
        throw std::runtime_error("the server " + m_peer + " sent a bad frame: " + e.what());
    }
    onStream([&](auto& stream) { asio::async_read(stream, asio::buffer(payload), completion()); });
    await("the answer broke off from the server");
    return payload;
}

protocol::Response ServiceClient::request(protocol::Request request) {
    for (const auto& t : m_tickets)
        request.tickets.push_back(t.ticket);
    send(protocol::encodeFrame(request));
    const std::string payload = receiveFrame();
    try {
        protocol::Response response = protocol::decodeResponse(payload);
        m_tickets.insert(m_tickets.begin(), response.tickets.begin(), response.tickets.end());
        if (m_tickets.size() > protocol::kMaxTickets)
            m_tickets.resize(protocol::kMaxTickets);
        return response;
    } catch (const protocol::DecodeError& e) {
        throw std::runtime_error("the server " + m_peer + " sent an answer that does not decode: " + e.what());
    }
}

} // namespace faxdb
