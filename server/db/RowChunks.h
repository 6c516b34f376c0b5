#pragma once
// The rows of an open on their way to the client a chunk at a time, so that a large result is never
// held whole: the producer fills a chunk, hands it over and goes on once it is on its way.

#include "protocol/ResultSet.h"

#include <asio/awaitable.hpp>
#include <cstddef>
#include <functional>

namespace server {

// Row bytes after which a chunk goes out.
inline constexpr std::size_t kRowChunkBytes = 256 * 1024;

// Takes a full chunk (and may take the set apart: the producer goes on with a fresh one) and
// returns once the chunk is on its way; false when the answer can go no further (the client is
// gone): the producer stops and its answer is dropped. Never throws. An empty function: the caller
// wants the rows whole.
using RowChunkSink = std::function<asio::awaitable<bool>(protocol::ResultSet& chunk)>;

} // namespace server
