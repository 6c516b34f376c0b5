#pragma once
// Slows down guessing: after kFailures wrong passwords within a minute for one member ID or from
// one address, every further lookup for that member or from that address waits a second before
// it is answered, until the minute has passed without that many failures.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class FailureThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kFailures = 10;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::seconds kDelay{1};

    // How long a lookup for this member from this address must wait before its answer (0: none).
    Clock::duration delayFor(std::string_view memberId, std::string_view address, Clock::time_point now = Clock::now());
    // Counts a wrong password; true when this failure made the member or the address slowed.
    bool recordFailure(std::string_view memberId, std::string_view address, Clock::time_point now = Clock::now());

private:
    using Failures = std::unordered_map<std::string, std::deque<Clock::time_point>>;
    static bool slowed(Failures& map, std::string_view key, Clock::time_point now);
    static bool add(Failures& map, std::string_view key, Clock::time_point now);

    std::mutex m_mutex;
    Failures m_byMember;
    Failures m_byAddress;
};

} // namespace server
