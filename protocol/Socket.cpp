/*
 * Opens a TCP connection and moves bytes over a non-blocking descriptor: an operation is tried
 * first, and if it would block, waitFor polls until the descriptor is ready or time is up.
 * connectTo resolves the host and gives its addresses to connectOne in turn, all under one
 * deadline. The resulting Socket owns the descriptor. Once startTls has succeeded, sending,
 * receiving and the check for a closed peer pass to the TLS object, which works on that same
 * descriptor.
 */
#include "protocol/Socket.h"

#include "protocol/SocketTls.h"

#include <algorithm>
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

namespace protocol {

namespace {

int millisecondsUntil(Socket::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Socket::Clock::now());
    // poll() takes a negative time-out as "wait for ever", so a passed deadline must become 0. The
    // cap of 2^30 ms, about 12 days, keeps a distant deadline within an int.
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

std::string errorText(int err) {
    return std::strerror(err);
}

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

AddressList resolve(const std::string& host, const char* service, int family, int flags) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    // getaddrinfo returns its own error codes, which need gai_strerror rather than errorText.
    if (const int rc = ::getaddrinfo(host.c_str(), service, &hints, &found); rc != 0)
        throw TransportError("cannot resolve the address " + host + ": " + ::gai_strerror(rc));
    return AddressList(found, &::freeaddrinfo);
}

// Binds fd to sourceAddress, of the family of the address it is to connect to.
void bindTo(int fd, const std::string& sourceAddress, int family) {
    // The address must be numeric, so no name lookup happens here. With no service given the port
    // is 0, which lets the system pick the local port.
    const AddressList source = resolve(sourceAddress, nullptr, family, AI_NUMERICHOST);
    if (::bind(fd, source->ai_addr, source->ai_addrlen) != 0)
        throw TransportError("cannot connect from " + sourceAddress + ": " + errorText(errno));
}

// Tries one resolved address; returns the connected descriptor or -1 with err set.
int connectOne(const addrinfo& a, const std::string& sourceAddress, Socket::Clock::time_point deadline, int& err) {
    // Non-blocking from the start, so that connect() returns at once with EINPROGRESS and the
    // deadline governs the wait.
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // No Socket owns fd yet, so it has to be closed here when bindTo or waitFor throws.
    try {
        if (!sourceAddress.empty())
            bindTo(fd, sourceAddress, a.ai_family);
        if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0)
            return fd;
        if (errno == EINPROGRESS) {
            if (!waitFor(fd, POLLOUT, deadline)) {
                err = ETIMEDOUT;
                ::close(fd);
                return -1;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            // Writable means only that the attempt has ended. SO_ERROR tells whether it succeeded
            // or, for example, was refused.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0)
                return fd;
            err = soError != 0 ? soError : errno;
        } else {
            err = errno;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return -1;
}

} // namespace

bool waitFor(int fd, short events, Socket::Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, millisecondsUntil(deadline));
        // poll() also reports errors and hang-ups as events, so true means that the next call on
        // fd will not block, not that it will succeed.
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        // After a signal the loop polls again with the time left recomputed, so signals do not
        // stretch the wait.
        if (errno != EINTR)
            throw TransportError(std::string("poll failed: ") + std::strerror(errno));
    }
}

Socket Socket::connectTo(const std::string& host, std::uint16_t port, const std::string& sourceAddress,
                         std::chrono::milliseconds timeout) {
    // One deadline covers all addresses: with a time-out of 5 s, a first address that fails after
    // 4 s leaves 1 s for the rest.
    const auto deadline = Clock::now() + timeout;
    const AddressList list = resolve(host, std::to_string(port).c_str(), AF_UNSPEC, 0);
    int err = ETIMEDOUT;
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        const int fd = connectOne(*a, sourceAddress, deadline, err);
        if (fd >= 0) {
            // Sends small requests at once instead of holding them until earlier data is
            // acknowledged.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return Socket(fd);
        }
        if (Clock::now() >= deadline)
            break;
    }
    // err holds the failure of the last address tried; those of earlier addresses are not
    // reported.
    throw TransportError(err == ETIMEDOUT ? std::string("no connection within the connect time-out")
                                          : "connection failed: " + errorText(err));
}

Socket::Socket(int fd)
    : m_fd(fd) {}

Socket::Socket(Socket&& other) noexcept
    : m_fd(other.m_fd)
    , m_tls(std::move(other.m_tls)) {
    // Marks the source as empty, so its destructor does not close the descriptor that has moved
    // here.
    other.m_fd = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The TLS object uses the descriptor without owning it, so it goes before the descriptor
        // is closed. The destructor keeps the same order.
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

void Socket::startTls(const std::string& host, const std::string& pin, const std::string& pinSetting,
                      Clock::time_point deadline) {
    // The constructor does the whole handshake and its checks, so m_tls is set only once they have
    // passed.
    m_tls = std::make_unique<Tls>(m_fd, host, pin, pinSetting, deadline);
}

void Socket::sendAll(std::string_view data, std::chrono::milliseconds wait) {
    if (m_tls)
        return m_tls->sendAll(data, wait);
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that could end the process. The system may take only part of the data, and the
        // loop sends the rest.
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The wait starts afresh at each stall, so a slow peer that keeps taking data may use
            // longer than `wait` in total.
            if (!waitFor(m_fd, POLLOUT, Clock::now() + wait))
                throw TransportTimeout("the data server took no more of the request within the time-out");
            continue;
        }
        throw TransportError("sending the request failed: " + errorText(errno));
    }
}

std::size_t Socket::receiveSome(char* out, std::size_t n, std::chrono::milliseconds wait) {
    if (m_tls)
        return m_tls->receiveSome(out, n, wait);
    // Fixed before the loop, unlike in sendAll, so a signal or a wake-up without data does not
    // extend it.
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const ssize_t got = ::recv(m_fd, out, n, 0);
        // recv() gives 0 for an orderly close. n must be above 0, or an empty read would look the
        // same.
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno == ECONNRESET)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw TransportError("receiving the answer failed: " + errorText(errno));
        if (!waitFor(m_fd, POLLIN, deadline))
            throw TransportTimeout("the data server sent nothing more within the time-out");
    }
}

bool Socket::peerHasClosed() const {
    // An idle connection with anything to read (the orderly close, bytes nobody asked for) or in
    // error is of no further use. A peek costs less than a poll, and this runs before every request.
    if (m_tls)
        return m_tls->peerHasClosed();
    char byte = 0;
    // The peek leaves the byte queued, so the check consumes nothing.
    const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Only "nothing to read" or an interrupted call counts as still open; an end of stream, a
    // waiting byte or another error gives true.
    return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

} // namespace protocol
