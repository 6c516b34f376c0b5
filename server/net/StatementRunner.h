#pragma once
// Runs a request's statement through the handler; a handler that throws is answered with an
// Internal error.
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

// Takes a full chunk of an open's rows and returns once it is on its way to the client; false when
// the answer can go no further (the client is gone, or the answer memory is used up): the handler
// stops producing, and its answer is not sent. Never throws. The same as the query service's.
using RowChunkSink = std::function<asio::awaitable<bool>(protocol::ResultSet& chunk)>;

struct RequestHandler {
    // May send the rows of an open through the chunk sink before it answers with the rest of them.
    std::function<asio::awaitable<protocol::Response>(const protocol::Request&, const RowChunkSink&)> answer;
    // Whether answer() may block the thread it runs on.
    bool blocks = true;
};

// A handler from a plain function, which blocks and answers whole.
RequestHandler blockingHandler(std::function<protocol::Response(const protocol::Request&)> handle);

class StatementRunner {
public:
    StatementRunner(RequestHandler handler, unsigned poolThreads);
    ~StatementRunner();
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    // Whether statements block the thread they run on.
    bool blocks() const { return m_handler.blocks; }

    // Resumes on the caller's executor (on loop) with the answer, or its rest after the chunks.
    asio::awaitable<protocol::Response> answer(const protocol::Request& request, IoLoops::Loop& loop,
                                               const RowChunkSink& chunks);

private:
    asio::awaitable<protocol::Response> answerHere(const protocol::Request& request, const RowChunkSink& chunks) const;

    const RequestHandler m_handler;
    asio::thread_pool m_pool;
};

} // namespace server
