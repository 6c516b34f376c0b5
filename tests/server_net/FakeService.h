#pragma once
// A stand-in for the query service, for driving the network front in-process: opens answer one row
// holding the SQL text ("bytes:N" answers a row of N bytes instead; "rows:N" N numbered rows of 1 KiB,
// sent in chunks of 256 of them; "rows:N:fail" fails after sending them), executes answer the text's
// length, and the statement "wait" blocks until released so a test can hold a request under way.

#include "protocol/Messages.h"
#include "server/net/NetServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace testsupport {

class FakeService {
public:
    static constexpr std::size_t kRowsPerChunk = 256;

    asio::awaitable<protocol::Response> answer(const protocol::Request& request, const server::RowChunkSink& chunks) {
        const auto* open = std::get_if<protocol::OpenRequest>(&request.body);
        if (!open || !open->sql.starts_with("rows:"))
            co_return handle(request);
        const std::size_t count = std::stoul(open->sql.substr(5));
        const protocol::ResultSet empty({{"N", protocol::ColumnType::Integer}, {"FILL", protocol::ColumnType::Text}});
        protocol::ResultSet rows = empty;
        for (std::size_t i = 0; i < count; ++i) {
            rows.appendInteger(static_cast<std::int64_t>(i));
            rows.appendText(std::string(1024, 'r'));
            rows.endRow();
            ++m_rowsProduced;
            if (rows.rowCount() == kRowsPerChunk) {
                const bool taken = co_await chunks(rows);
                if (!taken)
                    co_return protocol::Response{protocol::ErrorAnswer{protocol::ErrorCode::Internal, "gone"}};
                rows = empty;
            }
        }
        if (open->sql.ends_with(":fail"))
            co_return protocol::Response{protocol::ErrorAnswer{protocol::ErrorCode::Database, "lost half-way"}};
        co_return protocol::Response{std::move(rows)};
    }

    protocol::Response handle(const protocol::Request& request) {
        if (const auto* open = std::get_if<protocol::OpenRequest>(&request.body)) {
            protocol::ResultSet rows({{"SQL", protocol::ColumnType::Text}});
            if (open->sql.starts_with("bytes:"))
                rows.appendText(std::string(std::stoul(open->sql.substr(6)), 'b'));
            else
                rows.appendText(open->sql);
            rows.endRow();
            return {std::move(rows)};
        }
        const auto& sql = std::get<protocol::ExecuteRequest>(request.body).sql;
        if (sql == "wait")
            holdUntilReleased();
        return {protocol::AffectedRows{{static_cast<std::int64_t>(sql.size())}}};
    }

    // Rows made for answers in parts so far.
    std::size_t rowsProduced() const { return m_rowsProduced; }

    // Bounded, so a broken test fails instead of hanging.
    bool waitUntilHeld(int requests = 1) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held >= requests; });
    }

    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    void holdUntilReleased() {
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
    }

    std::atomic<std::size_t> m_rowsProduced{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_released = false;
};

// NetServer on 127.0.0.1:0 running on a thread of the test; stopped and joined on destruction.
// The service's statements are declared blocking, as on SQLite, unless told otherwise (as on
// PostgreSQL; then a test must not hold a statement).
class InProcessServer {
public:
    explicit InProcessServer(server::NetOptions options = {}, bool statementsBlock = true)
        : m_server(withEphemeralPort(std::move(options)), handler(statementsBlock))
        , m_finished(std::async(std::launch::async, [this] { m_server.run(); })) {}
    ~InProcessServer() {
        m_service.release();
        m_server.stop();
    }

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const { return m_server.localEndpoint().port(); }
    FakeService& service() { return m_service; }
    server::NetServer& server() { return m_server; }
    // True once run() has returned, waiting at most 10 s.
    bool finished() { return m_finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

private:
    server::RequestHandler handler(bool statementsBlock) {
        return {[this](const protocol::Request& r, const server::RowChunkSink& chunks) {
                    return m_service.answer(r, chunks);
                },
                statementsBlock};
    }

    static server::NetOptions withEphemeralPort(server::NetOptions options) {
        options.host = "127.0.0.1";
        options.port = 0;
        return options;
    }

    FakeService m_service;
    server::NetServer m_server;
    std::future<void> m_finished;
};

} // namespace testsupport
