#pragma once
// Caps password guessing. A lookup for an existing member takes its turn here before its
// password is verified, so the wait can never tell a right password from a wrong one:
//
// - from an address with no recent wrong password, for a member it is not already guessing at,
//   a lookup goes at once: the member's own first login is never held up by others' guessing;
// - every other lookup waits for the turns of the member (ten at once, then one a second from all
//   addresses together), of its address when that address failed recently (the same for all the
//   members it tries) and of the member and address pair, whose turns come ever further apart
//   with each wrong password (1 s after the third, doubling up to a minute);
// - a turn further off than kMaxWait is not given: the lookup is refused without being verified.
//
// Lookups under way count as wrong until they are settled, so a burst of them at once from a new
// address takes turns like the guesses it may be. Wrong passwords are forgotten kForget after the
// last one; the memory for members, addresses and pairs is bounded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class FailureThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kBurst = 10;
    static constexpr std::chrono::seconds kTurn{1};
    static constexpr std::size_t kFreePairFailures = 3;
    static constexpr std::chrono::seconds kLongestPairTurn{64};
    static constexpr std::chrono::seconds kMaxWait{10};
    static constexpr std::chrono::minutes kForget{15};
    // Failures of one member or one address within kForget that are worth a log line, once.
    static constexpr std::size_t kLogAt = 10;
    static constexpr std::size_t kMaxKeys = 100'000;

    // One lookup's turn. Settle it once verified; one dropped unsettled (the lookup failed or was
    // abandoned) counts as neither right nor wrong.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        ~Turn();
        // How long to wait before the verification.
        Clock::duration wait() const { return m_wait; }
        // True when this wrong password is the kLogAt-th for the member or from the address.
        bool failed(Clock::time_point now = Clock::now());
        void succeeded();

    private:
        friend class FailureThrottle;
        Turn(FailureThrottle& throttle, std::string member, std::string address, Clock::duration wait);

        FailureThrottle* m_throttle;
        std::string m_member;
        std::string m_address;
        Clock::duration m_wait;
    };

    // The turn of a lookup for this existing member from this address; nothing when it would
    // have to wait longer than kMaxWait.
    std::optional<Turn> take(std::string_view member, std::string_view address, Clock::time_point now = Clock::now());

private:
    // Generic cell rate: `burst` turns at once, then one per `interval`.
    struct Pace {
        Clock::time_point theoretical{};
        Clock::time_point earliest(Clock::time_point now, std::size_t burst, Clock::duration interval) const;
        void use(Clock::time_point at, Clock::duration interval);
    };
    struct Record {
        Pace pace;
        std::size_t failures = 0; // within kForget of lastFailure
        Clock::time_point lastFailure{};
        std::size_t underWay = 0;
        std::size_t recentFailures(Clock::time_point now) const;
    };
    struct Records {
        std::unordered_map<std::string, Record> byKey;
        Clock::time_point purgedAt{}; // a full map is searched for stale records at most once a second
    };

    static std::string pairKey(std::string_view member, std::string_view address);
    static Clock::duration pairTurn(std::size_t failures);
    // The record of the key, made when there is room; nothing when the map is full of live ones.
    static Record* recordOf(Records& records, const std::string& key, Clock::time_point now);
    enum class Outcome { Abandoned, Right, Wrong };
    // True when a wrong password is the kLogAt-th for the member or from the address.
    bool settle(const std::string& member, const std::string& address, Outcome outcome, Clock::time_point at);

    std::mutex m_mutex;
    Records m_members;
    Records m_addresses;
    Records m_pairs;
};

} // namespace server
