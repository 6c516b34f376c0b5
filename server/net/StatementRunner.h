#pragma once
// Runs a request's statement through the handler and encodes the answer frame; a handler that throws
// is answered with an Internal error.
//
// A handler that does not block (PostgreSQL) runs on the connection's loop and suspends while the
// database works. One that blocks (SQLite) runs on the loop's thread when IoLoops allows it (the
// connection is alone there): handing it to another thread and back costs two wake-ups, more than a
// short statement. Otherwise it runs on a bounded statement pool, so a slow statement never holds
// up the hellos, time-outs and answers of the other connections on its loop.

#include "protocol/Messages.h"
#include "server/net/IoLoops.h"

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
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
    StatementRunner(RequestHandler handler, unsigned poolThreads);
    ~StatementRunner();
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    // Whether statements block the thread they run on.
    bool blocks() const { return m_handler.blocks; }

    // Resumes on the caller's executor (on loop) with the encoded answer frame.
    asio::awaitable<std::string> answer(const protocol::Request& request, IoLoops::Loop& loop);

private:
    asio::awaitable<std::string> answerHere(const protocol::Request& request) const;

    const RequestHandler m_handler;
    asio::thread_pool m_pool;
};

} // namespace server
