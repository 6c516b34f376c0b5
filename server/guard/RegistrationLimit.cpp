/*
 * Admits registrations against a sliding one-hour window, counting each accepted one both overall
 * and under its address.
 */
#include "server/guard/RegistrationLimit.h"

#include <iterator>

namespace server {

RegistrationLimit::RegistrationLimit(RegistrationLimits limits)
    : m_limits(limits) {}

void RegistrationLimit::forgetBefore(Clock::time_point cut) {
    // Times in the map are in m_all too, so while its front is inside the window the walk over the
    // addresses is skipped.
    if (m_all.empty() || m_all.front() > cut)
        return;
    while (!m_all.empty() && m_all.front() <= cut)
        m_all.pop_front();
    for (auto it = m_byAddress.begin(); it != m_byAddress.end();) {
        Times& times = it->second;
        while (!times.empty() && times.front() <= cut)
            times.pop_front();
        it = times.empty() ? m_byAddress.erase(it) : std::next(it);
    }
}

RegistrationLimit::Verdict RegistrationLimit::take(std::string_view address, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    forgetBefore(now - kWindow);
    if (m_all.size() >= m_limits.inAll)
        return Verdict::AllFull;
    Times& mine = m_byAddress[std::string(address)];
    if (mine.size() >= m_limits.perAddress) {
        // Empty only when perAddress is 0; m_all then stays empty, so forgetBefore would never
        // remove the entry just made.
        if (mine.empty())
            m_byAddress.erase(std::string(address));
        return Verdict::AddressFull;
    }
    mine.push_back(now);
    m_all.push_back(now);
    return Verdict::Taken;
}

} // namespace server
