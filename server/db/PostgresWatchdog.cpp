#include "server/db/PostgresWatchdog.h"

#include "server/db/PostgresLink.h"

#include <algorithm>

namespace server {

PostgresWatchdog::PostgresWatchdog()
    : m_thread([this] { run(); }) {}

PostgresWatchdog::~PostgresWatchdog() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void PostgresWatchdog::watch(PostgresLink& link) {
    const std::lock_guard lock(m_mutex);
    m_links.insert(&link);
}

void PostgresWatchdog::forget(PostgresLink& link) {
    const std::lock_guard lock(m_mutex);
    m_links.erase(&link);
}

void PostgresWatchdog::statementBegun() {
    // Pairs with run(): either the watchdog sees this statement's deadline, or this sees it asleep.
    if (!m_sleepingForGood.load())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_sleepingForGood = false;
    }
    m_changed.notify_one();
}

void PostgresWatchdog::run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // A new statement's deadline is never earlier than those already in flight, so the earliest
        // one found here stays the next one to look at.
        const auto look = [&] {
            const std::int64_t now = Clock::now().time_since_epoch().count();
            std::int64_t earliest = PostgresLink::kNoDeadline;
            for (PostgresLink* link : m_links) {
                const std::int64_t deadline = link->deadline();
                if (deadline <= now)
                    link->abandon();
                else
                    earliest = std::min(earliest, deadline);
            }
            return earliest;
        };
        std::int64_t earliest = look();
        if (earliest == PostgresLink::kNoDeadline) {
            m_sleepingForGood = true;
            earliest = look(); // a statement that began meanwhile, unseen by the first look
            if (earliest == PostgresLink::kNoDeadline) {
                m_changed.wait(lock, [this] { return m_stop || !m_sleepingForGood; });
                continue;
            }
            m_sleepingForGood = false;
        }
        m_changed.wait_until(lock, Clock::time_point(Clock::duration(earliest)));
    }
}

} // namespace server
