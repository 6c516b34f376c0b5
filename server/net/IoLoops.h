#pragma once
// The event loops of the network front, asio's io_context-per-thread shape: each loop is one
// io_context run by one thread of its own, and a connection lives on one loop for its whole life,
// so its reads, statements and writes never pass between threads (a loop shared by many threads
// hands its reactor to another thread on every event: a wake-up and a switch for each).
//
// A new connection gets a loop of its own while there are fewer loops than the limit (a loop that
// waits costs no CPU; the owner sets the limit), else the least loaded loop that is not running a
// statement. Its seat is taken before the connection is accepted, so the socket is accepted
// straight onto its loop; a loop added for it starts its thread when the connection comes. A blocking
// statement may run on the loop's own thread only while its connection is alone there, and at most
// all loops but one do that at a time. So a slow statement holds up no other connection: none
// shares its thread, and there is always a loop free for new ones.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace server {

class IoLoops {
public:
    class Loop;

    // A connection's place on its loop, for as long as it lives.
    class Seat {
    public:
        explicit Seat(Loop& loop)
            : m_loop(&loop) {}
        Seat(Seat&& other) noexcept
            : m_loop(std::exchange(other.m_loop, nullptr)) {}
        Seat& operator=(Seat&&) = delete;
        ~Seat();
        Loop& loop() const { return *m_loop; }

    private:
        Loop* m_loop;
    };

    // Holds the loop's thread for one statement, when it may run there (see above).
    class InlineRun {
    public:
        explicit InlineRun(Loop& loop);
        ~InlineRun();
        InlineRun(const InlineRun&) = delete;
        InlineRun& operator=(const InlineRun&) = delete;
        explicit operator bool() const { return m_held; }

    private:
        Loop& m_loop;
        bool m_held;
    };

    class Loop {
    public:
        explicit Loop(IoLoops& owner);
        asio::io_context& context() { return m_io; }

    private:
        friend class IoLoops;
        // Connections times two, plus one while a statement runs on the loop's thread.
        static constexpr std::uint32_t kRunning = 1, kConnection = 2;
        IoLoops& m_owner;
        asio::io_context m_io;
        std::atomic<std::uint32_t> m_state{0};
        bool m_started = false; // changed on front's thread only
    };

    // Starts with count loops and grows up to maxCount.
    IoLoops(unsigned count, unsigned maxCount);
    IoLoops(const IoLoops&) = delete;
    IoLoops& operator=(const IoLoops&) = delete;

    // A seat for a new connection; on front's thread only, while run() runs.
    Seat seat();
    // Once the seat's connection is there: starts its loop's thread if it has none yet. False when
    // no thread can be started; that loop then takes no connection, and no loop is added any more.
    bool start(const Seat& seat);
    // Runs each loop on a thread of its own, and front on the calling thread, until release() and
    // the end of their work.
    void run(asio::io_context& front);
    // From any thread, once: the loops end when their connections have.
    void release();

private:
    void addLoop();
    bool tryRunInline(Loop& loop);
    void endInlineRun(Loop& loop);

    std::size_t m_maxCount; // changed on front's thread only
    // Changed on front's thread only.
    std::vector<std::unique_ptr<Loop>> m_loops;
    std::vector<std::optional<asio::executor_work_guard<asio::io_context::executor_type>>> m_keepRunning;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_inlineLeft; // loops that may still start a statement on their own thread
};

} // namespace server
