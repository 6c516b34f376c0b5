/*
 * Keeps issued tickets newest first under a mutex. Reading drops the expired ones; storing moves a
 * repeated ticket to the front and trims the oldest beyond kMaxKept.
 */
#include "platform/remotequery/TicketStore.h"

#include <algorithm>

namespace remotequery {

std::vector<std::string> TicketStore::current(Clock::time_point now) {
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::lock_guard lock(m_mutex);
    // A ticket whose expiry equals the current second is already out.
    std::erase_if(m_tickets, [&](const protocol::IssuedTicket& t) { return t.expiresAt <= seconds; });
    std::vector<std::string> out;
    out.reserve(m_tickets.size());
    for (const auto& t : m_tickets)
        out.push_back(t.ticket);
    return out;
}

void TicketStore::keep(const std::vector<protocol::IssuedTicket>& issued) {
    if (issued.empty())
        return;
    const std::lock_guard lock(m_mutex);
    for (const auto& t : issued) {
        std::erase_if(m_tickets, [&](const protocol::IssuedTicket& old) { return old.ticket == t.ticket; });
        // Each goes to the front, so issuing A then B leaves B before A.
        m_tickets.insert(m_tickets.begin(), t);
    }
    if (m_tickets.size() > kMaxKept)
        m_tickets.resize(kMaxKept);
}

} // namespace remotequery
