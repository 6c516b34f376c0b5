/*
 * Implements the TCP socket with POSIX calls on a non-blocking descriptor. connectTo tries the
 * resolved addresses in turn; sending and receiving loop until every byte has moved and call
 * waitFor when the kernel has no room or no data. Deadlines are absolute, so repeated waits draw
 * on one time budget. Once startTls has succeeded, sending, receiving and the closed check go to
 * the TLS layer, which uses the same waitFor.
 */
#include "platform/remotequery/Socket.h"
#include "platform/remotequery/SocketTls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace remotequery {

namespace {

// Never negative, since poll takes a negative time-out as waiting forever. The cap of 1 << 30
// milliseconds, about 12 days, keeps the count within an int.
int millisecondsUntil(Socket::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Socket::Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

} // namespace

// Returns true once the descriptor is ready or in error, leaving the caller's next call to report
// the error, and false at the deadline. A deadline already past still polls once with 0, so data
// that is waiting counts. After a signal the remaining time is worked out anew.
bool waitFor(int fd, short events, Socket::Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, millisecondsUntil(deadline));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            throw TransportError(std::string("poll failed: ") + std::strerror(errno));
    }
}

namespace {

std::string errorText(int err) {
    return std::strerror(err);
}

// Tries one resolved address; returns the connected descriptor or -1 with err set.
int connectOne(const addrinfo& a, Socket::Clock::time_point deadline, int& err) {
    // Non-blocking from the start, so connect returns at once and the waiting is left to waitFor.
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0)
        return fd;
    if (errno == EINPROGRESS) {
        if (!waitFor(fd, POLLOUT, deadline)) {
            err = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        // errno is used below only when getsockopt itself failed and left soError at 0.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0)
            return fd;
        err = soError != 0 ? soError : errno;
    } else {
        err = errno;
    }
    ::close(fd);
    return -1;
}

} // namespace

Socket Socket::connectTo(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    // One deadline covers the whole list: with a timeout of 5 s and 3 s spent on the first
    // address, the second has 2 s left.
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw TransportError("cannot resolve the data server's address: " + std::string(::gai_strerror(rc)));
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    int err = ETIMEDOUT;
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        const int fd = connectOne(*a, deadline, err);
        if (fd >= 0) {
            // Turns off Nagle's algorithm, so a small request is not held back until earlier data
            // is acknowledged.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return Socket(fd);
        }
        if (Clock::now() >= deadline)
            break;
    }
    throw TransportError(err == ETIMEDOUT ? std::string("no connection within the connect time-out")
                                          : "connection failed: " + errorText(err));
}

Socket::Socket(int fd)
    : m_fd(fd) {}

Socket::Socket(Socket&& other) noexcept
    : m_fd(other.m_fd)
    , m_tls(std::move(other.m_tls)) {
    // Marks the source as empty, so its destructor does not close the descriptor that now belongs
    // here.
    other.m_fd = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The old TLS object goes first, because it works on the descriptor closed next.
        m_tls.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_tls = std::move(other.m_tls);
        other.m_fd = -1;
    }
    return *this;
}

Socket::~Socket() {
    m_tls.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void Socket::startTls(const std::string& host, const std::string& pin, Clock::time_point deadline) {
    // The constructor does the whole handshake, so m_tls is set only after the server's identity
    // has been checked.
    m_tls = std::make_unique<Tls>(m_fd, host, pin, deadline);
}

void Socket::sendAll(std::string_view data, Clock::time_point deadline) {
    if (m_tls)
        return m_tls->sendAll(data, deadline);
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which by default ends the process. The kernel may take only part: if it accepts 4000 of
        // 10000 bytes, the loop goes on with 6000.
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(m_fd, POLLOUT, deadline))
                throw TransportError("the request could not be sent within the request time-out");
            continue;
        }
        throw TransportError("sending the request failed: " + errorText(errno));
    }
}

void Socket::receiveExact(char* out, std::size_t n, Clock::time_point deadline) {
    if (m_tls)
        return m_tls->receiveExact(out, n, deadline);
    while (n > 0) {
        const ssize_t got = ::recv(m_fd, out, n, 0);
        if (got > 0) {
            out += got;
            n -= static_cast<std::size_t>(got);
            continue;
        }
        // Zero is the peer's orderly end of stream, here before all n bytes had arrived.
        if (got == 0)
            throw TransportError("the data server closed the connection");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(m_fd, POLLIN, deadline))
                throw TransportError("no complete answer within the request time-out");
            continue;
        }
        throw TransportError("receiving the answer failed: " + errorText(errno));
    }
}

bool Socket::peerHasClosed() const {
    // An idle connection with anything to read (the orderly close, bytes nobody asked for) or in
    // error is of no further use. A peek costs less than a poll, and this runs before every request.
    if (m_tls)
        return m_tls->peerHasClosed();
    char byte = 0;
    const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A result of 0 (closed), 1 (an unasked byte) or a real error gives true. EAGAIN means idle,
    // and EINTR proves nothing, so the connection counts as open.
    return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

} // namespace remotequery
