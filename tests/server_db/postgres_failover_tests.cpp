// faxdbd's PostgreSQL connections when the database moves: a connection string with several hosts
// in both of libpq's forms, a host that takes connections and never answers, and a primary that
// stops taking writes (as a demoted one does) under a pooled connection.

#include "server/db/Database.h"
#include "server/db/PostgresPool.h"
#include "server/db/RunToEnd.h"
#include "tests/support/PostgresServer.h"

#include <arpa/inet.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace server;
using namespace std::chrono_literals;

constexpr std::size_t kPoolSize = 4;

// A host that is there and says nothing: the kernel takes each connection into the listening
// socket's queue, nobody accepts it, and what the client sends stays unread.
class SilentHost {
public:
    SilentHost()
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
    }
    ~SilentHost() { ::close(m_fd); }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    int port() const { return m_port; }
    // The connections that reached it so far (taken out of the queue, so counted once).
    int connectionsTaken() {
        for (int fd; (fd = ::accept(m_fd, nullptr, nullptr)) >= 0;) {
            ::close(fd);
            ++m_taken;
        }
        return m_taken;
    }

private:
    int m_fd;
    int m_port = 0;
    int m_taken = 0;
};

std::string databaseNameOf(const std::string& url) {
    return url.substr(url.rfind('/') + 1);
}

// Which server the pool's statements reach, two of them at once so that the second needs a
// connection of its own.
std::vector<std::string> portsReached(PostgresPool& pool, asio::io_context& io, int atOnce) {
    const std::vector<BoundParam> none;
    const std::string sql = "SELECT pg_sleep(0.2), current_setting('port')";
    auto one = [&]() -> asio::awaitable<std::string> {
        const protocol::ResultSet rows = co_await pool.query({sql, none}, 0);
        co_return std::string(std::get<std::string_view>(rows.value(0, 1)));
    };
    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < atOnce; ++i)
        answers.push_back(asio::co_spawn(io, one(), asio::use_future));
    io.restart();
    io.run();
    std::vector<std::string> ports;
    for (auto& answer : answers)
        ports.push_back(answer.get());
    return ports;
}

TEST(PostgresFailover, AHostThatNeverAnswersIsPassedOverWithinItsOwnDeadlineAndNotTriedFirstAgain) {
    auto& server = testsupport::PostgresServer::shared();
    const std::string name = databaseNameOf(server.createDatabase());
    const std::string port = std::to_string(server.port());
    for (const bool urlForm : {true, false}) {
        SCOPED_TRACE(urlForm ? "URL" : "key=value words");
        SilentHost silent;
        const std::string silentPort = std::to_string(silent.port());
        const std::string connectionString =
            urlForm ? "postgresql://postgres@127.0.0.1:" + silentPort + ",127.0.0.1:" + port + "/" + name +
                          "?target_session_attrs=read-write"
                    : "host=127.0.0.1,127.0.0.1 port=" + silentPort + "," + port + " user=postgres dbname=" + name;
        PostgresPool pool(connectionString, kPoolSize, 30s, 10s);
        asio::io_context io;
        EXPECT_EQ(portsReached(pool, io, 1), std::vector<std::string>{port});
        EXPECT_EQ(silent.connectionsTaken(), 1);
        // One statement on the idle connection, the other on a new one, which goes to where the
        // last connection went.
        EXPECT_EQ(portsReached(pool, io, 2), (std::vector<std::string>{port, port}));
        EXPECT_EQ(silent.connectionsTaken(), 1);
    }
}

TEST(PostgresFailover, NoHostAnsweringFailsNamingEachOne) {
    SilentHost silent;
    const std::string connectionString = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(silent.port()) +
                                         ",1 user=postgres dbname=fax connect_timeout=1";
    PostgresPool pool(connectionString, kPoolSize, 30s, 10s);
    asio::io_context io;
    try {
        portsReached(pool, io, 1);
        FAIL() << "connected to nothing";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), "08001");
        const std::string what = e.what();
        EXPECT_NE(what.find("127.0.0.1:" + std::to_string(silent.port()) + ": no answer within 1 s"), std::string::npos)
            << what;
        EXPECT_NE(what.find("127.0.0.1:1: "), std::string::npos) << what;
    }
}

std::vector<std::int64_t> idsIn(Database& db) {
    const protocol::ResultSet rows = db.query("SELECT id FROM changes ORDER BY id", {}, 0);
    std::vector<std::int64_t> ids;
    for (std::size_t r = 0; r < rows.rowCount(); ++r)
        ids.push_back(std::get<std::int64_t>(rows.value(r, 0)));
    return ids;
}

TEST(PostgresFailover, AChangeRefusedByAServerThatTakesNoWritesFailsUnrepeatedAndTheNextGoesToTheNextHost) {
    // Two clusters of their own: the first is made read-only for every session, the open one too,
    // as a primary demoted to a standby would be.
    testsupport::PostgresServer first, second;
    const std::string firstUrl = first.createDatabase();
    const std::string secondUrl = second.createDatabase();
    ASSERT_EQ(databaseNameOf(firstUrl), databaseNameOf(secondUrl));
    for (const std::string& url : {firstUrl, secondUrl})
        openDatabase(url)->executeScript("CREATE TABLE changes (id integer)");
    const std::string connectionString = "postgresql://postgres@127.0.0.1:" + std::to_string(first.port()) +
                                         ",127.0.0.1:" + std::to_string(second.port()) + "/" +
                                         databaseNameOf(firstUrl) + "?target_session_attrs=read-write";
    PostgresPool pool(connectionString, kPoolSize, 30s, 10s);
    asio::io_context io;
    const std::string insert = "INSERT INTO changes VALUES ($1)";
    const auto change = [&](std::vector<int> ids) {
        std::vector<std::vector<BoundParam>> params;
        for (const int id : ids)
            params.push_back({textParam(std::to_string(id))});
        std::vector<Statement> batch;
        for (const auto& p : params)
            batch.push_back({insert, p});
        runToEnd(io, pool.executeAll(batch));
    };
    change({1});

    const auto firstAdmin = openDatabase(firstUrl);
    firstAdmin->executeScript("ALTER SYSTEM SET default_transaction_read_only = on");
    firstAdmin->executeScript("SELECT pg_reload_conf()");
    // The server has signalled its sessions once a new one starts read-only.
    for (int tries = 0; openDatabase(firstUrl)->query("SHOW default_transaction_read_only", {}, 0).value(0, 0) !=
                        protocol::Value(std::string_view("on"));
         ++tries) {
        ASSERT_LT(tries, 500) << "the configuration was not reloaded";
        std::this_thread::sleep_for(10ms);
    }

    try {
        change({2, 3});
        FAIL() << "a read-only server took the batch";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), "25006") << e.what();
    }
    change({4});
    EXPECT_EQ(idsIn(*firstAdmin), std::vector<std::int64_t>{1});
    // Not 2 and 3: the refused batch was not sent again once a writable host was found.
    EXPECT_EQ(idsIn(*openDatabase(secondUrl)), std::vector<std::int64_t>{4});
}

} // namespace
