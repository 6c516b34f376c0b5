#include "server/net/StatementRunner.h"

#include "protocol/Wire.h"
#include "server/common/Log.h"

#include <asio/co_spawn.hpp>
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

RequestHandler blockingHandler(std::function<protocol::Response(const protocol::Request&)> handle) {
    return {[handle = std::move(handle)](const protocol::Request& request) -> asio::awaitable<protocol::Response> {
                co_return handle(request);
            },
            true};
}

StatementRunner::StatementRunner(RequestHandler handler, unsigned ioThreads, unsigned poolThreads)
    : m_handler(std::move(handler))
    , m_inlineLeft(static_cast<int>(ioThreads) - 1)
    , m_pool(poolThreads == 0 ? 1 : poolThreads) {}

StatementRunner::~StatementRunner() {
    m_pool.join();
}

asio::awaitable<std::string> StatementRunner::answerHere(const protocol::Request& request) const {
    try {
        const protocol::Response response = co_await m_handler.answer(request);
        co_return protocol::encodeFrame(response);
    } catch (const std::exception& e) {
        logLine("net", std::string("answer failed: ") + e.what());
    }
    co_return protocol::encodeFrame(protocol::Response{
        protocol::ErrorAnswer{protocol::ErrorCode::Internal, "the server could not produce the answer"}});
}

asio::awaitable<std::string> StatementRunner::answer(const protocol::Request& request) {
    if (!m_handler.blocks)
        co_return co_await answerHere(request);
    if (const InlinePlace place(m_inlineLeft); place)
        co_return co_await answerHere(request);
    // On a pool thread; the caller resumes on its own executor when the answer is there.
    auto work = answerHere(request);
    co_return co_await asio::co_spawn(m_pool, std::move(work), asio::use_awaitable);
}

} // namespace server
