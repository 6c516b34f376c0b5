#pragma once
// Runs a request's statement through the handler and encodes the answer frame; a handler that throws
// is answered with an Internal error.
//
// A statement runs on the I/O thread that read its request while at least one other I/O thread is
// left for the network: handing it to another thread and back costs two wake-ups, more than a short
// statement. Beyond that it waits for a thread of a bounded statement pool, so slow statements can
// never hold every I/O thread, and accepting, hellos, time-outs and the answers of other
// connections go on.

#include "protocol/Messages.h"

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <functional>
#include <string>

namespace server {

using RequestHandler = std::function<protocol::Response(const protocol::Request&)>;

class StatementRunner {
public:
    StatementRunner(RequestHandler handler, unsigned ioThreads, unsigned poolThreads);
    ~StatementRunner();
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    // Resumes on the caller's executor with the encoded answer frame.
    asio::awaitable<std::string> answer(const protocol::Request& request);

private:
    std::string answerHere(const protocol::Request& request) const;

    const RequestHandler m_handler;
    std::atomic<int> m_inlineLeft; // I/O threads that may still run a statement themselves
    asio::thread_pool m_pool;
};

} // namespace server
