#pragma once
// One client connection, served by one coroutine on its loop: the hello, then one request at a
// time (read a frame, answer, write), each answered in order. A watchdog coroutine on the same loop
// enforces the connection's current deadline; it sleeps until that deadline and is woken early only
// when the deadline moves earlier, so a quiet connection costs no wake-ups.

#include "protocol/FrameReader.h"
#include "protocol/Messages.h"
#include "server/handler/RequestHandler.h"
#include "server/net/IoLoops.h"
#include "server/net/LogThrottle.h"
#include "server/net/MemoryBudget.h"
#include "server/net/NetOptions.h"
#include "server/net/StatementRunner.h"
#include "server/net/Stream.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class ConnectionRegistry;

// What every connection of one server shares. Outlives all of them.
struct ConnectionContext {
    const NetOptions& options;
    StatementRunner& runner;
    ConnectionRegistry& registry;
    MemoryBudget& requestMemory;
    MemoryBudget& answerMemory;
    LogThrottle& log;
    asio::ssl::context* tls; // nullptr: plain TCP
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The socket lives on the seat's loop.
    Connection(IoLoops::Seat seat, asio::ip::tcp::socket socket, const ConnectionContext& context, std::uint64_t id);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    using Clock = std::chrono::steady_clock;

    asio::ip::address peerAddress() const { return m_peerAddress; }
    // Since when the connection has had no request under way (its last answer, or its start);
    // time_point::max() while one is. From any thread.
    Clock::time_point quietSince() const { return Clock::time_point(Clock::duration(m_quietSince.load())); }

    // Call one of them once, right after construction; both continue on the connection's loop.
    void serve();
    void refuse(protocol::ErrorAnswer answer);
    // Graceful stop from any thread: a request under way is answered first, then the connection closes.
    void stop();
    // From any thread: the connection's place went to a newcomer (see ConnectionRegistry); it
    // closes like on stop().
    void giveWay();

private:
    // What happens when the deadline passes.
    enum class Expiry { None, Idle, Frame, Answer, Linger };
    enum class Phase { Waiting, Running, Done };

    void startWatchdog();
    // stop() on the connection's loop.
    void stopHere();
    asio::awaitable<void> converse();
    // Turns a client without TLS away with a plain answer, else shakes hands.
    asio::awaitable<void> secure();
    asio::awaitable<void> watchdog();
    // The payload of the next whole frame, valid until the next call.
    asio::awaitable<std::string_view> nextFrame();
    // The next frame when it is in whole; a Fault for a length the stream cannot be cut by.
    std::optional<std::string_view> takeFrame();
    asio::awaitable<void> readSome();
    asio::awaitable<void> answer(std::string_view payload);
    // A chunk of the rows of the answer under way, on the connection's strand (see RowChunkSink).
    asio::awaitable<bool> sendChunk(protocol::ResultSet& chunk);
    struct Parts;
    // The frames that end an answer sent in parts.
    static std::string lastFrames(const protocol::Response& response, const Parts& parts);
    asio::awaitable<void> send(std::string frame);
    // Sends a last frame, then half-closes and lingers (see finish).
    asio::awaitable<void> sendLast(std::string frame);
    asio::awaitable<void> finish();
    void setDeadline(Clock::time_point at, Expiry kind);
    // At an answer's deadline: whether the client took enough of it in the window that ends (see
    // NetOptions::readerMinBytes); then the next window begins.
    bool readerKeptUp();
    void close();
    void log(std::string_view event) const;

    const IoLoops::Seat m_seat;
    Stream m_stream;
    asio::ip::tcp::socket& m_socket; // the stream's own
    asio::steady_timer m_timer;
    const ConnectionContext& m_context;
    const std::uint64_t m_id;
    asio::ip::address m_peerAddress;
    std::string m_peerAddressText; // written once: each request carries it
    std::string m_peer;
    // The socket's loop, with the peer's address as the source of what the connection logs.
    const asio::any_io_executor m_executor;
    const Clock::time_point m_connected;
    Phase m_phase = Phase::Waiting;
    bool m_greeted = false;
    bool m_answeredOne = false;
    bool m_stopping = false;
    Clock::time_point m_deadline = Clock::time_point::max();
    Expiry m_onDeadline = Expiry::None;
    Expiry m_expired = Expiry::None;
    std::uint64_t m_takenAtWindowStart = 0; // the peer's bytes taken, while an answer waits for it
    std::atomic<Clock::rep> m_quietSince;
    protocol::FrameReader m_frames;
    std::optional<MemoryBudget::Share> m_bigFrame; // while the reader's buffer has grown for a large frame
    // The answer under way, when its rows go in parts.
    struct Parts {
        std::uint64_t rows = 0;
        std::size_t bytes = 0;
        bool noMemory = false;          // the answer memory gave out: it ends in an error
        std::optional<std::string> cut; // the client took no more: why, for the log
        // Frames made ahead of the client, from `aheadSent` on not yet taken by the socket, and
        // their answer memory: the statement goes on while they wait, so its database connection
        // is not held by a client that reads slowly or not at all.
        std::string ahead;
        std::size_t aheadSent = 0;
        std::vector<MemoryBudget::Share> aheadMemory;
    };
    // Writes what the socket takes of the frames made ahead, without waiting.
    void writeAhead(Parts& parts);
    // Waits until the client has taken every frame made ahead.
    asio::awaitable<void> catchUp(Parts& parts);
    std::optional<Parts> m_parts;
};

} // namespace server
