#pragma once
// Ends the statements of a server that has stopped answering. PostgreSQL ends a slow statement
// itself (statement_timeout); a frozen or unreachable server cannot, so a connection whose answer is
// this late is shut down and its statement fails. One thread watches all connections of a pool;
// it sleeps until the earliest deadline of a statement in flight, and without end while none is,
// so waiting costs nothing per statement and an idle server is never woken.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace server {

class PostgresLink;

class PostgresWatchdog {
public:
    PostgresWatchdog();
    ~PostgresWatchdog();
    PostgresWatchdog(const PostgresWatchdog&) = delete;
    PostgresWatchdog& operator=(const PostgresWatchdog&) = delete;

    void watch(PostgresLink& link);
    void forget(PostgresLink& link);
    // A watched connection has a statement in flight now; cheap unless the watchdog sleeps for good.
    void statementBegun();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_set<PostgresLink*> m_links;
    std::atomic<bool> m_sleepingForGood{false};
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace server
