#include "server/net/StatementRunner.h"

#include "server/common/Log.h"

#include <asio/post.hpp>

namespace server {

StatementRunner::StatementRunner(RequestHandler handler, unsigned inlineSlots, unsigned workers)
    : m_handler(std::move(handler))
    , m_inlineSlots(static_cast<int>(inlineSlots))
    , m_workers(workers) {}

StatementRunner::~StatementRunner() {
    m_workers.join();
}

void StatementRunner::run(protocol::Request request, Done done) {
    if (m_inlineRunning.fetch_add(1) < m_inlineSlots) {
        std::string frame = answer(request);
        m_inlineRunning.fetch_sub(1);
        done(std::move(frame));
        return;
    }
    m_inlineRunning.fetch_sub(1);
    asio::post(m_workers, [this, request = std::move(request), done = std::move(done)] { done(answer(request)); });
}

std::string StatementRunner::answer(const protocol::Request& request) const {
    try {
        return protocol::encodeFrame(m_handler(request));
    } catch (const std::exception& e) {
        logLine("net", std::string("answer failed: ") + e.what());
        return protocol::encodeFrame(protocol::Response{
            protocol::ErrorAnswer{protocol::ErrorCode::Internal, "the server could not produce the answer"}});
    }
}

} // namespace server
