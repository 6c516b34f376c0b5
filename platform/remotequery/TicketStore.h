#pragma once
// The member tickets this process holds, in memory only: the data server hands one out when an
// answer proves a member's password, and every request carries them back. Nothing about them
// reaches the statements or the windows. Safe to share between threads.

#include "protocol/Messages.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace remotequery {

class TicketStore {
public:
    // Most tickets kept: a desktop client serves one member at a time, a few after a login change.
    static constexpr std::size_t kMaxKept = 8;
    using Clock = std::chrono::system_clock;

    // The tickets still in force, newest first.
    std::vector<std::string> current(Clock::time_point now = Clock::now());
    void keep(const std::vector<protocol::IssuedTicket>& issued);

private:
    std::mutex m_mutex;
    std::vector<protocol::IssuedTicket> m_tickets; // newest first
};

} // namespace remotequery
