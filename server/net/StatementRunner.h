#pragma once
// Runs a request's statement through the handler; a handler that throws is answered with an
// Internal error.
//
// A handler that does not block (PostgreSQL) runs on the connection's loop and suspends while the
// database works. One that blocks (SQLite) runs on the loop's thread when IoLoops allows it (the
// connection is alone there): handing it to another thread and back costs two wake-ups, more than a
// short statement. Otherwise it runs on a bounded statement pool, so a slow statement never holds
// up the hellos, time-outs and answers of the other connections on its loop. The pool is started
// only for a handler that blocks.

#include "protocol/Messages.h"
#include "server/handler/RequestHandler.h"
#include "server/net/IoLoops.h"

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <optional>
#include <string>

namespace server {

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
    std::optional<asio::thread_pool> m_pool;
};

} // namespace server
