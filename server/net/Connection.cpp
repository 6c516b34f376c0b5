#include "server/net/Connection.h"

#include "protocol/Wire.h"
#include "server/net/ConnectionRegistry.h"
#include "server/net/LogSourceExecutor.h"
#include "server/net/TcpProgress.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstring>
#include <malloc.h>
#include <utility>

namespace server {

namespace {

// Most requests fit the reader's first buffer; a larger one takes its size from the shared request
// memory for as long as the buffer holds it, and the buffer shrinks back after.
constexpr std::size_t kSmallBuffer = protocol::FrameReader::kInitialCapacity;
// Answers up to this size are not counted against the shared answer memory.
constexpr std::size_t kSmallAnswer = 1024 * 1024;
// After an answer this large the freed memory goes back to the system.
constexpr std::size_t kTrimAfter = 16u * 1024u * 1024u;
// An answer in parts runs at most this far ahead of its client before the statement waits for it.
constexpr std::size_t kAheadOfClient = 16u * 1024u * 1024u;
// Longest wait for the peer to close after our last answer, so that answer is not lost to a reset.
constexpr std::chrono::seconds kMaxLinger{2};

// The peer broke the protocol: answered with an error, then the connection is closed.
struct Fault {
    protocol::ErrorCode code;
    std::string message; // for the peer
    std::string reason;  // for the log
};

// The conversation is over without an answer: the peer closed, a read failed, a time-out, a stop.
struct Ended {
    std::string reason; // for the log; empty when there is nothing worth a line
};

std::string errorFrame(protocol::ErrorCode code, std::string message) {
    return protocol::encodeFrame(protocol::Response{protocol::ErrorAnswer{code, std::move(message)}});
}

asio::ip::address addressOf(const asio::ip::tcp::socket& socket) {
    std::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    return ec ? asio::ip::address{} : peer.address();
}

std::string describePeer(const asio::ip::tcp::socket& socket) {
    std::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return "unknown peer";
    return peer.address().to_string() + ":" + std::to_string(peer.port());
}

std::string seconds(std::chrono::seconds s) {
    return std::to_string(s.count()) + " s";
}

} // namespace

Connection::Connection(IoLoops::Seat seat, asio::ip::tcp::socket socket, const ConnectionContext& context,
                       std::uint64_t id)
    : m_seat(std::move(seat))
    , m_stream(std::move(socket), context.tls)
    , m_socket(m_stream.socket())
    , m_timer(m_socket.get_executor(), Clock::time_point::max())
    , m_context(context)
    , m_id(id)
    , m_peerAddress(addressOf(m_socket))
    , m_peerAddressText(m_peerAddress.to_string())
    , m_peer(describePeer(m_socket))
    , m_executor(LogSourceExecutor(m_socket.get_executor(), &m_peerAddressText))
    , m_connected(Clock::now())
    , m_quietSince(m_connected.time_since_epoch().count())
    , m_frames(context.options.maxRequest) {
    std::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Answers are first written without waiting; only what does not fit the socket buffer waits.
    m_socket.non_blocking(true, ignored);
}

Connection::~Connection() {
    m_context.registry.remove(this);
}

void Connection::startWatchdog() {
    // The coroutine holds the connection alive until close() ends it.
    asio::co_spawn(
        m_executor,
        [](std::shared_ptr<Connection> c) -> asio::awaitable<void> { co_await c->watchdog(); }(shared_from_this()),
        asio::detached);
}

void Connection::serve() {
    startWatchdog();
    auto self = shared_from_this();
    asio::co_spawn(
        m_executor,
        [](std::shared_ptr<Connection> c) -> asio::awaitable<void> {
            std::optional<Fault> fault;
            try {
                co_await c->converse();
            } catch (const Fault& f) {
                fault = f;
            } catch (const Ended& e) {
                if (!e.reason.empty())
                    c->log(e.reason);
            }
            if (fault) {
                c->log(fault->reason);
                std::string frame = errorFrame(fault->code, std::move(fault->message));
                try {
                    co_await c->sendLast(std::move(frame));
                } catch (const Ended& e) {
                    if (!e.reason.empty())
                        c->log(e.reason);
                }
            }
            c->close();
        }(self),
        asio::detached);
}

void Connection::refuse(protocol::ErrorAnswer answer) {
    startWatchdog();
    auto self = shared_from_this();
    asio::co_spawn(
        m_executor,
        [](std::shared_ptr<Connection> c, protocol::ErrorAnswer a) -> asio::awaitable<void> {
            c->log("refused: " + a.message);
            std::string frame = errorFrame(a.code, std::move(a.message));
            try {
                co_await c->sendLast(std::move(frame));
            } catch (const Ended&) {
            }
            c->close();
        }(self, std::move(answer)),
        asio::detached);
}

void Connection::stop() {
    asio::post(m_executor, [self = shared_from_this()] { self->stopHere(); });
}

void Connection::giveWay() {
    asio::post(m_executor, [self = shared_from_this()] {
        self->log("all places are taken: gave this quiet one to a newcomer from an address with fewer; closed");
        self->stopHere();
    });
}

void Connection::stopHere() {
    m_stopping = true;
    // A request under way is answered first (see converse); one still arriving is not under way.
    if (m_phase == Phase::Waiting) {
        std::error_code ignored;
        m_socket.cancel(ignored);
    }
}

asio::awaitable<void> Connection::secure() {
    const auto& options = m_context.options;
    setDeadline(m_connected + std::min(options.ioTimeout, options.firstRequestTimeout), Expiry::Frame);
    std::error_code ec;
    const bool tls = co_await m_stream.startsTls(ec);
    if (!ec && !tls)
        throw Fault{protocol::ErrorCode::Protocol,
                    "this data server speaks TLS only: switch TLS on in the client (DataServer/Tls=on, faxdb --tls)",
                    "a client without TLS; turned away"};
    if (!ec)
        co_await m_stream.handshake(ec);
    setDeadline(Clock::time_point::max(), Expiry::None);
    if (!ec)
        co_return;
    if (m_expired == Expiry::Frame)
        throw Ended{"no TLS handshake within " + seconds(std::min(options.ioTimeout, options.firstRequestTimeout)) +
                    "; closed"};
    throw Ended{m_stopping ? "" : "TLS handshake failed: " + ec.message()};
}

asio::awaitable<void> Connection::converse() {
    if (m_stream.wantsTls())
        co_await secure();
    for (;;) {
        const std::string_view payload = co_await nextFrame();
        if (m_greeted) {
            co_await answer(payload);
        } else {
            protocol::Hello hello;
            try {
                hello = protocol::decodeHello(payload);
            } catch (const protocol::DecodeError& e) {
                throw Fault{protocol::ErrorCode::Protocol, std::string("expected a hello: ") + e.what(), e.what()};
            }
            if (hello.version != protocol::kProtocolVersion)
                throw Fault{protocol::ErrorCode::Protocol,
                            "this client speaks protocol version " + std::to_string(hello.version) +
                                "; the data server speaks version " + std::to_string(protocol::kProtocolVersion) +
                                " (" + std::string(protocol::kProtocolVersionNews) + "): install the current client",
                            "unsupported protocol version"};
            if (hello.session.empty())
                throw Fault{protocol::ErrorCode::Protocol, "the hello names no session",
                            "hello without a session name"};
            m_phase = Phase::Running;
            // Built before the co_await: GCC 12 destroys some temporaries of a co_await expression twice.
            std::string ack = protocol::encodeFrame(protocol::HelloAck{protocol::kProtocolVersion, "faxdbd"});
            co_await send(std::move(ack));
            m_greeted = true;
        }
        m_phase = Phase::Waiting;
        if (m_stopping) {
            co_await finish();
            co_return;
        }
    }
}

asio::awaitable<void> Connection::answer(std::string_view payload) {
    protocol::Request request;
    try {
        request = protocol::decodeRequest(payload);
    } catch (const protocol::DecodeError& e) {
        throw Fault{protocol::ErrorCode::Protocol, std::string("malformed request: ") + e.what(), e.what()};
    }
    if (request.service != protocol::kServiceName || request.serviceVersion != protocol::kServiceVersion)
        throw Fault{protocol::ErrorCode::BadService,
                    "unknown service; this server offers " + std::string(protocol::kServiceName) + " version " +
                        std::string(protocol::kServiceVersion),
                    "unknown service name or version"};
    m_phase = Phase::Running;
    m_quietSince.store(Clock::time_point::max().time_since_epoch().count());
    request.peer = m_peerAddressText;
    // Chunks go out from the connection's loop, whichever thread produced them.
    const RowChunkSink chunks = [this](protocol::ResultSet& chunk) -> asio::awaitable<bool> {
        // Both built before the co_await: GCC 12 destroys some temporaries of a co_await expression twice.
        const auto loop = m_executor;
        auto work = sendChunk(chunk);
        co_return co_await asio::co_spawn(loop, std::move(work), asio::use_awaitable);
    };
    m_parts.reset();
    const protocol::Response response = co_await m_context.runner.answer(request, m_seat.loop(), chunks);
    std::optional<Parts> parts = std::exchange(m_parts, std::nullopt);
    if (parts && parts->cut)
        throw Ended{*parts->cut};
    std::string frames = parts ? lastFrames(response, *parts) : protocol::encodeFrame(response);
    // A large answer is held until its client has taken it; together they stay within a budget, and
    // one beyond it is answered with an error instead (the connection stays open).
    std::optional<MemoryBudget::Share> held;
    if (frames.size() > kSmallAnswer) {
        held = m_context.answerMemory.take(frames.size());
        if (!held) {
            log("no answer memory left for an answer of " + std::to_string(frames.size()) + " bytes");
            frames = errorFrame(protocol::ErrorCode::Internal,
                                "the answer does not fit the server's memory for answers now; try again later");
        }
    }
    const bool large = frames.size() + (parts ? parts->bytes : 0) > kTrimAfter;
    // The statement is done; the frames it made ahead go first.
    if (parts && parts->aheadSent < parts->ahead.size())
        frames.insert(0, parts->ahead, parts->aheadSent);
    if (parts)
        parts->ahead = std::string();
    co_await send(std::move(frames));
    held.reset();
    parts.reset();
    // The statement's thread and this one each keep the freed memory of a large answer in their
    // own malloc arenas; given back to the system, the server's size stays flat over repeats.
    if (large)
        ::malloc_trim(0);
    m_answeredOne = true;
    m_quietSince.store(Clock::now().time_since_epoch().count());
}

asio::awaitable<bool> Connection::sendChunk(protocol::ResultSet& chunk) {
    if (!m_parts)
        m_parts.emplace();
    Parts& parts = *m_parts;
    if (parts.noMemory || parts.cut)
        co_return false;
    std::string frames = parts.bytes == 0 ? protocol::encodeRowsHeader(chunk) : std::string();
    frames += protocol::encodeRowChunk(chunk);
    parts.rows += chunk.rowCount();
    parts.bytes += frames.size();
    chunk = protocol::ResultSet(chunk.columns()); // its rows are in the frame now
    // Each chunk, until the client has taken it, counts against the answer memory; when that runs
    // short, the frames made ahead wait for the client first.
    std::optional<MemoryBudget::Share> held = m_context.answerMemory.take(frames.size());
    if (!held && parts.aheadSent < parts.ahead.size()) {
        co_await catchUp(parts);
        if (parts.cut)
            co_return false;
        held = m_context.answerMemory.take(frames.size());
    }
    if (!held) {
        log("no answer memory left for the next " + std::to_string(frames.size()) + " bytes of an answer");
        parts.noMemory = true;
        co_return false;
    }
    parts.ahead += frames;
    parts.aheadMemory.push_back(std::move(*held));
    writeAhead(parts);
    if (parts.ahead.size() - parts.aheadSent > kAheadOfClient)
        co_await catchUp(parts);
    co_return !parts.cut;
}

void Connection::writeAhead(Parts& parts) {
    std::error_code ec;
    parts.aheadSent +=
        m_stream.writeNow(asio::buffer(parts.ahead.data() + parts.aheadSent, parts.ahead.size() - parts.aheadSent), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again)
        parts.cut = "write failed: " + ec.message();
    if (parts.aheadSent == parts.ahead.size()) {
        parts.ahead.clear();
        parts.aheadSent = 0;
        parts.aheadMemory.clear();
    }
}

asio::awaitable<void> Connection::catchUp(Parts& parts) {
    std::string rest = parts.ahead.substr(parts.aheadSent);
    parts.ahead.clear();
    parts.aheadSent = 0;
    try {
        co_await send(std::move(rest));
    } catch (const Ended& e) {
        parts.cut = e.reason;
    }
    parts.aheadMemory.clear();
}

std::string Connection::lastFrames(const protocol::Response& response, const Parts& parts) {
    if (parts.noMemory)
        return errorFrame(protocol::ErrorCode::Internal,
                          "the answer does not fit the server's memory for answers now; try again later");
    if (const auto* rows = std::get_if<protocol::ResultSet>(&response.body)) {
        std::string frames = rows->rowCount() > 0 ? protocol::encodeRowChunk(*rows) : std::string();
        frames += protocol::encodeRowsEnd(parts.rows + rows->rowCount(), response.tickets);
        return frames;
    }
    // An error voids the rows sent before it.
    if (std::holds_alternative<protocol::ErrorAnswer>(response.body))
        return protocol::encodeFrame(response);
    return errorFrame(protocol::ErrorCode::Internal, "the server could not produce the answer");
}

std::optional<std::string_view> Connection::takeFrame() {
    try {
        return m_frames.next();
    } catch (const protocol::DecodeError& e) {
        throw Fault{protocol::ErrorCode::Protocol,
                    std::string(e.what()) + " (largest request: " + std::to_string(m_context.options.maxRequest) +
                        " bytes)",
                    e.what()};
    }
}

asio::awaitable<std::string_view> Connection::nextFrame() {
    std::optional<std::string_view> frame = takeFrame();
    const auto& options = m_context.options;
    if (!frame && !m_frames.midFrame()) {
        // Between frames. The hello, and a first request, must come soon after connecting.
        const auto firstRequestBy = m_connected + options.firstRequestTimeout;
        if (!m_greeted)
            setDeadline(std::min(m_connected + options.ioTimeout, firstRequestBy), Expiry::Frame);
        else if (!m_answeredOne)
            setDeadline(std::min(firstRequestBy, Clock::now() + options.idleTimeout), Expiry::Idle);
        else
            setDeadline(Clock::now() + options.idleTimeout, Expiry::Idle);
        co_await readSome();
        frame = takeFrame();
    }
    // A begun frame must arrive whole within the I/O time-out, however its bytes trickle in.
    if (!frame) {
        auto by = Clock::now() + options.ioTimeout;
        if (!m_greeted)
            by = std::min(by, m_connected + std::min(options.ioTimeout, options.firstRequestTimeout));
        setDeadline(by, Expiry::Frame);
    }
    while (!frame) {
        co_await readSome();
        frame = takeFrame();
    }
    setDeadline(Clock::time_point::max(), Expiry::None);
    co_return *frame;
}

asio::awaitable<void> Connection::readSome() {
    // A frame larger than the reader's first buffer takes its size from the shared request memory
    // once its header is in, before the buffer grows for it.
    std::size_t frameSize = 0;
    try {
        frameSize = m_frames.frameSize();
    } catch (const protocol::DecodeError&) {
        frameSize = 0; // takeFrame() says why
    }
    if (frameSize > kSmallBuffer && !m_bigFrame) {
        m_bigFrame = m_context.requestMemory.take(frameSize);
        if (!m_bigFrame)
            throw Fault{protocol::ErrorCode::Busy, "the server has no room for a request of this size now; try again",
                        "no request memory left for a frame of " + std::to_string(frameSize) + " bytes"};
    }
    const std::span<char> space = m_frames.writable();
    if (frameSize <= kSmallBuffer && m_frames.capacity() <= kSmallBuffer)
        m_bigFrame.reset(); // shrunk back after a large frame
    std::error_code ec;
    const std::size_t n = co_await m_stream.readSome(asio::buffer(space.data(), space.size()), ec);
    if (!ec) {
        m_frames.commit(n);
        co_return;
    }
    const auto& options = m_context.options;
    if (m_expired == Expiry::Frame)
        throw Fault{protocol::ErrorCode::Protocol, "no complete message within " + seconds(options.ioTimeout),
                    "time-out in the middle of a message"};
    if (m_expired == Expiry::Idle)
        throw Ended{m_answeredOne ? "idle time-out; closed"
                                  : "idle time-out (no request within " + seconds(options.firstRequestTimeout) +
                                        " of connecting); closed"};
    if (m_stopping)
        throw Ended{};
    // A TLS client that closes without a close_notify closes all the same (frames carry their length).
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        throw Ended{m_frames.midFrame() ? "closed by the peer in the middle of a frame" : ""};
    throw Ended{"read failed: " + ec.message()};
}

asio::awaitable<void> Connection::send(std::string frame) {
    // Most answers fit the socket buffer at once; only the rest waits for the peer to read, and the
    // peer must keep taking it (see readerKeptUp).
    std::error_code ec;
    const std::size_t sent = m_stream.writeNow(asio::buffer(frame), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        ec.clear();
        m_takenAtWindowStart = bytesTakenByPeer(m_socket.native_handle());
        setDeadline(Clock::now() + m_context.options.readerWindow, Expiry::Answer);
        co_await m_stream.writeAll(asio::buffer(frame.data() + sent, frame.size() - sent), ec);
        setDeadline(Clock::time_point::max(), Expiry::None);
    }
    if (!ec)
        co_return;
    if (m_expired == Expiry::Answer)
        throw Ended{"the client took fewer than " + std::to_string(m_context.options.readerMinBytes) +
                    " bytes of its answer in " + seconds(m_context.options.readerWindow) + "; cut off"};
    throw Ended{"write failed: " + ec.message()};
}

asio::awaitable<void> Connection::sendLast(std::string frame) {
    co_await send(std::move(frame));
    co_await finish();
}

asio::awaitable<void> Connection::finish() {
    // Half-close and read until the peer closes too: closing with unread input would reset the
    // connection and could destroy the answer before the peer reads it.
    std::error_code ec;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    m_expired = Expiry::None;
    setDeadline(Clock::now() + std::min(m_context.options.ioTimeout, kMaxLinger), Expiry::Linger);
    m_frames.clear();
    while (!ec) {
        const std::span<char> drained = m_frames.writable();
        co_await m_socket.async_read_some(asio::buffer(drained.data(), drained.size()),
                                          asio::redirect_error(asio::use_awaitable, ec));
    }
}

asio::awaitable<void> Connection::watchdog() {
    for (;;) {
        if (m_phase == Phase::Done)
            co_return;
        if (m_deadline <= Clock::now() && m_onDeadline == Expiry::Answer && readerKeptUp()) {
            m_deadline = Clock::now() + m_context.options.readerWindow;
        } else if (m_deadline <= Clock::now()) {
            m_expired = m_onDeadline;
            m_deadline = Clock::time_point::max();
            std::error_code ignored;
            m_socket.cancel(ignored);
        }
        m_timer.expires_at(m_deadline);
        std::error_code woken;
        co_await m_timer.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
}

void Connection::setDeadline(Clock::time_point at, Expiry kind) {
    m_deadline = at;
    m_onDeadline = kind;
    // A later deadline is picked up when the watchdog wakes for the earlier one; only an earlier one
    // wakes it now.
    if (at < m_timer.expiry())
        m_timer.expires_at(at);
}

bool Connection::readerKeptUp() {
    const std::uint64_t taken = bytesTakenByPeer(m_socket.native_handle());
    const bool keptUp = taken >= m_takenAtWindowStart + m_context.options.readerMinBytes;
    m_takenAtWindowStart = taken;
    return keptUp;
}

void Connection::close() {
    m_phase = Phase::Done;
    m_timer.cancel();
    std::error_code ignored;
    m_socket.close(ignored);
}

void Connection::log(std::string_view event) const {
    m_context.log.line("connection " + std::to_string(m_id) + " from " + m_peer + ": " + std::string(event));
}

} // namespace server
