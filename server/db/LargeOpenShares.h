#pragma once
// Places for large opens (history, listings: more rows than a lookup's), which hold a database
// connection for as long as their rows take: a part of the connections in all, so that lookups
// and changes always find the rest, and within it a share per member and per client address, so
// that nobody takes the places of everyone else. A request that finds its share used waits its
// turn (in the order requests came, holding no thread and no connection) for as long as a request
// waits for a connection; then it is refused with a Busy answer that says which share was full.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

struct LargeOpenLimits {
    std::size_t total = 1;
    std::size_t perMember = 1;
    std::size_t perAddress = 1;
};

class LargeOpenShares {
public:
    // Limits of 0 are taken as 1.
    LargeOpenShares(LargeOpenLimits limits, std::chrono::milliseconds maxWait);
    LargeOpenShares(const LargeOpenShares&) = delete;
    LargeOpenShares& operator=(const LargeOpenShares&) = delete;

    // A place taken; given back when it ends.
    class Place {
    public:
        Place() = default; // empty; asio's awaitables need one
        Place(LargeOpenShares& shares, std::string member, std::string address);
        Place(Place&& other) noexcept;
        Place& operator=(Place&&) = delete;
        ~Place();

    private:
        LargeOpenShares* m_shares = nullptr;
        std::string m_member;
        std::string m_address;
    };

    // An empty member or address is not counted in that share (a blocking caller, a public table).
    // Throws PoolExhausted when no place came within the wait.
    asio::awaitable<Place> take(std::string member, std::string address);

private:
    struct Waiter;
    // Under the mutex.
    bool fits(const std::string& member, const std::string& address) const;
    void count(const std::string& member, const std::string& address);
    std::string fullShare(const std::string& member, const std::string& address) const;
    void giveBackLocked(const std::string& member, const std::string& address);
    void handOut();
    void giveBack(const std::string& member, const std::string& address);
    void withdraw(Waiter& waiter);

    const LargeOpenLimits m_limits;
    const std::chrono::milliseconds m_maxWait;
    std::mutex m_mutex;
    std::size_t m_taken = 0;
    std::unordered_map<std::string, std::size_t> m_byMember;
    std::unordered_map<std::string, std::size_t> m_byAddress;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
};

} // namespace server
