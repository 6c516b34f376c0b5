#pragma once
// Which stored password (G_PASS, by its tag) each member has now, as this faxdbd last saw it: in
// the member's row read by a lookup, or set by a registration or profile change it ran. What was
// seen is trusted for kTrusted; after that the guard reads the row again. So a member ticket
// issued against an older password ends at once on the faxdbd that set the new one, and within
// kTrusted on every other faxdbd sharing the ticket key, at the cost of one row read per member
// and kTrusted on each.

#include "server/guard/Tickets.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class StoredPasswords {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kTrusted{10};
    static constexpr std::size_t kMaxMembers = 100'000;

    // The tag seen within kTrusted (nothing stored, a member without a row: no tag); outer
    // nothing when it must be read again.
    std::optional<std::optional<PasswordTag>> recent(std::string_view member, Clock::time_point now = Clock::now());
    // `readAt`: when the row was read (or the change committed); what an earlier read saw never
    // replaces what a later one did.
    void saw(std::string_view member, std::optional<PasswordTag> tag, Clock::time_point readAt);

private:
    struct Seen {
        std::optional<PasswordTag> tag;
        Clock::time_point at;
    };
    std::mutex m_mutex;
    std::unordered_map<std::string, Seen> m_seen;
};

} // namespace server
