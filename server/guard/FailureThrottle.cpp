#include "server/guard/FailureThrottle.h"

namespace server {
namespace {

// Keys kept at most per map; past it the oldest knowledge is dropped wholesale rather than
// letting a flood of made-up IDs grow the memory.
constexpr std::size_t kMaxKeys = 100'000;

} // namespace

bool FailureThrottle::slowed(Failures& map, std::string_view key, Clock::time_point now) {
    const auto it = map.find(std::string(key));
    if (it == map.end())
        return false;
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= kWindow)
        times.pop_front();
    if (times.empty()) {
        map.erase(it);
        return false;
    }
    return times.size() >= kFailures;
}

bool FailureThrottle::add(Failures& map, std::string_view key, Clock::time_point now) {
    const bool before = slowed(map, key, now);
    if (map.size() >= kMaxKeys)
        map.clear();
    auto& times = map[std::string(key)];
    times.push_back(now);
    if (times.size() > kFailures)
        times.pop_front(); // only the last kFailures count
    return !before && times.size() >= kFailures;
}

FailureThrottle::Clock::duration FailureThrottle::delayFor(std::string_view memberId, std::string_view address,
                                                           Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    const bool member = slowed(m_byMember, memberId, now);
    const bool peer = slowed(m_byAddress, address, now);
    return member || peer ? Clock::duration(kDelay) : Clock::duration::zero();
}

bool FailureThrottle::recordFailure(std::string_view memberId, std::string_view address, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    const bool member = add(m_byMember, memberId, now);
    const bool peer = add(m_byAddress, address, now);
    return member || peer;
}

} // namespace server
