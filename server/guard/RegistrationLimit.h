#pragma once
// How many new members the service takes within an hour: from one address, and from all together.
// Every registration that reaches its hashing counts, whether or not the database then takes it,
// since the hashing is the work a flood costs.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

struct RegistrationLimits {
    // 0 takes no registration at all (from anyone, or from any one address).
    std::size_t perAddress = 10;
    std::size_t inAll = 200;
};

class RegistrationLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours kWindow{1};
    enum class Verdict { Taken, AddressFull, AllFull };

    explicit RegistrationLimit(RegistrationLimits limits);
    // Counts the registration when there is room for it.
    Verdict take(std::string_view address, Clock::time_point now = Clock::now());

private:
    using Times = std::deque<Clock::time_point>;
    void forgetBefore(Clock::time_point cut);

    const RegistrationLimits m_limits;
    std::mutex m_mutex;
    Times m_all;
    // Every time here is in m_all too, so the map holds at most inAll addresses within the window.
    std::unordered_map<std::string, Times> m_byAddress;
};

} // namespace server
