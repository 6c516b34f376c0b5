#pragma once
// The I/O threads of the server. Each lane is one io_context with a thread of its own, so a request
// is read, run and answered on one thread without hand-overs. After its last event a lane polls on
// for a fraction of a millisecond before it sleeps: waking a sleeping thread costs more on a loaded
// machine than the whole statement. A lane whose threads are all inside statements for a while gets a
// rescuer thread that serves its other connections until a statement ends, so a slow statement never
// holds up the I/O of other connections for more than a few milliseconds.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace server {

class IoLanes {
public:
    struct Lane {
        asio::io_context io; // several threads may run it at once: owner and rescuers
        std::atomic<int> serving{0};
        std::atomic<int> inStatement{0};
        std::atomic<std::uint64_t> statementsBegun{0};
        std::atomic<bool> rescueQueued{false};
        // The monitor's alone: a lane is stuck while no statement has begun since its last look.
        std::uint64_t begunAtLastLook = 0;
        int stuckTicks = 0;
    };

    // Marks the calling thread as inside a statement of its lane for the scope's length.
    class StatementScope {
    public:
        explicit StatementScope(Lane& lane)
            : m_lane(lane) {
            m_lane.inStatement.fetch_add(1, std::memory_order_relaxed);
            m_lane.statementsBegun.fetch_add(1, std::memory_order_relaxed);
        }
        ~StatementScope() { m_lane.inStatement.fetch_sub(1, std::memory_order_relaxed); }
        StatementScope(const StatementScope&) = delete;
        StatementScope& operator=(const StatementScope&) = delete;

    private:
        Lane& m_lane;
    };

    IoLanes(unsigned lanes, unsigned rescuers);
    ~IoLanes();
    IoLanes(const IoLanes&) = delete;
    IoLanes& operator=(const IoLanes&) = delete;

    Lane& first() { return *m_lanes.front(); }
    // Round robin; call from one thread at a time (the accept strand).
    Lane& next();

    // Runs every lane (the first on the calling thread) until release() and until each is out of work.
    void run();
    // Lets the lanes end once their connections have finished; from any thread.
    void release();

private:
    void serve(Lane& lane);
    void rescue(Lane& lane);
    void watch();

    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> m_keepAlive;
    std::mutex m_keepAliveMutex;
    std::size_t m_next = 0;
    asio::thread_pool m_rescuers;
    std::mutex m_watchMutex;
    std::condition_variable m_watchStop;
    bool m_finished = false;
};

} // namespace server
