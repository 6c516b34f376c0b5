#include "server/net/StatementRunner.h"

#include "protocol/Wire.h"
#include "server/common/Log.h"

#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace server {

namespace {

// Holds one of the I/O threads' places for running a statement inline, if one is left.
class InlinePlace {
public:
    explicit InlinePlace(std::atomic<int>& left)
        : m_left(left)
        , m_held(left.fetch_sub(1, std::memory_order_acquire) > 0) {}
    ~InlinePlace() { m_left.fetch_add(1, std::memory_order_release); }
    InlinePlace(const InlinePlace&) = delete;
    InlinePlace& operator=(const InlinePlace&) = delete;
    explicit operator bool() const { return m_held; }

private:
    std::atomic<int>& m_left;
    const bool m_held;
};

} // namespace

StatementRunner::StatementRunner(RequestHandler handler, unsigned ioThreads, unsigned poolThreads)
    : m_handler(std::move(handler))
    , m_inlineLeft(static_cast<int>(ioThreads) - 1)
    , m_pool(poolThreads == 0 ? 1 : poolThreads) {}

StatementRunner::~StatementRunner() {
    m_pool.join();
}

std::string StatementRunner::answerHere(const protocol::Request& request) const {
    try {
        return protocol::encodeFrame(m_handler(request));
    } catch (const std::exception& e) {
        logLine("net", std::string("answer failed: ") + e.what());
        return protocol::encodeFrame(protocol::Response{
            protocol::ErrorAnswer{protocol::ErrorCode::Internal, "the server could not produce the answer"}});
    }
}

asio::awaitable<std::string> StatementRunner::answer(const protocol::Request& request) {
    if (const InlinePlace place(m_inlineLeft); place)
        co_return answerHere(request);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::string)>(
        [this, &request](auto handler) {
            // The work guard keeps the I/O threads running until the answer is back with its connection.
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(m_pool, [this, &request, handler = std::move(handler), work = std::move(work)]() mutable {
                std::string frame = answerHere(request);
                const auto executor = work.get_executor();
                asio::post(executor, [handler = std::move(handler), frame = std::move(frame)]() mutable {
                    std::move(handler)(std::move(frame));
                });
            });
        },
        asio::use_awaitable);
}

} // namespace server
