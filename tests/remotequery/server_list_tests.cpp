// A client given several data servers: the next one is tried when one refuses the connection or
// does not take it within the connect time-out, and a failure of all of them names each one.

#include "platform/remotequery/Connection.h"
#include "tests/remotequery/LoopbackPeers.h"
#include "tests/support/FaxdbdProcess.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using remotequery::Connection;
using remotequery::ConnectionSettings;
using remotequery::TransportError;

// A server whose connection queue is full: the kernel drops the handshake's first packet, so a
// connect gets no answer at all, as to a host that went silent.
class SilentServer {
public:
    SilentServer() {
        m_listener = testpeers::listenOnLoopback(m_port);
        ::listen(m_listener, 0);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_port);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot fill the connection queue");
    }
    ~SilentServer() {
        ::close(m_filler);
        ::close(m_listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
};

ConnectionSettings toServers(std::vector<std::uint16_t> ports) {
    ConnectionSettings s;
    s.port = ports.front();
    for (std::size_t i = 1; i < ports.size(); ++i)
        s.moreServers.push_back({QStringLiteral("127.0.0.1"), ports[i]});
    s.connectTimeout = 500ms;
    s.requestTimeout = 5000ms;
    return s;
}

TEST(ServerList, AServerThatRefusesOrDoesNotAnswerIsPassedOverForTheNext) {
    const testsupport::FaxdbdProcess server;
    SilentServer silent;
    const struct {
        const char* first;
        std::uint16_t port;
    } cases[] = {{"refusing", testpeers::closedPort()}, {"silent", silent.port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const ConnectionSettings settings = toServers({c.port, server.port()});
        Connection connection(settings, "Main_K1");
        connection.open(); // the greeting is answered: the data server itself
        EXPECT_TRUE(connection.isOpen());
    }
}

TEST(ServerList, WhenNoneTakesTheConnectionTheFailureNamesEach) {
    SilentServer silent;
    const std::uint16_t refusing = testpeers::closedPort();
    const ConnectionSettings settings = toServers({silent.port(), refusing});
    Connection connection(settings, "Main_K1");
    try {
        connection.open();
        FAIL() << "connected to nothing";
    } catch (const TransportError& e) {
        const std::string what = e.what();
        EXPECT_NE(
            what.find("127.0.0.1:" + std::to_string(silent.port()) + ": no connection within the connect time-out"),
            std::string::npos)
            << what;
        EXPECT_NE(what.find("127.0.0.1:" + std::to_string(refusing) + ": connection failed"), std::string::npos)
            << what;
    }
    EXPECT_FALSE(connection.isOpen());
}

} // namespace
