#pragma once
// Decides where a request's statement runs. On the I/O thread that read it when another I/O thread
// is left free to serve everyone else: no hand-over between threads, the lowest latency. Otherwise on
// the worker pool, so slow statements never take the last I/O thread and stall every connection.

#include "protocol/Messages.h"

#include <asio/thread_pool.hpp>
#include <atomic>
#include <functional>
#include <string>

namespace server {

using RequestHandler = std::function<protocol::Response(const protocol::Request&)>;

class StatementRunner {
public:
    // inlineSlots: how many I/O threads may run statements at once (one fewer than there are).
    StatementRunner(RequestHandler handler, unsigned inlineSlots, unsigned workers);
    ~StatementRunner();

    using Done = std::function<void(std::string frame)>;
    // Runs the request and hands the encoded answer frame to done, on this thread or on a worker.
    void run(protocol::Request request, Done done);
    void join() { m_workers.join(); }

private:
    std::string answer(const protocol::Request& request) const;

    const RequestHandler m_handler;
    const int m_inlineSlots;
    std::atomic<int> m_inlineRunning{0};
    asio::thread_pool m_workers;
};

} // namespace server
