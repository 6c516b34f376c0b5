#include "server/net/Connection.h"

#include "protocol/Wire.h"
#include "server/common/Log.h"
#include "server/net/ConnectionRegistry.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cstring>

namespace server {

namespace {

// Most requests fit; a larger one grows the buffer up to the request limit, and it shrinks back after.
constexpr std::size_t kInitialBuffer = 16 * 1024;
// Longest wait for the peer to close after our last answer, so that answer is not lost to a reset.
constexpr std::chrono::seconds kMaxLinger{2};

std::string describePeer(const asio::ip::tcp::socket& socket) {
    std::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return "unknown peer";
    return peer.address().to_string() + ":" + std::to_string(peer.port());
}

std::string errorFrame(protocol::ErrorCode code, std::string message) {
    return protocol::encodeFrame(protocol::Response{protocol::ErrorAnswer{code, std::move(message)}});
}

} // namespace

Connection::Connection(asio::ip::tcp::socket socket, const ConnectionContext& context, IoLanes::Lane& lane,
                       std::uint64_t id)
    : m_socket(std::move(socket))
    , m_timer(m_socket.get_executor())
    , m_context(context)
    , m_lane(lane)
    , m_id(id)
    , m_peer(describePeer(m_socket)) {
    std::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Answers are written straight from the statement's thread; only a full socket buffer waits.
    m_socket.non_blocking(true, ignored);
}

Connection::~Connection() {
    m_context.registry.remove(this);
}

void Connection::serve() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
        self->m_in.resize(kInitialBuffer);
        self->readMore();
    });
}

void Connection::refuse(protocol::ErrorAnswer answer) {
    asio::post(m_socket.get_executor(), [self = shared_from_this(), answer = std::move(answer)]() mutable {
        self->log("refused: " + answer.message);
        self->m_in.resize(kInitialBuffer);
        self->write(errorFrame(answer.code, std::move(answer.message)), AfterWrite::Finish);
    });
}

void Connection::stop() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
        self->m_stopping = true;
        // A request under way is answered first (see write); one still arriving is not under way yet.
        if (self->m_phase == Phase::Handshake || self->m_phase == Phase::Ready)
            self->close();
    });
}

void Connection::readMore() {
    if (m_phase == Phase::Ready && m_have == 0)
        setDeadline(m_context.options.idleTimeout, TimeoutKind::Idle);
    else
        setDeadline(m_context.options.ioTimeout, TimeoutKind::Io);
    m_socket.async_read_some(
        asio::buffer(m_in.data() + m_have, m_in.size() - m_have),
        [self = shared_from_this()](const std::error_code& ec, std::size_t n) { self->onRead(ec, n); });
}

void Connection::onRead(const std::error_code& ec, std::size_t n) {
    // Closing: a time-out cancelled this read and the drain has taken over.
    if (m_phase == Phase::Closed || m_phase == Phase::Closing)
        return;
    if (ec) {
        if (ec != asio::error::eof && ec != asio::error::operation_aborted)
            log("read failed: " + ec.message());
        else if (m_have > 0)
            log("closed by the peer in the middle of a frame");
        close();
        return;
    }
    m_have += n;
    if (!takeBufferedFrame())
        readMore();
}

bool Connection::takeBufferedFrame() {
    if (m_have < protocol::kFrameHeaderSize)
        return false;
    std::array<char, protocol::kFrameHeaderSize> header{};
    std::memcpy(header.data(), m_in.data(), header.size());
    std::uint32_t length = 0;
    try {
        length = protocol::decodeFrameLength(header, m_context.options.maxRequest);
    } catch (const protocol::DecodeError& e) {
        fail(protocol::ErrorCode::Protocol,
             std::string(e.what()) + " (largest request: " + std::to_string(m_context.options.maxRequest) + " bytes)",
             e.what());
        return true;
    }
    const std::size_t frameSize = protocol::kFrameHeaderSize + length;
    if (m_have < frameSize) {
        // The length was checked against the limit above, so this growth is bounded.
        if (m_in.size() < frameSize)
            m_in.resize(frameSize);
        return false;
    }
    m_deadlineKind = TimeoutKind::None;
    const std::string_view payload(m_in.data() + protocol::kFrameHeaderSize, length);
    if (m_phase == Phase::Handshake)
        onHello(payload);
    else
        onRequest(payload);
    if (m_phase == Phase::Ready || m_phase == Phase::Running)
        consumeFrame(frameSize);
    return true;
}

void Connection::consumeFrame(std::size_t frameSize) {
    std::memmove(m_in.data(), m_in.data() + frameSize, m_have - frameSize);
    m_have -= frameSize;
    if (m_in.size() > kInitialBuffer && m_have <= kInitialBuffer) {
        m_in.resize(kInitialBuffer);
        m_in.shrink_to_fit();
    }
}

void Connection::onHello(std::string_view payload) {
    protocol::Hello hello;
    try {
        hello = protocol::decodeHello(payload);
    } catch (const protocol::DecodeError& e) {
        fail(protocol::ErrorCode::Protocol, std::string("expected a hello: ") + e.what(), e.what());
        return;
    }
    if (hello.version != protocol::kProtocolVersion) {
        fail(protocol::ErrorCode::Protocol,
             "protocol version " + std::to_string(hello.version) + " is not supported; this server speaks " +
                 std::to_string(protocol::kProtocolVersion),
             "unsupported protocol version");
        return;
    }
    if (hello.session.empty()) {
        fail(protocol::ErrorCode::Protocol, "the hello names no session", "hello without a session name");
        return;
    }
    m_phase = Phase::Running; // until the acknowledgement is written
    write(protocol::encodeFrame(protocol::HelloAck{protocol::kProtocolVersion, "faxdbd"}), AfterWrite::ReadNext);
}

