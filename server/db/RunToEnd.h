#pragma once
// For blocking callers of coroutine code: drives one coroutine to its end on the given event loop,
// on the calling thread, and returns its result (or throws what it threw). The loop must have no
// other users at the same time. Returns once the loop's work has ended, also what the coroutine
// left on it (a PostgreSQL connection kept for the loop's lookups, a few milliseconds).

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace server {

template <typename T>
T runToEnd(asio::io_context& io, asio::awaitable<T> work) {
    io.restart();
    auto result = asio::co_spawn(io, std::move(work), asio::use_future);
    io.run();
    return result.get();
}

} // namespace server
