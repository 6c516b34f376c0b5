/*
 * Serves each lane's io_context on an owner thread and lends it extra threads while its statements
 * block. Owners loop in serve() until their context runs out of work. Meanwhile a monitor in
 * watch() reads the lanes' atomic counters and posts rescue() to a shared pool for a lane that
 * looks stuck.
 */
#include "server/net/IoLanes.h"

#include <asio/post.hpp>
#include <chrono>
#include <thread>

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// Longer than a client takes to read an answer and send its next request, short enough that an idle
// server sleeps almost at once.
constexpr auto kPollAfterLastEvent = std::chrono::microseconds(500);
// How often the monitor looks for lanes stuck in statements; two looks in a row send a rescuer.
constexpr auto kWatchPeriod = std::chrono::milliseconds(1);
constexpr int kStuckTicks = 2;

} // namespace

IoLanes::IoLanes(unsigned lanes, unsigned rescuers)
    : m_rescuers(rescuers == 0 ? 1 : rescuers) {
    for (unsigned i = 0; i < (lanes == 0 ? 1 : lanes); ++i) {
        m_lanes.push_back(std::make_unique<Lane>());
        // Without this guard an idle io_context would count as out of work, and its owner would
        // leave serve() at once.
        m_keepAlive.push_back(asio::make_work_guard(m_lanes.back()->io));
    }
}

IoLanes::~IoLanes() {
    m_rescuers.join();
}

IoLanes::Lane& IoLanes::next() {
    Lane& lane = *m_lanes[m_next];
    m_next = (m_next + 1) % m_lanes.size();
    return lane;
}

void IoLanes::run() {
    std::thread monitor([this] { watch(); });
    std::vector<std::thread> owners;
    for (std::size_t i = 1; i < m_lanes.size(); ++i)
        owners.emplace_back([this, i] { serve(*m_lanes[i]); });
    serve(*m_lanes.front());
    for (auto& t : owners)
        t.join();
    {
        // The monitor ends only after the owners, so stuck lanes get rescuers until then; the pool
        // is joined last because the monitor posts to it.
        const std::lock_guard lock(m_watchMutex);
        m_finished = true;
    }
    m_watchStop.notify_all();
    monitor.join();
    m_rescuers.join();
}

void IoLanes::release() {
    const std::lock_guard lock(m_keepAliveMutex);
    for (auto& guard : m_keepAlive)
        guard.reset();
}

void IoLanes::serve(Lane& lane) {
    lane.serving.fetch_add(1);
    auto lastEvent = Clock::now();
    for (;;) {
        if (lane.io.poll() > 0) {
            lastEvent = Clock::now();
            continue;
        }
        if (lane.io.stopped())
            break;
        if (Clock::now() - lastEvent < kPollAfterLastEvent)
            continue;
        if (lane.io.run_one() == 0)
            break;
        lastEvent = Clock::now();
    }
    lane.serving.fetch_sub(1);
}

void IoLanes::rescue(Lane& lane) {
    lane.serving.fetch_add(1);
    // Cleared after serving counts this thread, so the monitor sees the help before it may queue
    // another rescuer, which it does if this one gets caught in a statement too.
    lane.rescueQueued = false;
    while (lane.inStatement.load() > 0 && !lane.io.stopped())
        lane.io.run_one_for(kWatchPeriod);
    lane.serving.fetch_sub(1);
}

void IoLanes::watch() {
    std::unique_lock lock(m_watchMutex);
    while (!m_watchStop.wait_for(lock, kWatchPeriod, [this] { return m_finished; })) {
        for (auto& lane : m_lanes) {
            const int serving = lane->serving.load();
            const std::uint64_t begun = lane->statementsBegun.load();
            // One owner in one long statement gives 1 >= 1, stuck; once a rescuer serves as well,
            // 1 >= 2 fails.
            const bool stuck = serving > 0 && lane->inStatement.load() >= serving && begun == lane->begunAtLastLook;
            lane->begunAtLastLook = begun;
            lane->stuckTicks = stuck ? lane->stuckTicks + 1 : 0;
            if (lane->stuckTicks >= kStuckTicks && !lane->rescueQueued.exchange(true)) {
                lane->stuckTicks = 0;
                asio::post(m_rescuers, [this, l = lane.get()] { rescue(*l); });
            }
        }
    }
}

} // namespace server
