#pragma once
// Runs a request's statement through the handler and encodes the answer frame; a handler that throws
// is answered with an Internal error.
//
// A handler that does not block (PostgreSQL) runs on the connection's strand and suspends while the
// database works. One that blocks (SQLite) runs on the I/O thread that read its request while at
// least one other I/O thread is left for the network: handing it to another thread and back costs
// two wake-ups, more than a short statement. Beyond that it runs on a bounded statement pool, so
// slow statements can never hold every I/O thread, and accepting, hellos, time-outs and the
// answers of other connections go on.

#include "protocol/Messages.h"

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <functional>
#include <string>

namespace server {

struct RequestHandler {
    std::function<asio::awaitable<protocol::Response>(const protocol::Request&)> answer;
    // Whether answer() may block the thread it runs on.
    bool blocks = true;
};

// A handler from a plain function, which blocks.
RequestHandler blockingHandler(std::function<protocol::Response(const protocol::Request&)> handle);

class StatementRunner {
public:
    StatementRunner(RequestHandler handler, unsigned ioThreads, unsigned poolThreads);
    ~StatementRunner();
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    // Resumes on the caller's executor with the encoded answer frame.
    asio::awaitable<std::string> answer(const protocol::Request& request);

private:
    asio::awaitable<std::string> answerHere(const protocol::Request& request) const;

    const RequestHandler m_handler;
    std::atomic<int> m_inlineLeft; // I/O threads that may still run a statement themselves
    asio::thread_pool m_pool;
};

} // namespace server
