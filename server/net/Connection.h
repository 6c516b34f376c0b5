#pragma once
// One client connection: the hello, then one request at a time, each answered in order. Runs on its
// own strand of its lane; statements run on the thread that read them.

#include "protocol/Messages.h"
#include "server/net/IoLanes.h"
#include "server/net/NetOptions.h"
#include "server/net/StatementRunner.h"

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <vector>

namespace server {

class ConnectionRegistry;

// What every connection of one server shares. Outlives all of them.
struct ConnectionContext {
    const NetOptions& options;
    StatementRunner& runner;
    ConnectionRegistry& registry;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(asio::ip::tcp::socket socket, const ConnectionContext& context, IoLanes::Lane& lane, std::uint64_t id);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Call once, right after construction; both continue on the connection's strand.
    void serve();
    void refuse(protocol::ErrorAnswer answer);
    // Graceful stop from any thread: a request under way is answered first, then the connection closes.
    void stop();

private:
    enum class Phase { Handshake, Ready, Running, Closing, Closed };
    enum class TimeoutKind { None, Idle, Io, Linger };
    enum class AfterWrite { ReadNext, Finish };

    void readMore();
    void onRead(const std::error_code& ec, std::size_t n);
    // Handles the frame at the front of the buffer if it is complete; true when one was taken.
    bool takeBufferedFrame();
    void consumeFrame(std::size_t frameSize);
    void onHello(std::string_view payload);
    void onRequest(std::string_view payload);
    void run(protocol::Request request);
    void write(std::string frame, AfterWrite next);
    void onWritten(const std::error_code& ec, AfterWrite next);
    void fail(protocol::ErrorCode code, std::string message, std::string_view reason);
    void finish();
    void drain();
    void close();
    // The deadline moves with every request; the timer is only re-armed when it would fire too late.
    void setDeadline(std::chrono::seconds after, TimeoutKind kind);
    void armTimer();
    void onTimeout(TimeoutKind kind);
    void log(std::string_view event) const;

    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    const ConnectionContext& m_context;
    IoLanes::Lane& m_lane;
    const std::uint64_t m_id;
    std::string m_peer;
    Phase m_phase = Phase::Handshake;
    bool m_stopping = false;
    std::uint64_t m_timerGeneration = 0;
    bool m_timerArmed = false;
    TimeoutKind m_deadlineKind = TimeoutKind::None;
    std::chrono::steady_clock::time_point m_deadline;
    std::vector<char> m_in;
    std::size_t m_have = 0;
    std::string m_out;
};

} // namespace server
