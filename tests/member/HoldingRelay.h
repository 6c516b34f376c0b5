#pragma once
// A relay on loopback between clients and faxdbd that passes every frame through unchanged, except
// the requests whose text holds a marker:
//
//   Hold: each such request is kept back until `count` of them have arrived (from different
//         clients); they then go on one at a time in the order they came, each once the answer to
//         the one before has gone back. So every one of those clients has finished all it did
//         before its marked request while the others' are still unanswered: two registrations of
//         one ID both pass their duplicate test before either INSERT runs.
//   Cut:  the client's connection is closed instead, as a line that breaks.
//
// Bounded: requests held longer than 20 s without the others arriving are passed on anyway.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace membertest {

class HoldingRelay {
public:
    enum class Mode { Hold, Cut };

    HoldingRelay(const std::string& serverHost, std::uint16_t serverPort, std::string marker, Mode mode, int count = 2);
    ~HoldingRelay();
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;

    std::uint16_t port() const { return m_port; }
    // Waits (at most `limit`) until n marked requests have arrived; false when they have not.
    bool waitForMarked(int n, std::chrono::milliseconds limit);

private:
    struct Link;
    void run();

    std::string m_serverHost;
    std::uint16_t m_serverPort;
    std::string m_marker;
    Mode m_mode;
    int m_count;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;

    std::mutex m_mutex;
    std::condition_variable m_marked;
    int m_markedCount = 0;
    std::thread m_thread;
};

} // namespace membertest
