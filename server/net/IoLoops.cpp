#include "server/net/IoLoops.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace server {

IoLoops::Seat::~Seat() {
    if (m_loop)
        m_loop->m_state.fetch_sub(Loop::kConnection, std::memory_order_acq_rel);
}

IoLoops::InlineRun::InlineRun(Loop& loop)
    : m_loop(loop)
    , m_held(loop.m_owner.tryRunInline(loop)) {}

IoLoops::InlineRun::~InlineRun() {
    if (m_held)
        m_loop.m_owner.endInlineRun(m_loop);
}

IoLoops::Loop::Loop(IoLoops& owner)
    : m_owner(owner)
    , m_io(1) {}

IoLoops::IoLoops(unsigned count, unsigned maxCount)
    : m_maxCount(std::max({count, maxCount, 1u}))
    , m_inlineLeft(-1) {
    for (unsigned i = 0; i < std::max(count, 1u); ++i)
        addLoop();
}

void IoLoops::addLoop() {
    auto loop = std::make_unique<Loop>(*this);
    m_keepRunning.emplace_back(asio::make_work_guard(loop->context()));
    m_loops.push_back(std::move(loop));
    m_inlineLeft.fetch_add(1, std::memory_order_acq_rel);
}

bool IoLoops::start(const Seat& seat) {
    Loop& loop = seat.loop();
    if (loop.m_started)
        return true;
    try {
        m_threads.emplace_back([&io = loop.context()] { io.run(); });
    } catch (const std::system_error&) {
        // Out of threads: the connections share the loops there are. This one is never chosen
        // again, as if it ran a statement for good.
        loop.m_state.fetch_or(Loop::kRunning, std::memory_order_acq_rel);
        m_inlineLeft.fetch_sub(1, std::memory_order_acq_rel);
        m_maxCount = m_loops.size();
        return false;
    }
    loop.m_started = true;
    return true;
}

IoLoops::Seat IoLoops::seat() {
    // The least loaded loop that runs no statement, the first of equals: work stays on few threads
    // (and their malloc arenas) while few connections come, instead of wandering over all of them.
    // At most all loops but one run a statement (see tryRunInline), so there is always one.
    for (;;) {
        const std::size_t n = m_loops.size();
        Loop* best = m_loops.front().get();
        std::uint32_t bestState = std::numeric_limits<std::uint32_t>::max();
        for (const auto& loop : m_loops) {
            const std::uint32_t state = loop->m_state.load(std::memory_order_acquire);
            if ((state & Loop::kRunning) == 0 && state < bestState) {
                best = loop.get();
                bestState = state;
            }
        }
        if (bestState != 0 && n < m_maxCount) {
            addLoop();
            continue;
        }
        if (best->m_state.compare_exchange_strong(bestState, bestState + Loop::kConnection, std::memory_order_acq_rel))
            return Seat(*best);
    }
}

bool IoLoops::tryRunInline(Loop& loop) {
    if (m_inlineLeft.fetch_sub(1, std::memory_order_acq_rel) <= 0) {
        m_inlineLeft.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    std::uint32_t alone = Loop::kConnection;
    if (loop.m_state.compare_exchange_strong(alone, Loop::kConnection | Loop::kRunning, std::memory_order_acq_rel))
        return true;
    m_inlineLeft.fetch_add(1, std::memory_order_acq_rel);
    return false;
}

void IoLoops::endInlineRun(Loop& loop) {
    loop.m_state.fetch_sub(Loop::kRunning, std::memory_order_acq_rel);
    m_inlineLeft.fetch_add(1, std::memory_order_acq_rel);
}

void IoLoops::run(asio::io_context& front) {
    for (auto& loop : m_loops) {
        m_threads.emplace_back([&io = loop->context()] { io.run(); });
        loop->m_started = true;
    }
    front.run();
    for (auto& t : m_threads)
        t.join();
}

void IoLoops::release() {
    for (auto& guard : m_keepRunning)
        guard.reset();
}

} // namespace server
