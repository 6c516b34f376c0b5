#include "tests/support/FaxdbdClient.h"

#include <stdexcept>

namespace testsupport {

namespace {

// The one time-out bounds connecting and reading separately, so a call sequence can take longer
// than it in total.
protocol::ClientOptions optionsFor(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                                   const std::string& sourceAddress) {
    protocol::ClientOptions o;
    o.host = host;
    o.port = port;
    o.sourceAddress = sourceAddress;
    o.connectTimeout = timeout;
    o.readTimeout = timeout;
    return o;
}

} // namespace

FaxdbdClient::FaxdbdClient(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                           const std::string& sourceAddress)
    : m_client(optionsFor(host, port, timeout, sourceAddress)) {}

// Only a refusal is reworded; other exceptions from the client pass through unchanged.
protocol::HelloAck FaxdbdClient::hello(const std::string& session) {
    try {
        return m_client.hello(session);
    } catch (const protocol::SessionRefused& e) {
        throw std::runtime_error(std::string("the server refused the hello: ") + e.what());
    }
}

protocol::Response FaxdbdClient::request(const protocol::Request& request) {
    return m_client.request(request);
}

protocol::Response FaxdbdClient::readAnswer() {
    return m_client.receiveResponse();
}

protocol::Response FaxdbdClient::open(const std::string& sql, std::uint32_t fetchLimit, const std::string& tableName,
                                      const std::string& keyFields) {
    return request(protocol::OpenRequest{sql, fetchLimit, tableName, keyFields});
}

protocol::Response FaxdbdClient::execute(const std::string& sql) {
    return request(protocol::ExecuteRequest{sql});
}

std::optional<std::string> FaxdbdClient::readFrame() {
    const auto payload = m_client.receiveFrame();
    if (!payload)
        return std::nullopt;
    return std::string(*payload);
}

// Returns a copy, so the result stays valid after the response is gone.
std::optional<protocol::ErrorAnswer> errorOf(const protocol::Response& response) {
    if (const auto* error = std::get_if<protocol::ErrorAnswer>(&response.body))
        return *error;
    return std::nullopt;
}

std::vector<std::string> ticketsOf(const protocol::Response& response) {
    std::vector<std::string> tickets;
    for (const auto& issued : response.tickets)
        tickets.push_back(issued.ticket);
    return tickets;
}

} // namespace testsupport
