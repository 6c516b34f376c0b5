/*
 * Keeps the password tag last seen for each member under one mutex and answers from it until the
 * entry is kTrusted old.
 */
#include "server/guard/StoredPasswords.h"

namespace server {

std::optional<std::optional<PasswordTag>> StoredPasswords::recent(std::string_view member, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_seen.find(std::string(member));
    if (found == m_seen.end() || now - found->second.at >= kTrusted)
        return std::nullopt;
    return found->second.tag;
}

void StoredPasswords::saw(std::string_view member, std::optional<PasswordTag> tag, Clock::time_point readAt) {
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_seen.find(std::string(member)); found != m_seen.end()) {
        // Reports can arrive out of order: a row read at 5 s but reported after a change at 6 s is
        // dropped.
        if (found->second.at <= readAt)
            found->second = {tag, readAt};
        return;
    }
    // Only entries too old for recent() to use make room.
    if (m_seen.size() >= kMaxMembers)
        std::erase_if(m_seen, [&](const auto& entry) { return readAt - entry.second.at >= kTrusted; });
    if (m_seen.size() >= kMaxMembers)
        return; // read again next time: only dearer, never wrong
    m_seen.emplace(std::string(member), Seen{tag, readAt});
}

} // namespace server
