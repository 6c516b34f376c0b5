#pragma once
// Log lines for events a peer can cause at will (refusals, time-outs, bad frames): at most a number
// of them per second, and one line that counts the rest, so that a flood of connections cannot
// flood the log as well.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace server {

class LogThrottle {
public:
    explicit LogThrottle(std::size_t linesPerSecond = 20)
        : m_linesPerSecond(linesPerSecond) {}

    void line(std::string_view message);

private:
    const std::size_t m_linesPerSecond;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_windowStart{};
    std::size_t m_inWindow = 0;
    std::size_t m_suppressed = 0;
};

} // namespace server
