#pragma once
// The threads Argon2 runs on (each run takes a core and 32 MiB), started at the first need. One
// address has at most one run at a time and queues the rest behind it, so guessing or registering
// from a few addresses leaves the other threads to everyone else.

#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace server {

class PasswordThreads {
public:
    explicit PasswordThreads(unsigned count);
    ~PasswordThreads();
    PasswordThreads(const PasswordThreads&) = delete;
    PasswordThreads& operator=(const PasswordThreads&) = delete;

    // Runs the work on one of the threads, after the runs of the same address queued before it.
    asio::awaitable<void> run(const std::string& address, std::function<void()> work);

private:
    using Strand = asio::strand<asio::thread_pool::executor_type>;
    struct Queue {
        Strand strand;
        std::size_t users = 0;
    };
    Strand queueOf(const std::string& address);
    void leave(const std::string& address);

    const unsigned m_count;
    std::once_flag m_started;
    std::optional<asio::thread_pool> m_threads;
    std::mutex m_mutex;
    std::unordered_map<std::string, Queue> m_queues; // only addresses with runs queued or under way
};

} // namespace server
