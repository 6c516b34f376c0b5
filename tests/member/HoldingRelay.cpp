/*
 * One background thread polls a wake pipe, the listening socket and both sockets of each
 * client-server link, and moves bytes between the two sides. Client bytes are gathered into whole
 * frames before they go on, so that each can be searched for the marker; server bytes go on as
 * they arrive and are split into frames only to notice when an answer is complete. The links and
 * the queue of held requests belong to that thread alone. Of the state that changes while it runs,
 * only the count of marked requests is shared, under m_mutex. The destructor stops the thread by
 * writing to the pipe and joins it.
 */
#include "tests/member/HoldingRelay.h"

#include "protocol/Messages.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace membertest {

namespace {

using Clock = std::chrono::steady_clock;
// Counted from the moment a request enters an empty queue, so later arrivals do not extend the
// wait.
constexpr auto kHoldLimit = std::chrono::seconds(20);

std::runtime_error failure(const char* what) {
    return std::runtime_error(std::string("relay: ") + what + ": " + std::strerror(errno));
}

// Tries the first address found and blocks until it answers or fails. run() calls this from its
// poll loop, so the other links wait meanwhile. The caller owns the returned descriptor.
int connectTo(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("relay: cannot resolve " + host);
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    // connect() reads the address out of this list, so it is freed after the attempt, whether that
    // worked or not.
    freeaddrinfo(found);
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        throw failure("cannot reach the data server");
    }
    return fd;
}

// send() may take only part of the bytes: if 4 of 10 are taken, the next turn sends 6 from offset
// 4. MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE that would end the
// test process.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Takes the next whole frame (header and payload) off the front of buffer, or nothing yet.
bool takeFrame(std::string& buffer, std::string& frame) {
    if (buffer.size() < protocol::kFrameHeaderSize)
        return false;
    std::array<char, protocol::kFrameHeaderSize> header{};
    std::memcpy(header.data(), buffer.data(), header.size());
    // The decoded length covers the payload alone, so the header size is added. An incomplete
    // frame stays in buffer untouched and its header is decoded again on the next call.
    const std::size_t size =
        protocol::kFrameHeaderSize + protocol::decodeFrameLength(header, protocol::kDefaultMaxFrame);
    if (buffer.size() < size)
        return false;
    frame = buffer.substr(0, size);
    buffer.erase(0, size);
    return true;
}

} // namespace

// Owns both descriptors; -1 marks one not opened yet, so a link whose server connection failed
// closes just the client. The two strings keep the bytes of a frame that is still incomplete.
struct HoldingRelay::Link {
    int client = -1;
    int server = -1;
    std::string fromClient, fromServer;

    ~Link() {
        for (const int fd : {client, server})
            if (fd >= 0)
                ::close(fd);
    }
};

HoldingRelay::HoldingRelay(const std::string& serverHost, std::uint16_t serverPort, std::string marker, Mode mode,
                           int count)
    : m_serverHost(serverHost)
    , m_serverPort(serverPort)
    , m_marker(std::move(marker))
    , m_mode(mode)
    , m_count(count) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is zero, so bind() picks a free one and getsockname() writes it back for
    // port() to report.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw failure("cannot listen");
    m_port = ntohs(address.sin_port);
    // Started last, because run() uses the listener and the pipe at once.
    m_thread = std::thread([this] { run(); });
}

HoldingRelay::~HoldingRelay() {
    const char stop = 's';
    (void)!::write(m_wake[1], &stop, 1);
    // The descriptors are closed only after the join, since the thread polls them until it sees
    // the byte.
    m_thread.join();
    for (const int fd : {m_listen, m_wake[0], m_wake[1]})
        ::close(fd);
}

// The count never goes down, so requests that came before this call are included and the wait may
// end at once. Requests cut in Cut mode count too.
bool HoldingRelay::waitForMarked(int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_marked.wait_for(lock, limit, [&] { return m_markedCount >= n; });
}