void Connection::onRequest(std::string_view payload) {
    protocol::Request request;
    try {
        request = protocol::decodeRequest(payload);
    } catch (const protocol::DecodeError& e) {
        fail(protocol::ErrorCode::Protocol, std::string("malformed request: ") + e.what(), e.what());
        return;
    }
    if (request.service != protocol::kServiceName || request.serviceVersion != protocol::kServiceVersion) {
        fail(protocol::ErrorCode::BadService,
             "unknown service; this server offers " + std::string(protocol::kServiceName) + " version " +
                 std::string(protocol::kServiceVersion),
             "unknown service name or version");
        return;
    }
    m_phase = Phase::Running;
    run(std::move(request));
}

void Connection::run(protocol::Request request) {
    std::string frame;
    {
        const IoLanes::StatementScope inStatement(m_lane);
        frame = m_context.runner.answer(request);
    }
    write(std::move(frame), AfterWrite::ReadNext);
}

void Connection::write(std::string frame, AfterWrite next) {
    if (m_phase == Phase::Closed)
        return;
    m_out = std::move(frame);
    std::error_code ec;
    std::size_t sent = 0;
    while (sent < m_out.size() && !ec)
        sent += m_socket.write_some(asio::buffer(m_out.data() + sent, m_out.size() - sent), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        asio::async_write(
            m_socket, asio::buffer(m_out.data() + sent, m_out.size() - sent),
            [self = shared_from_this(), next](const std::error_code& e, std::size_t) { self->onWritten(e, next); });
        return;
    }
    onWritten(ec, next);
}

void Connection::onWritten(const std::error_code& ec, AfterWrite next) {
    if (m_phase == Phase::Closed)
        return;
    if (ec) {
        log("write failed: " + ec.message());
        close();
        return;
    }
    m_out.clear();
    if (next == AfterWrite::Finish || m_stopping) {
        finish();
        return;
    }
    m_phase = Phase::Ready;
    if (m_have == 0) {
        readMore();
        return;
    }
    // A request sent with the previous one: taken from the strand's queue, not by recursion, so a
    // buffer full of small requests cannot grow the stack.
    asio::post(m_socket.get_executor(), [self = shared_from_this()] {
        if (self->m_phase == Phase::Ready && !self->takeBufferedFrame())
            self->readMore();
    });
}

void Connection::fail(protocol::ErrorCode code, std::string message, std::string_view reason) {
    log(reason);
    m_phase = Phase::Closing;
    write(errorFrame(code, std::move(message)), AfterWrite::Finish);
}

void Connection::finish() {
    // Half-close and read until the peer closes too: closing with unread input would reset the
    // connection and could destroy the answer before the peer reads it.
    m_phase = Phase::Closing;
    std::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    m_have = 0;
    setDeadline(std::min(m_context.options.ioTimeout, kMaxLinger), TimeoutKind::Linger);
    drain();
}

void Connection::drain() {
    m_socket.async_read_some(asio::buffer(m_in), [self = shared_from_this()](const std::error_code& ec, std::size_t) {
        if (self->m_phase == Phase::Closed)
            return;
        if (ec)
            self->close();
        else
            self->drain();
    });
}

void Connection::close() {
    m_phase = Phase::Closed;
    ++m_timerGeneration;
    m_timer.cancel();
    std::error_code ignored;
    m_socket.close(ignored);
}

void Connection::setDeadline(std::chrono::seconds after, TimeoutKind kind) {
    m_deadline = std::chrono::steady_clock::now() + after;
    m_deadlineKind = kind;
    if (!m_timerArmed || m_timer.expiry() > m_deadline)
        armTimer();
}

void Connection::armTimer() {
    const std::uint64_t generation = ++m_timerGeneration;
    m_timerArmed = true;
    m_timer.expires_at(m_deadline);
    m_timer.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
        if (generation != self->m_timerGeneration)
            return;
        self->m_timerArmed = false;
        if (ec || self->m_deadlineKind == TimeoutKind::None)
            return;
        if (std::chrono::steady_clock::now() < self->m_deadline)
            self->armTimer();
        else
            self->onTimeout(self->m_deadlineKind);
    });
}

void Connection::onTimeout(TimeoutKind kind) {
    switch (kind) {
    case TimeoutKind::Idle:
        log("idle time-out; closed");
        close();
        break;
    case TimeoutKind::Io: {
        std::error_code ignored;
        m_socket.cancel(ignored);
        fail(protocol::ErrorCode::Protocol,
             "no complete message within " + std::to_string(m_context.options.ioTimeout.count()) + " s",
             "time-out in the middle of a message");
        break;
    }
    case TimeoutKind::Linger:
        close();
        break;
    case TimeoutKind::None:
        break;
    }
}

void Connection::log(std::string_view event) const {
    logLine("net", "connection " + std::to_string(m_id) + " from " + m_peer + ": " + std::string(event));
}

} // namespace server
