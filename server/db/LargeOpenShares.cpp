#include "server/db/LargeOpenShares.h"

#include "server/db/ConnectionPool.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

// GCC 12 takes the coroutine frames' own operator delete for a mismatch with the aligned allocation
// it inlined from their operator new, depending on how much of this file it inlines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace server {

// A request waiting for a place; one handed to it is already counted.
struct LargeOpenShares::Waiter {
    Waiter(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point deadline, std::string memberId,
           std::string peer)
        : wake(executor, deadline)
        , member(std::move(memberId))
        , address(std::move(peer)) {}
    asio::steady_timer wake;
    const std::string member;
    const std::string address;
    bool placed = false;
};

LargeOpenShares::LargeOpenShares(LargeOpenLimits limits, std::chrono::milliseconds maxWait)
    : m_limits{std::max<std::size_t>(limits.total, 1), std::max<std::size_t>(limits.perMember, 1),
               std::max<std::size_t>(limits.perAddress, 1)}
    , m_maxWait(maxWait) {}

LargeOpenShares::Place::Place(LargeOpenShares& shares, std::string member, std::string address)
    : m_shares(&shares)
    , m_member(std::move(member))
    , m_address(std::move(address)) {}

LargeOpenShares::Place::Place(Place&& other) noexcept
    : m_shares(std::exchange(other.m_shares, nullptr))
    , m_member(std::move(other.m_member))
    , m_address(std::move(other.m_address)) {}

LargeOpenShares::Place::~Place() {
    if (m_shares)
        m_shares->giveBack(m_member, m_address);
}

asio::awaitable<LargeOpenShares::Place> LargeOpenShares::take(std::string member, std::string address) {
    std::unique_lock lock(m_mutex);
    // Every waiter that fits has been handed a place already, so one that fits now goes first.
    if (fits(member, address)) {
        count(member, address);
        co_return Place(*this, std::move(member), std::move(address));
    }
    // The timer lives on this coroutine's executor, and a wake-up is posted there, so it cannot
    // come before the wait has begun.
    const auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor,
                                                 std::chrono::steady_clock::now() + m_maxWait, member, address);
    m_waiting.push_back(waiter);
    lock.unlock();
    // However the wait ends (also with the loop, the coroutine never resumed), the request waits no
    // more and a place handed to it is not lost.
    struct Withdrawal {
        LargeOpenShares& shares;
        const std::shared_ptr<Waiter>& waiter;
        ~Withdrawal() { shares.withdraw(*waiter); }
    } withdrawal{*this, waiter};
    std::error_code ec;
    co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    lock.lock();
    const bool placed = std::exchange(waiter->placed, false);
    const std::string full = placed ? std::string() : fullShare(member, address);
    lock.unlock();
    if (placed)
        co_return Place(*this, std::move(member), std::move(address));
    throw PoolExhausted(full + "; try again when one has ended");
}

bool LargeOpenShares::fits(const std::string& member, const std::string& address) const {
    const auto under = [](const std::unordered_map<std::string, std::size_t>& counts, const std::string& key,
                          std::size_t limit) {
        if (key.empty())
            return true;
        const auto at = counts.find(key);
        return at == counts.end() || at->second < limit;
    };
    return m_taken < m_limits.total && under(m_byMember, member, m_limits.perMember) &&
           under(m_byAddress, address, m_limits.perAddress);
}

void LargeOpenShares::count(const std::string& member, const std::string& address) {
    ++m_taken;
    if (!member.empty())
        ++m_byMember[member];
    if (!address.empty())
        ++m_byAddress[address];
}

std::string LargeOpenShares::fullShare(const std::string& member, const std::string& address) const {
    const auto full = [](const std::unordered_map<std::string, std::size_t>& counts, const std::string& key,
                         std::size_t limit) {
        const auto at = counts.find(key);
        return !key.empty() && at != counts.end() && at->second >= limit;
    };
    if (full(m_byMember, member, m_limits.perMember))
        return "this member already has " + std::to_string(m_limits.perMember) +
               " large answers under way, as many as one member may";
    if (full(m_byAddress, address, m_limits.perAddress))
        return "this address already has " + std::to_string(m_limits.perAddress) +
               " large answers under way, as many as one address may";
    return "all " + std::to_string(m_limits.total) + " database connections for large answers are busy";
}

void LargeOpenShares::giveBack(const std::string& member, const std::string& address) {
    const std::lock_guard lock(m_mutex);
    giveBackLocked(member, address);
}

void LargeOpenShares::giveBackLocked(const std::string& member, const std::string& address) {
    --m_taken;
    const auto uncount = [](std::unordered_map<std::string, std::size_t>& counts, const std::string& key) {
        if (key.empty())
            return;
        const auto at = counts.find(key);
        if (--at->second == 0)
            counts.erase(at);
    };
    uncount(m_byMember, member);
    uncount(m_byAddress, address);
    handOut();
}

void LargeOpenShares::withdraw(Waiter& waiter) {
    const std::lock_guard lock(m_mutex);
    const auto at = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto& w) { return w.get() == &waiter; });
    if (at != m_waiting.end())
        m_waiting.erase(at);
    // Handed a place it did not take up.
    if (std::exchange(waiter.placed, false))
        giveBackLocked(waiter.member, waiter.address);
}

void LargeOpenShares::handOut() {
    // In the order they came; one whose share is still full lets those behind it go.
    for (auto at = m_waiting.begin(); at != m_waiting.end() && m_taken < m_limits.total;) {
        const std::shared_ptr<Waiter> waiter = *at;
        if (!fits(waiter->member, waiter->address)) {
            ++at;
            continue;
        }
        count(waiter->member, waiter->address);
        waiter->placed = true;
        at = m_waiting.erase(at);
        asio::post(waiter->wake.get_executor(), [waiter] { waiter->wake.cancel(); });
    }
}

} // namespace server
