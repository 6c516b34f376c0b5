#include "server/guard/PasswordThreads.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

// GCC 12 takes the coroutine frames' own operator delete for a mismatch with the aligned allocation
// it inlined from their operator new, depending on how much of this file it inlines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace server {
namespace {

asio::awaitable<void> runWork(std::function<void()> work) {
    work();
    co_return;
}

} // namespace

PasswordThreads::PasswordThreads(unsigned count)
    : m_count(count) {}

PasswordThreads::~PasswordThreads() = default;

PasswordThreads::Strand PasswordThreads::queueOf(const std::string& address) {
    // A service whose members are all verified already never starts the threads.
    std::call_once(m_started, [this] { m_threads.emplace(m_count); });
    const std::lock_guard lock(m_mutex);
    auto found = m_queues.find(address);
    if (found == m_queues.end())
        found = m_queues.emplace(address, Queue{asio::make_strand(m_threads->get_executor())}).first;
    ++found->second.users;
    return found->second.strand;
}

void PasswordThreads::leave(const std::string& address) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_queues.find(address);
    if (--found->second.users == 0)
        m_queues.erase(found);
}

asio::awaitable<void> PasswordThreads::run(const std::string& address, std::function<void()> work) {
    const Strand strand = queueOf(address);
    struct Leave {
        PasswordThreads& threads;
        const std::string& address;
        ~Leave() { threads.leave(address); }
    } leave{*this, address};
    // Built before the co_await: GCC 12 destroys some temporaries of a co_await expression twice.
    auto run = runWork(std::move(work));
    co_await asio::co_spawn(strand, std::move(run), asio::use_awaitable);
}

} // namespace server