void HoldingRelay::run() {
    std::vector<std::unique_ptr<Link>> links;
    std::deque<std::pair<Link*, std::string>> held;
    // Stays true from the first release until the queue is empty and no answer is due. A marked
    // request arriving in that time joins the queue and takes its turn without waiting for
    // m_count.
    bool releasing = false;
    Link* answering = nullptr; // the link whose released request waits for its answer
    Clock::time_point firstHeld{};

    // Sends one request and stops; it goes round again only when a send fails, so a dead link does
    // not block the rest. With A and B held, A is sent; A's answer calls this again and B is sent;
    // B's answer finds the queue empty and ends the release.
    const auto releaseNext = [&] {
        while (!answering && !held.empty()) {
            auto [link, frame] = std::move(held.front());
            held.pop_front();
            if (sendAll(link->server, frame))
                answering = link;
        }
        if (!answering && held.empty())
            releasing = false;
    };
    // The queue holds plain pointers to links, so its entries go before the link is destroyed. If
    // the dropped link was the one being answered, its answer will not come and the next request
    // is released here.
    const auto drop = [&](Link* link) {
        std::erase_if(held, [link](const auto& h) { return h.first == link; });
        if (answering == link) {
            answering = nullptr;
            releaseNext();
        }
        std::erase_if(links, [link](const auto& l) { return l.get() == link; });
    };
    // A whole request from a client: passed on, held back or answered by a cut line.
    const auto fromClient = [&](Link* link, const std::string& frame) {
        if (frame.find(m_marker) == std::string::npos)
            return sendAll(link->server, frame);
        {
            const std::lock_guard lock(m_mutex);
            ++m_markedCount;
        }
        m_marked.notify_all();
        // false makes the poll loop drop the link, so the request never reaches the server. The
        // count was raised first, so waitForMarked() still sees it.
        if (m_mode == Mode::Cut)
            return false;
        if (held.empty())
            firstHeld = Clock::now();
        held.emplace_back(link, frame);
        if (!releasing && static_cast<int>(held.size()) >= m_count) {
            releasing = true;
            releaseNext();
        }
        return true;
    };

    for (;;) {
        // Rebuilt each turn, as links come and go. Slots 0 and 1 are the pipe and the listener;
        // the link at index k has its client at 2 + 2k and its server at 3 + 2k, so slot 4 leads
        // back to links[1].
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto& link : links) {
            fds.push_back({link->client, POLLIN, 0});
            fds.push_back({link->server, POLLIN, 0});
        }
        // The 100 ms timeout lets the hold limit be checked even when no socket stirs.
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        if (!releasing && !held.empty() && Clock::now() - firstHeld > kHoldLimit) {
            releasing = true; // the others never came: let these go rather than hang
            releaseNext();
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                auto link = std::make_unique<Link>();
                link->client = client;
                try {
                    link->server = connectTo(m_serverHost, m_serverPort);
                    links.push_back(std::move(link));
                } catch (const std::exception&) {
                    // the link closes: the client sees a refused line
                }
            }
        }
        // Links are dropped only after the loop: erasing one inside it would shift the indexes
        // that tie fds to links. A link accepted in this turn lies past the end of fds and is
        // first read in the next.
        std::vector<Link*> broken;
        for (std::size_t i = 2; i < fds.size(); i += 2) {
            Link* link = links[(i - 2) / 2].get();
            char buffer[65536];
            bool alive = true;
            // Any event leads to recv(), so a hang-up or an error shows up as a result of zero or
            // less and ends the link.
            if (fds[i].revents) {
                const ssize_t n = ::recv(link->client, buffer, sizeof buffer, 0);
                alive = n > 0;
                if (alive) {
                    link->fromClient.append(buffer, static_cast<std::size_t>(n));
                    std::string frame;
                    while (alive && takeFrame(link->fromClient, frame))
                        alive = fromClient(link, frame);
                }
            }
            if (alive && fds[i + 1].revents) {
                const ssize_t n = ::recv(link->server, buffer, sizeof buffer, 0);
                // The answer goes to its client before the next held request is released below;
                // the promised order rests on this.
                alive = n > 0 && sendAll(link->client, std::string(buffer, static_cast<std::size_t>(n)));
                if (alive) {
                    link->fromServer.append(buffer, static_cast<std::size_t>(n));
                    std::string frame;
                    while (takeFrame(link->fromServer, frame)) {
                        if (answering == link) {
                            answering = nullptr;
                            releaseNext();
                        }
                    }
                }
            }
            if (!alive)
                broken.push_back(link);
        }
        for (Link* link : broken)
            drop(link);
    }
}

} // namespace membertest
