#pragma once
// What the network front asks of the service behind it: an answer to each request, the rows of a
// large open handed over a chunk at a time on the way, so that a large result is never held whole.

#include "protocol/Messages.h"

#include <asio/awaitable.hpp>
#include <cstddef>
#include <functional>

namespace server {

// Row bytes after which a chunk goes out.
inline constexpr std::size_t kRowChunkBytes = 256 * 1024;

// Takes a full chunk (and may take the set apart: the producer goes on with a fresh one) and
// returns once the chunk is on its way; false when the answer can go no further (the client is
// gone, or the answer memory is used up): the producer stops and its answer is dropped. Never
// throws. An empty function: the caller wants the rows whole.
using RowChunkSink = std::function<asio::awaitable<bool>(protocol::ResultSet& chunk)>;

struct RequestHandler {
    // May send the rows of an open through the chunk sink before it answers with the rest of them.
    std::function<asio::awaitable<protocol::Response>(const protocol::Request&, const RowChunkSink&)> answer;
    // Whether answer() may block the thread it runs on.
    bool blocks = true;
};

} // namespace server
