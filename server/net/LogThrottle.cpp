/*
 * Counts lines in windows of at least a second under a mutex and logs those within the limit; the
 * first line of a later window also reports how many were held back, if any.
 */
#include "server/net/LogThrottle.h"

#include "server/common/Log.h"

#include <string>

namespace server {

void LogThrottle::line(std::string_view message) {
    const auto now = std::chrono::steady_clock::now();
    std::size_t suppressed = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (now - m_windowStart >= std::chrono::seconds(1)) {
            m_windowStart = now;
            m_inWindow = 0;
            suppressed = m_suppressed;
            m_suppressed = 0;
        }
        // With a limit of 20, 25 lines in one window log 20 and leave 5 for the report.
        if (m_inWindow >= m_linesPerSecond) {
            ++m_suppressed;
            return;
        }
        ++m_inWindow;
    }
    if (suppressed > 0)
        logLine("net", std::to_string(suppressed) + " more connection events were not logged (more than " +
                           std::to_string(m_linesPerSecond) + " in a second)");
    logLine("net", message);
}

} // namespace server
