#include "server/net/StatementRunner.h"

#include "protocol/Wire.h"
#include "server/common/Log.h"
#include "server/net/LogSourceExecutor.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

namespace server {

RequestHandler blockingHandler(std::function<protocol::Response(const protocol::Request&)> handle) {
    return {[handle = std::move(handle)](const protocol::Request& request, const RowChunkSink&)
                -> asio::awaitable<protocol::Response> { co_return handle(request); },
            true};
}

StatementRunner::StatementRunner(RequestHandler handler, unsigned poolThreads)
    : m_handler(std::move(handler)) {
    if (m_handler.blocks)
        m_pool.emplace(poolThreads == 0 ? 1 : poolThreads);
}

StatementRunner::~StatementRunner() {
    if (m_pool)
        m_pool->join();
}

asio::awaitable<protocol::Response> StatementRunner::answerHere(const protocol::Request& request,
                                                                const RowChunkSink& chunks) const {
    try {
        co_return co_await m_handler.answer(request, chunks);
    } catch (const std::exception& e) {
        logLine("net", std::string("answer failed: ") + e.what());
    }
    co_return protocol::Response{
        protocol::ErrorAnswer{protocol::ErrorCode::Internal, "the server could not produce the answer"}};
}

asio::awaitable<protocol::Response> StatementRunner::answer(const protocol::Request& request, IoLoops::Loop& loop,
                                                            const RowChunkSink& chunks) {
    if (!m_handler.blocks)
        co_return co_await answerHere(request, chunks);
    if (const IoLoops::InlineRun here(loop); here)
        co_return co_await answerHere(request, chunks);
    // On a pool thread; the caller resumes on its own executor when the answer is there, and the
    // chunks go to the caller's executor to be written.
    auto work = answerHere(request, chunks);
    // What the statement logs there is its peer's (see LogSourceExecutor).
    const LogSourceExecutor onPool(m_pool->get_executor(), &request.peer);
    co_return co_await asio::co_spawn(onPool, std::move(work), asio::use_awaitable);
}

} // namespace server
