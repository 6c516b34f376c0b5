#include "tests/support/FaxdbdClient.h"

#include "protocol/Wire.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

FaxdbdClient::FaxdbdClient(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                           const std::string& sourceAddress)
    : m_timeout(timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        throw std::runtime_error("cannot resolve " + host);
    m_fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && !sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            ::close(m_fd);
            freeaddrinfo(found);
            throw systemError("cannot connect from " + sourceAddress);
        }
    }
    const int connected = m_fd < 0 ? -1 : ::connect(m_fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (connected != 0) {
        const auto error = systemError("cannot connect to " + host + ":" + std::to_string(port));
        if (m_fd >= 0)
            ::close(m_fd);
        throw error;
    }
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

FaxdbdClient::~FaxdbdClient() {
    ::close(m_fd);
}

protocol::HelloAck FaxdbdClient::hello(const std::string& session) {
    sendRaw(protocol::encodeFrame(protocol::Hello{protocol::kProtocolVersion, session}));
    const auto payload = readFrame();
    if (!payload)
        throw std::runtime_error("the server closed the connection instead of acknowledging the hello");
    if (protocol::messageType(*payload) == protocol::MessageType::Response) {
        const auto error = errorOf(protocol::decodeResponse(*payload));
        throw std::runtime_error("the server refused the hello: " + (error ? error->message : std::string("?")));
    }
    return protocol::decodeHelloAck(*payload);
}

protocol::Response FaxdbdClient::request(const protocol::Request& request) {
    sendRaw(protocol::encodeFrame(request));
    const auto payload = readFrame();
    if (!payload)
        throw std::runtime_error("the server closed the connection instead of answering");
    return protocol::decodeResponse(*payload);
}

protocol::Response FaxdbdClient::open(const std::string& sql, std::uint32_t fetchLimit, const std::string& tableName,
                                      const std::string& keyFields) {
    protocol::Request r;
    r.body = protocol::OpenRequest{sql, fetchLimit, tableName, keyFields};
    return request(r);
}

protocol::Response FaxdbdClient::execute(const std::string& sql) {
    protocol::Request r;
    r.body = protocol::ExecuteRequest{sql};
    return request(r);
}

void FaxdbdClient::sendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError("send to faxdbd failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void FaxdbdClient::waitReadable() {
    pollfd p{m_fd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&p, 1, static_cast<int>(m_timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        throw systemError("poll failed");
    if (ready == 0)
        throw std::runtime_error("no answer from faxdbd within " + std::to_string(m_timeout.count()) + " ms");
}

bool FaxdbdClient::readExactly(char* buffer, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
        waitReadable();
        const ssize_t n = ::recv(m_fd, buffer + have, size - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ECONNRESET && have == 0)
            return false;
        if (n < 0)
            throw systemError("receive from faxdbd failed");
        if (n == 0) {
            if (have == 0)
                return false;
            throw std::runtime_error("faxdbd closed the connection in the middle of a frame");
        }
        have += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> FaxdbdClient::readFrame() {
    std::array<char, protocol::kFrameHeaderSize> header{};
    if (!readExactly(header.data(), header.size()))
        return std::nullopt;
    std::string payload(protocol::decodeFrameLength(header, protocol::kDefaultMaxFrame), '\0');
    if (!readExactly(payload.data(), payload.size()))
        throw std::runtime_error("faxdbd closed the connection after a frame header");
    return payload;
}

bool FaxdbdClient::waitForClose() {
    std::array<char, 4096> sink{};
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(m_timeout.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        const ssize_t n = ::recv(m_fd, sink.data(), sink.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true; // closed or reset
    }
}

std::optional<protocol::ErrorAnswer> errorOf(const protocol::Response& response) {
    if (const auto* error = std::get_if<protocol::ErrorAnswer>(&response.body))
        return *error;
    return std::nullopt;
}

} // namespace testsupport
