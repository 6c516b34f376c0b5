/*
 * Opens one session with the query service and sends requests through it. The constructor connects
 * first and then says hello, so an object that exists has a greeted session. request adds the
 * stored tickets to what it sends and stores those that come back. Protocol exceptions leave as
 * std::runtime_error, with a text naming the server and the stage that failed.
 */
#include "tools/ServiceClient.h"

#include <charconv>
#include <stdexcept>

namespace faxdb {

namespace {

constexpr const char* kSession = "Main_K1";

protocol::Client connectTo(const std::string& host, const std::string& port, const TlsChoice& tls,
                           std::chrono::milliseconds timeout) {
    const std::string peer = host + ":" + port;
    protocol::ClientOptions o;
    o.host = host;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), o.port);
    // The whole text must be digits, so "3351x" fails on the end test; 0 parses well and needs its
    // own test.
    if (error != std::errc() || end != port.data() + port.size() || o.port == 0)
        throw std::runtime_error("cannot connect to the server " + peer + ": the port is not a number from 1 to 65535");
    o.tls = tls.on;
    o.pin = tls.pin;
    o.pinSetting = "--pin";
    o.connectTimeout = timeout;
    o.readTimeout = timeout;
    try {
        return protocol::Client(o);
    } catch (const protocol::TransportError& e) {
        throw std::runtime_error("cannot connect to the server " + peer + ": " + e.what());
    }
}

} // namespace

ServiceClient::ServiceClient(const std::string& host, const std::string& port, TlsChoice tls,
                             std::chrono::milliseconds timeout)
    : m_peer(host + ":" + port)
    , m_client(connectTo(host, port, tls, timeout)) {
    try {
        m_client.hello(kSession);
    } catch (const protocol::SessionRefused& e) {
        throw std::runtime_error("the server " + m_peer + " refused the connection: " + e.what());
    } catch (const protocol::DecodeError& e) {
        throw std::runtime_error("the server " + m_peer + " does not speak the query protocol: " + e.what());
    } catch (const protocol::TransportError& e) {
        throw std::runtime_error("no answer from the server " + m_peer + ": " + e.what());
    }
}

protocol::Response ServiceClient::request(protocol::Request request) {
    // The request was passed by value, so the caller's own copy gains no tickets.
    for (const auto& t : m_tickets)
        request.tickets.push_back(t.ticket);
    try {
        protocol::Response response = m_client.request(request);
        // New tickets go in front, so the cut below drops the oldest.
        m_tickets.insert(m_tickets.begin(), response.tickets.begin(), response.tickets.end());
        if (m_tickets.size() > protocol::kMaxTickets)
            m_tickets.resize(protocol::kMaxTickets);
        return response;
    } catch (const protocol::DecodeError& e) {
        throw std::runtime_error("the server " + m_peer + " sent an answer that does not decode: " + e.what());
    } catch (const protocol::TransportError& e) {
        throw std::runtime_error("the exchange with the server " + m_peer + " broke off: " + e.what());
    }
}

} // namespace faxdb
